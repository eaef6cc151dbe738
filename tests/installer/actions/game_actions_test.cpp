// The actions on the game's index, archives, IDS tables, talk table and console, on a small game.

#include "installer/actions/game_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "installer/game_text_fixture.h"
#include "installer/language/tp2_variables.h"
#include "installer/tp2_test_support.h"
#include "language/translation.h"

namespace mirel::installer {
namespace {

class GameActionsTest : public game_text_testing::GameTextTest {
  protected:
    // Runs the actions of body; the screen output.
    std::string run_body(const std::string& body) {
        std::vector<Tp2Action> actions = tp2_test::parse_actions(body);
        std::string out;
        scripts::baf_testing::capturing(&out, [&] {
            for (const Tp2Action& action : actions)
                std::visit(
                    [&](const auto& a) {
                        if constexpr (requires { run_function_action(*game, a); })
                            run_function_action(*game, a);
                        else
                            ADD_FAILURE() << "not an action of game_actions.h";
                    },
                    action.node);
            platform::commit_pending_replacements();
        });
        return out;
    }
    // The failure of running body.
    std::string failure_of(const std::string& body) {
        try {
            run_body(body);
        } catch (const Failure& f) {
            return f.what();
        }
        return "no failure";
    }
    std::string text_of(int i) const { return std::string(game->tlk.main_entries.text(i)); }
};

TEST_F(GameActionsTest, StringSetEvaluateSubstitutesTheNewText) {
    tp2_set_var("who", "Imoen");
    dir.write("mod/extra.tra", "@7 = ~Translated %who%~\n");
    dialogue::add_translation(7, tp2_test::literal("Outer %who%"));
    tp2_set_var("n", "1");
    run_body("STRING_SET_EVALUATE n - 1 ~Hello %who%~\n"
             "STRING_SET_EVALUATE n @7 USING ~mod/extra.tra~\n"
             "STRING_SET_EVALUATE 2 @7");
    EXPECT_EQ(text_of(0), "Hello Imoen");
    EXPECT_EQ(text_of(1), "Translated Imoen");
    // The USING file was loaded for its own action only.
    EXPECT_EQ(text_of(2), "Outer Imoen");
}

TEST_F(GameActionsTest, StringSetEvaluateRefusesWhatStringSetRefuses) {
    EXPECT_EQ(failure_of("STRING_SET_EVALUATE 1 #5"), "SET_STRING does not allow #strrefs");
    EXPECT_EQ(failure_of("STRING_SET_EVALUATE 3 ~past the end~"), "SET_STRING out of range");
    EXPECT_EQ(text_of(1), "String 1");
}

TEST_F(GameActionsTest, AtNowRunsTheCommandAndKeepsItsStatus) {
    tp2_set_var("file", "made.txt");
    run_body("AT_NOW ~echo made > %file%~\n"
             "AT_NOW rc ~exit 3~\n"
             "AT_NOW ok ~true~");
    EXPECT_EQ(dir.read("made.txt"), "made\n");
    EXPECT_EQ(tp2_substitute("%rc%"), "3");
    EXPECT_EQ(tp2_substitute("%ok%"), "0");
}

}  // namespace
}  // namespace mirel::installer
