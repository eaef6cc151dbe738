/*
 * Checks changes to loaded talk tables: queued strings that get their numbers before they are
 * appended, direct replacement, undo back to a mark, and merging another table. A string gets its
 * strref when it is queued, and append_strings_to_add must later place it at exactly that index.
 * The queue is shared state behind strings_to_add(), so tests start by setting the next strref.
 * Refused operations must leave tables, queue and modified flags as they were.
 */
#include <gtest/gtest.h>

#include "base/failure.h"
#include "base/files.h"
#include "resources/tlk.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::resources {
namespace {

using mirel::testing::numbered_tlk;
using mirel::testing::TempDir;
using mirel::testing::tlk_file_bytes;

// Entry i has the prefix and i as its text, so a test can tell from the text which table and index
// an entry came from.
std::vector<TlkEntry> numbered(int count, const std::string& prefix) {
    std::vector<TlkEntry> entries(count);
    for (int i = 0; i < count; ++i) entries[i].text = prefix + std::to_string(i);
    return entries;
}

TalkTables game_tables(int count, bool with_female) {
    TalkTables t;
    t.main_entries = numbered(count, "Main ");
    if (with_female) t.female_entries = numbered(count, "Female ");
    // The index is built from the entries, so this has to come after both tables are filled.
    rebuild_text_index(t);
    return t;
}

// The failure message of f (empty when it succeeds) and what it printed.
template <typename F>
std::pair<std::string, std::string> run_capturing(F f) {
    ::testing::internal::CaptureStdout();
    // Failure is caught before the captured text is taken, so capturing also ends when f fails.
    // Other exceptions pass through.
    std::string message;
    try {
        f();
    } catch (const Failure& e) {
        message = e.what();
    }
    return {message, ::testing::internal::GetCapturedStdout()};
}

TEST(StringsToAdd, NewStringsGetConsecutiveStrrefsOncePerLiteral) {
    TempDir dir;
    set_next_strref(1000);
    // A string counts as repeated only if text, sound and female form all agree. The second and
    // third calls differ in one of these and get new numbers, and the fourth returns 1000 again
    // without growing the queue.
    EXPECT_EQ(queue_string_to_add(single_local_string("Hi")), 1000);
    EXPECT_EQ(queue_string_to_add(single_local_string("Hi", "SND")), 1001);
    EXPECT_EQ(queue_string_to_add({"Hi", "", "Hello there", ""}), 1002);
    EXPECT_EQ(queue_string_to_add(single_local_string("Hi")), 1000);
    EXPECT_EQ(strings_to_add().queue.size(), 3u);
    EXPECT_EQ(strings_to_add().next_strref, 1003);
}

TEST(StringsToAdd, DroppingSinceAMarkForgetsOnlyTheLaterStrings) {
    TempDir dir;
    set_next_strref(10);
    queue_string_to_add(single_local_string("Kept"));
    const size_t mark = mark_strings_to_add();
    queue_string_to_add(single_local_string("Dropped"));
    EXPECT_EQ(queue_string_to_add(single_local_string("Kept")), 10);  // not queued again
    queue_string_to_add(single_local_string("Also dropped"));
    // Kept has 10, and the two strings queued after the mark had 11 and 12. Dropping them must
    // also forget their numbers and set the next one back to 11, or the numbers would no longer
    // match the positions in the queue.
    drop_strings_to_add_since(mark);

    // A reference to the live queue, so the checks further down see later additions through it.
    const auto& queue = strings_to_add().queue;
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].text, "Kept");
    // A dropped string is new again and takes the freed strref.
    EXPECT_EQ(queue_string_to_add(single_local_string("Also dropped")), 11);
    EXPECT_EQ(queue_string_to_add(single_local_string("Kept")), 10);
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[1].text, "Also dropped");
    EXPECT_EQ(strings_to_add().assigned.size(), 2u);

    // Enough strings on both sides of a mark for the table to grow several times between them.
    auto text = [](int i) { return single_local_string("Text " + std::to_string(i)); };
    // Strrefs 10 and 11 are taken, so these strings get 12 to 311, and the 700 after the mark
    // start at 312.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(queue_string_to_add(text(i)), 12 + i);
    const size_t second = mark_strings_to_add();
    for (int i = 300; i < 1000; ++i) queue_string_to_add(text(i));
    drop_strings_to_add_since(second);
    // Each string from before the mark must still be found under its old number, whatever the
    // growth and the removal did to the table.
    for (int i = 299; i >= 0; --i) EXPECT_EQ(queue_string_to_add(text(i)), 12 + i);
    EXPECT_EQ(queue_string_to_add(text(999)), 312);
    // Two strings from the first part, 300 kept ones and the one just queued again make 303.
    EXPECT_EQ(queue.size(), 303u);
}

