// APPEND, APPEND_COL and their conditions, STRING_SET and MKDIR on a small game.

#include "installer/actions/text_actions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "language/translation.h"
#include "base/files.h"
#include "base/output.h"
#include "installer/game_text_fixture.h"
#include "installer/language/tp2_variables.h"
#include "resources/tlk.h"
#include "installer/tp2_test_support.h"

namespace mirel::installer {
namespace {

using game_text_testing::GameTextTest;
using tp2_test::parse_actions;

Tp2Action action(const std::string& text) {
    // Each text here holds one action; at() throws if the parser returned none, where [] would
    // read past the end.
    return parse_actions(text).at(0);
}

// The log is a text file: its lines end in CR LF.
std::string read_log(const mirel::testing::TempDir& dir) {
    std::string log = dir.read("t.log");
    // Erasing one character at the match drops the CR and keeps the LF, so expected log lines can
    // be written with a plain line feed.
    for (size_t pos; (pos = log.find("\r\n")) != std::string::npos;) log.erase(pos, 1);
    return log;
}

TEST_F(GameTextTest, AppendWritesTheTableWithBackup) {
    // Blank lines and a missing final line feed show the clean-up: the result has no blank lines,
    // and the last row is ended before the new one is added.
    dir.write("override/ABCLASRQ.2DA", "old\n\n\nrow");
    // Backups happen only after this call. Tests that leave it out, such as AppendColumn, expect
    // no backup line in the output.
    start_backups(0);
    EXPECT_EQ(run(action("APPEND ~ABCLASRQ.2DA~ ~NEW 1 2~")),
              "Appending game text ...\n"
              "[override/ABCLASRQ.2DA] backed up to [backup/0/ABCLASRQ.2DA]\n"
              "Appended text to [ABCLASRQ.2DA]\n");
    EXPECT_EQ(dir.read("override/ABCLASRQ.2DA"), "old\nrow\nNEW 1 2\n");
    // The archived table when override has none; the name is used as written.
    run(action("APPEND ~clasweap.2da~ ~WIZARDSLAYER 0 1~"));
    EXPECT_EQ(dir.read("override/clasweap.2da"),
              "2DA V1.0\n0\n  A B\nBERSERKER 1 1\r\nWIZARDSLAYER 0 1\n");
    clear_backup_dir();
    // Both files are listed in the order they were written, including clasweap.2da, which had no
    // version in override before the action.
    EXPECT_EQ(dir.read("backup/0/UNINSTALL.0"), "override/ABCLASRQ.2DA\noverride/clasweap.2da\n");
    // The backup holds the bytes as they were before the action, blank lines included.
    EXPECT_EQ(dir.read("backup/0/ABCLASRQ.2DA"), "old\n\n\nrow");

    // A table found neither in override nor in the archive is an error unless allow_missing names
    // it, as AppendColumn shows.
    EXPECT_NE(failure(action("APPEND ~NOPE.2DA~ ~x~")), "");
    EXPECT_FALSE(dir.exists("override/NOPE.2DA"));
}

// While the component's files are held in memory, each APPEND of a run to one table sees the
// rows before it and reads the table as from the disk, which gets it once, at the end.
TEST_F(GameTextTest, AppendsToAHeldTableSeeEachOther) {
    dir.write("override/T.2DA", "2DA V1.0\n0\nA B\n");
    start_backups(0);
    open_log("t.log");
    std::string out;
    scripts::baf_testing::capturing(&out, [&] {
        // Calls run_text_action directly, because run() would commit pending files after each
        // action. The size test depends on every earlier step: the table starts with 15 bytes, and
        // R1, R3, R4 and R5 add 5 each, giving 35. A kept R2 row or a leftover blank line would
        // change that and veto R6.
        for (const char* text : {
                 "APPEND ~T.2DA~ ~R1 1~",
                 "APPEND ~t.2da~ ~R2 2~ UNLESS ~R1 1~",
                 "APPEND ~T.2DA~ ~R3 3~ IF ~R1 1~",
                 "APPEND ~T.2DA~ ~~",  // a run of line feeds, which the next row's drops
                 "APPEND ~T.2DA~ ~R4 4~",
                 "APPEND ~T.2DA~ ~R5 5~ IF_EVAL 1",
                 "APPEND ~T.2DA~ ~R6 6~ IF_SIZE_IS 35",
             })
            EXPECT_TRUE(run_text_action(*game, action(text), ctx)) << text;
    });
    close_log();
    const char* table = "2DA V1.0\n0\nA B\nR1 1\nR3 3\nR4 4\nR5 5\nR6 6\n";
    // Before the backups end, the disk still has the old table, while load_file already returns
    // the new one.
    EXPECT_EQ(dir.read("override/T.2DA"), "2DA V1.0\n0\nA B\n");
    EXPECT_EQ(load_file("override/T.2DA"), table);
    // This call writes the held table to disk, so the checks on either side of it must keep their
    // order.
    clear_backup_dir();
    EXPECT_EQ(dir.read("override/T.2DA"), table);
    // The backup is the table from before the first append, not a state between two of the
    // appends.
    EXPECT_EQ(dir.read("backup/0/T.2DA"), "2DA V1.0\n0\nA B\n");
    std::string log = read_log(dir);
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    // Seven actions start and each loads the table anew, but only six append, since R2 is vetoed
    // by the row R1 that was added just before it.
    EXPECT_EQ(count(out, "Appending game text ...\n"), 7u) << out;
    EXPECT_EQ(count(log, "[./override/T.2DA] loaded, "), 7u) << log;
    EXPECT_EQ(count(log, "Appended text to [T.2DA]\n"), 6u) << log;
    // The message shows the start of the text followed by dots, even when the text is short enough
    // to be shown whole.
    EXPECT_NE(log.find("Not appending [R2 2...] to [t.2da] because it DOES contains [R1 1]\n"),
              std::string::npos);
}

TEST_F(GameTextTest, TableConditions) {
    // A null log_line means that the case has no message to look for; the size conditions use
    // this.
    struct Case {
        const char* conditions;
        bool appended;
        const char* log_line;
    };
    // CLASWEAP.2DA holds "BERSERKER"; it has 32 bytes. The texts are regular expressions
    // that ignore letter case.
    const Case cases[] = {
        {"IF ~BERSERKER~", true,
         "May append [WIZARDSLAY...] to [CLASWEAP.2DA] because it DOES contain [BERSERKER]\n"},
        {"IF ~berserker~", true,
         "May append [WIZARDSLAY...] to [CLASWEAP.2DA] because it DOES contain [berserker]\n"},
        {"IF ~KENSAI~", false,
         "Not appending [WIZARDSLAY...] to [CLASWEAP.2DA] because it does NOT contain "
         "[KENSAI]\n"},
        {"UNLESS ~BERSERKER~", false,
         "Not appending [WIZARDSLAY...] to [CLASWEAP.2DA] because it DOES contains [BERSERKER]\n"},
        {"UNLESS ~B.R~", false,
         "Not appending [WIZARDSLAY...] to [CLASWEAP.2DA] because it DOES contains [B.R]\n"},
        {"UNLESS ~^KENSAI\\|BARD[ %TAB%]~", true,
         "May append [WIZARDSLAY...] to [CLASWEAP.2DA] because it does NOT contain "
         "[^KENSAI\\|BARD[ \t]]\n"},
        {"IF_SIZE_IS 32", true, nullptr},
        {"IF_SIZE_IS 31 IF ~BERSERKER~", false, nullptr},
        {"IF_EVAL 2 - 2", false,
         "Not appending [WIZARDSLAY] to [CLASWEAP.2DA] because condition evaluates to 0\n"},
        {"IF_EVAL ~%n%~ + 1", true,
         "May appending [WIZARDSLAY] to [CLASWEAP.2DA] because condition evaluates to 5\n"},
        {"IF ~BERSERKER~ UNLESS ~A B~ IF ~never~", false,
         "Not appending [WIZARDSLAY...] to [CLASWEAP.2DA] because it DOES contains [A B]\n"},
    };
    // Gives %n% its value for the case that evaluates 4 + 1 and expects 5 in the message.
    tp2_set_var("n", "4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conditions);
        // Removes what the case before may have written, so each case starts from the archived
        // table and the file's existence tells whether this case appended.
        std::filesystem::remove("override/CLASWEAP.2DA");
        open_log("t.log");
        std::string out =
            run(action(std::string("APPEND ~CLASWEAP.2DA~ ~WIZARDSLAYER 0 1~ ") + c.conditions));
        close_log();
        EXPECT_EQ(dir.exists("override/CLASWEAP.2DA"), c.appended);
        std::string log = read_log(dir);
        if (c.log_line) {
            EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
        }
        // In the last case IF holds and UNLESS vetoes, so the third condition must not be reached
        // and its text must not appear in the log.
        EXPECT_EQ(log.find("never"), std::string::npos) << "evaluated past the first veto";
        // With a log open, the condition and "Appended" messages go there and the screen gets this
        // one line, whether or not the row was added. Without a log, "Appended" appears on the
        // screen, as in the first test.
        EXPECT_EQ(out, "Appending game text ...\n");
    }
    // APPEND_COL words its messages for columns.
    open_log("t.log");
    run(action("APPEND_COL ~CLASWEAP.2DA~ ~1 2 3 4~ UNLESS ~BERSERKER~"));
    run(action("APPEND_COL ~CLASWEAP.2DA~ ~1 2 3 4~ IF_EVAL 0"));
    close_log();
    std::string log = read_log(dir);
    EXPECT_NE(log.find("Not appending cols to [CLASWEAP.2DA] because it DOES contains "
                       "[BERSERKER]\n"),
              std::string::npos);
    EXPECT_NE(log.find("Not appending cols to [CLASWEAP.2DA] because condition evaluates to 0\n"),
              std::string::npos);
}

TEST_F(GameTextTest, AppendColumn) {
    // The values parse to "", "", "X" and "", one for each of the table's four lines. Each line
    // gets a blank and its value, so an empty value still leaves the blank. The last line's CR
    // stays in front of it.
    EXPECT_EQ(run(action("APPEND_COL ~CLASWEAP.2DA~ ~$ $ X $~")),
              "Appending game text column-wise ...\nAppended text to [CLASWEAP.2DA] column-wise\n");
    EXPECT_EQ(dir.read("override/CLASWEAP.2DA"), "2DA V1.0 \n0 \n  A B X\nBERSERKER 1 1\r \n");

    std::string out;
    // Unlike ADD_KIT's four values for the six lines of WEAPPROF, values given to APPEND_COL are
    // not padded: three for four lines is an error.
    EXPECT_EQ(failure(action("APPEND_COL ~CLASWEAP.2DA~ ~a b c~"), &out),
              "cannot append column-wise to CLASWEAP.2DA");
    EXPECT_EQ(out,
              "Appending game text column-wise ...\nCannot append column-wise because there are 4 "
              "lines in CLASWEAP.2DA but I was only given 3 things to append\n");

    // A missing table that may be missing is left alone without an error.
    resources::game_settings().allow_missing = {"GONE.2DA"};
    // The list has the name in capitals and the action in small letters, so the match ignores
    // letter case.
    EXPECT_EQ(run(action("APPEND_COL ~gone.2da~ ~a~")),
              "Appending game text column-wise ...\n[gone.2da]: empty or does not exist\n");
    EXPECT_FALSE(dir.exists("override/gone.2da"));
}

TEST_F(GameTextTest, StringSetByNumberAndByText) {
    dir.write("m.tra", "@1 = ~From TRA~ [SND]");
    dialogue::load_tra_file("m.tra");
    // A first operand that is a number selects the entry directly; other text is looked up among
    // the existing strings, so "String 2" below finds entry 2.
    EXPECT_EQ(run(action("STRING_SET 0 ~Zero~")), "Changing string #0\n");
    EXPECT_EQ(run(action("STRING_SET ~String 2~ @1")), "Changing string #2\n");
    const auto& entries = game->tlk.main_entries;
    EXPECT_EQ(entries[0], (resources::TlkEntry{7, "", 0, 0, "Zero"}));
    // The sound name comes from the translation along with the text.
    EXPECT_EQ(entries[2], (resources::TlkEntry{7, "SND", 0, 0, "From TRA"}));
    EXPECT_EQ(entries[1].text, "String 1");
    EXPECT_TRUE(game->tlk.main_modified);

    // Every entry with the old text; none is not an error.
    game->tlk.main_entries.edit(1).text = "Same";
    game->tlk.main_entries.push_back({0, "", 0, 0, "Same"});
    // The entries were changed directly, so the index used to find strings by their text must be
    // rebuilt before the next STRING_SET.
    resources::rebuild_text_index(game->tlk);
    // Both matches are changed, the higher number first.
    EXPECT_EQ(run(action("STRING_SET ~Same~ ~New~")), "Changing string #3\nChanging string #1\n");
    EXPECT_EQ(run(action("STRING_SET ~Nothing like it~ ~New~")), "");

    std::string out;
    // The new text may be a literal or a translation reference, but not a reference to another
    // game string.
    EXPECT_EQ(failure(action("STRING_SET 1 #2"), &out), "SET_STRING does not allow #strrefs");
    EXPECT_EQ(failure(action("STRING_SET 9 ~x~"), &out), "SET_STRING out of range");
    // The announcement comes before the range check. The 4 is the number of entries, three from
    // the fixture and one added above, so the last valid number is 3.
    EXPECT_EQ(out, "Changing string #9\nSET_STRING 9 out of range 0 -- 4\n");
}

TEST_F(GameTextTest, MkdirIgnoresExistingDirectories) {
    dir.write("a/old.txt", "x");
    // The count covers all the names given, including a, which already exists and must keep its
    // file.
    EXPECT_EQ(run(action("MKDIR ~a~ ~b~ ~c/d~")), "Creating 3 directories\n");
    EXPECT_TRUE(is_directory("b"));
    EXPECT_TRUE(dir.exists("a/old.txt"));
}

TEST_F(GameTextTest, OtherActionsAreLeftToTheCaller) {
    for (const char* text : {"COPY ~a~ ~b~", "PRINT ~x~", "AT_EXIT ~x~", "FAIL ~x~"}) {
        std::string out;
        // Starts as true so that the false expected below can only come from the call. Returning
        // false without printing lets the caller offer the action to another handler.
        bool handled = true;
        scripts::baf_testing::capturing(
            &out, [&] { handled = run_text_action(*game, action(text), ctx); });
        EXPECT_FALSE(handled) << text;
        EXPECT_EQ(out, "");
    }
}

}  // namespace
}  // namespace mirel::installer
