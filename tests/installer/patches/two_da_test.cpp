// The 2DA text operations: splitting, the row and column numbers, appending, setting columns and
// the SET_2DA_ENTRY patch.

#include "installer/patches/two_da.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/failure.h"
#include "installer/game_text_fixture.h"
#include "scripts/baf_fixture.h"

namespace mirel::installer {
namespace {

using scripts::baf_testing::capturing;

TEST(TwoDa, SplitsAtRunsOfLineFeedsAndBlanks) {
    std::vector<std::string_view> lines = split_2da_lines("\n\na b\n\n\tc\r\n\n");
    EXPECT_EQ(lines, (std::vector<std::string_view>{"a b", "\tc\r"}));
    EXPECT_EQ(split_words(" \t2DA  V1.0\t\t x\r"),
              (std::vector<std::string>{"2DA", "V1.0", "x\r"}));
    EXPECT_TRUE(split_words(" \t ").empty());
}

TEST(TwoDa, AppendRowReducesLineFeeds) {
    EXPECT_EQ(append_row("a\n\n\nb", "X Y"), "a\nb\nX Y\n");
    EXPECT_EQ(append_row("a\r\n", "X"), "a\r\nX\n");
    EXPECT_EQ(append_row("", "X"), "\nX\n");
    EXPECT_EQ(append_row("\n\na\n\n\nb\n\n", "X"), "\na\nb\nX\n");
    EXPECT_EQ(append_row("\n\n", "X"), "\nX\n");
}

// A large table is scanned for runs of line feeds in blocks: a run anywhere, across the edge of
// a block too, is still reduced.
TEST(TwoDa, AppendRowFindsARunAnywhereInALargeTable) {
    std::string lines;  // 16 bytes a line: line feeds at 15, 31, ..., 63, ...
    for (int i = 0; i < 41; ++i) lines += "ROW" + std::to_string(10 + i) + " 1 2 3 4 5\n";
    EXPECT_EQ(append_row(lines, "X"), lines + "X\n");
    EXPECT_EQ(append_row(lines.substr(0, lines.size() - 1), "X"), lines + "X\n");
    for (size_t at : {16, 48, 64, 128, 320, 640, 656}) {
        SCOPED_TRACE(at);
        std::string text = lines;
        text.insert(at, "\n");
        EXPECT_EQ(append_row(text, "X"), lines + "X\n");
    }
}

// Row by row in place, the table is what append_row makes of it, and a table said to have no
// run of line feeds has none.
TEST(TwoDa, AppendRowInPlaceKeepsTrackOfRunsOfLineFeeds) {
    for (std::string start : {"a\n\n\nb", "", "2DA V1.0\n0\nA B\n"}) {
        SCOPED_TRACE(start);
        std::string expected = start, content = start;
        bool plain = false;
        for (const char* row : {"X 1", "", "Y 2", "\nZ", "A\n\nB", "W\n", "V", "U"}) {
            SCOPED_TRACE(row);
            expected = append_row(expected, row);
            append_row_in_place(content, row, plain);
            EXPECT_EQ(content, expected);
            if (plain) {
                EXPECT_EQ(content.find("\n\n"), std::string::npos);
            }
        }
        EXPECT_TRUE(plain);  // the last rows add no run
    }
}

TEST(TwoDa, NextRowNumber) {
    std::string out;
    EXPECT_EQ(next_row_number_of("2DA\n36 x\n37\tBERSERKER\nnotes 99\n\n", "K.2DA"), 38);
    EXPECT_EQ(next_row_number_of("2DA\r\n41\r\n", "K.2DA"), 42);
    for (const char* bad : {"2DA V1.0\nA B\n", "2DA\n3x y\n", "7 only the first line\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(capturing(&out, [&] { next_row_number_of(bad, "K.2DA"); }), Failure);
        EXPECT_EQ(out, "ERROR: cannot find line numbers in K.2DA\n");
    }
}

TEST(TwoDa, SetColumnPadsWordsAndAddsMissingColumns) {
    std::vector<std::string_view> lines{"a b c", "longer_than_twenty_chars x"};
    EXPECT_EQ(set_column(lines, {"X", "Y"}, 1),
              "a                   X                   c                   \n"
              "longer_than_twenty_charsY                   \n");
    EXPECT_EQ(set_column(lines, {"X", "Y"}, 5),
              "a                   b                   c                   X                   \n"
              "longer_than_twenty_charsx                   Y                   \n");
}

TEST(TwoDa, Set2daEntryCountsOnlyWideEnoughRows) {
    // The second line has too few words and does not count.
    std::string table = "a b c\n\nd e\nf g h\ni j k\n";
    EXPECT_EQ(set_2da_entry(table, 2, 1, 3, "x"), "a\tb\tc\t\nd\te\t\nf\tg\th\t\ni\tx\tk\t\n");
    // Every word is padded to the longest word or value.
    EXPECT_EQ(set_2da_entry("2DA V1.0\nr 1\n", 1, 1, 2, "new"), "2DA \tV1.0\t\nr   \tnew \t\n");
}

TEST(TwoDa, Set2daEntryFailures) {
    struct Case {
        int32_t row, column, required;
        const char* message;
    };
    const Case cases[] = {
        // Exactly `row` qualifying lines: one too few.
        {3, 0, 3, "ERROR: Cannot find 3 rows with at least 3 columns."},
        {-1, 0, 0, "ERROR: Cannot find -1 rows with at least 0 columns."},
        {0, 3, 3, "ERROR: Row 0 has 3 columns, cannot set column 3.\n"},
        {0, -1, 0, "ERROR: Row 0 has 3 columns, cannot set column -1.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string out;
        try {
            capturing(&out, [&] {
                set_2da_entry("a b c\nd e\nf g h\ni j k\n", c.row, c.column, c.required, "x");
            });
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), "Cannot Set 2DA Entry");
        }
        EXPECT_EQ(out, c.message);
    }
}

// A table kept split across several entries gives what setting each entry on the text written by
// the one before gives, where that text splits otherwise than the words set: lines of blanks only
// (rows when no columns are required) vanish once written, a value with blanks, tabs or line feeds
// splits into several words or lines, an empty one disappears, and replacing the longest word
// narrows the padding.
TEST(TwoDa, ConsecutiveEntriesOnOneSplitTableMatchSettingThemOneByOne) {
    struct Set {
        int32_t row, column, required;
        std::string value;
    };
    struct Case {
        std::string table;
        std::vector<Set> sets;
    };
    const Case cases[] = {
        {"a b c\n \t \nd e f\r\n", {{1, 0, 0, "x"}, {1, 0, 0, "y"}, {0, 2, 0, "z"}}},
        {"longest b\nc d\n", {{0, 0, 2, "s"}, {1, 1, 2, "t"}}},
        {"a b c\nd e f\n",
         {{0, 1, 3, "p q"}, {0, 3, 3, "r"}, {1, 0, 0, "u\tv\nw"}, {2, 0, 1, "k"}}},
        {"a b\nc d\ne f\n", {{0, 1, 2, ""}, {0, 1, 2, "g"}, {0, 0, 0, ""}, {0, 0, 0, "h"}}},
        {"a b\nc\n", {{0, 0, 0, "x"}, {1, 1, 0, "y"}}},  // the second fails: c has one word
        // Rows counted for one number of columns, then another, then the first again.
        {"a b c\nd e\nf g h\n", {{1, 0, 3, "x"}, {1, 1, 2, "y"}, {2, 1, 2, "z"}, {0, 2, 3, "w"}}},
        // Words longer than most, set and replaced.
        {std::string(300, 'L') + " b\nc d\n",
         {{1, 1, 2, std::string(260, 'M')}, {0, 0, 2, "s"}, {1, 1, 2, "t"}, {0, 1, 2, "u"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        std::string one_by_one = c.table, one_by_one_out, kept_out;
        SplitTable kept(c.table);
        for (const Set& set : c.sets) {
            SCOPED_TRACE(set.value);
            bool failed = false;
            try {
                capturing(&one_by_one_out, [&] {
                    one_by_one =
                        set_2da_entry(one_by_one, set.row, set.column, set.required, set.value);
                });
            } catch (const Failure&) {
                failed = true;
            }
            try {
                capturing(&kept_out,
                          [&] { kept.set_entry(set.row, set.column, set.required, set.value); });
                EXPECT_FALSE(failed);
            } catch (const Failure&) {
                EXPECT_TRUE(failed);
            }
            EXPECT_EQ(kept_out, one_by_one_out);
            if (failed) break;
            EXPECT_EQ(kept.text(), one_by_one);
        }
    }
}

// Tables long enough to be split 64 bytes at a time, with words, blanks, tabs, carriage returns
// and runs of line feeds across the edges of the blocks: the split table holds the words the
// line-by-line split gives.
TEST(TwoDa, SplitTableOfALargeTableHoldsTheWordsOfEachLine) {
    std::mt19937 random(7);
    const char* const separators[] = {" ", "\t", "  ", " \t ", "\n", "\n\n", "\r\n", "\n \t\n"};
    for (int table = 0; table < 20; ++table) {
        std::string text = table % 2 ? "\n" : "";
        while (text.size() < 700) {
            text.append(1 + random() % 12, static_cast<char>('a' + random() % 26));
            text += separators[random() % std::size(separators)];
        }
        if (table % 3 == 0) text.pop_back();
        SCOPED_TRACE(text);
        // What set_entry writes, from the plain split: every line's words padded to the longest.
        std::vector<std::vector<std::string>> lines;
        size_t width = 1;
        for (std::string_view line : split_2da_lines(text)) {
            lines.push_back(split_words(line));
            for (const std::string& word : lines.back()) width = std::max(width, word.size());
        }
        bool set = false;
        std::string expected;
        for (std::vector<std::string>& words : lines) {
            if (!set && !words.empty()) words[0] = "v", set = true;
            for (const std::string& word : words)
                expected += word + std::string(width - word.size(), ' ') + "\t";
            expected += "\n";
        }
        SplitTable split(text);
        split.set_entry(0, 0, 1, "v");
        EXPECT_EQ(split.text(), expected);
    }
}

using game_text_testing::GameTextTest;

TEST_F(GameTextTest, ColumnAndRowNumbersOfGameTables) {
    EXPECT_EQ(column_count(*game, "WEAPPROF.2DA"), 3);
    EXPECT_EQ(next_row_number(*game, "kitlist.2da"), 3);
    // A table in override hides the archived one.
    dir.write("override/KITLIST.2DA", "2DA\n9 X\n");
    EXPECT_EQ(next_row_number(*game, "KITLIST.2DA"), 10);

    std::string out;
    EXPECT_THROW(capturing(&out, [&] { column_count(*game, "ABDCDSRQ.2DA"); }), Failure);
    EXPECT_EQ(out, "ERROR: cannot find col numbers in ABDCDSRQ.2DA\n");
    EXPECT_THROW(capturing(&out, [&] { next_row_number(*game, "NOPE.2DA"); }), NotFound);
    EXPECT_NE(out.find("ERROR: cannot find line numbers in NOPE.2DA\n"), std::string::npos);
}

}  // namespace
}  // namespace mirel::installer