TEST(StringsToAdd, CommitAppendsThePromisedStrrefsToBothTables) {
    for (bool with_female : {true, false}) {
        SCOPED_TRACE(with_female);
        TempDir dir;
        TalkTables t = game_tables(1000, with_female);
        // Numbering has to start at the table's length, because appended entries land at that
        // index and up.
        set_next_strref(Strref(t.main_entries.size()));
        const std::vector<LocalString> strings = {
            {"First", "SND1", "First, my lady", "FSND1"},
            single_local_string("Second"),
            single_local_string("Main 7"),  // equal text to an old entry, queued anyway
        };
        std::vector<Strref> promised;
        // Queuing does not look into the tables, so "Main 7" gets 1002 although entry 7 has that
        // text. After the commit it must also be found at 1002, not at 7.
        for (const LocalString& s : strings) promised.push_back(queue_string_to_add(s));
        EXPECT_EQ(promised, (std::vector<Strref>{1000, 1001, 1002}));

        auto [message, printed] =
            run_capturing([&] { append_strings_to_add(t, strings_to_add()); });
        EXPECT_EQ(message, "");
        // Only main texts are counted: First, Second and Main 7 have 5 + 6 + 6 = 17 characters.
        EXPECT_EQ(printed, "17 characters, 3 entries added to DIALOG.TLK\n");
        EXPECT_TRUE(strings_to_add().queue.empty());
        EXPECT_TRUE(t.main_modified);
        EXPECT_EQ(t.female_modified, with_female);

        ASSERT_EQ(t.main_entries.size(), 1003u);
        EXPECT_EQ(t.main_entries[1000], (TlkEntry{7, "SND1", 0, 0, "First"}));
        EXPECT_EQ(t.main_entries[1001], (TlkEntry{7, "", 0, 0, "Second"}));
        if (with_female) {
            ASSERT_EQ(t.female_entries->size(), 1003u);
            EXPECT_EQ((*t.female_entries)[1000], (TlkEntry{7, "FSND1", 0, 0, "First, my lady"}));
            // A string without a female form of its own puts its main text in the female table,
            // which keeps both tables the same length.
            EXPECT_EQ((*t.female_entries)[1002], (TlkEntry{7, "", 0, 0, "Main 7"}));
        } else {
            EXPECT_FALSE(t.female_entries);
        }
        // The index is rebuilt: each committed string is now found at its own strref.
        for (size_t j = 0; j < strings.size(); ++j)
            EXPECT_EQ(find_equal_entry(strings[j], t.main_entries, t.female_entries, t.text_index),
                      promised[j]);
    }
}

TEST(StringsToAdd, CommitRefusesATableWhoseLengthNoLongerMatchesThePromises) {
    TempDir dir;
    TalkTables t = game_tables(1000, true);
    set_next_strref(1000);
    queue_string_to_add(single_local_string("New"));
    // The queued string was promised 1000, but appending it now would place it at 500, and scripts
    // holding the promised number would show another text.
    t.main_entries.resize(500);  // replaced by a table of another size after strrefs were given

    auto [message, printed] = run_capturing([&] { append_strings_to_add(t, strings_to_add()); });
    // The length has to be checked before anything is appended: both tables, the queue and the
    // flag are unchanged after the failure.
    EXPECT_NE(message.find("numbered from 1000"), std::string::npos) << message;
    EXPECT_EQ(t.main_entries.size(), 500u);
    EXPECT_EQ(t.female_entries->size(), 1000u);
    EXPECT_EQ(strings_to_add().queue.size(), 1u);
    EXPECT_FALSE(t.main_modified);
}

TEST(SetEntry, ReplacesBothTablesInsideTheRangeOnly) {
    TempDir dir;
    const TlkEntry m{7, "M", 0, 0, "his"}, f{7, "F", 0, 0, "hers"};
    TalkTables t = game_tables(1000, true);
    // 999 is the last valid index of a 1000-entry table.
    set_entry(t, 999, m, f);
    EXPECT_EQ(t.main_entries[999], m);
    EXPECT_EQ((*t.female_entries)[999], f);
    EXPECT_TRUE(t.main_modified && t.female_modified);

    TalkTables shorter_female = game_tables(1000, true);
    // Index 10 is valid in the main table but not in a female table cut to 10 entries.
    shorter_female.female_entries->resize(10);
    struct Case {
        TalkTables* tables;
        Strref n;
        const char* printed;
    };
    TalkTables plain = game_tables(1000, true);
    // The number printed last is the size of the table that was too short. Two cases can share
    // plain because a refused call must not change it.
    for (const Case& c : {Case{&plain, 1000, "SET_STRING 1000 out of range 0 -- 1000\n"},
                          Case{&plain, -1, "SET_STRING -1 out of range 0 -- 1000\n"},
                          Case{&shorter_female, 10, "SET_STRING 10 out of range 0 -- 10\n"}}) {
        SCOPED_TRACE(c.n);
        const TalkTables before = *c.tables;
        auto [message, printed] = run_capturing([&] { set_entry(*c.tables, c.n, m, f); });
        EXPECT_EQ(message, "SET_STRING out of range");
        EXPECT_EQ(printed, c.printed);
        // Both ranges have to be checked before either table is written; otherwise the short
        // female table would leave a changed main entry behind.
        EXPECT_EQ(c.tables->main_entries, before.main_entries);
        EXPECT_EQ(c.tables->female_entries, before.female_entries);
        EXPECT_FALSE(c.tables->main_modified || c.tables->female_modified);
    }
}

