/*
 * Runs kit extraction on a small made-up game and checks the TP2 text and files it produces. The
 * game spreads one kit over many 2DA tables, and the text gathers those pieces into one ADD_KIT
 * action. The first test parses that text again with the installer's own parser and compares the
 * result field by field with the values put into the tables. The second covers two failures: no
 * game at all, and a kit row with a bad string reference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "cli/cli.h"
#include "installer/language/tp2_parser.h"
#include "support/game_files.h"
#include "support/resource_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

// Opens the output of the run without a game, which is compared in full.
constexpr const char* kVersionLine = "[mirel] Mirel version 133\n";

// One kit, BLADE (number 2), after the kit numbered 1.
void write_kit_game(const TempDir& dir, const std::string& blade_row) {
    // Builds a table with two columns and a single row. Extraction returns such rows whole, label
    // included, as in BLADE 9 10.
    auto table = [](const std::string& row) { return "2DA V1.0\n0\n   A B\n" + row + "\n"; };
    std::vector<GameResource> resources = {
        {"KITLIST", "2DA", "2DA V1.0\n*\n 1 OLD 1 2 3 CLABOLD 1 0 2\n" + blade_row + "\n"},
        {"CLASWEAP", "2DA", table("BLADE 1 0")},
        {"ABCLASRQ", "2DA", table("BLADE 9 10")},
        {"ABCLSMOD", "2DA", table("BLADE 0 1")},
        {"ABDCDSRQ", "2DA", table("BLADE 2 2")},
        {"ABDCSCRQ", "2DA", table("BLADE 3 3")},
        {"ALIGNMNT", "2DA", table("BLADE 1 1")},
        {"DUALCLAS", "2DA", table("BLADE 0 0")},
        {"KITTABLE", "2DA", "2DA V1.0\n0\nFIGHTER K_F_H a b c d e f\n"},
        {"K_F_H", "2DA", "2DA V1.0\n0\n0 0\n1 2\n"},
        {"WEAPPROF", "2DA", "2DA V1.0\n0\n ID BLADE\nLARGE_SWORD 89 1\nDAGGER 90 2\n"},
        {"25STWEAP", "2DA", "2DA V1.0\n0\n FIGHTER BLADE\nTWOHANDED 2 0\nSINGLE 2 1\n"},
        {"LUABBR", "2DA", "2DA V1.0\n0\nBLADE Bl\n"},
        {"CLABBL", "2DA", "2DA V1.0\n*\nABILITY1 GA_SPCL141\n"},
        {"SPCL141", "SPL", item_file_bytes({.signature = "SPL V1  ", .name = 3})},
    };
    write_game(dir, {GameArchive{"data\\KITS.BIF", resources}});
    TlkFile female = numbered_tlk(5, "Female ");
    // Makes entry 4 the same in both talk tables, while entries 2 and 3 differ, so the kit has
    // names that depend on gender and a help text that does not.
    female.entries[4].text = "Text 4";
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(5, "Text ")));
    dir.write("dialogf.tlk", tlk_file_bytes(female));
    std::filesystem::create_directory(std::filesystem::path(dir.path()) / "out");
}

// The text output is a TP2 text that the installer reads back into the kit it came from.
TEST(KitSteps, ExtractedKitsReadBackAsTheSameKit) {
    TempDir dir;
    write_kit_game(dir, "2 BLADE 2 3 4 CLABBL 2 0x00004000 2");
    // The argument 1 is the number of the last kit to leave out: OLD has that number and does not
    // appear in the text, while BLADE, number 2, does.
    MirelResult r = run_in(dir, {"--extract-kits", "1", "--out", "out", "--textout", "kits.tp2"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.ends_with("Kit.extract: Processing BLADE\nNot automating [out/CLABBL.2DA]\n"))
        << r.out;
    std::string text = dir.read("kits.tp2");
    // Each proficiency value is written with a space on both sides, so 1 and 2 end up two spaces
    // apart with one trailing. Kit table names and style values follow the same pattern.
    EXPECT_TRUE(text.starts_with("ADD_KIT ~BLADE~\r\n~BLADE 1 0~\r\n~BLADE 1  2 ~\r\n")) << text;
    EXPECT_EQ(dir.read("out/CLABBL.2DA"), "2DA V1.0\n*\nABILITY1 GA_SPCL141\n");
    EXPECT_EQ(dir.read("out/SPCL141.SPL"), item_file_bytes({.signature = "SPL V1  ", .name = 3}));

    // The extracted text holds only actions, so it needs a TP2 header and a component in front
    // before it can be parsed.
    dir.write("mod.tp2", "BACKUP ~b~ AUTHOR ~a~ BEGIN ~c~\r\n" + text);
    ::testing::internal::CaptureStdout();
    installer::Tp2File tp2 = installer::parse_tp2_file("mod.tp2");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[mod.tp2] parsed\n");
    ASSERT_EQ(tp2.components.size(), 1u);
    const auto& actions = tp2.components[0].actions;
    ASSERT_EQ(actions.size(), 2u);  // the kit, then automation's COPY of its spell
    const auto* kit = std::get_if<installer::Tp2Action::AddKit>(&actions[0].node);
    ASSERT_NE(kit, nullptr);
    // Builds the value a SAY with a male and a female text parses to; the other two fields of the
    // string stay empty.
    auto say = [](std::string male, std::string female) {
        return dialogue::StringSource{
            dialogue::Literal{resources::LocalString{std::move(male), "", std::move(female), ""}}};
    };
    // The row 2 BLADE 2 3 4 CLABBL 2 0x00004000 2 supplies the name, string references 2, 3 and 4
    // for the three texts, and the tail after the second-last 2. K_F_H is listed because its row 1
    // holds kit number 2.
    installer::KitSpec expected{
        .kit_name = "BLADE",
        .clasweap_row = "BLADE 1 0",
        .weapprof_values = "BLADE 1  2 ",
        .abclasrq_row = "BLADE 9 10",
        .abclsmod_row = "BLADE 0 1",
        .abdcdsrq_row = "BLADE 2 2",
        .abdcscrq_row = "BLADE 3 3",
        .dualclas_row = "BLADE 0 0",
        .alignmnt_row = "BLADE 1 1",
        .clab_file = "out/CLABBL.2DA",
        .kit_tables = " K_F_H ",
        .lower_name = say("Text 2", "Female 2"),
        .mixed_name = say("Text 3", "Female 3"),
        .help_text = say("Text 4", "Text 4"),
        .kitlist_tail = "0x00004000 2",
        .weapon_style_values = {"0", "1"},
        .abbreviation = "Bl",
    };
    // The first dereference follows the pointer from get_if, the second reaches the KitSpec that
    // AddKit holds indirectly.
    EXPECT_EQ(**kit, expected);
}

TEST(KitSteps, MissingTablesEndTheRunAndBrokenKitsTheProgram) {
    TempDir dir;
    MirelResult nogame = run_in(dir, {"--nogame", "--extract-kits", "1"});
    EXPECT_EQ(nogame.exit_code, 0);
    EXPECT_EQ(nogame.out, std::string(kVersionLine) +
                              "\nERROR locating resource:\nResource [KITLIST.2DA] not found in KEY "
                              "file:\n\t[ -- NO GAME -- /chitin.key]\n"
                              "\nERROR: resource [KITLIST.2DA] not found\n");

    // The word help takes the place of the third string reference, so the tables and the first two
    // names are processed before the kit fails.
    write_kit_game(dir, "2 BLADE 2 3 help CLABBL 2 0x00004000 2");
    MirelResult broken =
        run_in(dir, {"--extract-kits", "1", "--out", "out", "--textout", "kits.tp2"});
    // A malformed kit row ends the program with code 1, whereas the missing KITLIST above still
    // gave 0.
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_TRUE(
        broken.out.ends_with("Kit.extract: Processing BLADE\n"
                             "\nKit.extract: ~2 BLADE 2 3 help CLABBL 2 0x00004000 2~\n"
                             "\tstrref [help] is not a decimal number\n\n"))
        << broken.out;
    // What was written before the failure stays.
    EXPECT_TRUE(
        dir.read("kits.tp2")
            .ends_with(
                "~Bl~\r\n~ 0  1 ~\r\nSAY ~Text 2~ ~Female 2~\r\nSAY ~Text 3~ ~Female 3~\r\n"));
}

}  // namespace
}  // namespace mirel::testing
