// TRAify and forceify on small D, TP2 and BAF sources, with a loaded game whose IDS files are
// archived and whose talk table is built entry by entry.
#include "tools/traify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "language/parser.h"
#include "base/failure.h"
#include "dialogue/script_check.h"
#include "resources/game_context.h"
#include "resources/tlk.h"
#include "scripts/baf_fixture.h"
#include "scripts/baf_game.h"
#include "support/game_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::tools {
namespace {

using resources::game_settings;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Text-mode output: every line break is CR LF.
std::string crlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class TraifyTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    std::optional<resources::GameContext> game;

    void SetUp() override {
        std::vector<testing::GameResource> ids;
        for (const auto& [name, text] : scripts::baf_testing::FakeGame{}.ids)
            ids.push_back({name, "IDS", text});
        testing::write_game(dir, {testing::GameArchive{"data\\Scripts.bif", ids}});
        testing::TlkFile tlk;
        tlk.entries = {{.text = "Hello"},
                       {.sound = "BYE1", .text = "Bye"},
                       {.text = "Other"},
                       {.text = "Hello"},
                       {.text = "Bye"}};
        dir.write("dialog.tlk", testing::tlk_file_bytes(tlk));
        game_settings().candidate_dirs = {"."};
        CaptureStdout();
        game.emplace(resources::load_game());
        GetCapturedStdout();
        game_settings().loaded = &*game;
        std::filesystem::create_directory("out");
    }

    // Runs f and gives what it printed, or the failure's text after " => ".
    std::string run(const std::function<void()>& f) {
        CaptureStdout();
        std::string failure;
        try {
            f();
        } catch (const Failure& e) {
            failure = std::string(" => ") + e.what();
        }
        return GetCapturedStdout() + failure;
    }

    // Nothing of the conversion is left switched on once it has ended, however it ended.
    void expect_state_restored() {
        EXPECT_EQ(game_settings().loaded, &*game);
        EXPECT_FALSE(dialogue::literal_hook_state().collect);
        EXPECT_FALSE(scripts::baf_state().allow_unresolved_strings);
        EXPECT_EQ(scripts::baf_state().literals, nullptr);
        EXPECT_EQ(dialogue::set_script_check_game(nullptr), nullptr);
    }
};

TEST_F(TraifyTest, DialogueLiteralsMoveIntoTheTraFile) {
    // "Hello" three times (once in a comment), once again with a sound; a male/female pair; a
    // double-quoted reply holding a tilde; @7 without any translation stays as written.
    dir.write("a.d",
              "// says ~Hello~\n"
              "BEGIN foo\n"
              "IF ~~ THEN BEGIN a SAY ~Hello~\n"
              "  IF ~~ THEN REPLY \"Hello\" GOTO b\n"
              "  IF ~~ THEN REPLY ~Bye~ [M1] ~Bye girl~ [F1] EXIT\n"
              "END\n"
              "IF ~~ THEN BEGIN b SAY ~Hello~ [HI] = \"x ~ y\"\n"
              "  IF ~~ THEN REPLY @7 EXIT\n"
              "END\n");
    EXPECT_EQ(run([&] { traify(*game, "a.d", "out/a.d", 0); }), "[a.d] parsed for --traify\n");
    EXPECT_EQ(dir.read("out/a.d"), crlf("// says @0\n"
                                        "BEGIN foo\n"
                                        "IF ~~ THEN BEGIN a SAY @0\n"
                                        "  IF ~~ THEN REPLY @0 GOTO b\n"
                                        "  IF ~~ THEN REPLY @1    EXIT\n"
                                        "END\n"
                                        "IF ~~ THEN BEGIN b SAY @0  = @3\n"
                                        "  IF ~~ THEN REPLY @7 EXIT\n"
                                        "END\n"));
    // The second "Hello" finds no text left to replace, only its sound to delete, but still
    // has its entry and number.
    EXPECT_EQ(dir.read("out/a.TRA"), crlf("@0    = ~Hello~\n"
                                          "@1    = ~Bye~ [M1] ~Bye girl~ [F1]\n"
                                          "@2    = ~Hello~ [HI]\n"
                                          "@3    = \"x ~ y\"\n"));
    expect_state_restored();
    EXPECT_TRUE(resources::strings_to_add().queue.empty());
}