// Changes made since a mark are taken back, whether the entry was the file's own or changed
// before the mark, in both tables; what changed before the mark stays.
TEST(TalkTableMark, ReturningTakesBackTheChangesSinceTheMark) {
    TempDir dir;
    auto table_of = [](const std::string& prefix) {
        ::testing::internal::CaptureStdout();
        // These tables come from file bytes instead of plain vectors, so the test also covers
        // entries that still hold what was loaded.
        TlkTable table = load_tlk("t.tlk", tlk_file_bytes(numbered_tlk(5, prefix)));
        ::testing::internal::GetCapturedStdout();
        return table;
    };
    TalkTables t;
    t.main_entries = table_of("Main ");
    t.female_entries = table_of("Female ");
    rebuild_text_index(t);
    const TlkEntry kept{1, "", 0, 0, "kept"};
    // Entry 1 is changed before the mark, so undoing must bring back "kept" and not the text from
    // the file.
    set_entry(t, 1, kept, kept);
    // Clearing the flags first shows that return_to_mark restores their state at the mark as well.
    t.main_modified = t.female_modified = false;
    const TalkTables before = t;

    TalkTableMark mark = mark_talk_tables(t);
    // Entry 2 is set twice. The undo has to go back to its value at the mark, not to the one from
    // the first call.
    for (Strref n : {1, 2, 2, 4}) set_entry(t, n, {7, "S", 1, 2, "new"}, {7, "", 0, 0, "neu"});
    EXPECT_EQ(t.main_entries[2].text, "new");
    return_to_mark(t, mark);

    EXPECT_EQ(t.main_entries, before.main_entries);
    EXPECT_EQ(t.female_entries, before.female_entries);
    EXPECT_FALSE(t.main_modified || t.female_modified);
    Channel out = open_without_backup("out.tlk", true);
    ::testing::internal::CaptureStdout();
    // The channel is still in scope when the file is read below, so save_tlk must have written
    // everything out by the time it returns.
    save_tlk("out.tlk", t.main_entries, out);
    ::testing::internal::GetCapturedStdout();
    mirel::testing::TlkFile expected = numbered_tlk(5, "Main ");
    // The saved file may differ from the loaded one only in the entry changed before the mark.
    expected.entries[1] = {.flags = 1, .text = "kept"};
    EXPECT_EQ(dir.read("out.tlk"), tlk_file_bytes(expected));
}

TEST(MergeTlk, OverwritesTheCommonLeadingEntriesOfTheMainTable) {
    for (int merged_count : {5, 2000}) {
        SCOPED_TRACE(merged_count);
        TempDir dir;
        TalkTables t = game_tables(1000, true);
        std::vector<std::pair<std::string, std::string>> fetched;
        // Stands in for the resource lookup and records its arguments. The path arrives split at
        // the extension and in upper case, while the printed line keeps the spelling the caller
        // gave.
        auto fetch = [&](const std::string& base, const std::string& ext) {
            fetched.emplace_back(base, ext);
            return tlk_file_bytes(numbered_tlk(merged_count, "Merged "));
        };
        auto [message, printed] = run_capturing([&] { merge_tlk(t, "mods/extra.tlk", fetch); });
        EXPECT_EQ(message, "");
        EXPECT_EQ(printed, format("[mods/extra.tlk] %d string entries\n", merged_count));
        EXPECT_EQ(fetched,
                  (std::vector<std::pair<std::string, std::string>>{{"MODS/EXTRA", "TLK"}}));

        ASSERT_EQ(t.main_entries.size(), 1000u);
        // With 5 merged entries, 0 to 4 are replaced and entry 5 keeps "Main 5". With 2000, only
        // the first 1000 are used and the table does not grow.
        const int changed = std::min(merged_count, 1000);
        for (int i : {0, changed - 1})
            EXPECT_EQ(t.main_entries[i].text, "Merged " + std::to_string(i));
        if (changed < 1000) {
            EXPECT_EQ(t.main_entries[changed].text, "Main 5");
        }
        // Merging leaves the female table and its flag alone.
        EXPECT_EQ(t.female_entries, numbered(1000, "Female "));
        EXPECT_TRUE(t.main_modified);
        EXPECT_FALSE(t.female_modified);
    }
}

}  // namespace
}  // namespace mirel::resources
