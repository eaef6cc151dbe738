// Talk tables: the numbered player-visible texts of a game (dialog.tlk, and dialogf.tlk for the
// female forms under the same numbers), their display form, and the changes a run makes to them.
//
// File layout (little-endian):
//
//   Header, 18 bytes
//     0   8  signature "TLK V1  "
//     8   2  language (ignored when read, written as 0)
//    10   4  number of entries n
//    14   4  offset of the text block from the start of the file (written as 18 + 26 * n)
//
//   Entry i, 26 bytes at 18 + 26 * i
//     0   2  flags
//     2   8  sound name, zero-padded (read up to the first zero byte)
//    10   4  volume
//    14   4  pitch
//    18   4  offset of the text, relative to the text block
//    22   4  length of the text in bytes
//
//   Text block: the texts, without terminators. Written back to back in entry order; an empty
//   text still records the current offset, with length 0.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/channel.h"
#include "base/platform.h"
#include "resources/local_string.h"

namespace mirel::resources {

// A talk-table number: the index of an entry, from 0.
using Strref = int32_t;

struct TlkEntry {
    uint16_t flags = 0;
    std::string sound;  // "" when none; at most 8 bytes reach a file
    int32_t volume = 0;
    int32_t pitch = 0;
    std::string text;

    bool operator==(const TlkEntry&) const = default;
};

// An entry as it lies in a table, without copying its texts; valid until the table changes.
struct TlkEntryView {
    uint16_t flags = 0;
    std::string_view sound;
    int32_t volume = 0;
    int32_t pitch = 0;
    std::string_view text;
};

// The only entry of a table read from a file without entries.
TlkEntry default_entry();

// A talk table. The entries read from a file stay in the file's bytes and are decoded when they
// are asked for (a game's tables hold hundreds of thousands of texts, and most runs look at a few);
// entries changed or added since are held beside them.
class TlkTable {
  public:
    TlkTable() = default;
    TlkTable(std::initializer_list<TlkEntry> entries) : added_(entries) {}
    TlkTable(std::vector<TlkEntry> entries) : added_(std::move(entries)) {}
    // count entries of checked file bytes (see load_tlk) whose texts start at text_block.
    TlkTable(std::shared_ptr<const platform::FileBytes> file, uint32_t count, int64_t text_block);

    size_t size() const { return file_count_ + added_.size(); }
    bool empty() const { return size() == 0; }
    // A copy of entry i (i < size()); const, so that assigning to a part of it does not compile
    // (set changes an entry).
    const TlkEntry operator[](size_t i) const;
    // Entry i, or parts of it, without copies.
    TlkEntryView view(size_t i) const;
    std::string_view text(size_t i) const;
    std::string_view sound(size_t i) const;

    void set(size_t i, TlkEntry e);
    // Entry i, to be changed in place; valid until the table is resized.
    TlkEntry& edit(size_t i);
    void push_back(TlkEntry e) { added_.push_back(std::move(e)); }
    // Room for `more` entries after the last, so that appending them moves none of the added
    // ones; it grows by doubling, so that many small appends stay linear.
    void make_room_for(size_t more) {
        if (added_.capacity() - added_.size() < more)
            added_.reserve(std::max(added_.size() + more, 2 * added_.capacity()));
    }
    // Drops the entries from n on, or adds default entries up to n.
    void resize(size_t n);
    std::vector<TlkEntry> entries() const;
    // True when the file the entries are read from was cut short by another program meanwhile:
    // its texts can no longer be trusted.
    bool cut_short() const { return file_ && file_->cut_short(); }
    // True while every entry is the file's own as read: a copy made then keeps reading them so,
    // from the shared bytes, whatever is changed in this table afterwards.
    bool all_as_read() const { return file_ && changed_.empty() && added_.empty(); }
    // Whether entry i is the file's own, never changed; and making it so again.
    bool is_as_read(size_t i) const { return i < file_count_ && !changed(i); }
    void restore_as_read(size_t i);

    bool operator==(const TlkTable& other) const;

