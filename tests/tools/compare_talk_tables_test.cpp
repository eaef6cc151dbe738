/*
 * Checks that compare_talk_tables lists the entries whose text differs between two talk tables,
 * first as STRING_SET lines and then as the translation strings they refer to. The fixture's
 * compare writes both tables and runs the command with optional bounds. The entry counts go to
 * standard output and the listing to the channel. A range outside either table, or a table that
 * can't be read, must fail before anything is listed.
 */
#include <gtest/gtest.h>

#include "tools/compare_fixture.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"
#include "tools/compare.h"

namespace mirel::tools {
namespace {

using compare_testing::CompareRun;
using compare_testing::run_compare;
using testing::numbered_tlk;
using testing::tlk_file_bytes;
using testing::TlkFile;

class CompareTalkTables : public ::testing::Test {
  protected:
    testing::TempDir dir;

    // Bounds left empty mean the start of the tables and the last entry that both have.
    CompareRun compare(const TlkFile& from, const TlkFile& to, std::optional<int> min = {},
                       std::optional<int> max = {}) {
        dir.write("a.tlk", tlk_file_bytes(from));
        dir.write("b.tlk", tlk_file_bytes(to));
        return run_compare(
            [&](Channel& out) { compare_talk_tables("a.tlk", "b.tlk", min, max, out); });
    }
};

TEST_F(CompareTalkTables, ComparesTheTextsOfTheEntriesBothTablesHave) {
    TlkFile from = numbered_tlk(10);
    TlkFile to = numbered_tlk(12);
    // Text decides whether an entry is listed, but a listed entry takes its sound along: 2 gives
    // "~Two~ [TWO]", 9 gives empty brackets, and 4 is left out.
    to.entries[2].text = "Two";
    to.entries[2].sound = "TWO";
    to.entries[4].sound = "ONLYSND";  // sound, flags, volume and pitch are not compared
    to.entries[4].flags = 3;
    to.entries[4].volume = 9;
    to.entries[9].text = "Nine";
    to.entries[11].text = "Eleven";  // beyond the shorter table
    CompareRun run = compare(from, to);
    EXPECT_FALSE(run.failure);
    EXPECT_EQ(run.printed,
              "[a.tlk] 10 string entries\n[b.tlk] 12 string entries\n"
              "WARNING: a.tlk has 10 entries, b.tlk has 12 entries\n");
    // A translation number is the strref plus 1000000, so entry 2 becomes @1000002 in both halves
    // of the listing.
    EXPECT_EQ(run.listing,
              "// TP2 File\n\tSTRING_SET 2 @1000002\n\tSTRING_SET 9 @1000009\n"
              "\n// TRA File\n@1000002 = ~Two~ [TWO]\n@1000009 = ~Nine~ []\n");
}

TEST_F(CompareTalkTables, MinAndMaxBoundTheRange) {
    TlkFile to = numbered_tlk(6);
    // Every text differs, so the listing shows exactly which entries the bounds let through.
    for (auto& e : to.entries) e.text += "!";
    struct Case {
        std::optional<int> min, max;
        std::string listing;
    };
    // Both bounds are inclusive: 2 to 3 gives two entries, and 4 with no maximum runs to the last
    // entry, 5. A minimum above the maximum is no failure and leaves only the two headings.
    const Case cases[] = {
        {2, 3,
         "// TP2 File\n\tSTRING_SET 2 @1000002\n\tSTRING_SET 3 @1000003\n"
         "\n// TRA File\n@1000002 = ~String 2!~ []\n@1000003 = ~String 3!~ []\n"},
        {4,
         {},
         "// TP2 File\n\tSTRING_SET 4 @1000004\n\tSTRING_SET 5 @1000005\n"
         "\n// TRA File\n@1000004 = ~String 4!~ []\n@1000005 = ~String 5!~ []\n"},
        {5, 1, "// TP2 File\n\n// TRA File\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min.value_or(-1) << " " << c.max.value_or(-1));
        CompareRun run = compare(numbered_tlk(6), to, c.min, c.max);
        EXPECT_FALSE(run.failure);
        EXPECT_EQ(run.printed, "[a.tlk] 6 string entries\n[b.tlk] 6 string entries\n");
        EXPECT_EQ(run.listing, c.listing);
    }
}

TEST_F(CompareTalkTables, ARangeBeyondEitherTableFailsBeforeWriting) {
    struct Case {
        std::optional<int> min, max;
        const char* failure;
    };
    // The first table holds 0 to 5 and the second 0 to 4, so a maximum of 5 fails on b.tlk alone.
    // For 7 to 9, outside both, the first table is the one named.
    const Case cases[] = {
        {{}, 5, "--tlkcmp: strrefs 0 to 5 are not all in [b.tlk] (5 entries)"},
        {-1, 2, "--tlkcmp: strrefs -1 to 2 are not all in [a.tlk] (6 entries)"},
        {7, 9, "--tlkcmp: strrefs 7 to 9 are not all in [a.tlk] (6 entries)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        CompareRun run = compare(numbered_tlk(6), numbered_tlk(5), c.min, c.max);
        EXPECT_EQ(run.failure.value_or("none"), c.failure);
        EXPECT_EQ(run.listing, "");
    }
}

TEST_F(CompareTalkTables, ADamagedTableFails) {
    dir.write("a.tlk", tlk_file_bytes(numbered_tlk(3)));
    // The signature is right but the file stops after 13 bytes, before the header is complete.
    dir.write("b.tlk", "TLK V1  short");
    CompareRun run =
        run_compare([](Channel& out) { compare_talk_tables("a.tlk", "b.tlk", {}, {}, out); });
    EXPECT_TRUE(run.failure);
    EXPECT_EQ(run.listing, "");
}

}  // namespace
}  // namespace mirel::tools