TEST_F(TraifyTest, Tp2NumbersStartAtTheGivenNumber) {
    dir.write("mod.tp2",
              "BACKUP ~mod/backup~ AUTHOR ~me~\n"
              "BEGIN ~Big change~\n"
              "COPY ~a.itm~ ~override~ SAY 8 ~Sword~ SAY 12 @4\n"
              "PRINT ~~\n"
              "PRINT ~Done~\n");
    EXPECT_EQ(run([&] { traify(*game, "mod.tp2", "new.tp2", 100); }),
              "[mod.tp2] parsed for --traify\n");
    // The empty text takes a number and an empty line and is never looked for.
    EXPECT_EQ(dir.read("new.tp2"), crlf("BACKUP ~mod/backup~ AUTHOR ~me~\n"
                                        "BEGIN @100\n"
                                        "COPY ~a.itm~ ~override~ SAY 8 @101 SAY 12 @4\n"
                                        "PRINT ~~\n"
                                        "PRINT @103\n"));
    EXPECT_EQ(dir.read("new.TRA"),
              crlf("@100  = ~Big change~\n@101  = ~Sword~\n\n@103  = ~Done~\n"));
}

TEST_F(TraifyTest, ScriptStringsAreCollectedWithoutBeingResolved) {
    dir.write("s.baf",
              "IF\n  Global(\"Hi\",\"GLOBAL\",0)\nTHEN\n  RESPONSE #100\n"
              "    DisplayString(Myself,~Hi~ [SND])\n    DisplayString(Myself,~Hello~)\nEND\n");
    EXPECT_EQ(run([&] { traify(*game, "s.baf", "s2.baf", 0); }),
              "[./data/Scripts.bif] 1260 bytes, 13 files, 0 tilesets\n[TRIGGER.IDS] parsed\n"
              "[ACTION.IDS] parsed\n[OBJECT.IDS] parsed\n[s.baf] parsed for --traify\n");
    // Every occurrence of the text is replaced, double-quoted ones too, even where they are not
    // string arguments.
    EXPECT_EQ(dir.read("s2.baf"),
              crlf("IF\n  Global(@0,\"GLOBAL\",0)\nTHEN\n  RESPONSE #100\n"
                   "    DisplayString(Myself,@0 )\n    DisplayString(Myself,@1)\nEND\n"));
    EXPECT_EQ(dir.read("s2.TRA"), crlf("@0    = ~Hi~ [SND]\n@1    = ~Hello~\n"));
    expect_state_restored();
    EXPECT_TRUE(resources::strings_to_add().queue.empty());
}

// Action texts are read with the game's IDS files: their strings are collected in order, a text
// met before counting once.
TEST_F(TraifyTest, StringsInsideDialogueScriptTextsAreCollected) {
    dir.write("a.d",
              "BEGIN foo\n"
              "IF ~~ THEN BEGIN a SAY ~Hello~\n"
              "  IF ~~ THEN DO \"DisplayStringHead(Myself,~Inner text~)\" EXIT\n"
              "  IF ~~ THEN REPLY ~Go~\n"
              "    DO \"DisplayString(Myself,~Hello~) DisplayString(Myself,~Last~)\" EXIT\n"
              "END\n");
    std::string printed = run([&] { traify(*game, "a.d", "out/a.d", 0); });
    EXPECT_NE(printed.find("[a.d] parsed for --traify\n"), std::string::npos) << printed;
    EXPECT_EQ(dir.read("out/a.d"),
              crlf("BEGIN foo\n"
                   "IF ~~ THEN BEGIN a SAY @0\n"
                   "  IF ~~ THEN DO \"DisplayStringHead(Myself,@1)\" EXIT\n"
                   "  IF ~~ THEN REPLY @2\n"
                   "    DO \"DisplayString(Myself,@0) DisplayString(Myself,@3)\" EXIT\n"
                   "END\n"));
    EXPECT_EQ(dir.read("out/a.TRA"),
              crlf("@0    = ~Hello~\n@1    = ~Inner text~\n@2    = ~Go~\n@3    = ~Last~\n"));
    expect_state_restored();
    EXPECT_TRUE(resources::strings_to_add().queue.empty());
}