  private:
    // Writes entries unchanged since they were read straight from the file's records and texts.
    friend void save_tlk(const std::string& file_name, const TlkTable& entries, Channel& channel);
    // The end of the run of entries from i on that are the file's own and never changed: their
    // records and texts are as read. i itself when entry i is not one of them.
    size_t as_read_until(size_t i) const {
        if (i >= file_count_) return i;
        if (changed_bits_.empty()) return file_count_;
        for (size_t word = i / 64; word * 64 < file_count_; ++word) {
            uint64_t bits = changed_bits_[word];
            if (word == i / 64) bits &= ~uint64_t(0) << (i % 64);
            if (bits != 0) return std::min(file_count_, word * 64 + size_t(std::countr_zero(bits)));
        }
        return file_count_;
    }

    const char* record(size_t i) const { return bytes_.data() + 18 + 26 * i; }
    const TlkEntry* changed(size_t i) const {
        // Most entries never change: one bit answers for them without a hash lookup, which
        // writing a table would otherwise make several times for each of its entries.
        if (changed_.empty() || !(changed_bits_[i / 64] >> (i % 64) & 1)) return nullptr;
        auto it = changed_.find(i);
        return it == changed_.end() ? nullptr : &it->second;
    }
    void mark_changed(size_t i) {
        if (changed_bits_.empty()) changed_bits_.resize((file_count_ + 63) / 64);
        changed_bits_[i / 64] |= uint64_t(1) << (i % 64);
    }

    std::shared_ptr<const platform::FileBytes> file_;
    std::string_view bytes_;
    size_t file_count_ = 0;  // entries read from bytes_, before those of added_
    int64_t text_block_ = 0;
    std::unordered_map<size_t, TlkEntry> changed_;  // entries of the file replaced since
    std::vector<uint64_t> changed_bits_;  // set for every entry of changed_ (and maybe a few more)
    std::vector<TlkEntry> added_;
};

// Defined here, as whole tables are read through them.
inline std::string_view TlkTable::text(size_t i) const {
    if (i >= file_count_) return added_[i - file_count_].text;
    if (const TlkEntry* e = changed(i)) return e->text;
    uint32_t length = load_u32(record(i) + 22);
    if (length == 0) return {};
    // load_tlk checked that the text lies inside the file, or replaced the entry.
    return {bytes_.data() + (text_block_ + int32_t(load_u32(record(i) + 18))), length};
}

inline std::string_view TlkTable::sound(size_t i) const {
    if (i >= file_count_) return added_[i - file_count_].sound;
    if (const TlkEntry* e = changed(i)) return e->sound;
    const char* name = record(i) + 2;
    size_t n = 0;
    while (n < 8 && name[n] != '\0') ++n;
    return {name, n};
}

// Which strrefs hold a given text, over a main table. It keeps only hashes of the texts, so every
// lookup checks the candidates against the table it is given: an entry whose text changed after
// the build is not reported for its old text. Building hashes every text of the table, so it is
// put off until it pays: the first lookup after a rebuild scans the table instead (from the
// highest strref down, as the index answers), and the index is built by the next one, or before
// the table first changes (see before_table_changes), so that it still describes the table as it
// was when the rebuild was asked for.
class TextIndex {
  public:
    // The index is to describe entries as they are now.
    void rebuild() {
        pending_ = true;
        scans_left_ = kScans;
        as_rebuilt_.reset();
    }
    // Called before any entry of the main table is changed, or the table replaced.
    void before_table_changes(const TlkTable& entries) const {
        if (!pending_ || as_rebuilt_) return;
        // A table of the file's own entries is kept as it is (a copy that shares the bytes), so
        // the build can still wait for a lookup, which many runs never make.
        if (entries.all_as_read())
            as_rebuilt_ = entries;
        else
            build(entries);
    }
    // The strrefs whose entry holds exactly text, highest first.
    std::vector<Strref> lookup(const TlkTable& entries, std::string_view text) const;
    // The first of those strrefs, highest first, that accept(strref) takes; -1 when none does.
    template <typename Accept>
    Strref find(const TlkTable& entries, std::string_view text, Accept accept) const {
        // A scan sees the table as it is now, which only answers as the index would while the
        // table has not changed since the rebuild.
        if (pending_ && !as_rebuilt_ && scans_left_ > 0) {
            --scans_left_;
            for (size_t i = entries.size(); i-- > 0;)
                if (entries.text(i) == text && accept(Strref(i))) return Strref(i);
            return -1;
        }
        build_if_pending(entries);
        // The chain holds every strref of the text's hash at the last build; the table may since
        // have been changed in place or replaced by a shorter one.
        for (Strref i = newest(text); i >= 0; i = older_[size_t(i)])
            if (size_t(i) < entries.size() && entries.text(size_t(i)) == text && accept(i))
                return i;
        return -1;
    }

