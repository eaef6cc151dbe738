/*
 * Runs the built-in effect functions on item, spell and creature files built in memory and
 * compares the whole result byte for byte. A test edits a structure such as ItemBytes and builds
 * it into the expected file, while the unedited structure gives the input, so a wrong count or
 * offset in the output shows up as a difference. patched() makes the call for the function forms
 * and check() runs tables of cases through it. The macro test builds its own call, because the
 * macros read their parameters from a CallerState. Failures are compared by their exact message.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "installer/library/builtin.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/effect_files.h"

namespace mirel::installer::library {
namespace {

using scripts::baf_testing::capturing;
using testing::AbilityBytes;
using testing::build_creature;
using testing::build_item;
using testing::CreatureBytes;
using testing::FxBytes;
using testing::ItemBytes;

using Params = std::map<std::string, std::string>;

// Calls the patch function on bytes; the screen output goes to *screen.
std::string patched(const std::string& function, std::string bytes, const Params& ints,
                    const Params& strs = {}, std::string* screen = nullptr) {
    resources::GameContext game = resources::empty_game();
    const BuiltinFunction* f = find_builtin(FunctionKind::Patch, function);
    // A mistyped function name ends in a readable failure here instead of a null dereference
    // below.
    if (!f) throw Failure("no built-in " + function);
    // The call points at the by-value parameter, so the function edits this copy in place and the
    // caller's string can still serve as the expected value for an unchanged file.
    BuiltinCall call{game, ints, strs, &bytes, "test.itm"};
    std::string ignored;
    // Without a screen argument the output still has to go somewhere, so it is collected in a
    // string that is dropped.
    capturing(screen ? screen : &ignored, [&] { (*f)(call); });
    return bytes;
}

// Fields other than these two keep the defaults of FxBytes, so an expected effect differs from a
// plain one only where a test sets it.
FxBytes fx(uint32_t opcode, uint32_t parameter1 = 0) {
    FxBytes e;
    e.opcode = opcode;
    e.parameter1 = parameter1;
    return e;
}

// What the ADD_ functions write when given opcode and parameter1 only.
FxBytes added(uint32_t opcode, uint32_t parameter1, uint32_t timing) {
    // The timing is left to the caller because the default depends on the function: the cases
    // below expect 2 for equipped effects, 0 for ability effects and 1 for casting effects.
    FxBytes e = fx(opcode, parameter1);
    e.timing = timing;
    e.probability1 = 100;
    return e;
}

// An item with a global list and two abilities of attack types 1 and 2.
ItemBytes sword(bool effects_first = false, bool global_last = false) {
    ItemBytes item;
    // The opcodes are chosen for matching: 12 occurs in both abilities, with parameter1 0 and 5,
    // while 7, 8 and 13 occur once. A match on opcode 12 alone therefore hits two effects, and
    // adding parameter1 narrows it to one.
    item.global = {fx(7), fx(8)};
    item.abilities = {AbilityBytes{1, {fx(12)}}, AbilityBytes{2, {fx(12, 5), fx(13)}}};
    item.effects_first = effects_first;
    item.global_last = global_last;
    return item;
}

// One call and its result. before and after are complete file images, and ints and strs are the
// two parameter maps handed to the function.
struct Case {
    const char* what;
    std::string function;
    Params ints;
    Params strs;
    std::string before;
    std::string after;
};

// Uses a non-fatal expectation, so one wrong case does not hide the ones after it; the trace adds
// the case's description to a failure.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(patched(c.function, c.before, c.ints, c.strs), c.after);
    }
}

TEST(EffectFunctions, AddInsertIntoTheirListAndKeepTheOthersInPlace) {
    std::vector<Case> cases;
    // The same edits are repeated for the four combinations of the two layout flags, since an
    // insertion has to come out right wherever the effects and the global list lie in the file.
    for (bool effects_first : {false, true})
        for (bool global_last : {false, true}) {
            // Without insert_point the new effect goes behind the existing ones, giving opcodes 7,
            // 8, 1.
            ItemBytes end = sword(effects_first, global_last);
            end.global.push_back(added(1, 1, 2));
            // With insert_point 0 it goes in front of them, giving 1, 7, 8.
            ItemBytes start = sword(effects_first, global_last);
            start.global.insert(start.global.begin(), added(1, 1, 2));
            const std::string before = build_item(sword(effects_first, global_last));
            cases.push_back({"equipped, at the end",
                             "ADD_ITEM_EQEFFECT",
                             {{"opcode", "1"}, {"parameter1", "1"}},
                             {},
                             before,
                             build_item(end)});
            cases.push_back({"equipped, insert point 0",
                             "ADD_ITEM_EQEFFECT",
                             {{"opcode", "1"}, {"parameter1", "1"}, {"insert_point", "0"}},
                             {},
                             before,
                             build_item(start)});
            // type selects by attack type, so the ability of type 1 gains an effect and the one of
            // type 2 must keep its list.
            ItemBytes melee = sword(effects_first, global_last);
            melee.abilities[0].effects.push_back(added(101, 0, 0));
            cases.push_back({"ability of type 1",
                             "ADD_ITEM_EFFECT",
                             {{"opcode", "101"}, {"type", "1"}},
                             {},
                             before,
                             build_item(melee)});
            // With neither type nor header given, both abilities are selected, and insert_point
            // counts within each ability's own list: the lists become 101, 12 and 101, 12, 13.
            ItemBytes every = sword(effects_first, global_last);
            every.abilities[0].effects.insert(every.abilities[0].effects.begin(), added(101, 0, 0));
            every.abilities[1].effects.insert(every.abilities[1].effects.begin(), added(101, 0, 0));
            cases.push_back({"every ability, at 0",
                             "ADD_ITEM_EFFECT",
                             {{"opcode", "101"}, {"insert_point", "0"}},
                             {},
                             before,
                             build_item(every)});
        }
    // Text values are read as numbers; resources are written upper case.
    ItemBytes spell;
    spell.spell = true;
    // The second ability has no effects, so the case below also covers adding to an empty list.
    spell.abilities = {AbilityBytes{1, {fx(3)}}, AbilityBytes{2, {}}};
    ItemBytes second = spell;
    FxBytes cast = added(146, 0, 0);
    cast.resource = "MMSUB";
    second.abilities[1].effects.push_back(cast);
    cases.push_back({"spell header 2",
                     "ADD_SPELL_EFFECT",
                     {{"header", "2"}},
                     {{"opcode", "146"}, {"resource", "mmsub"}},
                     build_item(spell),
                     build_item(second)});
    ItemBytes casting = spell;
    // In a spell the casting effects are the global list, which is empty here before the call.
    casting.global.push_back(added(5, 0, 1));
    cases.push_back({"casting effect",
                     "ADD_SPELL_CFEFFECT",
                     {{"opcode", "5"}},
                     {},
                     build_item(spell),
                     build_item(casting)});
    for (bool v9 : {false, true})
        for (bool v2 : {false, true}) {
            // The two flags select the form of the creature file, and the same insertion is
            // checked in all four combinations.
            CreatureBytes cre{v9, v2, {fx(233), fx(234)}};
            CreatureBytes more = cre;
            FxBytes e = added(233, 2, 9);
            // Insert point 1 lies between the two existing effects: 233, 234 becomes 233, 233 with
            // parameter1 2, 234. The timing of 9 is passed explicitly in this case.
            more.effects.insert(more.effects.begin() + 1, e);
            cases.push_back(
                {"creature",
                 "ADD_CRE_EFFECT",
                 {{"opcode", "233"}, {"parameter1", "2"}, {"timing", "9"}, {"insert_point", "1"}},
                 {},
                 build_creature(cre),
                 build_creature(more)});
        }
    check(cases);
}

TEST(EffectFunctions, AlterCloneAndDeleteTheMatchingEffects) {
    const std::string before = build_item(sword(true));
    // Opcode 12 leads the list in both abilities, so both get the new dicenumber, and 13 beside it
    // stays as it was.
    ItemBytes altered = sword(true);
    altered.abilities[0].effects[0].dicenumber = 3;
    altered.abilities[1].effects[0].dicenumber = 3;
    // Expected by two cases that count headers differently: ALTER_EFFECT reaches the second
    // ability with header 1, ALTER_ITEM_EFFECT with header 2.
    ItemBytes last_header = sword(true);
    last_header.abilities[1].effects[0].dicenumber = 3;
    // A multi_match of 1 stops after the first match, which is in the first ability, so the 12 in
    // the second ability is left alone.
    ItemBytes first_only = sword(true);
    first_only.abilities[0].effects[0].dicenumber = 3;
    ItemBytes cloned = sword(true);
    // A clone takes over the fields that the call does not override. The source has opcode 12 and
    // parameter1 5, and only the opcode is replaced, so the copy is 139 with 5.
    FxBytes copy = fx(139, 5);
    cloned.abilities[1].effects.push_back(copy);
    // With no insert value each copy goes directly behind its source. The second ability becomes
    // 12, 139, 13 here, against 12, 13, 139 for insert last.
    ItemBytes cloned_below = sword(true);
    cloned_below.abilities[0].effects.push_back(fx(139));
    cloned_below.abilities[1].effects.insert(cloned_below.abilities[1].effects.begin() + 1,
                                             fx(139, 5));
    // The match is opcode 8, the second global effect, but the copy goes to the head of the list:
    // 9, 7, 8. The upper-case FIRST beside the lower-case last shows that the position is read in
    // either letter case.
    ItemBytes cloned_first = sword(true);
    cloned_first.global.insert(cloned_first.global.begin(), fx(9));
    // A match_parameter1 of 0 is a real condition and not the same as leaving it out: the 12 with
    // parameter1 5 survives. The first ability itself stays, with an empty list.
    ItemBytes deleted = sword(true);
    deleted.abilities[0].effects.clear();
    // Without an opcode to delete, the whole equipped list goes and the abilities keep their
    // effects.
    ItemBytes no_globals = sword(true);
    no_globals.global.clear();
    ItemBytes only13 = sword(true);
    only13.abilities[1].effects.pop_back();
    check({
        {"alter every match",
         "ALTER_EFFECT",
         {{"match_opcode", "12"}, {"dicenumber", "3"}},
         {},
         before,
         build_item(altered)},
        {"alter in header 1 (from 0)",
         "ALTER_EFFECT",
         {{"match_opcode", "12"}, {"header", "1"}, {"dicenumber", "3"}},
         {},
         before,
         build_item(last_header)},
        {"alter at most one",
         "ALTER_EFFECT",
         {{"match_opcode", "12"}, {"multi_match", "1"}, {"dicenumber", "3"}},
         {},
         before,
         build_item(first_only)},
        {"alter in header 2 (from 1)",
         "ALTER_ITEM_EFFECT",
         {{"match_opcode", "12"}, {"header", "2"}, {"dicenumber", "3"}},
         {},
         before,
         build_item(last_header)},
        {"clone to the end of its list",
         "CLONE_EFFECT",
         {{"match_opcode", "12"}, {"match_parameter1", "5"}, {"opcode", "139"}},
         {{"insert", "last"}},
         before,
         build_item(cloned)},
        {"clone below each match",
         "CLONE_EFFECT",
         {{"match_opcode", "12"}, {"opcode", "139"}},
         {},
         before,
         build_item(cloned_below)},
        {"clone first, globals only",
         "CLONE_EFFECT",
         {{"match_opcode", "8"}, {"check_headers", "0"}, {"opcode", "9"}},
         {{"insert", "FIRST"}},
         before,
         build_item(cloned_first)},
        {"delete matches",
         "DELETE_EFFECT",
         {{"match_opcode", "12"}, {"match_parameter1", "0"}},
         {},
         before,
         build_item(deleted)},
        {"delete every equipped effect",
         "DELETE_ITEM_EQEFFECT",
         {},
         {},
         before,
         build_item(no_globals)},
        {"delete opcode 13 in the abilities",
         "DELETE_ITEM_EFFECT",
         {{"opcode_to_delete", "13"}},
         {},
         before,
         build_item(only13)},
    });
    CreatureBytes cre{false, true, {fx(1), fx(2), fx(1)}};
    CreatureBytes cre_after = cre;
    // Erased from the back so that the first index is still right for the second erase; only the
    // effect with opcode 2 remains.
    cre_after.effects.erase(cre_after.effects.begin() + 2);
    cre_after.effects.erase(cre_after.effects.begin());
    check({{"delete in a creature",
            "DELETE_EFFECT",
            {{"match_opcode", "1"}},
            {},
            build_creature(cre),
            build_creature(cre_after)}});
}

TEST(EffectFunctions, NothingMatchedIsReportedUnlessSilent) {
    // No effect in this item has opcode 999, so the three functions have nothing to work on and
    // must hand back the same bytes, silent or not.
    const std::string before = build_item(sword());
    for (const char* function : {"ALTER_EFFECT", "CLONE_EFFECT", "DELETE_EFFECT"})
        for (bool silent : {false, true}) {
            SCOPED_TRACE(function);
            std::string screen;
            EXPECT_EQ(
                patched(function, before, {{"match_opcode", "999"}, {"silent", silent ? "1" : "0"}},
                        {}, &screen),
                before);
            EXPECT_EQ(screen, silent ? ""
                                     : std::string("WARNING: ") + function +
                                           " found no matching effect in [test.itm]\n");
        }
    std::string screen;
    // The abilities have types 1 and 2, so type 4 selects none. This warning is about the ability,
    // not an effect, and has its own wording.
    patched("ADD_ITEM_EFFECT", before, {{"type", "4"}}, {}, &screen);
    EXPECT_EQ(screen, "WARNING: ADD_ITEM_EFFECT: no matching ability in [test.itm]\n");
}

TEST(EffectFunctions, BadFilesAndValuesFailBeforeAnythingChanges) {
    std::string truncated = build_item(sword());
    // One missing byte is enough: in this layout the ability effects come last, so their final
    // record no longer fits in the file.
    truncated.resize(truncated.size() - 1);
    std::string bad_count = build_item(sword());
    // Claims 50 global effects where the item has two, so the list would run past the end of the
    // file.
    bad_count[0x70] = 50;
    CreatureBytes v2_cre{false, false, {}};
    std::string wrong_version = build_creature(v2_cre);
    // The replacement has the same length as the signature, so nothing else in the file moves and
    // only the version is wrong.
    wrong_version.replace(0, 8, "CRE V2.2");
    // There is no map for ints because the faulty values go in as text; even the opcode that is
    // not a number arrives through strs.
    struct Bad {
        std::string function;
        std::string bytes;
        Params strs;
        std::string failure;
    };
    // The store file is padded well beyond its signature, so it is refused for its type. The bare
    // ITM signature is the opposite case: right type, but no header behind it.
    const Bad cases[] = {
        {"ADD_ITEM_EQEFFECT",
         std::string("STORV1.0") + std::string(0x100, '\0'),
         {},
         "ADD_ITEM_EQEFFECT: [test.itm] is not a ITM file"},
        {"ALTER_EFFECT",
         wrong_version,
         {},
         "ALTER_EFFECT: [test.itm] is not a ITM or SPL or CRE file"},
        {"ADD_ITEM_EQEFFECT",
         "ITM V1  ",
         {},
         "ADD_ITEM_EQEFFECT: [test.itm] is malformed (header)"},
        {"DELETE_EFFECT", truncated, {}, "DELETE_EFFECT: [test.itm] is malformed (header effects)"},
        {"ADD_ITEM_EQEFFECT",
         bad_count,
         {},
         "ADD_ITEM_EQEFFECT: [test.itm] is malformed (global effects)"},
        {"ADD_ITEM_EQEFFECT",
         build_item(sword()),
         {{"resource", "TOOLONGNAME"}},
         "ADD_ITEM_EQEFFECT: resource name [TOOLONGNAME] is longer than 8 characters"},
        {"ADD_ITEM_EQEFFECT",
         build_item(sword()),
         {{"opcode", "twelve"}},
         "parameter opcode = [twelve] is not a number"},
        {"CLONE_EFFECT",
         build_item(sword()),
         {{"insert", "middle"}},
         "CLONE_EFFECT: unknown insert position [middle]"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.failure);
        std::string bytes = c.bytes;
        try {
            patched(c.function, bytes, {}, c.strs);
            // Reached only when the call returns normally; without this line a function that
            // accepted bad input would pass the test.
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.failure);
        }
    }
}

// A caller whose variables are a fixed map, standing in for the script that would launch the
// macro.
class Variables : public CallerState {
  public:
    explicit Variables(Params values) : values_(std::move(values)) {}
    // The lookup is exact, including letter case, and an unknown name gives nullopt, which stays
    // distinct from a variable set to an empty string.
    std::optional<std::string> variable(const std::string& name) const override {
        auto it = values_.find(name);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::pair<std::string, std::string>> array(const std::string&) const override {
        return {};
    }

  private:
    Params values_;
};

// The macro forms read the caller's variables of the parameters' names.
TEST(EffectFunctions, MacrosTakeTheirParametersFromTheVariables) {
    resources::GameContext game = resources::empty_game();
    ItemBytes end = sword();
    // The expected opcode is 1, from the variables, although the call's own ints say 5: the macro
    // form must not read the parameter maps.
    FxBytes e = added(1, 1, 2);
    e.resource = "MMFX";
    end.global.push_back(e);
    std::string bytes = build_item(sword());
    const Variables add(
        Params{{"opcode", "1"}, {"parameter1", "1"}, {"resource", "mmfx"}, {"x", "9"}});
    BuiltinCall call{game, {{"opcode", "5"}}, {}, &bytes, "test.itm", &add};
    std::string ignored;
    capturing(&ignored, [&] { (*find_builtin_macro("ADD_ITEM_EQEFFECT"))(call); });
    EXPECT_EQ(bytes, build_item(end));
    const Variables remove(Params{{"opcode_to_delete", "1"}});
    // The same call is used again, and bytes still holds the result of the first macro. Deleting
    // opcode 1 removes the effect just added and must lead back to the starting item.
    call.caller = &remove;
    capturing(&ignored, [&] { (*find_builtin_macro("delete_item_eqeffect"))(call); });
    EXPECT_EQ(bytes, build_item(sword()));
    // Having a function form does not imply a macro form.
    EXPECT_EQ(find_builtin_macro("ALTER_EFFECT"), nullptr);
}

TEST(EffectFunctions, AreFoundByNameInAnyLetterCaseAndKind) {
    EXPECT_NE(find_builtin(FunctionKind::Patch, "add_item_eqeffect"), nullptr);
    // The kind is part of the lookup: a name known as a patch function is not found as an action.
    EXPECT_EQ(find_builtin(FunctionKind::Action, "ADD_ITEM_EQEFFECT"), nullptr);
    EXPECT_EQ(find_builtin(FunctionKind::Patch, "NO_SUCH_FUNCTION"), nullptr);
}

}  // namespace
}  // namespace mirel::installer::library
