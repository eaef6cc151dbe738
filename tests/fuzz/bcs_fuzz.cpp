// Compiled scripts: what parse_bcs accepts, save_bcs writes in both object layouts, and reading
// and writing that text once more gives the same text. The written form delimits strings with
// '"' and has no escape, so a string read from a ~tilde~ form that holds a '"' cannot come back;
// such scripts are only written.
#include "fuzz/fuzz_support.h"
#include "scripts/bcs_script.h"

using namespace mirel;

namespace {

std::string saved_text(bool extended, const scripts::BcsScript& script) {
    std::string text;
    scripts::ScriptOutput output(text);
    scripts::save_bcs(extended, output, script);
    return text;
}

bool has_quote(const std::string& s) {
    return s.find('"') != std::string::npos;
}
bool has_quote(const scripts::BcsObject& o) {
    return has_quote(o.name);
}

bool any_string_has_quote(const scripts::BcsScript& script) {
    for (const scripts::CondResponse& block : script) {
        for (const scripts::BcsTrigger& t : block.triggers)
            if (has_quote(t.str1) || has_quote(t.str2) || has_quote(t.object)) return true;
        for (const scripts::BcsResponse& r : block.responses)
            for (const scripts::BcsAction& a : r.actions)
                if (has_quote(a.str1) || has_quote(a.str2) || has_quote(a.actor) ||
                    has_quote(a.object2) || has_quote(a.object3))
                    return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::begin_input();
    std::string text(fuzz::input_bytes(data, size));
    scripts::BcsScript script;
    if (!fuzz::accepted([&] { script = scripts::parse_bcs("FUZZ.BCS", text); })) return 0;
    bool can_reread = !any_string_has_quote(script);
    for (bool extended : {false, true}) {
        std::string first = saved_text(extended, script);
        if (!can_reread) continue;
        scripts::BcsScript reread;
        fuzz::require(fuzz::accepted([&] { reread = scripts::parse_bcs("SAVED.BCS", first); }),
                      "a saved script cannot be read");
        fuzz::require(saved_text(extended, reread) == first,
                      "saving a saved script again changes its text");
    }
    return 0;
}
