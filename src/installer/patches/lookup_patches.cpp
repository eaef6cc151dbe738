/*
 * Turns numbers into text for a script: a string number into an entry's text or sound, an IDS
 * value into its symbol, with the result stored in a variable. The string lookups all go through
 * strref_part, which reports a missing entry as nullopt and leaves the caller to warn or use a
 * fallback. The buffer is only ever read here, so patch and action forms can share one helper.
 */
#include "installer/patches/lookup_patches.h"

#include "base/bytes.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/text.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "installer/patches/game_format_patches.h"
#include "resources/tlk.h"
#include "scripts/game_ids.h"
#include "scripts/ids_table.h"

namespace mirel::installer {

namespace {

// FemaleText takes e.text too, because the caller has already chosen the female table.
std::string part_of(const resources::TlkTable& table, size_t n, StrrefPart part) {
    const resources::TlkEntryView e = table.view(n);
    return std::string(part == StrrefPart::Sound ? e.sound : e.text);
}

// The text, or "" after the warning when n is not an entry.
std::string strref_text_or_warn(resources::GameContext& game, int32_t n, StrrefPart part) {
    if (std::optional<std::string> text = strref_part(game, n, part)) return *text;
    log_only("WARNING: strref %d does not exist\n", n);
    return {};
}

void get_strref(resources::GameContext& game, const Tp2GetStrref& p) {
    const int32_t n = eval_expr(p.strref);
    tp2_set_var(target_variable(p.target), strref_text_or_warn(game, n, p.part));
}

void lookup_ids_symbol(resources::GameContext& game, const Tp2LookupIdsSymbol& p) {
    std::string ids = eval_text(p.ids);
    // The comparison ignores case, so "STATE.ids" becomes "STATE"; a bare ".IDS" is kept, since
    // cutting it would leave an empty name.
    if (ids.size() > 4 && latin1_upper(ids.substr(ids.size() - 4)) == ".IDS")
        ids.resize(ids.size() - 4);
    const int32_t value = eval_expr(p.value);
    tp2_set_var(target_variable(p.target),
                scripts::ids_name_of_number(scripts::ids_source_of(game), ids, value));
}

}  // namespace

std::optional<std::string> strref_part(resources::GameContext& game, int32_t n, StrrefPart part) {
    if (n < 0) return std::nullopt;
    const resources::TalkTables& tlk = game.tlk;
    const auto index = static_cast<size_t>(n);
    if (index < tlk.main_entries.size()) {
        // A missing or shorter female table falls through to the main entry's text.
        if (part == StrrefPart::FemaleText && tlk.female_entries &&
            index < tlk.female_entries->size())
            return part_of(*tlk.female_entries, index, part);
        return part_of(tlk.main_entries, index, part);
    }
    const resources::StringsToAdd& queued = resources::strings_to_add();
    // Queued strings hold the numbers just below next_strref: with next_strref 1003 and three
    // queued, first is 1000 and n = 1001 picks queue[1]. Signed 64-bit arithmetic keeps the
    // subtraction from wrapping.
    const int64_t first = static_cast<int64_t>(queued.next_strref) -
                          static_cast<int64_t>(queued.queue.size());
    if (n < first || n >= queued.next_strref) return std::nullopt;
    const resources::LocalString& s = queued.queue[static_cast<size_t>(n - first)];
    switch (part) {
        case StrrefPart::Text: return s.text;
        case StrrefPart::Sound: return s.sound;
        case StrrefPart::FemaleText: return s.female_text;
    }
    return std::nullopt;
}

void run_patch(resources::GameContext& game, std::string&, const Tp2Patch::GetStrref& p) {
    get_strref(game, p);
}

void run_function_action(resources::GameContext& game, const Tp2GetStrref& a) {
    get_strref(game, a);
}

void run_patch(resources::GameContext& game, std::string& buffer, const Tp2Patch::ReadStrref& p) {
    const int32_t offset = eval_expr(p.offset);
    // Widening before adding 4 avoids overflow; in a 10-byte buffer offset 6 passes and 7 does
    // not.
    const bool inside = offset >= 0 && static_cast<uint64_t>(offset) + 4 <= buffer.size();
    if (!inside && p.otherwise.empty())
        throw Failure(format("READ_STRREF at offset %d is outside the buffer of %zu bytes", offset,
                             buffer.size()));
    std::optional<std::string> text;
    if (inside) {
        const auto n = static_cast<int32_t>(load_u32(buffer.data() + offset));
        text = strref_part(game, n, StrrefPart::Text);
        // Repeats the failed lookup to log the warning and get "", so that otherwise[0] below is
        // never reached with an empty list.
        if (!text && p.otherwise.empty()) text = strref_text_or_warn(game, n, StrrefPart::Text);
    }
    tp2_set_var(target_variable(p.target), text ? *text : eval_text(p.otherwise[0]));
}

void run_patch(resources::GameContext& game, std::string&, const Tp2Patch::LookupIdsSymbol& p) {
    lookup_ids_symbol(game, p);
}

// An action has no buffer to pass, and the shared helper needs none.
void run_function_action(resources::GameContext& game, const Tp2LookupIdsSymbol& a) {
    lookup_ids_symbol(game, a);
}

}  // namespace mirel::installer
