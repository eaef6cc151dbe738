/*
 * Hands out strrefs for new strings, appends those strings to the talk tables later, and
 * overwrites entries in a way that can be taken back. queue_string_to_add numbers a string from
 * next_strref, and append_strings_to_add then needs the main table to end exactly where that
 * numbering began. Between mark_talk_tables and return_to_mark or keep_since_mark, set_entry saves
 * the old entries in a journal. The queue, its numbering and the journal are shared by all
 * callers.
 */
#include <algorithm>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/text.h"
#include "resources/tlk.h"
#include "base/stats.h"

namespace mirel::resources {

namespace {
// Appending empties the queue but leaves the assigned strings, so a string already in the table
// keeps its strref when it is requested again.
StringsToAdd state;

// An entry that is still the file's own is not copied: taking a change back drops the change.
struct SavedEntry {
    Strref n;
    std::optional<TlkEntry> main;    // none: the file's own entry
    std::optional<TlkEntry> female;  // none: the file's own entry, or no female table
    // Tells a female entry still as read from one that does not exist: female is empty in both
    // cases, but only the first has something to restore.
    bool female_as_read = false;
};

std::optional<TlkEntry> saved(const TlkTable& table, size_t n) {
    if (table.is_as_read(n)) return std::nullopt;
    return table[n];
}

void restore(TlkTable& table, size_t n, std::optional<TlkEntry>& e) {
    if (e)
        table.set(n, std::move(*e));
    else
        table.restore_as_read(n);
}
// Entries as they were before a change, oldest first, kept while a mark is open.
struct EntryJournal {
    std::vector<SavedEntry> saved;
    int open_marks = 0;
};
EntryJournal journal;
}  // namespace

// Linear probing that ends at the slot of an equal string or at the free slot where s belongs. The
// mask needs a power-of-two size, and the loop ends only because assign keeps free slots. There
// must be slots already.
size_t AssignedStrings::slot_of(const LocalString& s, uint64_t h) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
        const uint32_t k = slots_[i];
        if (k == 0) return i;
        const Kept& other = kept(k - 1);
        if (other.hash == h && other.string == s) return i;
    }
}

// Sets added only when s is new; for a known string it returns the earlier strref and leaves added
// alone, which is how queue_string_to_add tells the two apart.
Strref AssignedStrings::assign(const LocalString& s, Strref strref, const LocalString** added) {
    // At most half full, so that probe runs stay short.
    if (2 * (count_ + 1) > slots_.size()) grow();
    const uint64_t h = LocalStringHash{}(s);
    const size_t slot = slot_of(s, h);
    if (slots_[slot] != 0) return kept(slots_[slot] - 1).strref;
    // Blocks do not move when another is added, so the kept strings stay at their addresses.
    if (count_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<Kept[]>(kBlock));
    Kept& k = kept(count_);
    k.string = s;
    k.strref = strref;
    k.hash = h;
    // Slots hold the index plus one, because 0 marks a free slot: the first string is stored as 1.
    slots_[slot] = static_cast<uint32_t>(++count_);
    *added = &k.string;
    return strref;
}

void AssignedStrings::remove_newest() {
    if (count_ == 0) return;
    Kept& newest = kept(count_ - 1);
    // Every other string was added before it, when its slot was free: clearing the slot breaks
    // no probe run.
    slots_[slot_of(newest.string, newest.hash)] = 0;
    newest = Kept{};
    --count_;
}

void AssignedStrings::clear() {
    blocks_.clear();
    count_ = 0;
    slots_.clear();
}

void AssignedStrings::grow() {
    // Sizes run 64, 128, 256 and so on. With 64 slots the 33rd string triggers growth, since 2 *
    // 33 exceeds 64.
    std::vector<uint32_t> slots(std::max<size_t>(64, 2 * slots_.size()), 0);
    const size_t mask = slots.size() - 1;
    // Strings go in oldest first, without comparisons as they are all distinct. The order matters:
    // remove_newest relies on the newest string having been placed last.
    for (size_t k = 0; k < count_; ++k) {
        size_t i = size_t(kept(k).hash) & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = static_cast<uint32_t>(k + 1);
    }
    slots_.swap(slots);
}

void StringsToAdd::reset() {
    queue.clear();
    assigned.clear();
    next_strref = 0;
}

StringsToAdd& strings_to_add() {
    return state;
}

// Meant for an empty queue: append_strings_to_add works out the first promised strref by
// subtracting the queue length from this number.
void set_next_strref(Strref n) {
    state.next_strref = n;
}

// With next_strref at 100, two new strings get 100 and 101; asking for the first again returns 100
// and queues nothing.
Strref queue_string_to_add(const LocalString& s) {
    return stats::time("strings to add", [&] {
        const LocalString* added = nullptr;
        const Strref strref = state.assigned.assign(s, state.next_strref, &added);
        if (added) {
            state.queue.push_back(*added);
            ++state.next_strref;
        }
        return strref;
    });
}

