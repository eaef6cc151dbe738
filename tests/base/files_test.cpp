#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/failure.h"
#include "base/platform.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

TEST(SplitExt, LastComponentOnly) {
    struct Case {
        const char* in;
        const char* base;
        const char* ext;
    };
    for (const Case& c : {Case{"a/b.c/d", "a/b.c/d", ""}, Case{"x.tar.gz", "x.tar", "gz"},
                          Case{"dir\\f.baf", "dir\\f", "baf"}, Case{"C:name", "C:name", ""},
                          Case{"noext", "noext", ""}}) {
        SCOPED_TRACE(c.in);
        auto [base, ext] = split_ext(c.in);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(ext, c.ext);
    }
}

}  // namespace
}  // namespace mirel

namespace mirel {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

std::string write_through(const std::string& name, const std::string& bytes) {
    Channel out = open_for_writing(name, true);
    out.write(bytes);
    out.close();
    return name;
}

TEST(LoadFile, SizesAndMessages) {
    testing::TempDir dir;
    dir.write("empty.d", "");
    // Files past 16 MB are read (heavily modded games have talk tables that large); only one
    // that 32-bit offsets cannot address whole is refused. Both are sparse.
    dir.write("large.bin", "");
    fs::resize_file(dir.path() + "/large.bin", 20 << 20);
    dir.write("big.bin", "");
    fs::resize_file(dir.path() + "/big.bin", 2147483648);

    CaptureStdout();
    EXPECT_EQ(load_file("empty.d"), "");
    EXPECT_EQ(GetCapturedStdout(), "WARNING: [empty.d] is a 0 byte file\n");

    EXPECT_EQ(load_file("large.bin").size(), size_t{20} << 20);
    EXPECT_EQ(load_file_bytes("large.bin")->view().size(), size_t{20} << 20);

    for (bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "mapped" : "read");
        CaptureStdout();
        try {
            if (mapped)
                load_file_bytes("big.bin");
            else
                load_file("big.bin");
            ADD_FAILURE() << "a file above the limit must be refused";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), "error loading big.bin");
        }
        EXPECT_EQ(GetCapturedStdout(),
                  "ERROR: [big.bin] has size 2147483648: TOO BIG FOR MIREL (max 2147483647)\n"
                  "ERROR: error loading [big.bin]\n");
    }

    // Neither a missing file nor a pipe (which would wait for a writer) is read.
    ASSERT_EQ(::mkfifo((dir.path() + "/pipe.tra").c_str(), 0666), 0);
    for (const char* name : {"missing.txt", "pipe.tra"}) {
        SCOPED_TRACE(name);
        CaptureStdout();
        EXPECT_THROW(load_file(name), Failure);
        EXPECT_EQ(GetCapturedStdout(), "ERROR: error loading [" + std::string(name) + "]\n");
    }
}

TEST(LoadFile, TextModeDropsCarriageReturnsBeforeLineFeeds) {
    testing::TempDir dir;
    dir.write("a.tra", "@1 = ~x~\r\n@2 = ~a\rb~\r\n");
    EXPECT_EQ(load_text_file("A.TRA"), "@1 = ~x~\n@2 = ~a\rb~\n");
    dir.write("b.tra", "\r\r\nx\r");
    EXPECT_EQ(load_text_file("b.tra"), "\r\nx\r");
}

