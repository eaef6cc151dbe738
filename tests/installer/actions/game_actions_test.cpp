// The actions on the game's index, archives, IDS tables, talk table and console, on a small game.

#include "installer/actions/game_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/output.h"
#include "installer/game_text_fixture.h"
#include "installer/language/tp2_variables.h"
#include "installer/tp2_test_support.h"
#include "language/translation.h"
#include "resources/key_index.h"
#include "scripts/game_ids.h"
#include "scripts/ids_table.h"
#include "support/game_files.h"

namespace mirel::installer {
namespace {

using mirel::testing::GameArchive;
using mirel::testing::GameResource;

// Runs the actions of body, each of which must be one of game_actions.h; the screen output.
std::string run_game_actions(resources::GameContext& game, const std::string& body) {
    // Parsed outside the capture, so that a failure here is plainly one of the test's own text.
    std::vector<Tp2Action> actions = tp2_test::parse_actions(body);
    std::string out;
    scripts::baf_testing::capturing(&out, [&] {
        for (const Tp2Action& action : actions)
            std::visit(
                [&](const auto& a) {
                    // The check is made at compile time for each action type. A type with no
                    // matching run_function_action compiles to a test failure instead of breaking
                    // the build.
                    if constexpr (requires { run_function_action(game, a); })
                        run_function_action(game, a);
                    else
                        ADD_FAILURE() << "not an action of game_actions.h";
                },
                action.node);
        // Replacements still pending are committed before the caller reads any files. An action
        // that throws skips this step.
        platform::commit_pending_replacements();
    });
    return out;
}

// Returns the message of the Failure that body raises, or "no failure" when it runs to its end.
// The screen output is dropped.
std::string failure_of(resources::GameContext& game, const std::string& body) {
    try {
        run_game_actions(game, body);
    } catch (const Failure& f) {
        return f.what();
    }
    return "no failure";
}

// Adds shorthands that run bodies on the fixture's game. The member failure_of hides the free
// function of that name, so its call has to be qualified with the namespace.
class GameActionsTest : public game_text_testing::GameTextTest {
  protected:
    std::string run_body(const std::string& body) { return run_game_actions(*game, body); }
    std::string failure_of(const std::string& body) { return installer::failure_of(*game, body); }
    std::string text_of(int i) const { return std::string(game->tlk.main_entries.text(i)); }
};

TEST_F(GameActionsTest, StringSetEvaluateSubstitutesTheNewText) {
    tp2_set_var("who", "Imoen");
    dir.write("mod/extra.tra", "@7 = ~Translated %who%~\n");
    // Registers an outer @7 next to the one in extra.tra, so the test can see which of the two
    // each action uses.
    dialogue::add_translation(7, tp2_test::literal("Outer %who%"));
    tp2_set_var("n", "1");
    // With n as 1 the first action writes entry 0, which shows that the index is an expression.
    // The second writes entry 1 and the third entry 2.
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
    // The talk table has entries 0 to 2, so 3 is the first index past its end.
    EXPECT_EQ(failure_of("STRING_SET_EVALUATE 3 ~past the end~"), "SET_STRING out of range");
    EXPECT_EQ(text_of(1), "String 1");
}

TEST_F(GameActionsTest, AtNowRunsTheCommandAndKeepsItsStatus) {
    tp2_set_var("file", "made.txt");
    // The redirection shows that the command goes through a shell, after %file% has been replaced.
    // A name before the command receives its exit status: 3 for rc, and 0 for ok.
    run_body("AT_NOW ~echo made > %file%~\n"
             "AT_NOW rc ~exit 3~\n"
             "AT_NOW ok ~true~");
    EXPECT_EQ(dir.read("made.txt"), "made\n");
    EXPECT_EQ(tp2_substitute("%rc%"), "3");
    EXPECT_EQ(tp2_substitute("%ok%"), "0");
}

TEST_F(GameActionsTest, AddSpellTakesTheFirstFreeNumberAndItsResource) {
    dir.write("mod/glow.spl", "SPL V1  glow");
    // 2101 is in SPELL.IDS and SPWI102 in the game: the first free one is 2103.
    dir.write("override/SPWI102.spl", "taken");
    // Read once, so that a cached table would be stale.
    const scripts::IdsSource ids = scripts::ids_source_of(*game);
    EXPECT_EQ(scripts::ids_number_of_name(ids, "SPELL", "CLERIC_BLESS"), 2101);
    // The number is type, level and two more digits, so type 2 at level 1 starts from 2101. That
    // one is listed and the file of 2102 exists, which leaves 2103 and SPWI103. The third action
    // computes the same type and level from sums and gets 2104. Type 4 at level 9 gives 4901 and
    // SPCL901.
    run_body("ADD_SPELL ~mod/glow.spl~ 2 1 WIZARD_GLOW WRITE_ASCII 0 ~NEW~\n"
             "ADD_SPELL ~mod/glow.spl~ 2 1 WIZARD_GLOW WRITE_ASCII 0 ~TWO~\n"
             "ADD_SPELL ~mod/glow.spl~ 1 + 1 0 + 1 WIZARD_DARK\n"
             "ADD_SPELL ~mod/glow.spl~ 4 9 CLASS_ABILITY");
    EXPECT_EQ(tp2_substitute("%WIZARD_GLOW% %WIZARD_DARK% %CLASS_ABILITY%"),
              "SPWI103 SPWI104 SPCL901");
    // Added again under the same name, the spell keeps its number and its file.
    EXPECT_EQ(dir.read("override/SPWI103.spl"), "TWO V1  glow");
    EXPECT_EQ(dir.read("override/SPWI104.spl"), "SPL V1  glow");
    EXPECT_EQ(dir.read("override/SPWI102.spl"), "taken");
    // New lines go to the end and the old ones keep their places, unsorted as they are.
    EXPECT_EQ(dir.read("override/spell.ids"),
              "IDS\n2101 CLERIC_BLESS\n1101 WIZARD_MISSILE\n2103 WIZARD_GLOW\n"
              "2104 WIZARD_DARK\n4901 CLASS_ABILITY\n");
    // The same source that was read before the additions must now find the new name, so the cached
    // table was renewed.
    EXPECT_EQ(scripts::ids_number_of_name(ids, "SPELL", "WIZARD_DARK"), 2104);
    EXPECT_EQ(tp2_substitute("%DEST_RES%"), "SPCL901");
}

TEST_F(GameActionsTest, AddSpellFailures) {
    dir.write("mod/a.spl", "SPL V1  ");
    std::string full = "IDS\n";
    // Takes 2501 to 2599, which is the whole range for type 2 at level 5.
    for (int k = 1; k <= 99; ++k) full += std::to_string(2500 + k) + " TAKEN_" + std::to_string(k) + "\n";
    dir.write("override/spell.ids", full);
    const struct {
        const char* body;
        const char* failure;
    } cases[] = {
        {"ADD_SPELL ~mod/a.spl~ 2 5 WIZARD_NONE", "ADD_SPELL: no free number for WIZARD_NONE"},
        {"ADD_SPELL ~mod/a.spl~ 5 1 X", "ADD_SPELL: type 5 of X is not 1 to 4"},
        {"ADD_SPELL ~mod/a.spl~ 2 10 X", "ADD_SPELL: level 10 of X is not 1 to 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(failure_of(c.body), c.failure);
    }
    // None of the refused actions may have touched the table.
    EXPECT_EQ(dir.read("override/spell.ids"), full);
}

TEST_F(GameActionsTest, AddProjectileNumbersAfterTheLargestValue) {
    dir.write("mod/mmbolt.pro", "PRO V1.0 bolt");
    dir.write("mod/mmfire.pro", "PRO V1.0 fire");
    // The largest value, 5, is not on the last line: counting on from the end of the file would
    // give 4, which is wrong.
    dir.write("override/projectl.ids", "IDS\n1 NONE\n5 ARROW\n3 BOLT\n");
    // The name defaults to that of the file, mmbolt. Adding it again keeps its 6, so the next new
    // name gets 7.
    run_body("ADD_PROJECTILE ~mod/mmbolt.pro~\n"
             "ADD_PROJECTILE ~mod/mmbolt.pro~\n"
             "ADD_PROJECTILE ~mod/mmfire.pro~ MM_FIRE");
    EXPECT_EQ(tp2_substitute("%mmbolt% %MM_FIRE%"), "6 7");
    EXPECT_EQ(dir.read("override/projectl.ids"),
              "IDS\n1 NONE\n5 ARROW\n3 BOLT\n6 mmbolt\n7 MM_FIRE\n");
    EXPECT_EQ(dir.read("override/mmbolt.pro"), "PRO V1.0 bolt");
    EXPECT_EQ(dir.read("override/mmfire.pro"), "PRO V1.0 fire");
    // MISSILE.IDS is extended where the game has it, but not created where it is absent.
    EXPECT_FALSE(dir.exists("override/missile.ids"));

    // A game with MISSILE.IDS numbers each projectile one higher there.
    dir.write("override/missile.ids", "IDS\n1 NONE\n8 FIRE_BALL\n");
    run_body("ADD_PROJECTILE ~mod/mmfire.pro~ MM_ICE");
    EXPECT_EQ(tp2_substitute("%MM_ICE%"), "8");
    // MM_ICE is 8 in PROJECTL.IDS and therefore 9 here. The number follows from the other table,
    // not from the largest value in this one.
    EXPECT_EQ(dir.read("override/missile.ids"), "IDS\n1 NONE\n8 FIRE_BALL\n9 MM_ICE\n");
}

// Three archives: a plain one, one compressed in blocks and one compressed whole.
class ArchiveActionsTest : public ::testing::Test {
  protected:
    const GameArchive plain_{"data\\PLAIN.BIF", {{"SW1", "ITM", "sword"}, {"BOW", "ITM", "bow"}}};
    // With blocks of 64 bytes, the 300 bytes of AR01 are spread over several blocks.
    const GameArchive blocks_{"data\\PACKED.BIF",
                              {{"AR01", "ARE", std::string(300, 'a')}, {"AR02", "ARE", "area two"}},
                              64};
    const GameArchive whole_{"data\\WHOLE.BIF", {{"CR01", "CRE", "creature"}}};

    void SetUp() override {
        mirel::testing::write_game(dir, {plain_, blocks_, whole_});
        // Replaces the archive that write_game made with its compressed form. The index still
        // fits, since the data inside are the same.
        dir.write("data/WHOLE.BIF", mirel::testing::bif_v1_file_bytes(
                                         mirel::testing::archive_bytes(whole_), "WHOLE.BIF"));
        dir.write("dialog.tlk", mirel::testing::tlk_file_bytes(mirel::testing::numbered_tlk(1)));
        std::filesystem::create_directories(dir.path() + "/override");
        resources::game_settings().candidate_dirs = {"."};
        ::testing::internal::CaptureStdout();
        // The game can be loaded only once its files exist, which is why the member is an optional
        // filled in here.
        game.emplace(resources::load_game());
        ::testing::internal::GetCapturedStdout();
        open_log("t.log");
    }

    // The plain archive of a fixture archive.
    static std::string plain_bytes(GameArchive archive) {
        // archive is a copy, so the fixture's own block size stays as it is. Size 0 gives the
        // uncompressed form that DECOMPRESS_BIFF should produce.
        archive.block_size = 0;
        return mirel::testing::archive_bytes(archive);
    }
    std::string log() {
        close_log();
        return dir.read("t.log");
    }
    // Gives the bytes the game would load, or "(not found)", so one comparison covers both
    // results.
    std::string resource(const std::string& name, const std::string& ext) {
        std::string out;
        std::optional<resources::LoadedResource> found;
        scripts::baf_testing::capturing(
            &out, [&] { found = resources::load_resource_if_found(*game, true, name, ext); });
        return found ? found->bytes : "(not found)";
    }

    mirel::testing::TempDir dir;
    std::optional<resources::GameContext> game;
};

TEST_F(ArchiveActionsTest, DecompressBiffRewritesCompressedArchivesAsPlainOnes) {
    // Read once, so that the loader holds the compressed archive open.
    EXPECT_EQ(resource("AR02", "ARE"), "area two");
    const std::string untouched = dir.read("data/PLAIN.BIF");
    // Archives may be named with or without their folder and in any letter case. A plain archive
    // and an unknown one are logged and do not stop the action.
    run_game_actions(*game, "DECOMPRESS_BIFF ~packed.bif~ ~data/WHOLE.BIF~ ~PLAIN.BIF~ ~NONE.BIF~");
    EXPECT_EQ(dir.read("data/PACKED.BIF"), plain_bytes(blocks_));
    EXPECT_EQ(dir.read("data/WHOLE.BIF"), plain_bytes(whole_));
    EXPECT_EQ(dir.read("data/PLAIN.BIF"), untouched);
    // Reading through the game again shows that the loader works from the rewritten files, not
    // from the archive it had open.
    EXPECT_EQ(resource("AR01", "ARE"), std::string(300, 'a'));
    EXPECT_EQ(resource("CR01", "CRE"), "creature");
    const std::string text = log();
    EXPECT_NE(text.find("[NONE.BIF] not in chitin.key"), std::string::npos) << text;
    EXPECT_NE(text.find("[./data/PLAIN.BIF] is not compressed"), std::string::npos) << text;
}

TEST_F(ArchiveActionsTest, DecompressBiffRefusesDamagedArchivesAndLeavesThemAlone) {
    // The first block has its header at offset 12 and its data at 20. Cutting at 14 thus ends
    // inside the header, and cutting at 40 inside the data.
    const std::string packed = mirel::testing::archive_bytes(blocks_);
    std::string bad_data = packed;
    for (size_t i = 24; i < 40; ++i) bad_data[i] = 'x';
    std::string huge_size = packed;
    // Low byte first, these four bytes read as 2147483647, the number in the expected message.
    huge_size.replace(12, 4, std::string("\xff\xff\xff\x7f", 4));
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"cut inside a block", packed.substr(0, 40), "compressed block"},
        {"cut inside a block header", packed.substr(0, 14), "data/PACKED.BIF"},
        {"corrupt zlib data", bad_data, "damaged compressed data at offset 20"},
        {"a recorded size no block can hold", huge_size, "cannot hold 2147483647 bytes"},
        {"a plain archive that is not a BIFF", mirel::testing::bif_v1_file_bytes("not a biff", "x"),
         "the decompressed data are not a BIFF archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("data/PACKED.BIF", c.bytes);
        const std::string failure = failure_of(*game, "DECOMPRESS_BIFF ~PACKED.BIF~");
        // rfind from position 0 finds the text only at the very start, so the message must open
        // with the action and the archive's path.
        EXPECT_EQ(failure.rfind("DECOMPRESS_BIFF: [./data/PACKED.BIF]", 0), 0u) << failure;
        EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
        // After a refusal the damaged file must still hold exactly the bytes it had before.
        EXPECT_EQ(dir.read("data/PACKED.BIF"), c.bytes);
    }
}

TEST_F(ArchiveActionsTest, DisableFromKeyLeavesOnlyOverrideToFindTheResource) {
    dir.write("override/bow.itm", "override bow");
    // SW1 exists in the archive alone and BOW in override too, so one disappears and the other is
    // still found. The last two names are not in the index: SW1 is there as an ITM, not as an SPL.
    run_game_actions(*game, "DISABLE_FROM_KEY ~sw1.itm~ ~BOW.ITM~ ~nope.itm~ ~SW1.SPL~");
    EXPECT_EQ(resource("SW1", "ITM"), "(not found)");
    EXPECT_EQ(resource("BOW", "ITM"), "override bow");
    EXPECT_EQ(resource("AR02", "ARE"), "area two");
    // chitin.key holds the index as it now is.
    const resources::KeyIndex key = resources::read_key("chitin.key", dir.read("chitin.key"));
    EXPECT_EQ(resources::all_resource_names(key),
              (std::vector<std::string>{"AR01.ARE", "AR02.ARE", "CR01.CRE"}));
    // PLAIN.BIF stays in the list of archives although none of its resources is left in the index.
    EXPECT_EQ(key.biffs.size(), 3u);
    const std::string text = log();
    EXPECT_NE(text.find("[nope.itm] not in chitin.key"), std::string::npos) << text;
    EXPECT_NE(text.find("[SW1.SPL] not in chitin.key"), std::string::npos) << text;
}

TEST_F(ArchiveActionsTest, DisableFromKeyOfNothingListedLeavesChitinKeyAlone) {
    const std::string before = dir.read("chitin.key");
    run_game_actions(*game, "DISABLE_FROM_KEY ~nope.itm~");
    // With nothing to remove, the file must stay the same byte for byte.
    EXPECT_EQ(dir.read("chitin.key"), before);
}

}  // namespace
}  // namespace mirel::installer
