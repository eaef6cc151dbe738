/*
 * Checks the hunks that make_patch writes for two texts and the file that create_patch leaves on
 * disk. The make_patch tests compare returned strings and touch no files. Those for create_patch
 * first set up a TempDir, because the relative output path has to land in its folder. A failed
 * write is expected twice over, as a printed message and as a NotFound carrying the same text.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "support/temp_dir.h"
#include "installer/patches/patch_engine.h"

namespace mirel::installer {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// "line1\n" .. "line<n>\n", with line `changed` (1-based) replaced when it is above 0.
std::string numbered(int n, int changed = 0) {
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += (i == changed ? "LINE" : "line") + std::to_string(i) + "\n";
    return text;
}

TEST(MakePatch, WritesHunksWithBothCountsAndNoFileHeaders) {
    struct Case {
        const char* name;
        std::string old_text;
        std::string new_text;
        int context;
        std::string patch;
    };
    const Case cases[] = {
        {"change", "a\nb\nc\n", "a\nB\nc\n", 3, "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
        {"no context", "a\nb\nc\n", "a\nB\nc\n", 0, "@@ -2,1 +2,1 @@\n-b\n+B\n"},
        {"into empty", "", "x\ny\n", 3, "@@ -0,0 +1,2 @@\n+x\n+y\n"},
        {"to empty", "x\n", "", 3, "@@ -1,1 +0,0 @@\n-x\n"},
        {"insert after line", "a\nb\n", "a\nb\nc\n", 0, "@@ -2,0 +3,1 @@\n+c\n"},
        {"equal texts", "a\nb\n", "a\nb\n", 20, ""},
        {"both empty", "", "", 20, ""},
        {"line feed added at end", "a\nb", "a\nb\n", 3,
         "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
        {"last line changed, no line feed", "a\nb", "a\nc", 1,
         "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
         "\\ No newline at end of file\n"},
        {"bytes kept", std::string("a\r\n\0b\n", 6), std::string("a\r\n\0c\n", 6), 1,
         std::string("@@ -1,2 +1,2 @@\n a\r\n-") + '\0' + "b\n+" + '\0' + "c\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(make_patch(c.old_text, c.new_text, c.context), c.patch);
    }
}

TEST(MakePatch, ContextLinesDecideHunkExtentAndMerging) {
    struct Case {
        int context;
        std::string headers;
    };
    // Lines 5 and 25 of 30 change: hunks stop at the text's ends and merge once their contexts
    // touch.
    std::string old_text = numbered(30);
    std::string new_text = numbered(30, 5);
    new_text.replace(new_text.find("line25"), 6, "LINE25");
    const Case cases[] = {
        {0, "@@ -5,1 +5,1 @@\n@@ -25,1 +25,1 @@\n"},
        {3, "@@ -2,7 +2,7 @@\n@@ -22,7 +22,7 @@\n"},
        {9, "@@ -1,14 +1,14 @@\n@@ -16,15 +16,15 @@\n"},
        {10, "@@ -1,30 +1,30 @@\n"},
        {20, "@@ -1,30 +1,30 @@\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        std::string patch = make_patch(old_text, new_text, c.context);
        std::string headers;
        // Relies on the patch ending in a line feed: a find that fails returns npos, and adding 1
        // wraps to 0, which would start the loop again forever.
        for (size_t pos = 0; pos < patch.size(); pos = patch.find('\n', pos) + 1)
            if (patch.compare(pos, 2, "@@") == 0)
                headers += patch.substr(pos, patch.find('\n', pos) - pos + 1);
        EXPECT_EQ(headers, c.headers);
    }
}

TEST(CreatePatch, WritesThePatchFileByteExact) {
    testing::TempDir dir;
    create_patch("a\nb\n", "a\nc\n", "out.patch", 20);
    EXPECT_EQ(dir.read("out.patch"), "@@ -1,2 +1,2 @@\n a\n-b\n+c\n");
    // Equal texts still write the file, and the hunk left by the first call must be gone.
    create_patch("same\n", "same\n", "out.patch", 20);
    EXPECT_TRUE(dir.exists("out.patch"));
    EXPECT_EQ(dir.read("out.patch"), "");
}

TEST(CreatePatch, FailureIsReportedAndRaisedAsNotFound) {
    testing::TempDir dir;
    CaptureStdout();
    try {
        create_patch("a\n", "b\n", "no/such/folder/out.patch", 20);
        ADD_FAILURE() << "writing into a missing folder must fail";
    } catch (const NotFound& e) {
        std::string out = GetCapturedStdout();
        // rfind with position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(out.rfind("create_patch: couldn't create patch: ", 0), 0u) << out;
        EXPECT_NE(out.find(e.what()), std::string::npos) << out;
        EXPECT_EQ(out.back(), '\n');
    }
    EXPECT_FALSE(dir.exists("no"));
}

}  // namespace
}  // namespace mirel::installer
