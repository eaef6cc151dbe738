/*
 * Checks the regular expression wrapper using patterns in which \( \) and \| are operators while a
 * bare parenthesis is literal. Each test compiles a pattern with a flag for ignoring case, then
 * runs search, match_at or replace_all over a text. Offsets are in bytes from the start of the
 * whole text, and a group's text is obtained by handing the searched string back to the match. A
 * bad pattern and a bad replacement template both surface as Failure.
 */
#include "base/regex.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/failure.h"

namespace mirel {
namespace {

using namespace std::string_literals;

TEST(Regex, SearchFindsLeftmostLongestMatchAndGroups) {
    Regex re = Regex::compile("\\(foo\\|bar\\)\\([0-9]+\\)", false);
    std::string text = "xx foo bar42 y";
    auto m = re.search(text);
    ASSERT_TRUE(m);
    // "foo" at 3 is followed by a space instead of digits, so the match begins at "bar". The end
    // is exclusive: "bar42" covers 7 to 11.
    EXPECT_EQ(m->start(), 7);
    EXPECT_EQ(m->end(), 12);
    EXPECT_EQ(m->group(text, 1), "bar");
    EXPECT_EQ(m->group(text, 2), "42");
    EXPECT_EQ(re.group_count(), 2u);

    // POSIX leftmost-longest: the longer alternative wins even when written second.
    Regex alt = Regex::compile("a\\|ab", false);
    auto longest = alt.search("xabc");
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->start(), 1);
    EXPECT_EQ(longest->end(), 3);

    // A group that took no part in the match is unset.
    Regex either = Regex::compile("\\(a\\)\\|\\(b\\)", false);
    auto b = either.search("b");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->has(1));
    EXPECT_EQ(b->start(1), -1);
    EXPECT_EQ(b->group("b", 1), "");
    EXPECT_EQ(b->group("b", 2), "b");
}

TEST(Regex, CaseFoldingOnlyWhenAsked) {
    EXPECT_TRUE(Regex::compile("^sw1h", true).search("SW1H01.ITM"));
    EXPECT_TRUE(Regex::compile("^SW1H", true).search("sw1h01.itm"));
    EXPECT_FALSE(Regex::compile("^sw1h", false).search("SW1H01.ITM"));
    // Folding reaches bracket ranges too, so [a-c] takes "ABC".
    EXPECT_TRUE(Regex::compile("[a-c]+x", true).search("ABCX"));
}

TEST(Regex, SearchFromOffsetSeesTheTextBefore) {
    // \b and ^ look at the character in front of the start offset.
    std::string text = "ab cd\nef";
    Regex word = Regex::compile("\\bb", false);
    // Offset 1 is the "b" of "ab"; the "a" before it means no word starts there.
    EXPECT_FALSE(word.search(text, 1));
    auto cd = Regex::compile("\\bcd", false).search(text, 2);
    ASSERT_TRUE(cd);
    EXPECT_EQ(cd->start(), 3);

    Regex caret = Regex::compile("^[a-z]", false);
    // Offset 1 is inside the first line, so the next line start is 6, just after the LF at 5. From
    // 7 no line start is left, and an offset past the end gives no match instead of an error.
    auto line2 = caret.search(text, 1);
    ASSERT_TRUE(line2);
    EXPECT_EQ(line2->start(), 6);
    EXPECT_FALSE(caret.search(text, 7));
    EXPECT_FALSE(caret.search(text, 99));
}

TEST(Regex, MatchAtIsAnchoredButNeedNotReachTheEnd) {
    Regex re = Regex::compile("setup-.*exe", true);
    EXPECT_TRUE(re.match_at("SETUP-X.EXE.bak"));
    EXPECT_FALSE(re.match_at("x-setup.exe"));
    auto at = Regex::compile("b+", false).match_at("abbc", 1);
    ASSERT_TRUE(at);
    // The end counts from the start of the text, not from the offset passed in.
    EXPECT_EQ(at->end(), 3);
    // A "b" exists at 1, but match_at does not move forward to look for it.
    EXPECT_FALSE(Regex::compile("b", false).match_at("abc", 0));
}