void append_strings_to_add(TalkTables& tables, StringsToAdd& strings) {
    stats::time("add strings to TLK", [&] {
        size_t k = strings.queue.size();
        // Dialogues already hold the strrefs promised to these strings; appending them anywhere
        // else would make those references name other texts.
        int64_t first = int64_t(strings.next_strref) - int64_t(k);
        // With next_strref at 105 and 5 strings queued, first is 100, so the main table must hold
        // exactly 100 entries.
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
        // next_strref is left as it is: it now equals the size of the main table, so the next
        // batch can follow on.
        strings.queue.clear();
        rebuild_text_index(tables);
        if (tables.female_entries) tables.female_modified = true;
        tables.main_modified = true;
    });
}

size_t mark_strings_to_add() { return state.queue.size(); }

// A mark is a queue length. If the queue is no longer than that, nothing is dropped.
void drop_strings_to_add_since(size_t mark) {
    // Every string queued after the mark was new to `assigned` when it was queued, so the
    // queue's newest is the newest of `assigned`.
    while (state.queue.size() > mark) {
        state.queue.pop_back();
        state.assigned.remove_newest();
        --state.next_strref;
    }
}

TalkTableMark mark_talk_tables(const TalkTables& tables) {
    // Each mark is to be closed once, by return_to_mark or keep_since_mark; until the last one
    // closes, the journal keeps growing.
    ++journal.open_marks;
    return {state.queue.size(), state.next_strref, journal.saved.size(), tables.main_modified,
            tables.female_modified};
}

// Has to run before the entry changes, since it saves what the tables hold at that moment.
void note_entry_change(const TalkTables& tables, Strref n) {
    if (journal.open_marks == 0 || n < 0 || size_t(n) >= tables.main_entries.size()) return;
    SavedEntry e{n, saved(tables.main_entries, size_t(n)), std::nullopt};
    if (tables.female_entries && size_t(n) < tables.female_entries->size()) {
        e.female = saved(*tables.female_entries, size_t(n));
        e.female_as_read = !e.female;
    }
    journal.saved.push_back(std::move(e));
}

void return_to_mark(TalkTables& tables, const TalkTableMark& mark) {
    drop_strings_to_add_since(mark.queued);
    // Set outright, because set_next_strref may have moved the number since the mark, which the
    // countdown above does not undo.
    state.next_strref = mark.next_strref;
    if (journal.saved.size() > mark.saved_entries)
        tables.text_index.before_table_changes(tables.main_entries);
    // Newest first, so that the oldest state wins: if an entry went from A to B to C, the journal
    // holds A and B, and A is written last.
    while (journal.saved.size() > mark.saved_entries) {
        SavedEntry& e = journal.saved.back();
        restore(tables.main_entries, size_t(e.n), e.main);
        if ((e.female || e.female_as_read) && tables.female_entries)
            restore(*tables.female_entries, size_t(e.n), e.female);
        journal.saved.pop_back();
    }
    tables.main_modified = mark.main_modified;
    tables.female_modified = mark.female_modified;
    keep_since_mark(mark);
}

void keep_since_mark(const TalkTableMark&) {
    if (journal.open_marks > 0) --journal.open_marks;
    // An inner mark keeps its saved entries, as an outer one may still have to return past them.
    if (journal.open_marks == 0) journal.saved.clear();
}

void set_entry(TalkTables& tables, Strref n, TlkEntry main, TlkEntry female) {
    // Always throws, so the code after a call to it runs only for a strref in range.
    auto refuse = [n](size_t count) {
        log_and_print("SET_STRING %d out of range 0 -- %d\n", n, int(count));
        throw Failure("SET_STRING out of range");
    };
    if (n < 0 || size_t(n) >= tables.main_entries.size()) refuse(tables.main_entries.size());
    // Checked before the main table changes, so that a refusal leaves both tables as they were.
    if (tables.female_entries && size_t(n) >= tables.female_entries->size())
        refuse(tables.female_entries->size());

    note_entry_change(tables, n);
    // Called ahead of set, while the table still has its old texts.
    tables.text_index.before_table_changes(tables.main_entries);
    tables.main_entries.set(size_t(n), std::move(main));
    tables.main_modified = true;
    if (tables.female_entries) {
        tables.female_entries->set(size_t(n), std::move(female));
        tables.female_modified = true;
    }
}

void merge_tlk(TalkTables& tables, const std::string& file_name, const TlkFetch& fetch) {
    auto [base, ext] = split_ext(ascii_upper(file_name));
    // Loaded before the main table is touched, so a file that fails to load changes nothing.
    TlkTable other = load_tlk(file_name, fetch(base, ext));
    // Only entries present in both are overwritten: merging 120 entries into 100 replaces 0 to 99
    // and ignores the rest.
    size_t common = std::min(other.size(), tables.main_entries.size());
    tables.text_index.before_table_changes(tables.main_entries);
    for (size_t i = 0; i < common; ++i) tables.main_entries.set(i, other[i]);
    tables.main_modified = true;
}

}  // namespace mirel::resources
