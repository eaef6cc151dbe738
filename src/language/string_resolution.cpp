/*
 * Turns a string source into a talk-table number or its text, and overwrites existing talk-table
 * entries by number. A translation reference is first followed to an index or a literal, and then
 * handled as if that had been written. Looking up a literal's number can queue a new string, while
 * reading its text changes nothing. Forcing a string acts at once on the loaded game's tables, so
 * later lookups depend on the order of these calls.
 */
#include <algorithm>

#include "language/translation.h"
#include "base/failure.h"
#include "base/output.h"
#include "resources/game_context.h"
#include "base/stats.h"

namespace mirel::dialogue {

using resources::GameContext;
using resources::TalkTables;
using resources::TlkEntry;

StringSource resolve_string(GameContext& game, const StringSource& source) {
    return TlkIndex{resolve_strref(game, source)};
}

// An index is returned without a range check. A literal takes the number of an equal entry, or
// else the one it gets on being queued.
int32_t resolve_strref(GameContext& game, const StringSource& source) {
    if (const auto* index = std::get_if<TlkIndex>(&source)) return index->strref;
    // follow_translation never returns another reference, so this recursion goes one level deep. A
    // computed reference gets its number here, at lookup.
    if (const auto* ref = std::get_if<TraRef>(&source))
        return resolve_strref(game, follow_translation(ref->value()));
    const LocalString& s = std::get<Literal>(source).value;
    return stats::time("find local string", [&] {
        const TalkTables& t = game.tlk;
        auto found = resources::find_equal_entry(s, t.main_entries, t.female_entries, t.text_index);
        if (found) return *found;
        return resources::queue_string_to_add(s);
    });
}

// A literal gives its main text even where its female text differs.
std::string string_text(GameContext& game, const StringSource& source) {
    if (const auto* index = std::get_if<TlkIndex>(&source))
        return resources::display_entry(game.tlk.main_entries, index->strref);
    if (const auto* ref = std::get_if<TraRef>(&source))
        return string_text(game, follow_translation(ref->value()));
    return std::get<Literal>(source).value.text;
}

void report_existing_translations(Channel& output, GameContext& game) {
    // Listed by translation number, so that the report does not depend on hashing.
    int32_t existing = static_cast<int32_t>(game.tlk.main_entries.size());
    for (int n : translation_numbers()) {
        // Resolving is not read-only: a literal with no equal entry is queued here.
        int32_t strref = resolve_strref(game, find_translation(n));
        // With 100 entries, a translation resolved to #99 is listed and one resolved to #100 is
        // not.
        if (strref < existing) output.printf("@%d is #%d\n", n, strref);
    }
    output.flush();
}

namespace {
void check_entry(const resources::TlkTable& table, int32_t n, const char* which) {
    if (n < 0 || static_cast<size_t>(n) >= table.size())
        throw Failure(format("forced string #%d is outside the %s talk table (0 -- %d)", n, which,
                             static_cast<int>(table.size())));
}
}  // namespace

// Needs a loaded game and can only replace an entry, never append one.
void set_forced_string(int number, const StringSource& source) {
    GameContext* game = resources::game_settings().loaded;
    if (!game) throw Failure("cannot set strings at this point: no game loaded");
    ++translation_state().forced_strings;
    TalkTables& t = game->tlk;
    t.main_modified = true;
    if (t.female_entries) t.female_modified = true;
    if (const auto* ref = std::get_if<TraRef>(&source)) {
        set_forced_string(number, follow_translation(ref->value()));
        return;
    }
    // Every range check comes before the first write, so a number missing from either table leaves
    // the entries of both unchanged.
    check_entry(t.main_entries, number, "main");
    if (t.female_entries) check_entry(*t.female_entries, number, "female");
    resources::note_entry_change(t, number);
    if (const auto* index = std::get_if<TlkIndex>(&source)) {
        check_entry(t.main_entries, index->strref, "main");
        if (t.female_entries) check_entry(*t.female_entries, index->strref, "female");
        // The index serves the literal search over the main entries, so it is told before they
        // change, here and in the other branch.
        t.text_index.before_table_changes(t.main_entries);
        // "!5 #7" copies the whole of entry 7 over entry 5, each table from its own entry 7.
        t.main_entries.set(size_t(number), t.main_entries[size_t(index->strref)]);
        if (t.female_entries)
            t.female_entries->set(size_t(number), (*t.female_entries)[size_t(index->strref)]);
    } else {
        // Only the text and the sound change.
        const LocalString& s = std::get<Literal>(source).value;
        auto replace = [](resources::TlkTable& table, int32_t n, const std::string& text,
                          const std::string& sound) {
            TlkEntry& e = table.edit(size_t(n));
            e.text = text;
            e.sound = sound;
        };
        t.text_index.before_table_changes(t.main_entries);
        replace(t.main_entries, number, s.text, s.sound);
        // A literal parsed without a female form carries its main text and sound here too.
        if (t.female_entries) replace(*t.female_entries, number, s.female_text, s.female_sound);
    }
}

}  // namespace mirel::dialogue
