/*
 * Checks that compare_translations lists the string numbers found in the first translation file
 * but not in the second. Two files are compared directly; two folders are compared file by file,
 * matched by name. A pair that can't be read or parsed is reported on standard output and skipped,
 * while a missing first path ends the command.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tools/compare_fixture.h"
#include "base/parse_context.h"
#include "support/temp_dir.h"
#include "tools/compare.h"

namespace mirel::tools {
namespace {

using compare_testing::CompareRun;
using compare_testing::run_compare;

CompareRun compare(const std::string& from, const std::string& to) {
    return run_compare([&](Channel& out) { compare_translations(from, to, out); });
}

TEST(CompareTranslations, ListsTheNumbersTheSecondFileLacksInOrder) {
    testing::TempDir dir;
    // @2 is defined twice: it counts twice among the 5 strings parsed but is listed once. @7 is in
    // both files, so 2, 30 and 100000 remain, in numeric order and not in file order.
    dir.write("a.tra", "@30 = ~x~ @2 = ~y~ [SND]\r\n@100000 = ~z~ @7 = #5 @2 = ~again~");
    dir.write("b.tra", "@7 = ~seven~\n@8 = ~eight~\n");
    CompareRun run = compare("a.tra", "b.tra");
    EXPECT_FALSE(run.failure);
    EXPECT_EQ(run.printed,
              "[a.tra] parsed (5 translation strings)\n[b.tra] parsed (2 translation strings)\n");
    // Each number is right-aligned in a column of 8.
    EXPECT_EQ(run.listing,
              "\nStrings in [a.tra] that are not in [b.tra]:\n"
              "       2      30  100000\n\n");

    // The comparison runs one way only, so swapping the files reports 8 instead.
    CompareRun all = compare("b.tra", "a.tra");
    EXPECT_EQ(all.listing, "\nStrings in [b.tra] that are not in [a.tra]:\n       8\n\n");
    // The extra @1 goes unmentioned, and neither the order nor the empty texts matter.
    dir.write("c.tra", "@8 = ~~ @7 = ~~ @1 = ~~");
    EXPECT_EQ(compare("b.tra", "c.tra").listing, "\nAll Strings in [b.tra] are also in [c.tra]\n");
}

TEST(CompareTranslations, FoldersAreComparedFileByFileAndBadPairsSkipped) {
    testing::TempDir dir;
    dir.write("old/a.tra", "@1 = ~a~ @2 = ~b~");
    dir.write("old/B.txt", "@1 = ~a~");  // compared whatever its extension
    dir.write("old/c.tra", "@1 = ~a~");  // no partner
    // The second string has no number, so parsing fails and the pair is skipped.
    dir.write("old/d.tra", "@1 = ~a~ @ = ~b~");
    // Subfolders are not entered, so this file must appear nowhere in the output.
    dir.write("old/sub/e.tra", "@1 = ~a~");
    dir.write("new/a.tra", "@1 = ~a~");
    dir.write("new/B.txt", "@1 = ~a~");
    dir.write("new/d.tra", "@1 = ~a~");
    CompareRun run = compare("old", "new");
    EXPECT_FALSE(run.failure);
    EXPECT_EQ(run.listing,
              "\nStrings in [old/a.tra] that are not in [new/a.tra]:\n       2\n\n"
              "\nAll Strings in [old/B.txt] are also in [new/B.txt]\n");
    EXPECT_NE(run.printed.find("Skipping [old/c.tra] and [new/c.tra] : "), std::string::npos)
        << run.printed;
    EXPECT_NE(run.printed.find("Skipping [old/d.tra] and [new/d.tra] : "), std::string::npos)
        << run.printed;
    EXPECT_EQ(run.printed.find("e.tra"), std::string::npos) << run.printed;
    // The failed parse left no context behind.
    EXPECT_TRUE(parse_context_state().stack.empty());
}

TEST(CompareTranslations, AMissingFirstPathFails) {
    testing::TempDir dir;
    CompareRun run = compare("none", "other");
    // A first path that doesn't exist is reported as a folder that can't be opened, and the second
    // path, missing as well, is not mentioned.
    EXPECT_EQ(run.failure.value_or(""), "unable to open folder [none]: No such file or directory");
    EXPECT_EQ(run.listing, "");
}

}  // namespace
}  // namespace mirel::tools
