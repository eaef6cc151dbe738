#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "installer/patches/patch_engine.h"
#include "support/temp_dir.h"

namespace mirel::installer {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// "<prefix>1\n" .. "<prefix><n>\n".
std::string lines(int n, const std::string& prefix = "line") {
    std::string text;
    for (int i = 1; i <= n; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    return text.replace(pos, from.size(), to);
}

TEST(ApplyPatch, RoundTripsForwardAndInReverse) {
    struct Case {
        const char* name;
        std::string old_text;
        std::string new_text;
    };
    std::string thirty = lines(30);
    const Case cases[] = {
        {"into empty", "", "a\nb\n"},
        {"to empty", "a\nb\n", ""},
        {"one change", "a\nb\nc\n", "a\nB\nc\n"},
        {"three changes", thirty,
         replaced(replaced(replaced(thirty, "line2\n", ""), "line15\n", "new\nlines\n"), "line28",
                  "LINE28")},
        {"line feed added at end", "a\nb", "a\nb\n"},
        {"line feed dropped at end", "a\nb\n", "a\nb"},
        {"last line changed, no line feed", "a\nb", "a\nc"},
        {"line added after one without line feed", "x", "x\ny"},
        {"repeated lines", "x\nx\nx\nx\n", "x\nx\ny\nx\nx\n"},
        {"bytes kept", std::string("a\r\n\0b\n\xff\n", 8), std::string("a\r\n\0c\n\xff\n", 8)},
    };
    for (const Case& c : cases) {
        for (int context : {0, 1, 3, 20}) {
            SCOPED_TRACE(std::string(c.name) + ", context " + std::to_string(context));
            std::string patch = make_patch(c.old_text, c.new_text, context);
            ApplyResult forward = apply_patch(c.old_text, patch, PatchDirection::Forward);
            EXPECT_EQ(forward.text, c.new_text);
            EXPECT_TRUE(forward.rejected.empty());
            ApplyResult reverse = apply_patch(c.new_text, patch, PatchDirection::Reverse);
            EXPECT_EQ(reverse.text, c.old_text);
            EXPECT_TRUE(reverse.rejected.empty());
        }
    }
}

TEST(ApplyPatch, HunksFollowTheirTextWhenLinesMoved) {
    std::string old_text = lines(40);
    std::string new_text =
        replaced(replaced(old_text, "line10\n", "ten\n"), "line30\n", "thirty\n");
    std::string patch = make_patch(old_text, new_text, 3);

    // Another change put lines above both hunks and between them.
    std::string base =
        "top1\ntop2\n" + replaced(old_text, "line20\n", "line20\nmid1\nmid2\nmid3\n");
    std::string expected =
        "top1\ntop2\n" + replaced(new_text, "line20\n", "line20\nmid1\nmid2\nmid3\n");
    ApplyResult moved = apply_patch(base, patch, PatchDirection::Forward);
    EXPECT_EQ(moved.text, expected);
    EXPECT_TRUE(moved.rejected.empty());

    // Of two places that fit, the one nearest the stated line is taken, the later at equal
    // distance. Script text repeats most lines: the rare line in the hunk decides.
    std::string twice = "x\ny\nz\n" + lines(9, "f") + "x\ny\nz\n";
    std::string script;
    for (const char* name : {"A", "B", "C", "D"})
        script += std::string("IF\n") + name + "\nTHEN\nEND\n";
    struct Case {
        std::string base;
        std::string hunk;
        std::string result;
    };
    const Case cases[] = {
        {twice, "@@ -12,3 +12,3 @@\n x\n-y\n+Y\n z\n", "x\ny\nz\n" + lines(9, "f") + "x\nY\nz\n"},
        {twice, "@@ -2,3 +2,3 @@\n x\n-y\n+Y\n z\n", "x\nY\nz\n" + lines(9, "f") + "x\ny\nz\n"},
        {twice, "@@ -7,3 +7,3 @@\n x\n-y\n+Y\n z\n", "x\ny\nz\n" + lines(9, "f") + "x\nY\nz\n"},
        {twice, "@@ -6,3 +6,3 @@\n x\n-y\n+Y\n z\n", "x\nY\nz\n" + lines(9, "f") + "x\ny\nz\n"},
        {script, "@@ -2,4 +2,4 @@\n END\n IF\n-C\n+E\n THEN\n", replaced(script, "C\n", "E\n")},
        {script, "@@ -14,4 +14,4 @@\n END\n IF\n-B\n+E\n THEN\n", replaced(script, "B\n", "E\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hunk);
        ApplyResult result = apply_patch(c.base, c.hunk, PatchDirection::Forward);
        EXPECT_EQ(result.text, c.result);
        EXPECT_TRUE(result.rejected.empty());
    }
}

// Context lines that another change altered are dropped from the edges of a hunk, one more at
// each edge at a time, up to three, and never more than its old side has lines beyond four.
TEST(ApplyPatch, HunksWhoseContextChangedApplyWithFuzz) {
    std::string twenty = lines(20);
    // Seven old lines: three of context on each side of line10.
    std::string seven = make_patch(twenty, replaced(twenty, "line10\n", "ten\n"), 3);
    ASSERT_EQ(seven.rfind("@@ -7,7 +7,7 @@\n", 0), 0u) << seven;
    // Five old lines: two of context on each side, so at most one may be dropped.
    std::string five = make_patch(twenty, replaced(twenty, "line10\n", "ten\n"), 2);
    // Four old lines must match whole.
    std::string four = "@@ -9,4 +9,4 @@\n line9\n-line10\n+ten\n line11\n line12\n";
    // Line 2 changed with one line of context above it and three below.
    std::string top = make_patch(twenty, replaced(twenty, "line2\n", "two\n"), 3);

    auto with = [&](std::vector<std::pair<std::string, std::string>> changes) {
        std::string text = twenty;
        for (auto& [from, to] : changes) text = replaced(text, from, to);
        return text;
    };
    struct Case {
        const char* name;
        std::string patch;
        std::string base;
        bool applies;
    };
    const Case cases[] = {
        {"exact", seven, twenty, true},
        {"offset", seven, "new1\nnew2\n" + twenty, true},
        {"offset upward", seven, with({{"line3\n", ""}, {"line4\n", ""}}), true},
        {"fuzz 1, leading", seven, with({{"line7\n", "LINE7\n"}}), true},
        {"fuzz 1, trailing", seven, with({{"line13\n", "LINE13\n"}}), true},
        {"fuzz 2", seven, with({{"line8\n", "LINE8\n"}, {"line12\n", "LINE12\n"}}), true},
        {"fuzz 3", seven, with({{"line9\n", "LINE9\n"}, {"line11\n", "LINE11\n"}}), true},
        {"fuzz 3 at an offset", seven, "new\n" + with({{"line9\n", "LINE9\n"}}), true},
        {"removed line differs", seven, with({{"line10\n", "LINE10\n"}}), false},
        {"fuzz 1 of at most 1", five, with({{"line8\n", "LINE8\n"}}), true},
        {"fuzz 2 of at most 1", five, with({{"line9\n", "LINE9\n"}}), false},
        {"short hunk, exact", four, twenty, true},
        {"short hunk, context differs", four, with({{"line12\n", "LINE12\n"}}), false},
        // Dropped leading context may lie above the first line of the text.
        {"before the first line", top, with({{"line1\n", ""}}), true},
        {"before the first line, too far", top, with({{"line1\n", ""}, {"line3\n", ""}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyResult result = apply_patch(c.base, c.patch, PatchDirection::Forward);
        if (c.applies) {
            EXPECT_TRUE(result.rejected.empty());
            std::string expected = c.patch == top ? replaced(c.base, "line2\n", "two\n")
                                                  : replaced(c.base, "line10\n", "ten\n");
            EXPECT_EQ(result.text, expected);
        } else {
            EXPECT_EQ(result.rejected, std::vector<size_t>{0});
            EXPECT_EQ(result.text, c.base);
        }
    }

    // Every place is tried with all the context before any with less: an exact match far away
    // wins over a fuzzy one at the stated line.
    std::string fuzzy = with({{"line7\n", "LINE7\n"}});
    std::string exact = "line7\nline8\nline9\nline10\nline11\nline12\nline13\n";
    ApplyResult result = apply_patch(fuzzy + exact, seven, PatchDirection::Forward);
    EXPECT_EQ(result.text, fuzzy + replaced(exact, "line10\n", "ten\n"));
}

TEST(ApplyPatch, HunksApplyInOrderWithoutOverlapping) {
    // The same change twice: the second hunk may not reuse the lines the first one changed, and
    // a hunk may not go back before the end of the one placed before it.
    std::string patch = "@@ -1,1 +1,1 @@\n-a\n+b\n@@ -1,1 +1,1 @@\n-a\n+b\n";
    ApplyResult result = apply_patch("a\nx\na\n", patch, PatchDirection::Forward);
    EXPECT_EQ(result.text, "b\nx\nb\n");
    result = apply_patch("a\nx\n", patch, PatchDirection::Forward);
    EXPECT_EQ(result.text, "b\nx\n");
    EXPECT_EQ(result.rejected, std::vector<size_t>{1});

    patch = "@@ -3,1 +3,1 @@\n-c\n+C\n@@ -1,1 +1,1 @@\n-a\n+A\n";
    result = apply_patch("a\nb\nc\n", patch, PatchDirection::Forward);
    EXPECT_EQ(result.text, "a\nb\nC\n");
    EXPECT_EQ(result.rejected, std::vector<size_t>{1});
}

TEST(ApplyPatch, NeverJoinsALineThatHasNoLineFeed) {
    struct Case {
        const char* name;
        std::string base;
        std::string patch;
    };
    const Case cases[] = {
        // Made from "a\n" -> "a\nb\n" without context: adding after "a" would give "ab\n".
        {"insert after last line", "a", "@@ -1,0 +2,1 @@\n+b\n"},
        // A result without its last line feed cannot be followed by the rest of the text.
        {"result ends early", "a\nb\nc\n",
         "@@ -1,1 +1,1 @@\n-a\n+A\n\\ No newline at end of file\n"},
        // The text's last line has no line feed, the patch's line has one.
        {"line feeds differ", "a\nb", "@@ -2,1 +2,1 @@\n-b\n+B\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyResult result = apply_patch(c.base, c.patch, PatchDirection::Forward);
        EXPECT_EQ(result.text, c.base);
        EXPECT_EQ(result.rejected, std::vector<size_t>{0});
    }
}

struct Classified {
    PatchResult result;
    std::string output;
};

Classified classify(const std::string& base, const std::string& patch, bool verbose) {
    CaptureStdout();
    PatchResult result = do_patch(base, patch, verbose);
    return {result, GetCapturedStdout()};
}

TEST(DoPatch, HunksAlreadyPresentAreCountedAndTextIsUnchanged) {
    testing::TempDir dir;
    std::string old_text = lines(30);
    std::string new_text = replaced(replaced(old_text, "line3\n", "three\n"), "line27\n", "");
    std::string patch = make_patch(old_text, new_text, 3);

    Classified fresh = classify(old_text, patch, true);
    EXPECT_EQ(fresh.result.text, new_text);
    EXPECT_EQ(fresh.result.bad, 0);
    EXPECT_EQ(fresh.result.already, 0);
    EXPECT_EQ(fresh.output, "");

    Classified again = classify(new_text, patch, false);
    EXPECT_EQ(again.result.text, new_text);
    EXPECT_EQ(again.result.bad, 0);
    EXPECT_EQ(again.result.already, 2);
    EXPECT_EQ(again.output, "*** CHUNK ALREADY APPLIED:\n*** CHUNK ALREADY APPLIED:\n");
}

TEST(DoPatch, AlreadyAppliedIsFoundWithFuzzToo) {
    testing::TempDir dir;
    std::string old_text = lines(20);
    std::string new_text = replaced(old_text, "line10\n", "ten\n");
    std::string patch = make_patch(old_text, new_text, 3);
    struct Case {
        const char* name;
        std::string base;
        int already;
    };
    const Case cases[] = {
        {"fuzz 1", replaced(new_text, "line7\n", "LINE7\n"), 1},
        {"fuzz 3", replaced(new_text, "line11\n", "LINE11\n"), 1},
        {"added line differs", replaced(new_text, "ten\n", "TEN\n"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Classified result = classify(c.base, patch, false);
        EXPECT_EQ(result.result.text, c.base);
        EXPECT_EQ(result.result.already, c.already);
        EXPECT_EQ(result.result.bad, 1 - c.already);
    }
}

TEST(DoPatch, ClassifiesEachRejectedHunkInPatchOrder) {
    testing::TempDir dir;
    // Hunk 1 applies, hunk 2 is already in the text, hunk 3 matches neither state.
    std::string patch =
        "@@ -1,2 +1,2 @@\n a\n-b\n+B\n"
        "@@ -10,3 +10,3 @@\n j\n-k\n+K\n l\n"
        "@@ -20,2 +20,2 @@\n t\n-u\n+ x\n";
    std::string base = "a\nb\n" + lines(6, "f") + "\nj\nK\nl\n" + lines(6, "g") + "\nt\nv\n";
    Classified c = classify(base, patch, false);
    EXPECT_EQ(c.result.text, "a\nB\n" + lines(6, "f") + "\nj\nK\nl\n" + lines(6, "g") + "\nt\nv\n");
    EXPECT_EQ(c.result.bad, 1);
    EXPECT_EQ(c.result.already, 1);
    EXPECT_EQ(c.output, "*** CHUNK ALREADY APPLIED:\n!!! FAILED PATCH CHUNK:\n");

    // Listed as written in the patch, four blanks before each line, carriage returns dropped.
    c = classify(base, patch + "@@ -30,1 +30,1 @@\r\n-q\r\n+r\r\n", true);
    EXPECT_EQ(c.result.bad, 2);
    EXPECT_EQ(c.output,
              "*** CHUNK ALREADY APPLIED:\n"
              "    @@ -10,3 +10,3 @@\n     j\n    -k\n    +K\n     l\n\n"
              "!!! FAILED PATCH CHUNK:\n"
              "    @@ -20,2 +20,2 @@\n     t\n    -u\n    + x\n\n"
              "!!! FAILED PATCH CHUNK:\n"
              "    @@ -30,1 +30,1 @@\n    -q\n    +r\n\n");
}

TEST(DoPatch, EmptyTextsAndPatches) {
    testing::TempDir dir;
    Classified c = classify("a\nb\n", "", true);
    EXPECT_EQ(c.result.text, "a\nb\n");
    EXPECT_EQ(c.result.bad + c.result.already, 0);

    c = classify("", make_patch("", "x\n", 20), false);
    EXPECT_EQ(c.result.text, "x\n");

    // Removing lines from an empty text: nothing to remove, and the text lacks nothing either.
    c = classify("", "@@ -1,1 +0,0 @@\n-x\n", false);
    EXPECT_EQ(c.result.text, "");
    EXPECT_EQ(c.result.already, 1);

    // Inside a hunk, an empty line is an empty context line whose blank an editor dropped.
    c = classify("a\n\nb\n", "@@ -1,3 +1,3 @@\n a\n\n-b\n+B\n", false);
    EXPECT_EQ(c.result.text, "a\n\nB\n");
    EXPECT_EQ(c.result.bad, 0);

    // Blank lines between hunks and at the end are not part of any hunk.
    c = classify("a\nb\n", "\n@@ -1,1 +1,1 @@\n-a\n+A\n\n\n@@ -2,1 +2,1 @@\n-b\n+B\n\n", false);
    EXPECT_EQ(c.result.text, "A\nB\n");
    EXPECT_EQ(c.result.bad, 0);
}

TEST(DoPatch, MalformedPatchIsReportedAndRaisedAsNotFound) {
    testing::TempDir dir;
    struct Case {
        const char* patch;
        const char* reason;
    };
    const Case cases[] = {
        {"--- a/x\n+++ b/x\n@@ -1,1 +1,1 @@\n-a\n+b\n",
         "line 1 of the patch: expected a hunk header"},
        {"@@ -1 +1 @@\n-a\n+b\n", "line 1 of the patch: expected a hunk header"},
        {"@@ -1,1 +1,1 @@\n-a\n+b\n+c\n", "line 4 of the patch: expected a hunk header"},
        {"@@ -1,2 +1,2 @@\n-a\n+b\n", "line 3 of the patch: the patch ends inside a hunk"},
        {"@@ -1,1 +1,1 @@\n*a\n+b\n", "line 2 of the patch: a hunk line must start with"},
        {"@@ -1,1 +1,2 @@\n-a\n+b\n\\ No newline at end of file\n+c\n",
         "line 5 of the patch: a line follows the line without a line feed"},
        {"@@ -0,1 +1,1 @@\n-a\n+b\n",
         "line 1 of the patch: a hunk with lines cannot start at line 0"},
        {"@@ -1,1 +1,9999999999 @@\n-a\n+b\n", "line 1 of the patch: expected a hunk header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        CaptureStdout();
        try {
            do_patch("a\n", c.patch, true);
            ADD_FAILURE() << "a malformed patch must fail";
        } catch (const NotFound& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.reason, 0), 0u) << e.what();
        }
        EXPECT_EQ(GetCapturedStdout(), "do_patch: chunk from Xdiff.diff has wrong format.");
    }
}

}  // namespace
}  // namespace mirel::installer
