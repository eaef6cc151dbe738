#include "base/platform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "base/files.h"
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

// Files of this size are mapped rather than read.
std::string large_bytes(char fill) {
    std::string bytes(1 << 20, fill);
    bytes[0] = 'S';
    return bytes;
}

TEST(Platform, MappedBytesStayAsTheyWereRead) {
    testing::TempDir dir;
    dir.write("big.bin", large_bytes('a'));
    dir.write("small.bin", "tiny");
    auto small = platform::map_file("SMALL.BIN");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->view(), "tiny");

    auto big = platform::map_file("BIG.BIN");
    ASSERT_TRUE(big);
    // The program writing the file, or a command it runs, changes nothing of what was read.
    create("big.bin", "replaced");
    EXPECT_EQ(big->view(), large_bytes('a'));
    dir.write("other.bin", large_bytes('b'));
    auto other = platform::map_file("other.bin");
    ASSERT_TRUE(other);
    EXPECT_EQ(platform::run_command("printf x > other.bin"), 0);
    EXPECT_EQ(other->view(), large_bytes('b'));
    EXPECT_FALSE(big->cut_short());
    EXPECT_FALSE(other->cut_short());

    std::string error;
    EXPECT_FALSE(platform::map_file("missing.bin", &error));
    EXPECT_FALSE(error.empty());
}

TEST(Platform, MappedFileCutShortByAnotherProgramReadsAsZeros) {
    testing::TempDir dir;
    dir.write("big.bin", large_bytes('a'));
    auto big = platform::map_file("big.bin");
    ASSERT_TRUE(big);
    // Another program cuts the file: what lies beyond the cut can no longer be read from it.
    ASSERT_EQ(::truncate("big.bin", 4096), 0);
    ::testing::internal::CaptureStderr();
    std::string_view bytes = big->view();
    EXPECT_EQ(bytes.substr(0, 4096), large_bytes('a').substr(0, 4096));
    EXPECT_EQ(bytes.substr(4096), std::string(bytes.size() - 4096, '\0'));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR: [big.bin] was cut short by another program while Mirel was reading it\n");
    EXPECT_TRUE(big->cut_short());
}

TEST(Platform, LibraryFunctionsAreFoundOrExplained) {
    std::string error;
    EXPECT_NE(platform::library_function("libz.so.1", "zlibVersion", &error), nullptr);
    EXPECT_EQ(platform::library_function("libz.so.1", "no_such_function", &error), nullptr);
    EXPECT_NE(error.find("no_such_function"), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(platform::library_function("libmirel-none.so.0", "f", &error), nullptr);
    EXPECT_NE(error.find("libmirel-none.so.0"), std::string::npos) << error;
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

// A path written exactly as it exists is looked at once; a symbolic link is still followed.
TEST(Platform, StatusFollowsSymbolicLinks) {
    testing::TempDir dir;
    dir.write("mod/real/a.baf", "IF");
    fs::create_directory_symlink("real", dir.path() + "/mod/linked");
    fs::create_symlink("a.baf", dir.path() + "/mod/real/b.baf");
    fs::create_symlink("gone.baf", dir.path() + "/mod/real/dangling.baf");
    EXPECT_TRUE(platform::status("mod/linked")->is_directory);
    auto file = platform::status("mod/real/b.baf");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->is_regular);
    EXPECT_EQ(file->size, 2);
    EXPECT_FALSE(platform::status("mod/real/dangling.baf"));
    EXPECT_EQ(platform::status("mod/real/a.baf")->size, 2);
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

// A mod names one folder in many ways; a change made under any of them is seen under every other.
TEST(Platform, EverySpellingOfAFolderSharesOneListing) {
    const std::vector<std::string> spellings = {"override", "./override", "override/", "OVERRIDE",
                                                ".\\override", "override//", ".//Override\\"};
    for (const std::string& reader : spellings) {
        for (const std::string& writer : spellings) {
            SCOPED_TRACE("read as [" + reader + "], changed as [" + writer + "]");
            testing::TempDir dir;
            dir.write("override/a.itm", "a");
            platform::reset_directory_cache();
            auto in = [](const std::string& folder, const char* name) {
                return folder + (folder.back() == '/' || folder.back() == '\\' ? "" : "/") + name;
            };
            EXPECT_FALSE(platform::status(in(reader, "NEW.ITM")));  // caches the listing

            create(in(writer, "new.itm"), "n");
            auto created = platform::status(in(reader, "NEW.ITM"));
            ASSERT_TRUE(created);
            EXPECT_EQ(created->size, 1);
            EXPECT_EQ(load_file(in(reader, "New.itm")), "n");

            ASSERT_TRUE(platform::rename_file(in(writer, "NEW.ITM"), in(writer, "moved.itm")));
            EXPECT_FALSE(platform::status(in(reader, "NEW.ITM")));
            EXPECT_TRUE(platform::status(in(reader, "MOVED.ITM")));

            ASSERT_TRUE(platform::remove_file(in(writer, "Moved.itm")));
            EXPECT_FALSE(platform::status(in(reader, "MOVED.ITM")));
            EXPECT_TRUE(platform::status(in(reader, "A.ITM")));
        }
    }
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

// A file taken away leaves its listing good, and one of two names that differ only in case
// leaves the other found.
TEST(Platform, RemovingOneSpellingLeavesTheOther) {
    testing::TempDir dir;
    dir.write("out/b.txt", "b");
    dir.write("out/B.TXT", "B");
    dir.write("out/c.txt", "c");
    EXPECT_EQ(platform::host_path("OUT/b.Txt"), "out/B.TXT");
    ASSERT_TRUE(platform::remove_file("out/c.txt"));
    EXPECT_FALSE(platform::status("OUT/C.TXT"));
    ASSERT_TRUE(platform::remove_file("out/B.TXT"));
    EXPECT_EQ(platform::host_path("OUT/b.Txt"), "out/b.txt");
    EXPECT_EQ(load_file("OUT/B.TXT"), "b");
    ASSERT_TRUE(platform::remove_file("out/b.txt"));
    EXPECT_FALSE(platform::status("OUT/B.TXT"));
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
