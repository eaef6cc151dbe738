// Script source: each input is compiled as a whole BAF script (then written as BCS, which must read
// back) and as the trigger list and the action list that dialogues embed, against a small game of
// IDS tables holding every argument type.
#include <map>

#include "base/parse_context.h"
#include "fuzz/fuzz_support.h"
#include "scripts/baf_compile.h"
#include "scripts/bcs_script.h"

using namespace mirel;

namespace {

// Keyed by table name without the .IDS ending, which fuzz_game adds only in its error text.
// TRIGGER gives 0x4030 to both PairNone and PairTwo, so that number has two signatures to choose
// from.
const std::map<std::string, std::string> ids_tables{
    {"ACTION",
     "IDS V1.0\n0 NoAction()\n1 Attack(O:Target*)\n3 Wait(I:Seconds*)\n7 MoveToPoint(P:Point*)\n"
     "10 Cast(O:Target*,I:Spell*Spell)\n11 DisplayString(O:Object*,I:StrRef*)\n"
     "22 SetName(S:Name*)\n30 SetGlobal(S:Name*,S:Area*,I:Value*)\n"
     "40 Every(O:First*,O:Second*,I:A*,P:Where*,I:B*,I:C*,S:S1*,S:S2*)\n"
     "54 NeedsAction(A:Act*)\n202 Both(S:Name1*,S:Scope1*,S:Name2*,S:Scope2*)\n"},
    {"TRIGGER",
     "IDS V1.0\n0x4001 True()\n0x4002 See(O:Object*)\n0x4003 Three(I:A*,I:B*,I:C*)\n"
     "0x4004 Class(O:Object*,I:Class*Class)\n0x400F Global(S:Name*,S:Area*,I:Value*)\n"
     "0x4030 PairNone()\n0x4030 PairTwo(S:A*,S:B*)\n0x4089 OR(I:OrCount*)\n"},
    {"OBJECT", "IDS V1.0\n1 Myself\n2 LastSeenBy\n3 Player1\n4 NearestEnemyOf\n"},
    {"EA", "IDS\n2 PC\n255 ENEMY\n"},
    {"GENERAL", "IDS\n1 HUMANOID\n"},
    {"RACE", "IDS\n1 HUMAN\n"},
    {"SUBRACE", "IDS\n1 DEEP\n"},
    {"CLASS", "IDS\n2 FIGHTER\n"},
    {"SPECIFIC", "IDS\n1 NORMAL\n"},
    {"GENDER", "IDS\n1 MALE\n"},
    {"ALIGN", "IDS\n0x11 LAWFUL_GOOD\n"},
    {"ALIGNMNT", "IDS\n0x11 LAWFUL_GOOD\n"},
    {"SPELL", "IDS\n2101 CLERIC_BLESS\n1101 WIZARD_MISSILE\n"},
};

// Both layouts read the same tables; extended changes only the label and the flag of the
// IdsSource. The callbacks capture nothing and the tables have static lifetime, so the returned
// game holds no reference into this call.
scripts::ScriptGame fuzz_game(bool extended) {
    scripts::ScriptGame game;
    game.ids =
        scripts::IdsSource{extended ? "extended" : "short", extended, [](const std::string& name) {
                               auto it = ids_tables.find(name);
                               if (it == ids_tables.end()) throw NotFound("no " + name + ".IDS");
                               return it->second;
                           }};
    // Every text becomes strref 1000.
    game.resolve = [](const dialogue::StringSource&) -> std::optional<int32_t> { return 1000; };
    game.find_resource = [](const std::string&, const std::string&) -> std::optional<std::string> {
        return std::nullopt;
    };
    game.strref_text = [](int32_t n) { return format("~text %d~", n); };
    return game;
}

// Finds a '"' inside a string by comparing quote counts instead of visiting each string. One block
// with one trigger and one response of two actions has 3 + 2 * 5 = 13 strings, so 26 quotes are
// expected and any other number means true. The extended layout is written here whichever layout
// the caller tests.
bool has_quote(const scripts::BcsScript& script) {
    std::string text;
    scripts::ScriptOutput output(text);
    scripts::save_bcs(true, output, script);
    // Each object, trigger and action writes its strings as "..." pairs; any other '"' is inside
    // a string.
    size_t quotes = 0;
    for (char c : text) quotes += c == '"';
    size_t strings = 0;
    for (const scripts::CondResponse& block : script) {
        strings += block.triggers.size() * 3;
        // Five per action: two strings and the names of three objects. A trigger has two strings
        // and one object name, hence the 3 above. Both factors must change with save_bcs if it
        // writes other strings.
        for (const scripts::BcsResponse& r : block.responses) strings += r.actions.size() * 5;
    }
    return quotes != 2 * strings;
}

template <typename Parse>
void compile(const std::string& text, bool extended, Parse parse) {
    // Reset for each compile, not once per input, so the four compiles of one input start from the
    // same state.
    fuzz::begin_input();
    scripts::ScriptGame game = fuzz_game(extended);
    fuzz::accepted([&] {
        auto buffer = start_from_text("FUZZ.BAF", text);
        parse(game, buffer);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(fuzz::input_bytes(data, size));
    for (bool extended : {false, true}) {
        compile(text, extended, [extended](const scripts::ScriptGame& game, const auto& buffer) {
            scripts::BcsScript script = scripts::parse_baf_script(game, buffer);
            // The written form cannot carry such a string, so the read-back check below would
            // report a false finding.
            if (has_quote(script)) return;
            std::string written;
            scripts::ScriptOutput output(written);
            scripts::save_bcs(extended, output, script);
            // A rejection is a finding here, unlike in compile. require aborts instead of
            // throwing, so the accepted call around this callback cannot swallow it.
            fuzz::require(fuzz::accepted([&] { scripts::parse_bcs("FUZZ.BCS", written); }),
                          "a compiled script is written in a form that does not read back");
        });
    }
    // The two list parsers run with the short layout only and their results are dropped: they just
    // have to finish or reject the text.
    compile(text, false, [](const scripts::ScriptGame& game, const auto& buffer) {
        scripts::parse_baf_triggers(game, buffer);
    });
    compile(text, false, [](const scripts::ScriptGame& game, const auto& buffer) {
        scripts::parse_baf_actions(game, buffer);
    });
    return 0;
}
