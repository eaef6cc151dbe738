/*
 * Checks glob expansion against a small directory tree, and the wildcard matcher by itself on
 * pairs of pattern and name. expand() gathers the paths in the order the callback gets them, so
 * the expectations fix the order of the visit as well as the set of matches. The last test covers
 * the two ways an over-long path is refused.
 */
#include "base/glob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/failure.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

std::vector<std::string> expand(const std::string& pattern) {
    std::vector<std::string> out;
    glob(pattern, [&](const std::string& path) { out.push_back(path); });
    return out;
}

using Paths = std::vector<std::string>;

// mymod holds files at three depths, a directory whose name looks like a file, and names that
// sort differently by bytes and ignoring case.
void make_mod(const testing::TempDir& dir) {
    // Byte order puts B.tra before a.tra, since 'B' is 0x42 and 'a' is 0x61. The directory dir.tra
    // must not be returned as a match of *.tra, yet recursion has to enter it.
    for (const char* f : {"mymod/a.tra", "mymod/B.tra", "mymod/notes.txt", "mymod/sub1/x.tra",
                          "mymod/sub1/deep/y.tra", "mymod/sub2/x.tra", "mymod/sub2/readme",
                          "mymod/dir.tra/inner.tra"})
        dir.write(f, "x");
}

TEST(Glob, RecursionVisitsEachDirectoryBeforeItsSubdirectories) {
    testing::TempDir dir;
    make_mod(dir);
    EXPECT_EQ(expand("mymod\\**\\*.tra"),
              (Paths{"mymod\\B.tra", "mymod\\a.tra", "mymod\\dir.tra\\inner.tra",
                     "mymod\\sub1\\x.tra", "mymod\\sub1\\deep\\y.tra", "mymod\\sub2\\x.tra"}));
    // A trailing ** is **\*.
    EXPECT_EQ(expand("mymod\\sub2\\**"), (Paths{"mymod\\sub2\\readme", "mymod\\sub2\\x.tra"}));
    // A leading ** starts at the working directory, and the final * may match nothing.
    EXPECT_EQ(expand("**\\y.TRA*"), (Paths{"mymod\\sub1\\deep\\y.tra"}));
}

TEST(Glob, WildcardComponents) {
    testing::TempDir dir;
    make_mod(dir);
    struct Case {
        const char* pattern;
        Paths expected;
    };
    // Literal components keep the pattern's spelling and separators, while wildcard components
    // take the name on disk: MYMOD\*.TRA gives MYMOD\a.tra. After ** a literal last name is not
    // looked up, so missing.tra comes back once, with ** standing for no directory.
    const std::vector<Case> cases = {
        // Only files in the last component, only directories before it; case ignored.
        {"MYMOD\\*.TRA", {"MYMOD\\B.tra", "MYMOD\\a.tra"}},
        {"mymod\\*\\x.tra", {"mymod\\sub1\\x.tra", "mymod\\sub2\\x.tra"}},
        {"mymod\\s?b*\\*", {"mymod\\sub1\\x.tra", "mymod\\sub2\\readme", "mymod\\sub2\\x.tra"}},
        {"mymod\\sub2\\*.*", {"mymod\\sub2\\readme", "mymod\\sub2\\x.tra"}},
        // "/" keeps the sub-path in the names handed back.
        {"mymod/sub1/*.tra", {"mymod/sub1/x.tra"}},
        {"mymod/*/deep\\*", {"mymod/sub1/deep\\y.tra"}},
        // Nothing to match in a directory that cannot be searched.
        {"nothere\\*.tra", {}},
        {"mymod\\notes.txt\\*", {}},
        // No wildcard: passed on unchanged, existing or not.
        {"readme.txt", {"readme.txt"}},
        {"mymod\\**\\missing.tra", {"mymod\\missing.tra"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(expand(c.pattern), c.expected);
    }
}

TEST(Glob, WildcardMatchTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // *.* needs no dot in the name, and a trailing .* also matches a name that ends before the
    // dot, so foo.* takes foo but not foobar. Case is ignored for bytes above 127 too: 0xE9
    // matches 0xC9. In *x*y the last star must reach the final y, which axbxc lacks.
    for (const Case& c :
         {Case{"*.tra", "A.TRA", true}, Case{"*.tra", "a.tra.bak", false}, Case{"a?c", "ABC", true},
          Case{"a?c", "ac", false}, Case{"*x*y", "axbxcy", true}, Case{"*x*y", "axbxc", false},
          Case{"*.*", "readme", true}, Case{"foo.*", "foo", true}, Case{"foo.*", "foobar", false},
          Case{"\xe9t\xe9*", "\xc9T\xc9.d", true}, Case{"", "", true}, Case{"*", "", true}}) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches);
    }
}

// A pattern that is too long is an ordinary Failure, but a path that grows too long during the
// expansion ends the program with ExitRequest.
TEST(Glob, LimitsOnLength) {
    testing::TempDir dir;
    EXPECT_THROW(expand(std::string(260, 'a') + "*"), Failure);

    // The pattern is only 152 characters long and passes; the match makes it 150 + 1 + 60 = 211.
    // Two components are used because common file systems limit a single name to 255 bytes.
    std::filesystem::create_directories(std::string(150, 'd'));
    dir.write(std::string(150, 'd') + "/" + std::string(60, 'f'), "x");
    ::testing::internal::CaptureStderr();
    try {
        expand(std::string(150, 'd') + "\\*");
        ADD_FAILURE() << "an over-long path must end the program";
    } catch (const ExitRequest& exit) {
        EXPECT_EQ(exit.code(), -1);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Path too long\n");
}

}  // namespace
}  // namespace mirel