TEST_F(TraifyTest, ForceifyPutsTheEqualEntryInFrontOfEachKnownText) {
    // "Hello" is entries 0 and 3 (the highest wins); "Bye" with its sound is 1, without it 4.
    dir.write("a.d",
              "BEGIN foo\n"
              "IF ~~ THEN BEGIN a SAY ~Hello~\n"
              "  IF ~~ THEN REPLY \"Bye\" [BYE1] EXIT\n"
              "  IF ~~ THEN REPLY ~Nowhere~ EXIT\n"
              "END\n");
    EXPECT_EQ(run([&] { forceify(*game, "a.d", "b.d"); }),
              "[a.d] parsed\n"
              "WARNING: cannot find [Nowhere] in dialog.tlk: not --forceifying that string\n"
              "WARNING: cannot find [Nowhere] in dialog.tlk: not --forceifying that string\n");
    EXPECT_EQ(dir.read("b.d"), crlf("BEGIN foo\n"
                                    "IF ~~ THEN BEGIN a SAY !3 ~Hello~\n"
                                    "  IF ~~ THEN REPLY !1 \"Bye\" [BYE1] EXIT\n"
                                    "  IF ~~ THEN REPLY ~Nowhere~ EXIT\n"
                                    "END\n"));
    EXPECT_FALSE(dir.exists("b.TRA"));

    dir.write("mod.tp2", "BACKUP ~b~ AUTHOR ~me~ BEGIN ~Bye~ PRINT \"Other\"\n");
    EXPECT_EQ(run([&] { forceify(*game, "mod.tp2", "out.tp2"); }), "[mod.tp2] parsed\n");
    EXPECT_EQ(dir.read("out.tp2"),
              crlf("BACKUP ~b~ AUTHOR ~me~ BEGIN !4 ~Bye~ PRINT !2 \"Other\"\n"));
    expect_state_restored();
}

TEST_F(TraifyTest, FailuresWriteNothing) {
    dir.write("x.txt", "~a~");
    dir.write("x.baf", "IF True() THEN RESPONSE #1 DisplayString(Myself,~a~) END");
    dir.write("bad.d", "BEGIN foo IF ~~ THEN BEGIN a SAY ~x~ GOTO END");
    dir.write("forced.d", "BEGIN foo IF ~~ THEN BEGIN a SAY !3 ~x~ EXIT END");
    dir.write("ref.baf", "IF True() THEN RESPONSE #1 DisplayString(Myself,@3) END");
    struct Case {
        bool traify;
        const char* file;
        const char* printed;  // a part of what is printed
        const char* failure;
    };
    const Case cases[] = {
        {true, "x.txt", "ERROR: don't know how to --traify files with extension [TXT]\n", "TXT"},
        {false, "x.baf", "ERROR: don't know how to --forceify files with extension [BAF]\n", "BAF"},
        {true, "bad.d", "\n[bad.d] PARSE ERROR at line 1 column 37-40\nNear Text: GOTO\n",
         "syntax error"},
        // Without a current game a forced string cannot be carried out.
        {true, "forced.d", "\n[forced.d]  ERROR",
         "cannot set strings at this point: no game loaded"},
        {true, "ref.baf", "\n[ref.baf] PARSE ERROR", "unable to resolve translation string @3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string out = run([&] {
            if (c.traify)
                traify(*game, c.file, "out.d", 0);
            else
                forceify(*game, c.file, "out.d");
        });
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_TRUE(out.ends_with(std::string(" => ") + c.failure)) << out;
        EXPECT_FALSE(dir.exists("out.d"));
        EXPECT_FALSE(dir.exists("out.TRA"));
        expect_state_restored();
    }
}

}  // namespace
}  // namespace mirel::tools