// A component writes an existing file twice (once under another spelling), a new file, and a
// second existing file with the same last component as the first.
TEST(Backup, UninstallListAndCopies) {
    testing::TempDir dir;
    dir.write("override/sw1h01.itm", "old sword");
    dir.write("mymod/sw1h01.itm", "mod's own sword");
    fs::create_directories("mymod/backup");

    CaptureStdout();
    set_backup_dir("mymod/backup", 3);
    write_through("override/sw1h01.itm", "new 1");
    write_through("override/sw1h01.itm", "new 2");
    write_through("OVERRIDE\\SW1H01.ITM", "new 3");
    write_through("override/fresh.itm", "fresh");
    write_through("mymod/sw1h01.itm", "changed");
    clear_backup_dir();
    std::string out = GetCapturedStdout();

    EXPECT_EQ(dir.read("mymod/backup/3/UNINSTALL.3"),
              "override/sw1h01.itm\noverride/fresh.itm\nmymod/sw1h01.itm\n");
    EXPECT_EQ(dir.read("override/sw1h01.itm"), "new 3");
    EXPECT_EQ(dir.read("mymod/backup/3/sw1h01.itm"), "old sword");
    EXPECT_EQ(dir.read("mymod/backup/3/.2/sw1h01.itm"), "mod's own sword");
    EXPECT_FALSE(dir.exists("mymod/backup/3/fresh.itm"));
    EXPECT_EQ(out,
              "[override/sw1h01.itm] backed up to [mymod/backup/3/sw1h01.itm]\n"
              "[mymod/sw1h01.itm] backed up to [mymod/backup/3/.2/sw1h01.itm]\n");

    // The restore side finds each copy from the list alone.
    std::vector<std::string> entries = {"override/sw1h01.itm", "override/fresh.itm",
                                        "mymod/sw1h01.itm"};
    EXPECT_EQ(backup_copy_name("mymod/backup/3", entries, 0), "mymod/backup/3/sw1h01.itm");
    EXPECT_EQ(backup_copy_name("mymod/backup/3", entries, 2), "mymod/backup/3/.2/sw1h01.itm");
}

TEST(Backup, NextComponentStartsAFreshList) {
    testing::TempDir dir;
    dir.write("override/a.itm", "v0");
    fs::create_directories("bk");
    CaptureStdout();
    set_backup_dir("bk", 0);
    write_through("override/a.itm", "v1");
    set_backup_dir("bk", 1);
    write_through("override/a.itm", "v2");
    clear_backup_dir();
    GetCapturedStdout();
    EXPECT_EQ(dir.read("bk/0/UNINSTALL.0"), "override/a.itm\n");
    EXPECT_EQ(dir.read("bk/1/UNINSTALL.1"), "override/a.itm\n");
    EXPECT_EQ(dir.read("bk/0/a.itm"), "v0");
    EXPECT_EQ(dir.read("bk/1/a.itm"), "v1");
}

TEST(Backup, ANewFileLeavesNoStaleCopyFromAnEarlierInstall) {
    testing::TempDir dir;
    // An earlier install of component 2 left a copy of a file that no longer exists.
    dir.write("bk/2/gone.itm", "stale");
    dir.write("bk/2/.2/gone.itm", "stale too");
    fs::create_directories("override");
    fs::create_directories("other");
    CaptureStdout();
    set_backup_dir("bk", 2);
    write_through("override/gone.itm", "new");
    write_through("other/gone.itm", "new");
    clear_backup_dir();
    GetCapturedStdout();
    EXPECT_EQ(dir.read("bk/2/UNINSTALL.2"), "override/gone.itm\nother/gone.itm\n");
    EXPECT_FALSE(dir.exists("bk/2/gone.itm"));
    EXPECT_FALSE(dir.exists("bk/2/.2/gone.itm"));
}

TEST(Backup, PlainBackupDirectoryCopiesWithoutList) {
    testing::TempDir dir;
    dir.write("override/a.itm", "before");
    fs::create_directories("saved");
    CaptureStdout();
    set_plain_backup_dir("saved");
    write_through("override/a.itm", "after");
    write_through("override/new.itm", "new");
    GetCapturedStdout();
    EXPECT_EQ(dir.read("saved/a.itm"), "before");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator("saved")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"a.itm"});
}

// Backups that cannot be undone are no backups: the component fails before any file changes.
TEST(Backup, UnopenableListFailsBeforeAnyChange) {
    testing::TempDir dir;
    dir.write("override/a.itm", "before");
    fs::create_directories("bk/2/UNINSTALL.2");  // a directory where the list should go
    EXPECT_THROW(set_backup_dir("bk", 2), Failure);
    EXPECT_FALSE(dir.exists("bk/2/IN_PROGRESS.2"));
    EXPECT_EQ(dir.read("override/a.itm"), "before");
}

