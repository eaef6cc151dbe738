// A small game for the game-text action tests: the kit and song tables, the IDS files the script
// compiler needs and two compiled scripts, all archived, plus a three-string dialog.tlk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/files.h"
#include "base/platform_batch.h"
#include "installer/actions/text_actions.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/game_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::installer::game_text_testing {

// "IF True() THEN END" and "IF See(Player1) THEN END" as compiled blocks.
inline const char* const kTrueBlock =
    "CR\nCO\nTR\n16385 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRS\nCR\n";
inline const char* const kSeeBlock =
    "CR\nCO\nTR\n16386 0 0 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 3 0 0 0 0 \"\"OB\nTR\nCO\nRS\nRS\nCR\n";

inline const char* const kKitlist =
    "2DA V1.0\n*\n ROWNAME LOWER MIXED HELP FILE UNUSABLE CLASS\n"
    "1  BERSERKER 100 101 102 CLABFI02 0x4000 2\n"
    "2  WIZARDSLAYER 103 104 105 CLABFI03 0x4000 2\n";
inline const char* const kWeapprof =
    "2DA V1.0\n0\n    ID BERSERKER WIZARDSLAYER\nBASTARD 89 1 1\nLONG 90 1 0\nSHORT 91 0 1\n";

class GameTextTest : public ::testing::Test {
  protected:
    mirel::testing::TempDir dir;
    std::optional<resources::GameContext> game;
    TextActionContext ctx;

    void SetUp() override {
        std::vector<mirel::testing::GameResource> resources;
        // Without SUBRACE.IDS the scripts use the short object layout.
        for (const auto& [name, text] : scripts::baf_testing::FakeGame{}.ids)
            if (name != "SUBRACE") resources.push_back({name, "IDS", text});
        auto table = [&](const char* name, std::string text) {
            resources.push_back({name, "2DA", std::move(text)});
        };
        table("KITLIST", kKitlist);
        table("WEAPPROF", kWeapprof);
        table("CLASWEAP", "2DA V1.0\n0\n  A B\nBERSERKER 1 1\r\n");
        table("ABCLASRQ", "2DA V1.0\n0\n\n\nMIN_STR\nFIGHTER 9");
        table("ABDCDSRQ", "2DA V1.0\n0\n");
        table("ABDCSCRQ", "2DA V1.0\n0\n");
        table("ALIGNMNT", "2DA V1.0\n0\n");
        table("ABCLSMOD", "2DA V1.0\n0\n");
        table("DUALCLAS", "2DA V1.0\n0\n");
        table("KITTABLE", "2DA V1.0\n0\nA\n0  1\n7  2\nnotes\n");
        table("SONGLIST", "2DA V1.0\n0\nNAME FILE\n0 NoMusic ****\n1 Battle BT.mus\n");
        resources.push_back({"BASE", "BCS", std::string("SC\n") + kTrueBlock + "SC\n"});
        mirel::testing::write_game(dir, {{"data\\Default.bif", resources}});
        dir.write("dialog.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(3)));
        std::filesystem::create_directories("override");
        resources::game_settings().candidate_dirs = {"."};
        ::testing::internal::CaptureStdout();
        game.emplace(resources::load_game());
        // Opens the archive now, so that its message is not part of any action's output.
        resources::load_resource(*game, false, "KITLIST", "2DA");
        ::testing::internal::GetCapturedStdout();
        resources::set_current_game(&*game);
        resources::set_next_strref(3);
    }

    // Starts the backups of component n, as the install run does.
    void start_backups(int n) {
        std::filesystem::create_directories("backup/" + std::to_string(n));
        set_backup_dir("backup", n);
    }

    // Runs one action; the screen output.
    // The files it wrote are in place when it returns, for the test to read them directly.
    std::string run(const Tp2Action& action) {
        std::string out;
        scripts::baf_testing::capturing(&out, [&] {
            EXPECT_TRUE(run_text_action(*game, action, ctx));
            platform::commit_pending_replacements();
        });
        return out;
    }
    // Runs one action that must fail; its error text, and the screen output in *out.
    std::string failure(const Tp2Action& action, std::string* out = nullptr) {
        std::string ignored;
        try {
            scripts::baf_testing::capturing(out ? out : &ignored,
                                            [&] { run_text_action(*game, action, ctx); });
        } catch (const Failure& f) {
            return f.what();
        }
        ADD_FAILURE() << "the action did not fail";
        return "";
    }
};

}  // namespace mirel::installer::game_text_testing
