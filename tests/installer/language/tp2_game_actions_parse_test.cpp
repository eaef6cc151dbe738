// The actions on the game's index, archives, tables and console, as the parser reads them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "installer/language/tp2_ast.h"
#include "support/temp_dir.h"
#include "installer/tp2_test_support.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mirel::installer {
namespace {

using namespace tp2_test;
using A = Tp2Action;

// Scripts are paired with the complete action node each must give, so a field that is wrong or
// left over shows up as well as a missing one. The expected nodes are put together from var, for a
// plain target with no index and no EVAL, and from the shared helpers value and literal. Two
// separate tests cover where an index expression ends and where GLOB may stand.
Tp2Target var(std::string name) {
    return Tp2Target{Tp2Text{std::move(name), 0}, {}, false};
}

TEST(Tp2GameActions, Forms) {
    // The number in each Tp2Text is its EVAL count: `EVAL ~b.tra~` gives 1, a bare text 0, and
    // `%x%` stays as written. AT_NOW with a single text leaves its optional target empty. In the
    // last row `-` turns write_result off.
    check_action_cases({
        {"STRING_SET_EVALUATE 4 ~new %x%~", {A::StringSetEvaluate{value("4"), literal("new %x%")}}},
        {"STRING_SET_EVALUATE n @12 USING ~a/%s/x.tra~ EVAL ~b.tra~",
         {A::StringSetEvaluate{value("n"), dialogue::TraRef{12},
                               {Tp2Text{"a/%s/x.tra", 0}, Tp2Text{"b.tra", 1}}}}},
        {"ACTION_READLN answer", {A::ReadLn{var("answer")}}},
        {"AT_NOW ~echo hi~", {A::AtNow{{}, Tp2Text{"echo hi", 0}}}},
        {"AT_NOW rc ~echo hi~", {A::AtNow{{var("rc")}, Tp2Text{"echo hi", 0}}}},
        {"AT_NOW rc EVAL ~%cmd%~", {A::AtNow{{var("rc")}, Tp2Text{"%cmd%", 1}}}},
        {"DISABLE_FROM_KEY ~a.itm~ EVAL ~%b%.spl~",
         {A::DisableFromKey{{Tp2Text{"a.itm", 0}, Tp2Text{"%b%.spl", 1}}}}},
        {"DECOMPRESS_BIFF AREA090A.BIF ~data/x.bif~",
         {A::DecompressBiff{{Tp2Text{"AREA090A.BIF", 0}, Tp2Text{"data/x.bif", 0}}}}},
        {"ADD_PROJECTILE ~mod/mmbolt.pro~", {A::AddProjectile{Tp2Text{"mod/mmbolt.pro", 0}}}},
        {"ADD_PROJECTILE ~mod/mmbolt.pro~ EVAL ~MM_%x%~",
         {A::AddProjectile{Tp2Text{"mod/mmbolt.pro", 0}, {Tp2Text{"MM_%x%", 1}}}}},
        {"ADD_SPELL ~mod/a.spl~ 2 3 WIZARD_X WRITE_BYTE 0 1 IF ~x~ BUT_ONLY IF_EXISTS",
         {A::AddSpell{Tp2Text{"mod/a.spl", 0}, value("2"), value("3"), Tp2Text{"WIZARD_X", 0},
                      CopySpec{.patches = {Tp2Patch{Tp2Patch::WriteByte{value("0"), value("1")}}},
                               .conditions = {CopyCondition{CopyCondition::IfContains{"x"}}},
                               .but_only = true,
                               .if_exists = true}}}},
        {"COPY_EXISTING_REGEXP GLOB - ~^x~ ~override~",
         {A::Copy{.get_existing = true, .use_regexp = true, .use_glob = true,
                  .file_pairs = {{"^x", "override"}}, .write_result = false}}},
    });
}

TEST(Tp2GameActions, StringSetEvaluateTakesAnExpressionThenTheText) {
    mirel::testing::TempDir dir;
    std::vector<Tp2Action> actions = parse_actions("STRING_SET_EVALUATE n + 1 ~t~ AT_NOW ~x~");
    // No separator stands between the actions: `~t~` follows `n + 1` without an operator and so
    // ends the index, and AT_NOW then starts the second action.
    ASSERT_EQ(actions.size(), 2u);
    const A::StringSetEvaluate& set = *std::get<Box<A::StringSetEvaluate>>(actions[0].node);
    EXPECT_EQ(show(set.index), "(n + 1)");
    EXPECT_EQ(set.new_text, literal("t"));
}

TEST(Tp2GameActions, GlobOfARegexpCopyComesBeforePlus) {
    mirel::testing::TempDir dir;
    // GLOB is accepted straight after the keyword, as in `GLOB -` in the table above; once `+` has
    // been read it is an error.
    EXPECT_THROW(parse_actions("COPY_EXISTING_REGEXP + GLOB ~^x~ ~override~"), Failure);
}

}  // namespace
}  // namespace mirel::installer