  private:
    struct Slot {
        uint32_t hash = 0;   // the upper half of the text's hash
        Strref newest = -1;  // the highest strref with that hash; -1 for a free slot
    };
    void build_if_pending(const TlkTable& entries) const {
        if (pending_) build(as_rebuilt_ ? *as_rebuilt_ : entries);
    }
    void build(const TlkTable& entries) const;
    // The slot that holds the hash, or the free slot where it would go.
    size_t slot_of(uint64_t hash) const;
    Strref newest(std::string_view text) const;
    // A scan of a game's table costs about half a build (which hashes every text): a run that
    // looks up one text scans once, and one that looks up more builds the index at the second.
    static constexpr int kScans = 1;
    mutable bool pending_ = false;
    mutable int scans_left_ = 0;
    // The table as it was at the rebuild, when it changed before the index was built.
    mutable std::optional<TlkTable> as_rebuilt_;
    // text hash -> highest strref with that hash, open addressing over a power-of-two table
    mutable std::vector<Slot> slots_;
    mutable std::vector<Strref> older_;  // [i]: next lower strref with i's hash, or -1
};

// The two tables of the loaded game and their bookkeeping.
struct TalkTables {
    TlkTable main_entries;
    TextIndex text_index;                    // over main_entries
    std::optional<TlkTable> female_entries;  // none without dialogf.tlk
    std::string main_path;
    std::string female_path;
    bool main_modified = false;  // to be written at the end of the run
    bool female_modified = false;
};

// Reads a talk-table file, checking every entry; file_name is for messages only.
TlkTable load_tlk(const std::string& file_name, std::shared_ptr<const platform::FileBytes> bytes);
TlkTable load_tlk(const std::string& file_name, std::string bytes);
// Writes the table to an open channel and closes it; file_name is for the message only.
void save_tlk(const std::string& file_name, const TlkTable& entries, Channel& channel);

// "~text~", then " [sound]" when there is a sound; "<Invalid Strref n>" outside the table.
std::string display_entry(const TlkTable& entries, Strref n);
// display_entry without any carriage-return or line-feed character.
std::string display_entry_one_line(const TlkTable& entries, Strref n);
// "" without a female table.
std::string display_female_entry(const std::optional<TlkTable>& female, Strref n);

// The (main, female) entries a new string gets.
std::pair<TlkEntry, TlkEntry> entries_of_local_string(const LocalString& s);

// The highest strref whose main entry has s's text and sound and, with a female table, whose
// female entry has s's female text and sound; none when there is no such entry.
std::optional<Strref> find_equal_entry(const LocalString& s, const TlkTable& main,
                                       const std::optional<TlkTable>& female,
                                       const TextIndex& index);
// Every strref whose main entry has exactly text, highest first.
std::vector<Strref> strrefs_of_text(const TalkTables& tables, std::string_view text);
void rebuild_text_index(TalkTables& tables);

// The strings waiting to be appended, in the order their strrefs were assigned. Each is the copy
// that StringsToAdd::assigned holds, the only one of its texts.
class QueuedStrings {
  public:
    const LocalString& operator[](size_t i) const { return *strings_[i]; }
    const LocalString& at(size_t i) const { return *strings_.at(i); }
    const LocalString& back() const { return *strings_.back(); }
    size_t size() const { return strings_.size(); }
    bool empty() const { return strings_.empty(); }
    void push_back(const LocalString& s) { strings_.push_back(&s); }
    void pop_back() { strings_.pop_back(); }
    void clear() { strings_.clear(); }

