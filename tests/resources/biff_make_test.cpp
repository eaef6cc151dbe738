/*
 * Runs make_biff on folders of loose files and checks the archive and the KEY index it writes.
 * Each test fills a temporary directory, calls make_biff with an empty or existing index, and
 * reads the files back from disk. The checks cover the exact bytes, the numbering and order of
 * entries, which files are left out, and that a failed run leaves no files behind. Paths such as
 * "data" are relative, so the tests rely on the temporary directory being the current one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "resources/biff_archive.h"
#include "support/game_files.h"
#include "support/temp_dir.h"

namespace mirel::resources {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Gives the value as four bytes, lowest first, as the archive stores it: 56 becomes 38 00 00 00 in
// hex.
std::string u32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
    return s;
}
// The two-byte form, also lowest byte first: 1005 is 0x03ED and becomes ED 03.
std::string u16(uint16_t v) {
    return std::string{char(v & 0xFF), char(v >> 8)};
}

void expect_resource(const ResourceEntry& e, const char* name, uint16_t type, uint32_t file,
                     uint32_t tileset, uint32_t biff) {
    // Adds the resource name to each failure message, since several calls share these checks.
    SCOPED_TRACE(name);
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.type, type);
    EXPECT_EQ(e.file_index, file);
    EXPECT_EQ(e.tileset_index, tileset);
    EXPECT_EQ(e.biff_index, biff);
}

TEST(MakeBiff, FilesAndTilesetsWithoutAGame) {
    testing::TempDir dir;
    std::string a = "item bytes";
    // Two tiles of 5120 bytes. The "U" at the start of the second makes the tiles differ, so
    // swapped or repeated tiles would be noticed.
    std::string b(10240, 'T');
    b[5120] = 'U';
    dir.write("X/A.ITM", a);
    dir.write("X/B.TIS", b);
    dir.write("X/C.XYZ", "no such type");
    std::filesystem::create_directory("data");

    CaptureStdout();
    KeyIndex key = make_biff("X", empty_key());
    EXPECT_EQ(GetCapturedStdout(),
              "ERROR: unknown resource extension [XYZ]\n"
              "WARNING: Not including [X/C.XYZ]: unknown resource type\n"
              "[data\\X.bif] will contain 2 resources totalling 10250 bytes\n"
              "[data\\X.bif] incorporating [X/A.ITM]\n"
              "[data\\X.bif] incorporating [X/B.TIS]\n"
              "KEY saved (1 biffs, 2 resources)\n");

    // The header takes 20 bytes, the file entry 16 and the tileset entry 20, so the first data
    // starts at 56. The item has 10 bytes, which puts the tileset at 66 with 2 tiles of 5120
    // bytes.
    std::string expected = "BIFFV1  " + u32(1) + u32(1) + u32(20) +                      //
                           u32(1) + u32(56) + u32(10) + u16(1005) + u16(0) +             //
                           u32(1) + u32(66) + u32(2) + u32(5120) + u16(1003) + u16(0) +  //
                           a + b;
    EXPECT_EQ(dir.read("data/X.bif"), expected);

    KeyIndex written = read_key("CHITIN.KEY", dir.read("CHITIN.KEY"));
    ASSERT_EQ(written.biffs.size(), 1u);
    EXPECT_EQ(written.biffs[0].name, "data\\X.bif");
    EXPECT_EQ(written.biffs[0].length, expected.size());
    EXPECT_EQ(written.biffs[0].location, 1);
    ASSERT_EQ(written.resources.size(), 2u);
    // B comes before A because each added resource goes to the front. Its tileset index is 1, as
    // these count from 1, while file indexes count from 0.
    expect_resource(written.resources[0], "B", 1003, 0, 1, 0);
    expect_resource(written.resources[1], "A", 1005, 0, 0, 0);
    EXPECT_EQ(key.resources.size(), 2u);

    // The new archive serves its resources through the KEY that names it.
    ResourceLocation where = locate_resource(written, "b", "tis");
    BiffArchive archive = open_archive(where.archive_path);
    // The KEY counts tilesets from 1 and the archive's table from 0, hence the subtraction. The
    // lower-case "b" and "tis" also show that the lookup ignores case.
    EXPECT_EQ(extract_tileset(archive, where.tileset_index - 1), b);
}

TEST(MakeBiff, NewResourcesReplaceOldOnesNewestFirst) {
    testing::TempDir dir;
    testing::write_game(
        dir, {{"data\\OLD.BIF", {{"SW1H01", "ITM", "old sword"}, {"KEEP", "ITM", "kept"}}}});
    KeyIndex game = read_key("chitin.key", dir.read("chitin.key"));
    dir.write("N/SW1H01.ITM", "new sword");
    dir.write("N/ZZ.ITM", "zz");
    dir.write("N/aa.itm", "aa");
    std::filesystem::create_directory("data");
    open_log("run.log");

    KeyIndex key = make_biff("N", game);
    close_log();
    // The replaced resource is reported in the log with its type in hex: 1005 is 3ed. The log is
    // closed before it is read back.
    EXPECT_NE(dir.read("run.log").find("KEY: Duplicate: SW1H01.3ed\r\n"), std::string::npos);
    // The existing chitin.key is the file written.
    KeyIndex written = read_key("chitin.key", dir.read("chitin.key"));
    ASSERT_EQ(written.biffs.size(), 2u);
    EXPECT_EQ(written.biffs[0].name, "data\\OLD.BIF");
    EXPECT_EQ(written.biffs[1].name, "data\\N.bif");
    // The folder is read in reverse order: ZZ, SW1H01, aa.
    ASSERT_EQ(written.resources.size(), 4u);
    // ZZ, SW1H01 and aa get file indexes 0, 1 and 2 in reading order, and each goes to the front,
    // so AA ends up first. Its name is stored in upper case. The old SW1H01 is gone, and KEEP
    // still points to entry 1 of the first archive.
    expect_resource(written.resources[0], "AA", 1005, 2, 0, 1);
    expect_resource(written.resources[1], "SW1H01", 1005, 1, 0, 1);
    expect_resource(written.resources[2], "ZZ", 1005, 0, 0, 1);
    expect_resource(written.resources[3], "KEEP", 1005, 1, 0, 0);
    EXPECT_EQ(game.resources.size(), 2u);  // the game's own index stays as it was
    EXPECT_EQ(find_resource(key, "SW1H01", "ITM").biff_index, 1u);
}

TEST(MakeBiff, ReplacesALongerArchiveWhole) {
    testing::TempDir dir;
    dir.write("data/X.bif", std::string(100000, 'j'));
    dir.write("X/A.ITM", "item");
    CaptureStdout();
    make_biff("X", empty_key());
    GetCapturedStdout();
    // Header, one file entry and 4 bytes of data make 40. If the old file were overwritten in
    // place without being cut, it would still have 100000 bytes.
    EXPECT_EQ(dir.read("data/X.bif").size(), 20u + 16 + 4);
    KeyIndex written = read_key("CHITIN.KEY", dir.read("CHITIN.KEY"));
    EXPECT_EQ(written.biffs[0].length, 40u);
}

TEST(MakeBiff, LeavesOutWhatCannotBeAResource) {
    testing::TempDir dir;
    dir.write("X/OK.ITM", "fine");
    dir.write("X/EMPTY.ITM", "");
    dir.write("X/SUB.ITM/INNER.ITM", "in a sub-folder");
    // The backslashes belong to one file name inside X. Archive paths in the KEY use the backslash
    // as separator, so such a name could be read as a path.
    dir.write("X/a\\..\\..\\ESCAPE.ITM", "a name that reads as a path");
    dir.write("X/..ESC.ITM", "dots");
    std::filesystem::create_directory("data");
    CaptureStdout();
    make_biff("X", empty_key());
    std::string printed = GetCapturedStdout();
    for (const char* warning :
         {"WARNING: Not including [X/a\\..\\..\\ESCAPE.ITM]: its name contains a path "
          "separator or \"..\"\n",
          "WARNING: Not including [X/..ESC.ITM]: its name contains a path separator or \"..\"\n",
          "[data\\X.bif] will contain 1 resources totalling 4 bytes\n"}) {
        EXPECT_NE(printed.find(warning), std::string::npos) << printed;
    }
    // An empty file is left out without any message, unlike the names that bring a warning.
    EXPECT_EQ(printed.find("EMPTY"), std::string::npos) << printed;
    KeyIndex written = read_key("CHITIN.KEY", dir.read("CHITIN.KEY"));
    // Only OK is left, so the folder SUB.ITM and the file inside it were not taken either, despite
    // their extension.
    ASSERT_EQ(written.resources.size(), 1u);
    EXPECT_EQ(written.resources[0].name, "OK");
}

TEST(MakeBiff, FailsBeforeWritingWhatTheKeyCannotHold) {
    testing::TempDir dir;
    std::filesystem::create_directory("data");
    // As tileset indexes start at 1, T0 to T63 would need the indexes 1 to 64.
    for (int i = 0; i < 64; ++i) dir.write("X/T" + std::to_string(i) + ".TIS", "t");
    CaptureStdout();
    EXPECT_THROW(make_biff("X", empty_key()), Failure);
    GetCapturedStdout();
    // Neither file exists after the failure, so the limit must be checked before the archive is
    // created, not when the KEY is saved.
    EXPECT_FALSE(dir.exists("data/X.bif"));
    EXPECT_FALSE(dir.exists("CHITIN.KEY"));

    EXPECT_THROW(make_biff("NOWHERE", empty_key()), Failure);
    EXPECT_FALSE(dir.exists("CHITIN.KEY"));
}

}  // namespace
}  // namespace mirel::resources