// The folder is made with its parents; a copy already lying where this component's would go is
// some other installation's and is kept, the file it would save not being changed.
TEST(Backup, MakesTheFolderAndNeverOverwritesACopyItDidNotMake) {
    testing::TempDir dir;
    dir.write("override/a.itm", "original");
    dir.write("deep/er/bk/0/a.itm", "an earlier copy");
    dir.write("override/b.itm", "b");
    CaptureStdout();
    set_backup_dir("new/folder/bk", 1, "M.TP2");
    write_through("override/b.itm", "b2");
    EXPECT_EQ(dir.read("new/folder/bk/1/b.itm"), "b");
    EXPECT_EQ(dir.read("new/folder/bk/OWNER"), "M.TP2\n");
    set_backup_dir("deep/er/bk", 0);
    EXPECT_THROW(write_through("override/a.itm", "changed"), Failure);
    clear_backup_dir();
    GetCapturedStdout();
    EXPECT_EQ(dir.read("override/a.itm"), "original");
    EXPECT_EQ(dir.read("deep/er/bk/0/a.itm"), "an earlier copy");
    EXPECT_EQ(dir.read("deep/er/bk/0/UNINSTALL.0"), "");
}

// Held bytes answer the whole-file reads, reach the disk before any other look at the file, and
// a held file that cannot be written fails the component's end instead of vanishing.
TEST(WriteHeld, ReadersSeeTheBytesAndTheDiskGetsThemOnce) {
    testing::TempDir dir;
    dir.write("override/t.2da", "v0");
    fs::create_directories("bk");
    CaptureStdout();
    set_backup_dir("bk", 0);
    write_held("override/t.2da", "v1");
    write_held("OVERRIDE\\T.2DA", "v2 longer");
    EXPECT_EQ(dir.read("override/t.2da"), "v0");
    EXPECT_EQ(load_file("./override/T.2da"), "v2 longer");
    EXPECT_EQ(file_size("override//t.2DA"), 9);
    EXPECT_EQ(platform::status("override/T.2DA")->size, 9);  // any other look writes it
    EXPECT_EQ(dir.read("override/t.2da"), "v2 longer");

    write_held("override/t.2da", "v3");
    write_held("override/new.2da", "n");
    EXPECT_EQ(platform::read_directory("override")->size(), 4u);
    EXPECT_EQ(dir.read("override/t.2da"), "v3");

    write_held("override/t.2da", "v4");
    write_held("nowhere/t.2da", "lost?");
    EXPECT_THROW(finish_component_backups(), Failure);
    clear_backup_dir();
    GetCapturedStdout();
    EXPECT_EQ(dir.read("override/t.2da"), "v4");
    EXPECT_EQ(file_size("nowhere/t.2da"), 0);
    EXPECT_EQ(dir.read("bk/0/t.2da"), "v0");
    EXPECT_EQ(dir.read("bk/0/UNINSTALL.0"), "override/t.2da\noverride/new.2da\nnowhere/t.2da\n");
}

