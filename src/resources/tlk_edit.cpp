#include <algorithm>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/text.h"
#include "resources/tlk.h"
#include "base/stats.h"

namespace mirel::resources {

namespace {
StringsToAdd state;

struct SavedEntry {
    Strref n;
    TlkEntry main;
    std::optional<TlkEntry> female;
};
// Entries as they were before a change, oldest first, kept while a mark is open.
struct EntryJournal {
    std::vector<SavedEntry> saved;
    int open_marks = 0;
};
EntryJournal journal;
}  // namespace

void StringsToAdd::reset() {
    queue.clear();
    assigned.clear();
    next_strref = 0;
}

StringsToAdd& strings_to_add() {
    return state;
}

void set_next_strref(Strref n) {
    state.next_strref = n;
}

Strref queue_string_to_add(const LocalString& s) {
    return stats::time("strings to add", [&] {
        auto [it, inserted] = state.assigned.try_emplace(s, state.next_strref);
        if (inserted) {
            state.queue.push_back(it->first);
            ++state.next_strref;
        }
        return it->second;
    });
}

void append_strings_to_add(TalkTables& tables, StringsToAdd& strings) {
    stats::time("add strings to TLK", [&] {
        size_t k = strings.queue.size();
        // Dialogues already hold the strrefs promised to these strings; appending them anywhere
        // else would make those references name other texts.
        int64_t first = int64_t(strings.next_strref) - int64_t(k);
        if (first != int64_t(tables.main_entries.size()))
            throw Failure(
                format("the %zu strings to add were numbered from %lld, but the main "
                       "talk table now has %zu entries",
                       k, (long long)first, tables.main_entries.size()));

        TlkTable& main = tables.main_entries;
        main.make_room_for(k);
        if (tables.female_entries) tables.female_entries->make_room_for(k);
        int characters = 0;
        for (size_t j = 0; j < k; ++j) {
            auto [m, f] = entries_of_local_string(strings.queue[j]);
            characters += int(m.text.size());
            main.push_back(std::move(m));
            if (tables.female_entries) tables.female_entries->push_back(std::move(f));
        }
        log_or_print("%d characters, %d entries added to DIALOG.TLK\n", characters, int(k));
        strings.queue.clear();
        rebuild_text_index(tables);
        if (tables.female_entries) tables.female_modified = true;
        tables.main_modified = true;
    });
}

size_t mark_strings_to_add() { return state.queue.size(); }

void drop_strings_to_add_since(size_t mark) {
    // Every string queued after the mark was new to `assigned` when it was queued.
    while (state.queue.size() > mark) {
        // The key is the queued string itself: it is erased last.
        auto it = state.assigned.find(state.queue.back());
        state.queue.pop_back();
        state.assigned.erase(it);
        --state.next_strref;
    }
}

TalkTableMark mark_talk_tables(const TalkTables& tables) {
    ++journal.open_marks;
    return {state.queue.size(), state.next_strref, journal.saved.size(), tables.main_modified,
            tables.female_modified};
}

void note_entry_change(const TalkTables& tables, Strref n) {
    if (journal.open_marks == 0 || n < 0 || size_t(n) >= tables.main_entries.size()) return;
    SavedEntry e{n, tables.main_entries[size_t(n)], std::nullopt};
    if (tables.female_entries && size_t(n) < tables.female_entries->size())
        e.female = (*tables.female_entries)[size_t(n)];
    journal.saved.push_back(std::move(e));
}

void return_to_mark(TalkTables& tables, const TalkTableMark& mark) {
    drop_strings_to_add_since(mark.queued);
    state.next_strref = mark.next_strref;
    if (journal.saved.size() > mark.saved_entries)
        tables.text_index.before_table_changes(tables.main_entries);
    while (journal.saved.size() > mark.saved_entries) {
        SavedEntry& e = journal.saved.back();
        tables.main_entries.set(size_t(e.n), std::move(e.main));
        if (e.female && tables.female_entries) tables.female_entries->set(size_t(e.n), *e.female);
        journal.saved.pop_back();
    }
    tables.main_modified = mark.main_modified;
    tables.female_modified = mark.female_modified;
    keep_since_mark(mark);
}

void keep_since_mark(const TalkTableMark&) {
    if (journal.open_marks > 0) --journal.open_marks;
    if (journal.open_marks == 0) journal.saved.clear();
}

void set_entry(TalkTables& tables, Strref n, const TlkEntry& main, const TlkEntry& female) {
    auto refuse = [n](size_t count) {
        log_and_print("SET_STRING %d out of range 0 -- %d\n", n, int(count));
        throw Failure("SET_STRING out of range");
    };
    if (n < 0 || size_t(n) >= tables.main_entries.size()) refuse(tables.main_entries.size());
    // Checked before the main table changes, so that a refusal leaves both tables as they were.
    if (tables.female_entries && size_t(n) >= tables.female_entries->size())
        refuse(tables.female_entries->size());

    note_entry_change(tables, n);
    tables.text_index.before_table_changes(tables.main_entries);
    tables.main_entries.set(size_t(n), main);
    tables.main_modified = true;
    if (tables.female_entries) {
        tables.female_entries->set(size_t(n), female);
        tables.female_modified = true;
    }
}

void merge_tlk(TalkTables& tables, const std::string& file_name, const TlkFetch& fetch) {
    auto [base, ext] = split_ext(ascii_upper(file_name));
    TlkTable other = load_tlk(file_name, fetch(base, ext));
    size_t common = std::min(other.size(), tables.main_entries.size());
    tables.text_index.before_table_changes(tables.main_entries);
    for (size_t i = 0; i < common; ++i) tables.main_entries.set(i, other[i]);
    tables.main_modified = true;
}

}  // namespace mirel::resources
