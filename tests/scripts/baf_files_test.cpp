// Script files named on the command line, converted with a loaded game whose IDS files and
// scripts are archived resources.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/bytes.h"
#include "base/files.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::scripts {
namespace {

using namespace baf_testing;
using resources::game_settings;
using resources::GameContext;

// The line breaks are bare \n, and the first test builds its expected output by editing a copy of
// this text. "~String 3~)" and "0)\nEND" must therefore stay findable here.
const char* const kScript =
    "IF\n  See(Player1)\nTHEN\n  RESPONSE #100\n    DisplayString(Myself,~String 3~)\n"
    "    CreateCreature(\"OGRE\",[10.20],0)\nEND\n\n";

// The converters get relative paths while the tests read and write through dir, so both must refer
// to the same directory. SetUp writes the archive and the string table before loading, since
// load_game() reads them.
class BafFilesTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    // Optional because the game can be loaded only once SetUp has written its files.
    // game_settings().loaded points into it.
    std::optional<GameContext> game;

    void SetUp() override {
        std::vector<testing::GameResource> resources;
        // Iterating over a member of the temporary FakeGame is valid, because the range reference
        // extends the lifetime of the whole object.
        for (const auto& [name, text] : FakeGame{}.ids) resources.push_back({name, "IDS", text});
        // Twelve filler bytes put strref 4 at offset 12, where the name of a CRE is read. That is
        // where the comment ~String 4~ on CreateCreature comes from.
        std::string ogre(12, 'x');
        append32(ogre, 4);
        resources.push_back({"OGRE", "CRE", ogre});
        // Trigger 16385 is 0x4001, True(), and the response set is empty.
        resources.push_back({"ARCHIVED", "BCS",
                             "SC\nCR\nCO\nTR\n16385 0 0 0 0 \"\" \"\" OB\n0 0 0 "
                             "0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRS\nCR\nSC\n"});
        testing::write_game(dir, {testing::GameArchive{"data\\Scripts.bif", resources}});
        dir.write("dialog.tlk", testing::tlk_file_bytes(testing::numbered_tlk(5)));
        game_settings().candidate_dirs = {"."};
        std::filesystem::create_directories("out");
        std::string ignored;
        capturing(&ignored, [&] { game.emplace(resources::load_game()); });
        // Set only after emplace, when the object has its final address.
        game_settings().loaded = &*game;
    }

    // If f throws, the captured text is lost with the local string, so a test that needs both the
    // exception and the report calls capturing directly.
    std::string run(auto f) {
        std::string out;
        capturing(&out, f);
        return out;
    }
};

TEST_F(BafFilesTest, CompilesIntoBcsAndPrintsBack) {
    dir.write("src/My.baf", kScript);
    run([&] { compile_baf_file(*game, "src/My.baf", "out"); });
    std::string bcs = dir.read("out/My.bcs");
    ASSERT_NE(bcs, "");
    // The existing text is reused; the point and the object land in their slots.
    EXPECT_NE(bcs.find("AC\n11OB\n"), std::string::npos) << bcs;
    // Strref 3 is the first integer, followed by the point and two more integers. In the next
    // check the first integer is 0 and the point is 10 20.
    EXPECT_NE(bcs.find("3 0 0 0 0\"\" \"\" AC\n"), std::string::npos) << bcs;
    EXPECT_NE(bcs.find("0 10 20 0 0\"OGRE\" \"\" AC\n"), std::string::npos) << bcs;

    std::string report = run([&] { decompile_bcs_file(*game, "out/My.bcs", "out"); });
    EXPECT_EQ(report, "");
    std::string baf = dir.read("out/My.BAF");
    std::string expected = kScript;
    // 11 is the length of "~String 3~)", including the parenthesis. The strref replaces the text,
    // which moves into the comment.
    expected.replace(expected.find("~String 3~)"), 11, "3)  // ~String 3~");
    expected.replace(expected.find("0)\nEND"), 2, "0)  // ~String 4~");
    size_t pos = 0;
    while ((pos = expected.find('\n', pos)) != std::string::npos) {
        expected.replace(pos, 1, "\r\n");
        // Steps over the inserted \r\n. Searching from pos again would find the same \n forever.
        pos += 2;
    }
    EXPECT_EQ(baf, expected);

    // With --nocom there is no comment; a BAF argument is compiled and printed back.
    baf_state().comments = false;
    run([&] { decompile_bcs_file(*game, "src/My.baf", "out"); });
    EXPECT_EQ(dir.read("out/My.BAF").find("//"), std::string::npos);
}

TEST_F(BafFilesTest, ReadsTheGameResourceWhenThereIsNoFile) {
    run([&] { decompile_bcs_file(*game, "archived.bcs", "out"); });
    EXPECT_EQ(dir.read("out/archived.BAF"), "IF\r\n  True()\r\nTHEN\r\nEND\r\n\r\n");
}

TEST_F(BafFilesTest, FailuresOfEachFile) {
    // A compile failure is reported and passed on, and nothing is written.
    dir.write("Bad.baf", "IF Nope() THEN END");
    // Checks only the exception type. The second run below collects the message, which run() would
    // drop.
    EXPECT_THROW(run([&] { compile_baf_file(*game, "Bad.baf", "out"); }), ParseFailure);
    std::string report;
    try {
        capturing(&report, [&] { compile_baf_file(*game, "Bad.baf", "out"); });
    } catch (const ParseFailure&) {
    }
    EXPECT_NE(report.find("ERROR: problem loading [Bad.baf]: [Nope] not found in TRIGGER.IDS\n"),
              std::string::npos)
        << report;
    EXPECT_FALSE(dir.exists("out/Bad.bcs"));

    // A number in no IDS file: the lines before it stay in the output.
    dir.write("Unknown.bcs",
              "SC\nCR\nCO\nTR\n16385 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n"
              "TR\n17000 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRS\nCR\n"
              "SC\n");
    // 17000 is 0x4268, the form in which the id is reported.
    EXPECT_EQ(run([&] { decompile_bcs_file(*game, "Unknown.bcs", "out"); }),
              "Cannot resolve trigger 0x4268\n"
              "ERROR: problem printing script [Unknown]: not found\n");
    // The indentation is written before the trigger is resolved, so the output ends in two spaces.
    EXPECT_EQ(dir.read("out/Unknown.BAF"), "IF\r\n  True()\r\n  ");

    // Neither file nor resource: the next file would follow.
    report = run([&] { decompile_bcs_file(*game, "missing.bcs", "out"); });
    EXPECT_NE(report.find("ERROR: problem handling [missing]: resource [missing.BCS] not found\n"),
              std::string::npos)
        << report;
}

}  // namespace
}  // namespace mirel::scripts
