// Talk-table and IDS look-ups into variables, as patches and as actions.

#include "installer/patches/lookup_patches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "installer/language/tp2_variables.h"
#include "installer/patches/patches.h"
#include "installer/tp2_test_support.h"
#include "resources/game_context.h"
#include "resources/tlk.h"
#include "scripts/ids_table.h"
#include "support/game_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::installer {
namespace {

using mirel::testing::GameArchive;
using mirel::testing::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Provides a loaded game whose talk tables are then replaced by two known entries. Queued strings,
// the next strref, variables and the IDS cache are shared by the whole program, so each is put
// into a known state before a test.
class LookupPatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mirel::testing::write_game(
            dir_, {GameArchive{"data\\A.BIF", {{"STATS", "IDS", "IDS V1.0\r\n0 NONE\r\n34 LORE\r\n"}}}});
        dir_.write("dialog.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(1)));
        resources::game_settings().candidate_dirs = {"."};
        // Without this, a STATS table cached by an earlier test could answer in place of the one
        // in this game's archive.
        scripts::ids_cache_state().reset();
        CaptureStdout();
        game_ = resources::load_game();
        GetCapturedStdout();
        // Set after loading, because load_game() assigns the whole context. The second field is
        // the sound name and the last one the text.
        game_.tlk.main_entries = resources::TlkTable{{0, "", 0, 0, "Sword"}, {0, "SND1", 0, 0, "Shield"}};
        game_.tlk.female_entries = resources::TlkTable{{0, "", 0, 0, "Swordf"}, {0, "", 0, 0, "Shieldf"}};
        resources::strings_to_add().reset();
        // Entries 0 and 1 are taken, so the first string queued by a test becomes strref 2.
        resources::set_next_strref(2);
        variable_state().reset();
    }
    // Strings queued by SAY would otherwise remain for tests that do not use this fixture.
    void TearDown() override { resources::strings_to_add().reset(); }

    std::string run(const std::string& buffer, const std::string& text) {
        std::vector<Tp2Action> actions = tp2_test::parse_actions("COPY ~a~ ~b~ " + text);
        return apply_patches(game_, buffer, std::get<Tp2Action::Copy>(actions.at(0).node).patches);
    }
    std::string var(const std::string& name) { return variable_state().variables[name]; }

    TempDir dir_;
    resources::GameContext game_;
};

TEST_F(LookupPatchTest, TalkTableTexts) {
    // Three little-endian numbers: 1, -1 and 7. The length is given because the text contains zero
    // bytes, at which a plain conversion would stop.
    const std::string strrefs("\x01\0\0\0\xff\xff\xff\xff\x07\0\0\0", 12);
    // An unknown strref gives an empty text and a warning. ELSE covers both an unknown strref and
    // a read outside the buffer, and then no warning is logged. A read at 10 needs bytes 10 to 13,
    // but the buffer has 12.
    const struct {
        const char* patches;
        const char* result;
        bool warns;
    } cases[] = {
        {"GET_STRREF 1 v", "Shield", false},
        {"GET_STRREF_S 1 v", "SND1", false},
        {"GET_STRREF_S 0 v", "", false},
        {"GET_STRREF_F 0 v", "Swordf", false},
        // A string queued in this run is an entry already.
        {"SAY 8 ~Axe~ GET_STRREF 2 v", "Axe", false},
        {"GET_STRREF 0 - 1 v", "", true},
        {"GET_STRREF 2 v", "", true},
        {"READ_STRREF 0 v", "Shield", false},
        {"READ_STRREF 4 v", "", true},
        {"READ_STRREF 4 v ELSE ~none~", "none", false},
        {"READ_STRREF 10 v ELSE ~none~", "none", false},
    };
    for (const auto& c : cases) {
        // SAY in one case makes strref 2 exist; unless the queue is cleared, the later case that
        // expects 2 to be unknown would find Axe.
        resources::strings_to_add().reset();
        resources::set_next_strref(2);
        // The old value shows that an empty result is really stored and the variable is not just
        // left alone.
        variable_state().variables["v"] = "old";
        open_log("t.log");
        run(strrefs, c.patches);
        // The log is closed before it is read back, so that the warnings are in the file.
        close_log();
        const std::string log = load_file("t.log");
        EXPECT_EQ(var("v"), c.result) << c.patches;
        EXPECT_EQ(log.find("WARNING: strref ") != std::string::npos, c.warns) << c.patches << log;
    }
    // Without ELSE, a read outside the buffer is a failure and not a warning. ADD_FAILURE reports
    // the case where nothing is thrown.
    try {
        run(strrefs, "READ_STRREF 10 v");
        ADD_FAILURE() << "READ_STRREF outside the buffer";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "READ_STRREF at offset 10 is outside the buffer of 12 bytes");
    }
    // Without a female table, the female text is the male one.
    game_.tlk.female_entries.reset();
    run("", "GET_STRREF_F 0 v");
    EXPECT_EQ(var("v"), "Sword");
}

TEST_F(LookupPatchTest, IdsSymbols) {
    // The number may be an expression: 30 + 4 finds LORE. The table name works in either letter
    // case and with or without its extension. 35 has no symbol, so the number itself is stored.
    run("", "LOOKUP_IDS_SYMBOL_OF_INT a ~stats~ 30 + 4 LOOKUP_IDS_SYMBOL_OF_INT b ~STATS.IDS~ 35");
    EXPECT_EQ(var("a"), "LORE");
    EXPECT_EQ(var("b"), "35");
}

TEST_F(LookupPatchTest, ActionForms) {
    std::vector<Tp2Action> actions = tp2_test::parse_actions(
        "ACTION_GET_STRREF 1 s ACTION_GET_STRREF_S 1 t ACTION_GET_STRREF_F 1 u "
        "OUTER_LOOKUP_IDS_SYMBOL_OF_INT w stats 0");
    // The nodes are picked by index below, so a different count must stop the test here.
    ASSERT_EQ(actions.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        run_function_action(game_, std::get<Tp2Action::GetStrref>(actions[i].node));
    // The fourth action holds a different node type, so it is run apart from the loop.
    run_function_action(game_, std::get<Tp2Action::LookupIdsSymbol>(actions[3].node));
    EXPECT_EQ(var("s"), "Shield");
    EXPECT_EQ(var("t"), "SND1");
    EXPECT_EQ(var("u"), "Shieldf");
    EXPECT_EQ(var("w"), "NONE");
}

}  // namespace
}  // namespace mirel::installer
