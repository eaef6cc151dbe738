/*
 * Checks that compare_bytes lists one WRITE_BYTE line for each differing byte of two files of
 * equal length, and that files of unequal length give only a printed message. Each test writes its
 * files into a fresh TempDir and reads the channel's listing and standard output separately
 * through run_compare.
 */
#include <gtest/gtest.h>

#include "tools/compare_fixture.h"
#include "support/temp_dir.h"
#include "tools/compare.h"

namespace mirel::tools {
namespace {

using compare_testing::run_compare;

TEST(CompareBytes, ListsEveryChangedByteOfFilesOfEqualLength) {
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        std::string listing;
    };
    const std::string head = "\t// patches to turn [a.bin] into [b.bin]\n";
    // Strings holding a zero byte are built with an explicit length, since a plain literal would
    // end at the zero. The count of 30 covers the whole line, its raw zero and newline included.
    const Case cases[] = {
        {"identical", "abc", "abc", head},
        {"first byte 0 to 65", std::string("\0bc", 3), "Abc",
         head + "\tWRITE_BYTE 0 65 // 0x41 == 'A'\n"},
        // The new byte is written raw, control characters and bytes above 127 included.
        {"raw bytes", "abcdef", std::string("a\nc\0e\xff", 6),
         head + "\tWRITE_BYTE 1 10 // 0xa == '\n'\n" +
             std::string("\tWRITE_BYTE 3 0 // 0x0 == '\0'\n", 30) +
             "\tWRITE_BYTE 5 255 // 0xff == '\xff'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        dir.write("a.bin", c.from);
        dir.write("b.bin", c.to);
        auto run = run_compare([](Channel& out) { compare_bytes("a.bin", "b.bin", out); });
        EXPECT_FALSE(run.failure);
        EXPECT_EQ(run.listing, c.listing);
        EXPECT_EQ(run.printed, "");
    }
}

TEST(CompareBytes, FilesOfDifferentLengthsAreOnlyReported) {
    testing::TempDir dir;
    dir.write("a.bin", "abc");
    dir.write("b.bin", "abcd");
    auto run = run_compare([](Channel& out) { compare_bytes("a.bin", "b.bin", out); });
    EXPECT_FALSE(run.failure);
    EXPECT_EQ(run.printed, "[a.bin] is 3 bytes while [b.bin] is 4 bytes\n");
    // Not even the heading is written when the lengths differ.
    EXPECT_EQ(run.listing, "");
}

TEST(CompareBytes, AMissingFileFails) {
    testing::TempDir dir;
    dir.write("a.bin", "abc");
    auto run = run_compare([](Channel& out) { compare_bytes("a.bin", "none.bin", out); });
    EXPECT_TRUE(run.failure);
    // An empty listing means the failure came before the heading was written.
    EXPECT_EQ(run.listing, "");
}

}  // namespace
}  // namespace mirel::tools