TEST(Regex, BytesLineBreaksAndNul) {
    // "." takes any single byte but LF: CR and Latin-1 letters included.
    Regex dot = Regex::compile("a.b", false);
    EXPECT_FALSE(dot.search("a\nb"));
    EXPECT_TRUE(dot.search("a\rb"));
    // The literal is split because a hex escape swallows every hex digit after it, and "b" is one.
    EXPECT_TRUE(
        dot.search("a\xe9"
                   "b"));
    // ^ and $ also match beside an LF inside the text.
    EXPECT_TRUE(Regex::compile("^\xe9t\xe9$", false).search("x\n\xe9t\xe9\ny"));

    // The s suffix keeps the bytes after the NUL, which a plain C string would lose.
    std::string with_nul = "a\0b"s;
    auto b = Regex::compile("b", false).search(with_nul);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->start(), 2);

    // The CR and LF of a bracket are real bytes in the pattern.
    Regex cd = Regex::compile("CD[0-9]+.*=\\([^\r\n]*\\)", false);
    std::string ini = "[x]\r\nCD1=C:\\cd1\\\r\nCD2=D:\\\r\n";
    // Since "." stops at LF, ".*=" cannot run on to the "=" of the second line, and the bracket
    // ends the group before the CR.
    auto first = cd.search(ini);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->group(ini, 1), "C:\\cd1\\");
    auto second = cd.search(ini, static_cast<size_t>(first->start()) + 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->group(ini, 1), "D:\\");
}

TEST(Regex, ReplaceAll) {
    struct Case {
        const char* pattern;
        const char* replacement;
        std::string text;
        std::string expected;
    };
    // In a replacement, \0 is the whole match and \1 onwards are groups. For "axxb" with "x*", the
    // dashes come from the empty match before "a", from "xx", from the empty match between "xx"
    // and "b", and from the end of the text.
    const std::vector<Case> cases = {
        {"\\([a-z]+\\)=\\([0-9]+\\)", "\\2=\\1", "a=1, bc=22", "1=a, 22=bc"},
        {"o+", "[\\0]", "foo boo", "f[oo] b[oo]"},
        {"x", "\\\\", "axb", "a\\b"},
        {"x", "\\n", "axb", "a\\nb"},  // other escapes stay as written
        {")[\r\n\t ]+", ")\r\n", "A()  B()\n\tC() D)", "A()\r\nB()\r\nC()\r\nD)"},
        {"zz", "-", "abc", "abc"},
        // Empty matches: one at every position, none repeated, and one right after a match.
        {"x*", "-", "abc", "-a-b-c-"},
        {"x*", "-", "axxb", "-a--b-"},
        {"^", "> ", "l1\nl2", "> l1\n> l2"},
        {"", "!", "", "!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Regex::compile(c.pattern, false).replace_all(c.text, c.replacement), c.expected);
    }
    EXPECT_EQ(Regex::compile("\xe9", true).replace_all("caf\xe9\0!"s, "e"), "cafe\0!"s);
}

TEST(Regex, ErrorsAreFailures) {
    for (const char* bad : {"\\(a", "a\\)", "[a-"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Regex::compile(bad, false), Failure);
    }
    // The loop above already requires this pattern to throw, so this block is about the wording of
    // the message.
    try {
        Regex::compile("\\(a", false);
    } catch (const Failure& f) {
        EXPECT_NE(std::string(f.what()).find("Unmatched ( or \\("), std::string::npos) << f.what();
    }
    // A template that names a group the pattern does not have cannot be expanded.
    EXPECT_THROW(Regex::compile("\\(a\\)", false).replace_all("a", "\\2"), Failure);
}

TEST(Regex, MovedPatternsKeepWorking) {
    std::vector<Regex> patterns;
    patterns.push_back(Regex::compile("a+", true));
    patterns.push_back(Regex::compile("b", false));
    Regex moved = std::move(patterns[0]);
    // The target was moved from one line earlier, so this covers assigning into an emptied
    // pattern.
    patterns[0] = std::move(patterns[1]);
    // Matching "AA" with "a+" shows that the case flag moved along with the pattern.
    EXPECT_EQ(moved.replace_all("xAAy", "-"), "x-y");
    EXPECT_EQ(patterns[0].replace_all("abc", "-"), "a-c");
}

}  // namespace
}  // namespace mirel
