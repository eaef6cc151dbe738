#include <gtest/gtest.h>

#include "resources/tlk.h"
#include "support/tlk_files.h"

namespace mirel::resources {
namespace {

std::vector<TlkEntry> numbered(int count, const std::string& prefix) {
    std::vector<TlkEntry> entries(count);
    for (int i = 0; i < count; ++i) entries[i].text = prefix + std::to_string(i);
    return entries;
}

// 30 entries where 10, 15 and 20 say Yes; 15 also has a sound.
TalkTables yes_tables() {
    TalkTables t;
    t.main_entries = numbered(30, "Line ");
    t.main_entries.edit(10).text = "Yes";
    t.main_entries.set(15, {0, "S1", 0, 0, "Yes"});
    t.main_entries.edit(20).text = "Yes";
    rebuild_text_index(t);
    return t;
}

TEST(TlkIndex, EqualEntryIsTheHighestStrrefWithTextAndSound) {
    TalkTables t = yes_tables();
    EXPECT_EQ(strrefs_of_text(t, "Yes"), (std::vector<Strref>{20, 15, 10}));
    EXPECT_EQ(strrefs_of_text(t, "yes"), std::vector<Strref>{});

    struct Case {
        LocalString s;
        std::optional<Strref> found;
    };
    for (const Case& c : {
             Case{single_local_string("Yes"), 20},
             Case{single_local_string("Yes", "S1"), 15},
             Case{single_local_string("Yes", "S2"), std::nullopt},
             Case{single_local_string("Yes "), std::nullopt},
             Case{single_local_string("Line 3"), 3},
         }) {
        SCOPED_TRACE(c.s.text + "/" + c.s.sound);
        EXPECT_EQ(find_equal_entry(c.s, t.main_entries, t.female_entries, t.text_index), c.found);
    }
}

TEST(TlkIndex, FemaleEntryMustAgreeWhenThereIsAFemaleTable) {
    TalkTables t = yes_tables();
    const LocalString yes = single_local_string("Yes");
    EXPECT_EQ(find_equal_entry(yes, t.main_entries, std::nullopt, t.text_index), 20);

    t.female_entries = t.main_entries;
    t.female_entries->edit(20).text = "Yes, my lady";
    t.female_entries->edit(10).sound = "F10";
    // 20 differs in text, 10 in sound: no entry is equal.
    EXPECT_EQ(find_equal_entry(yes, t.main_entries, t.female_entries, t.text_index), std::nullopt);
    EXPECT_EQ(find_equal_entry({"Yes", "", "Yes, my lady", ""}, t.main_entries, t.female_entries,
                               t.text_index),
              20);
    EXPECT_EQ(
        find_equal_entry({"Yes", "", "Yes", "F10"}, t.main_entries, t.female_entries, t.text_index),
        10);
}

// The first lookups after a build scan the table, later ones use the index: both answer alike.
TEST(TlkIndex, ScansAndTheIndexAnswerAlike) {
    TalkTables t = yes_tables();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(strrefs_of_text(t, "Yes"), (std::vector<Strref>{20, 15, 10}));
        EXPECT_EQ(strrefs_of_text(t, "Line 3"), std::vector<Strref>{3});
        EXPECT_EQ(strrefs_of_text(t, "Line"), std::vector<Strref>{});
    }
}

// An empty text (a mod's SAY ~~), whose view may point nowhere, is looked up like any other.
TEST(TlkIndex, EmptyTextIsFoundLikeAnyOther) {
    TalkTables t = yes_tables();
    t.main_entries.edit(7).text.clear();
    rebuild_text_index(t);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(strrefs_of_text(t, std::string_view()), std::vector<Strref>{7});
    }
}

// A change made before any lookup still finds the index describing the table as it was.
TEST(TlkIndex, ChangeBeforeTheFirstLookupKeepsTheIndexOfTheRebuild) {
    TalkTables t = yes_tables();
    set_entry(t, 3, {0, "", 0, 0, "Yes"}, {});
    EXPECT_EQ(strrefs_of_text(t, "Yes"), (std::vector<Strref>{20, 15, 10}));
    rebuild_text_index(t);
    EXPECT_EQ(strrefs_of_text(t, "Yes"), (std::vector<Strref>{20, 15, 10, 3}));
}

TEST(TlkIndex, EntriesChangedSinceTheBuildAreNotReportedForTheirOldText) {
    TalkTables t = yes_tables();
    set_entry(t, 20, {0, "", 0, 0, "No"}, {});
    EXPECT_EQ(strrefs_of_text(t, "Yes"), (std::vector<Strref>{15, 10}));
    EXPECT_EQ(strrefs_of_text(t, "No"), std::vector<Strref>{});
    rebuild_text_index(t);
    EXPECT_EQ(strrefs_of_text(t, "No"), std::vector<Strref>{20});

    // A main table replaced by a shorter one while the index still describes the old one.
    t.main_entries.resize(12);
    EXPECT_EQ(strrefs_of_text(t, "Yes"), std::vector<Strref>{10});
    EXPECT_EQ(find_equal_entry(single_local_string("Line 25"), t.main_entries, std::nullopt,
                               t.text_index),
              std::nullopt);
}

// The same, for a table read from a file, as a game's is: its index may be built after the first
// changes, and still describes the table as read.
TEST(TlkIndex, TableReadFromAFileKeepsTheIndexOfTheRebuildThroughChanges) {
    mirel::testing::TlkFile file = mirel::testing::numbered_tlk(30, "Line ");
    for (int i : {10, 15, 20}) file.entries[size_t(i)].text = "Yes";
    ::testing::internal::CaptureStdout();
    TalkTables t;
    t.main_entries = load_tlk("t.tlk", mirel::testing::tlk_file_bytes(file));
    ::testing::internal::GetCapturedStdout();
    rebuild_text_index(t);
    set_entry(t, 3, {0, "", 0, 0, "Yes"}, {});
    set_entry(t, 20, {0, "", 0, 0, "No"}, {});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(strrefs_of_text(t, "Yes"), (std::vector<Strref>{15, 10}));
        EXPECT_EQ(strrefs_of_text(t, "No"), std::vector<Strref>{});
        EXPECT_EQ(strrefs_of_text(t, "Line 3"), std::vector<Strref>{});
    }
    rebuild_text_index(t);
    set_entry(t, 15, {0, "", 0, 0, "Line 3"}, {});
    EXPECT_EQ(strrefs_of_text(t, "Yes"), (std::vector<Strref>{10, 3}));
    EXPECT_EQ(strrefs_of_text(t, "No"), std::vector<Strref>{20});
    EXPECT_EQ(strrefs_of_text(t, "Line 3"), std::vector<Strref>{});
}

}  // namespace
}  // namespace mirel::resources