// A change lent the held bytes leaves them as write_held of the changed bytes would; it is
// refused where a read of read_as would not give those bytes.
TEST(WriteHeld, ChangeHeldChangesTheHeldBytesInPlace) {
    testing::TempDir dir;
    dir.write("override/t.2da", "v0");
    dir.write("override/u.2da", "u0");
    fs::create_directories("bk");
    CaptureStdout();
    set_backup_dir("bk", 0);
    bool seen_mark = false;
    auto add = [&](const char* more) {
        return [&seen_mark, more](std::string& bytes, bool& mark) {
            seen_mark = mark;
            bytes += more;
            mark = true;
        };
    };
    EXPECT_FALSE(change_held("override/t.2da", "override/t.2da", add("x")));  // nothing held
    write_held("override/t.2da", "v1");
    write_held("override/u.2da", "u1");
    EXPECT_FALSE(change_held("override/u.2da", "override/t.2da", add("x")));
    EXPECT_TRUE(change_held("./OVERRIDE/T.2DA", "override\\t.2da", add("+a")));
    EXPECT_FALSE(seen_mark);
    EXPECT_TRUE(change_held("override/t.2da", "override/t.2da", add("+b")));
    EXPECT_TRUE(seen_mark);
    EXPECT_EQ(load_file("override/T.2DA"), "v1+a+b");
    EXPECT_EQ(dir.read("override/t.2da"), "v0");
    // Bytes held anew lose the mark.
    write_held("override/t.2da", "v2");
    EXPECT_TRUE(change_held("override/t.2da", "override/t.2da", add("+c")));
    EXPECT_FALSE(seen_mark);
    clear_backup_dir();
    GetCapturedStdout();
    EXPECT_EQ(dir.read("override/t.2da"), "v2+c");
    EXPECT_EQ(dir.read("override/u.2da"), "u1");
    EXPECT_EQ(dir.read("bk/0/UNINSTALL.0"), "override/t.2da\noverride/u.2da\n");
    EXPECT_EQ(held_bytes("override/t.2da"), nullptr);
}

// The new bytes replace the file only once they are all written; until then, or when the writer
// gives up, the old file stands whole, and the new one keeps its permissions.
TEST(OpenForWriting, ReplacesTheFileWholeOrNotAtAll) {
    testing::TempDir dir;
    dir.write("override/a.itm", "old bytes");
    fs::permissions("override/a.itm", fs::perms::owner_read | fs::perms::owner_exec);
    {
        Channel out = open_for_writing("override/A.ITM", true);
        out.write("new");
        EXPECT_EQ(dir.read("override/a.itm"), "old bytes");
    }
    EXPECT_EQ(dir.read("override/a.itm"), "old bytes");
    Channel out = open_for_writing("override/A.ITM", true);
    out.write("new bytes");
    out.close();
    EXPECT_EQ(dir.read("override/a.itm"), "new bytes");
    EXPECT_EQ(fs::status("override/a.itm").permissions(),
              fs::perms::owner_read | fs::perms::owner_exec);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator("override")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"a.itm"});
}

TEST(OpenForWriting, ReplacesReadOnlyFileAndCreatesInExistingFolder) {
    testing::TempDir dir;
    dir.write("override/ro.itm", "locked");
    fs::permissions("override/ro.itm", fs::perms::owner_read);
    write_through("override/ro.itm", "replaced");
    EXPECT_EQ(dir.read("override/ro.itm"), "replaced");

    // A new file in a folder written under another case goes into that folder.
    write_through("OVERRIDE\\New.itm", "n");
    EXPECT_EQ(dir.read("override/New.itm"), "n");
    EXPECT_FALSE(fs::exists("OVERRIDE"));
}

TEST(OpenForWriting, TakesOverWhatAStoppedRunLeftUnderTheTemporaryName) {
    testing::TempDir dir;
    dir.write("outside.txt", "not mine");
    dir.write("override/a.itm", "old");
    dir.write("override/.mirel-a.itm", "half writ");
    fs::create_symlink(dir.path() + "/outside.txt", "override/.mirel-b.itm");
    platform::reset_directory_cache();
    write_through("override/a.itm", "new");
    write_through("override/b.itm", "fresh");
    EXPECT_EQ(dir.read("override/a.itm"), "new");
    EXPECT_EQ(dir.read("override/b.itm"), "fresh");
    EXPECT_EQ(dir.read("outside.txt"), "not mine");
    EXPECT_FALSE(fs::exists("override/.mirel-a.itm"));
    EXPECT_FALSE(fs::is_symlink("override/.mirel-b.itm"));
}

}  // namespace
}  // namespace mirel