  private:
    std::vector<const LocalString*> strings_;
};

// Every string given a strref, with it. Strings are taken off only newest first, which lets the
// table be a plain open-addressing one: no string's probe run can pass over the slot of a string
// added after it.
class AssignedStrings {
  public:
    // The strref of s when it has one. Otherwise s gets `strref`, *added is set to the kept copy
    // (which stays where it is until it is taken off), and `strref` is returned.
    Strref assign(const LocalString& s, Strref strref, const LocalString** added);
    // Takes off the string added last.
    void remove_newest();
    size_t size() const { return count_; }
    void clear();

  private:
    struct Kept {
        LocalString string;
        Strref strref = -1;
        uint64_t hash = 0;
    };
    static constexpr size_t kBlock = 256;  // strings a block holds
    Kept& kept(size_t k) { return blocks_[k / kBlock][k % kBlock]; }
    const Kept& kept(size_t k) const { return blocks_[k / kBlock][k % kBlock]; }
    // The slot holding s (hash h), or the free slot where it would go.
    size_t slot_of(const LocalString& s, uint64_t h) const;
    void grow();

    // In the order added, in blocks that never move.
    std::vector<std::unique_ptr<Kept[]>> blocks_;
    size_t count_ = 0;
    std::vector<uint32_t> slots_;  // 1 + the index of a kept string; 0 for a free slot
};

// The strings that have been promised new strrefs during the run, waiting to be appended.
struct StringsToAdd {
    QueuedStrings queue;
    AssignedStrings assigned;  // kept after a commit
    Strref next_strref = 0;  // the strref the next new string gets
    StringsToAdd() = default;
    // A copy's queue would point into the original's map.
    StringsToAdd(const StringsToAdd&) = delete;
    StringsToAdd& operator=(const StringsToAdd&) = delete;
    void reset();
};
StringsToAdd& strings_to_add();

// Set when the game is loaded: new strings are numbered from the main table's length on.
void set_next_strref(Strref n);
// The strref of s among the strings to add, assigning the next one when s is new.
Strref queue_string_to_add(const LocalString& s);

// Appends the queued strings to both tables, in queue order, so that each gets the strref it was
// promised, and empties the queue. Fails, changing nothing, when the main table's length no
// longer matches the promised strrefs.
void append_strings_to_add(TalkTables& tables, StringsToAdd& strings);
// Where the strings to add and the entries of both tables stood at one moment, so that what a
// failed piece of work queued or changed since can be taken back. Marks nest.
struct TalkTableMark {
    size_t queued = 0;
    Strref next_strref = 0;
    size_t saved_entries = 0;  // entries saved before changes, at the mark
    bool main_modified = false;
    bool female_modified = false;
};
TalkTableMark mark_talk_tables(const TalkTables& tables);
// Takes back the strings queued and the entries changed since the mark, and closes it.
void return_to_mark(TalkTables& tables, const TalkTableMark& mark);
// Closes the mark and keeps what changed since.
void keep_since_mark(const TalkTableMark& mark);
// Saves entry n of both tables as it is, while a mark is open; called before it changes.
void note_entry_change(const TalkTables& tables, Strref n);
// Only the strings to add (no entry changes): for work that queues strings and nothing else.
size_t mark_strings_to_add();
void drop_strings_to_add_since(size_t mark);

// Replaces entry n of the main table, and of the female table when there is one.
void set_entry(TalkTables& tables, Strref n, TlkEntry main, TlkEntry female);

// Fetches a resource's bytes by (upper-cased base name, extension).
using TlkFetch = std::function<std::string(const std::string& base, const std::string& ext)>;
// Overwrites the leading main entries with those of the talk table file_name.
void merge_tlk(TalkTables& tables, const std::string& file_name, const TlkFetch& fetch);

}  // namespace mirel::resources
