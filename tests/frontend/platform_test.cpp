#include "frontend/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "frontend/files.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;

void create(const std::string& path, const char* text) {
    std::FILE* f = platform::open_file(path, platform::OpenMode::Write);
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text, f);
    std::fclose(f);
}

TEST(Platform, PathsResolveIgnoringCase) {
    testing::TempDir dir;
    dir.write("override/sw1h01.itm", "sword");
    EXPECT_EQ(platform::host_path("OVERRIDE\\SW1H01.ITM"), "override/sw1h01.itm");
    EXPECT_EQ(platform::host_path("Override/\xc9p\xc9\x65.itm"), "override/\xc9p\xc9\x65.itm");
    EXPECT_EQ(load_file("OVERRIDE\\SW1H01.ITM"), "sword");
    EXPECT_TRUE(is_directory("OVERRIDE"));
    EXPECT_EQ(file_size("override\\SW1H01.itm"), 5);
    EXPECT_EQ(file_size("override\\none.itm"), 0);

    // Latin-1 letters fold too.
    dir.write("mymod/\xe9t\xe9.tra", "x");
    EXPECT_EQ(file_size("MYMOD\\\xc9T\xc9.TRA"), 1);
}

TEST(Platform, ListingCacheFollowsTheProgramsChanges) {
    testing::TempDir dir;
    dir.write("override/a.itm", "a");
    EXPECT_FALSE(platform::status("OVERRIDE\\LATER.ITM"));  // caches the listing of override

    create("override/Later.itm", "l");
    EXPECT_EQ(platform::host_path("OVERRIDE\\LATER.ITM"), "override/Later.itm");

    ASSERT_TRUE(platform::rename_file("OVERRIDE\\LATER.ITM", "override/Moved.itm"));
    EXPECT_FALSE(platform::status("override\\later.itm"));
    EXPECT_EQ(platform::host_path("OVERRIDE\\MOVED.ITM"), "override/Moved.itm");

    ASSERT_TRUE(platform::remove_file("override/MOVED.itm"));
    EXPECT_FALSE(platform::status("OVERRIDE\\MOVED.ITM"));
    EXPECT_EQ(platform::host_path("OVERRIDE\\MOVED.ITM"), "override/MOVED.ITM");

    ASSERT_TRUE(platform::make_directory("Override\\Sub", 0777));
    EXPECT_TRUE(fs::is_directory("override/Sub"));
    EXPECT_TRUE(platform::status("OVERRIDE\\SUB")->is_directory);
}

TEST(Platform, CachedListingTakesTheProgramsNewFiles) {
    testing::TempDir dir;
    dir.write("out/b.txt", "b");
    dir.write("out/B.TXT", "B");
    // Names that differ only in case: the first in byte order is found.
    EXPECT_EQ(platform::host_path("OUT/b.Txt"), "out/B.TXT");
    // Files created after the listing was cached are found ignoring case, each in its own
    // folder, and opening an existing file for writing adds no second entry.
    for (int i = 0; i < 50; ++i) create("out/New" + std::to_string(i) + ".itm", "n");
    ASSERT_TRUE(platform::make_directory("OUT/Sub/", 0777));
    create("out/sub/Deep.itm", "d");
    create("OUT/NEW7.ITM", "again");
    EXPECT_EQ(platform::host_path("OUT/NEW7.ITM"), "out/New7.itm");
    EXPECT_EQ(platform::host_path("OUT/new49.ITM"), "out/New49.itm");
    EXPECT_EQ(platform::host_path("OUT/SUB/DEEP.ITM"), "out/Sub/Deep.itm");
    // In a folder named as it is on disk, only the file name is looked up.
    EXPECT_EQ(platform::host_path("out/NEW49.itm"), "out/New49.itm");
    EXPECT_EQ(platform::host_path("out/Sub/deep.ITM"), "out/Sub/Deep.itm");
    EXPECT_EQ(platform::host_path("out/None.itm"), "out/None.itm");
    EXPECT_EQ(load_file("OUT\\NEW7.ITM"), "again");
    EXPECT_FALSE(fs::exists("out/NEW7.ITM"));
}

TEST(Platform, MovedDirectoryLeavesNoStaleListing) {
    testing::TempDir dir;
    dir.write("old/File.txt", "x");
    EXPECT_EQ(platform::host_path("OLD/FILE.TXT"), "old/File.txt");
    ASSERT_TRUE(platform::rename_file("old", "new"));
    fs::create_directory("old");
    // A new file in the recreated folder is created with the name as written.
    create("OLD/FILE.TXT", "y");
    EXPECT_TRUE(fs::exists("old/FILE.TXT"));
    EXPECT_EQ(platform::host_path("NEW/file.txt"), "new/File.txt");
}

TEST(Platform, ListDirectoryReversesTheSystemOrder) {
    testing::TempDir dir;
    dir.write("d/b", "");
    dir.write("d/A", "");
    EXPECT_EQ(*platform::read_directory("D"), (std::vector<std::string>{".", "..", "A", "b"}));
    EXPECT_EQ(list_directory("D"), (std::vector<std::string>{"b", "A", "..", "."}));
    EXPECT_TRUE(list_directory("nothing").empty());
}

}  // namespace
}  // namespace mirel
