// The shape of a TP2 file: header, header flags, allowed missing files, languages, components and
// their flags, and reading it from a file.

#include <gtest/gtest.h>

#include <string>

#include "installer/language/tp2_ast.h"
#include "installer/language/tp2_parser.h"
#include "resources/game_context.h"
#include "support/temp_dir.h"
#include "installer/tp2_test_support.h"

// Expected trees are written with designated initializers that leave the other fields at their
// defaults, which is what they mean.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mirel::installer {
namespace {

using namespace tp2_test;
using A = Tp2Action;
using dialogue::TlkIndex;
using dialogue::TraRef;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

Tp2Action print(StringSource text) {
    Tp2TextPart part;
    part.source = std::move(text);
    return {Tp2Statement{Tp2Statement::Message{MessageKind::Print, std::move(part)}}};
}

TEST(Tp2File, HeaderAloneHasNothingElse) {
    mirel::testing::TempDir dir;
    EXPECT_EQ(parse_text("BACKUP ~b~ AUTHOR ~a~"), (Tp2File{.backup_dir = "b", .author = "a"}));
}

TEST(Tp2File, EveryPartInItsPlace) {
    mirel::testing::TempDir dir;
    const std::string text =
        "// A mod\n"
        "BACKUP ~mymod/backup~ AUTHOR \"me@example.com\"\n"
        "MENU_STYLE 1 AUTO_TRA ~mymod/%s~ ALWAYS MKDIR ~x~ PRINT ~hi~ END\n"
        "ASK_EVERY_COMPONENT AUTO_TRA second\n"
        "ALLOW_MISSING ~ar0602.bcs~ ~Caf\xe9.wav~ ~\xf7\xff.2da~\n"
        "LANGUAGE ~English~ ~english~ ~mymod/english/setup.tra~ ~mymod/english/x.tra~\n"
        "LANGUAGE Deutsch german\n"
        "BEGIN @1\n"
        "  REQUIRE_COMPONENT ~other.tp2~ ~0x10~ @2\n"
        "  DEPRECATED ~Old~\n"
        "  MKDIR a\n"
        "  ACTION_IF FILE_EXISTS a THEN BEGIN MKDIR b END\n"
        "BEGIN ~Male~ [m] ~Female~ [f]\n"
        "BEGIN #12 COPY ~a~ ~b~\n";
    const Tp2File expected{
        .backup_dir = "mymod/backup",
        .author = "me@example.com",
        .tp2_flags = {{Tp2Flag::MenuStyle{"1"}},
                      {Tp2Flag::AutoTra{"mymod/%s"}},
                      {Tp2Flag::Always{{{A::Mkdir{{"x"}}}, print(literal("hi"))}}},
                      {Tp2Flag::AskEveryComponent{}},
                      {Tp2Flag::AutoTra{"second"}}},
        .languages = {{"English", "english", {"mymod/english/setup.tra", "mymod/english/x.tra"}},
                      {"Deutsch", "german", {}}},
        .components = {{TraRef{1},
                        {{A::Mkdir{{"a"}}},
                         {A::If{{Tp2Expr::FileTest{FileTestKind::FileExists, {"a", 0}, {}}},
                                {{A::Mkdir{{"b"}}}},
                                {}}}},
                        {{ComponentFlag::RequireComponent{"other.tp2", "0x10", TraRef{2}}},
                         {ComponentFlag::Deprecated{literal("Old")}}}},
                       {dialogue::Literal{{"Male", "m", "Female", "f"}}, {}, {}, 1},
                       {TlkIndex{12}, {{A::Copy{.file_pairs = {{"a", "b"}}}}}, {}, 2}},
        // Latin-1 upper-casing: 233 becomes 201; 247 and 255 stay.
        .allow_missing = {"AR0602.BCS", "CAF\xc9.WAV", "\xf7\xff.2DA"},
    };
    EXPECT_EQ(parse_text(text), expected);
}

// After BACKUP and AUTHOR or SUPPORT, header items come in any order; components are numbered
// from their DESIGNATED number on.
TEST(Tp2File, HeaderItemsInAnyOrderAndComponentNumbers) {
    mirel::testing::TempDir dir;
    Tp2File tp2 = parse_text(
        "BACKUP b SUPPORT ~s~ LANGUAGE ~One~ one LANGUAGE ~Two~ two AUTO_TRA ~t/%s~\n"
        "ALWAYS OUTER_SET x = 1 END VERSION ~v1~ README r1 r2 VERSION ~v2~ README r3\n"
        "ALLOW_MISSING a LANGUAGE ~Three~ three ALLOW_MISSING b AUTO_EVAL_STRINGS\n"
        "BEGIN ~A~ DESIGNATED 5 LABEL ~a~ BEGIN ~B~ BEGIN ~C~ DESIGNATED 2 NO_LOG_RECORD "
        "INSTALL_BY_DEFAULT METADATA ~m~");
    EXPECT_EQ(tp2.author, "s");
    ASSERT_EQ(tp2.languages.size(), 3u);
    EXPECT_EQ(tp2.languages[2].directory, "three");
    EXPECT_EQ(tp2.version, std::vector<std::string>{"v2"});
    EXPECT_EQ(tp2.readme_files, (std::vector<std::string>{"r1", "r2", "r3"}));
    EXPECT_EQ(tp2.allow_missing, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(tp2.auto_eval_strings);
    ASSERT_EQ(tp2.tp2_flags.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Tp2Flag::AutoTra>(tp2.tp2_flags[0].node));
    EXPECT_TRUE(std::holds_alternative<Tp2Flag::Always>(tp2.tp2_flags[1].node));
    ASSERT_EQ(tp2.components.size(), 3u);
    EXPECT_EQ(tp2.components[0].number, 5);
    EXPECT_EQ(tp2.components[1].number, 6);
    EXPECT_EQ(tp2.components[2].number, 2);
    EXPECT_EQ(tp2.components[0].labels, std::vector<std::string>{"a"});
    EXPECT_TRUE(tp2.components[2].no_log_record);
    EXPECT_TRUE(tp2.components[2].install_by_default);
    EXPECT_EQ(tp2.components[2].metadata, std::vector<std::string>{"m"});
}

// Translations are loaded only once a language is chosen, after parsing: a reference must
// survive the parse even while a game is loaded, when the shared string-source rule would
// otherwise look it up at once (and fail, nothing being loaded yet).
TEST(Tp2File, TranslationReferencesStayForLaterWithAGameLoaded) {
    mirel::testing::TempDir dir;
    resources::GameContext game;
    resources::game_settings().loaded = &game;
    Tp2File tp2 = parse_text("BACKUP b AUTHOR a BEGIN @5 PRINT @6 COPY a b SAY 0 @7");
    EXPECT_EQ(tp2.components.at(0).name, StringSource{TraRef{5}});
    const auto& print = std::get<Tp2Statement>(tp2.components[0].actions.at(0).node);
    EXPECT_EQ(std::get<Tp2Statement::Message>(print.node).text.source, StringSource{TraRef{6}});
    const auto& copy = std::get<A::Copy>(tp2.components[0].actions.at(1).node);
    EXPECT_EQ(std::get<Tp2Patch::Say>(copy.patches.at(0).node).text, StringSource{TraRef{7}});
}

TEST(Tp2File, ReadFromAFile) {
    mirel::testing::TempDir dir;
    dir.write("my.tp2", "BACKUP ~b~\r\nAUTHOR ~a~\r\nBEGIN ~One~\r\nAPPEND x.2da ~l1\r\nl2~");
    CaptureStdout();
    Tp2File tp2 = parse_tp2_file("my.tp2");
    EXPECT_EQ(GetCapturedStdout(), "[my.tp2] parsed\n");
    ASSERT_EQ(tp2.components.size(), 1u);
    // Text mode: the line end inside the string is one LF.
    EXPECT_EQ(tp2.components[0].actions.at(0), (Tp2Action{A::Append{"x.2da", "l1\nl2", {}}}));
}

}  // namespace
}  // namespace mirel::installer
