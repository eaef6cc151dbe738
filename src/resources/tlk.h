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

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frontend/channel.h"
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

// The only entry of a table read from a file without entries.
TlkEntry default_entry();

// Which strrefs hold a given text, built over a main table in one pass. It keeps only hashes of
// the texts, so every lookup checks the candidates against the table it is given: an entry whose
// text changed after the build is not reported for its old text.
class TextIndex {
  public:
    void rebuild(const std::vector<TlkEntry>& entries);
    // The strrefs whose entry holds exactly text, highest first.
    std::vector<Strref> lookup(const std::vector<TlkEntry>& entries, std::string_view text) const;
    // The first of those strrefs, highest first, that accept(strref) takes; -1 when none does.
    template <typename Accept>
    Strref find(const std::vector<TlkEntry>& entries, std::string_view text, Accept accept) const {
        // The chain holds every strref of the text's hash at the last build; the table may since
        // have been changed in place or replaced by a shorter one.
        for (Strref i = newest(text); i >= 0; i = older_[size_t(i)])
            if (size_t(i) < entries.size() && entries[size_t(i)].text == text && accept(i))
                return i;
        return -1;
    }
    size_t size() const { return older_.size(); }

  private:
    struct Slot {
        size_t hash = 0;
        Strref newest = -1;  // the highest strref with that hash; -1 for a free slot
    };
    Strref newest(std::string_view text) const;
    // text hash -> highest strref with that hash, open addressing over a power-of-two table:
    // a table of a few hundred thousand texts is built on every game load.
    std::vector<Slot> slots_;
    std::vector<Strref> older_;  // [i]: next lower strref with i's hash, or -1
};

// The two tables of the loaded game and their bookkeeping.
struct TalkTables {
    std::vector<TlkEntry> main_entries;
    TextIndex text_index;                                 // over main_entries
    std::optional<std::vector<TlkEntry>> female_entries;  // none without dialogf.tlk
    std::string main_path;
    std::string female_path;
    bool main_modified = false;  // to be written at the end of the run
    bool female_modified = false;
};

// Parses a whole talk-table file; file_name is for messages only.
std::vector<TlkEntry> load_tlk(const std::string& file_name, std::string_view bytes);
// Writes the table to an open channel and closes it; file_name is for the message only.
void save_tlk(const std::string& file_name, const std::vector<TlkEntry>& entries, Channel& channel);

// "~text~", then " [sound]" when there is a sound; "<Invalid Strref n>" outside the table.
std::string display_entry(const std::vector<TlkEntry>& entries, Strref n);
// display_entry without any carriage-return or line-feed character.
std::string display_entry_one_line(const std::vector<TlkEntry>& entries, Strref n);
// "" without a female table.
std::string display_female_entry(const std::optional<std::vector<TlkEntry>>& female, Strref n);

// The (main, female) entries a new string gets.
std::pair<TlkEntry, TlkEntry> entries_of_local_string(const LocalString& s);

// The highest strref whose main entry has s's text and sound and, with a female table, whose
// female entry has s's female text and sound; none when there is no such entry.
std::optional<Strref> find_equal_entry(const LocalString& s, const std::vector<TlkEntry>& main,
                                       const std::optional<std::vector<TlkEntry>>& female,
                                       const TextIndex& index);
// Every strref whose main entry has exactly text, highest first.
std::vector<Strref> strrefs_of_text(const TalkTables& tables, std::string_view text);
void rebuild_text_index(TalkTables& tables);

// The strings that have been promised new strrefs during the run, waiting to be appended.
struct StringsToAdd {
    std::vector<LocalString> queue;  // in the order their strrefs were assigned
    std::unordered_map<LocalString, Strref, LocalStringHash> assigned;  // kept after a commit
    Strref next_strref = 0;  // the strref the next new string gets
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
// Replaces entry n of the main table, and of the female table when there is one.
void set_entry(TalkTables& tables, Strref n, const TlkEntry& main, const TlkEntry& female);

// Fetches a resource's bytes by (upper-cased base name, extension).
using TlkFetch = std::function<std::string(const std::string& base, const std::string& ext)>;
// Overwrites the leading main entries with those of the talk table file_name.
void merge_tlk(TalkTables& tables, const std::string& file_name, const TlkFetch& fetch);

}  // namespace mirel::resources
