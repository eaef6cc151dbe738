// Function definitions and calls, inclusion forms, scratch buffers and the further patches as
// the parser reads them; and every library file of the corpus mods read whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/files.h"
#include "installer/language/tp2_ast.h"
#include "installer/language/tp2_inline_files.h"
#include "installer/language/tp2_parser.h"
#include "installer/tp2_test_support.h"
#include "support/temp_dir.h"

namespace mirel::installer {
namespace {

using namespace tp2_test;
using A = Tp2Action;
using P = Tp2Patch;

// Each script goes through parse_actions, and the returned tree is checked by taking the expected
// node type out of each action or patch. No action is run, so the assertions describe only what
// the parser keeps: flags, optional parts, names and expressions, the last compared as the
// bracketed text of show. Inline files are the exception, because parsing also stores them, so
// their lookup is checked after the parse. The last test swaps short scripts for a walk over a
// directory of mods and asks only that no library file raises a Failure.
TEST(Tp2Functions, DefinitionDeclaresEveryParameterKind) {
    testing::TempDir dir;
    const std::vector<Tp2Action> actions = parse_actions(
        "DEFINE_ACTION_FUNCTION a7#lib#pad INT_VAR width = 8 last = width + 1 flag\n"
        "  STR_VAR text = ~x~ other RET padded RET_ARRAY list\n"
        "BEGIN OUTER_SET y = 1 END");
    ASSERT_EQ(actions.size(), 1u);
    const auto& f = std::get<A::DefineFunction>(actions[0].node);
    EXPECT_EQ(f.name, "a7#lib#pad");
    EXPECT_EQ(f.kind, FunctionKind::Action);
    ASSERT_EQ(f.declarations.int_vars.size(), 3u);
    EXPECT_EQ(f.declarations.int_vars[1].name, "last");
    EXPECT_EQ(show(f.declarations.int_vars[1].value.at(0)), "(width + 1)");
    EXPECT_TRUE(f.declarations.int_vars[2].value.empty());
    ASSERT_EQ(f.declarations.str_vars.size(), 2u);
    EXPECT_TRUE(f.declarations.str_vars[1].value.empty());
    EXPECT_EQ(f.declarations.rets.at(0).from, "padded");
    EXPECT_EQ(f.declarations.ret_arrays.at(0).from, "list");
    EXPECT_EQ(f.actions.size(), 1u);
}

TEST(Tp2Functions, CallArgumentsInAnyOrder) {
    testing::TempDir dir;
    const std::vector<Tp2Action> actions = parse_actions(
        "LAF f STR_VAR s = EVAL ~%%k%%~ t = ~b~ INT_VAR n = 3 m RET r = v $c(~k~) = w "
        "RET_ARRAY arr END\n"
        "LAF g END\nLAM mac\n"
        "COPY ~a~ ~b~ LPF p INT_VAR x = 1 END LPM q");
    ASSERT_EQ(actions.size(), 4u);
    const auto& call = std::get<A::Launch>(actions[0].node);
    EXPECT_EQ(call.name, "f");
    ASSERT_EQ(call.arguments.str_vars.size(), 2u);
    // EVAL before a text is recorded as a count on that text.
    EXPECT_EQ(call.arguments.str_vars[0].value.at(0).eval_count, 1);
    ASSERT_EQ(call.arguments.int_vars.size(), 2u);
    // `m` has no `= value`. It is kept as an argument with an empty value rather than rejected, so
    // code that reads the tree must test for empty first.
    EXPECT_TRUE(call.arguments.int_vars[1].value.empty());
    ASSERT_EQ(call.arguments.rets.size(), 2u);
    EXPECT_EQ(call.arguments.rets[0].from, "v");
    // `$c(~k~) = w` returns into an array element, so the target is marked as one, while `from` is
    // still the plain name on the right.
    EXPECT_TRUE(call.arguments.rets[1].target.is_element);
    EXPECT_EQ(call.arguments.rets[1].from, "w");
    EXPECT_EQ(call.arguments.ret_arrays.at(0).from, "arr");
    // LAM gives the same node type as LAF; the macro flag alone tells the two apart.
    EXPECT_TRUE(std::get<A::Launch>(actions[2].node).macro);
    const auto& patches = std::get<A::Copy>(actions[3].node).patches;
    // The END after `x = 1` closes the call and not the COPY, so `LPM q` is read as the second
    // patch of the same copy.
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(std::get<P::Launch>(patches[0].node).name, "p");
    EXPECT_TRUE(std::get<P::Launch>(patches[1].node).macro);
}

TEST(Tp2Functions, ErrorsAreSyntaxErrors) {
    // Each body must make the parse throw; the text streamed after the check names the one that
    // did not.
    for (const char* body : {
             "LAF f INT_VAR n = 1",                       // no END
             "DEFINE_PATCH_FUNCTION f BEGIN COPY ~a~ ~b~ END",  // an action in a patch body
             "COPY ~a~ ~b~ READ_ASCII 0 v (",             // unclosed length
         }) {
        testing::TempDir dir;
        EXPECT_THROW(parse_actions(body), Failure) << body;
    }
}

TEST(Tp2Functions, PatchForms) {
    testing::TempDir dir;
    const std::vector<Tp2Action> actions = parse_actions(
        "COPY ~a~ ~b~\n"
        "  READ_ASCII 0x248 dv ELSE ~none~ (32) NULL\n"
        "  WRITE_ASCII 0 ~abc~ #8\n"
        "  WRITE_EVALUATED_ASCII 0 ~%x%~ (2 + 2)\n"
        "  ADD_CRE_ITEM ~mmbow~ #0 #1 (2) ~identified&stolen~ ~WEAPON INV~ EQUIP TWOHANDED\n"
        "  ADD_STORE_ITEM + ~pot~ AFTER ~potn08 potn10~ #1 #0 #0 ~IDENTIFIED~ #5 UNLIMITED\n"
        "  INNER_PATCH_SAVE s ~%x%~ BEGIN REPLACE_TEXTUALLY ~ ~ ~_~ END\n"
        "  COUNT_2DA_ROWS 3 rows\n"
        "  BUT_ONLY IF_EXISTS");
    const auto& copy = std::get<A::Copy>(actions.at(0).node);
    // BUT_ONLY and IF_EXISTS are written after the last patch but belong to the copy. They set
    // flags and add nothing to the patch list, which therefore holds seven entries.
    EXPECT_TRUE(copy.but_only);
    EXPECT_TRUE(copy.if_exists);
    ASSERT_EQ(copy.patches.size(), 7u);
    const auto& read = std::get<P::ReadAscii>(copy.patches[0].node);
    // ELSE, the bracketed length and NULL may follow one another, and all three end up on the same
    // node.
    EXPECT_TRUE(read.null_terminated);
    EXPECT_EQ(read.otherwise.at(0).text, "none");
    EXPECT_EQ(show(read.length.at(0)), "32");
    const auto& write = std::get<P::WriteAscii>(copy.patches[1].node);
    // WRITE_ASCII and WRITE_EVALUATED_ASCII share one node type, told apart by this flag.
    EXPECT_FALSE(write.evaluate);
    // A length may be written `#8` or as a bracketed expression; neither the `#` nor the brackets
    // survive in the tree.
    EXPECT_EQ(show(write.length.at(0)), "8");
    EXPECT_TRUE(std::get<P::WriteAscii>(copy.patches[2].node).evaluate);
    // This node sits in the variant inside a Box, so the get must name the Box and the star then
    // reaches the node.
    const P::AddCreItem& item = *std::get<Box<P::AddCreItem>>(copy.patches[3].node);
    EXPECT_TRUE(item.equip && item.two_handed && !item.no_move);
    // The charges are written `#0 #1 (2)`, so index 2 is the bracketed one.
    EXPECT_EQ(show(item.charges[2]), "2");
    const P::AddStoreItem& store = *std::get<Box<P::AddStoreItem>>(copy.patches[4].node);
    // overwrite comes from the `+` straight after the keyword, unlimited from the last word of the
    // patch.
    EXPECT_TRUE(store.overwrite && store.unlimited);
    EXPECT_EQ(store.place, P::StorePlace::After);
    EXPECT_EQ(std::get<P::InnerPatch>(copy.patches[5].node).save.size(), 1u);
}

TEST(Tp2Functions, InlineFileIsStoredWhenParsed) {
    testing::TempDir dir;
    const std::vector<Tp2Action> actions = parse_actions(
        "  <<<<<<<< .../m/greet.baf  \n"
        "IF True() THEN END\n"
        "  >>>>>>>> rest ignored\n"
        "<<<<<<<< .../m/%x%.d\nlater\n>>>>>>>>\n"
        "COPY ~.../m/greet.baf~ ~override/g.baf~");
    // Two inline files and the COPY. The words after the first closing marker are dropped,
    // otherwise they would be read as a further action.
    ASSERT_EQ(actions.size(), 3u);
    const auto& file = std::get<A::InlineFile>(actions[0].node);
    EXPECT_EQ(file.name, ".../m/greet.baf");
    // The content starts on the line after the name and runs right up to the closing marker, so
    // the two blanks that indent the marker are part of it.
    EXPECT_EQ(file.content, "IF True() THEN END\n  ");
    // Every read by name finds it, with either separator and any letter case.
    EXPECT_EQ(load_file("...\\M\\GREET.BAF"), "IF True() THEN END\n  ");
    // A name that waits for a variable is stored only when the action runs.
    EXPECT_EQ(find_inline_file(".../m/%x%.d"), nullptr);
}

TEST(Tp2Functions, UnterminatedInlineFileIsALexerError) {
    testing::TempDir dir;
    // The text ends before any closing marker, which must throw rather than take the rest of the
    // script as content.
    EXPECT_THROW(parse_actions("<<<<<<<< x.baf\nIF\n"), Failure);
}

// Every action and patch library of the corpus mods, read as its inclusion reads it.
TEST(Tp2Functions, CorpusLibrariesParse) {
    // The corpus is looked for beside the source tree. Where it is absent the test is skipped, so
    // a checkout without it does not fail.
    const std::filesystem::path mods = std::filesystem::path(MIREL_SOURCE_DIR) / "../shared/corpus/mods";
    if (!std::filesystem::exists(mods)) GTEST_SKIP() << "no corpus at " << mods;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mods)) {
        std::string ext = entry.path().extension().string();
        // Extensions are compared in lower case so that `.TPA` counts too. The cast to unsigned
        // char is needed because tolower is undefined for negative values other than EOF.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".tpa" && ext != ".tph" && ext != ".tpp") continue;
        testing::TempDir dir;
        const std::string name = entry.path().string();
        ++files;
        // Catching the failure per file reports each bad library under its own name and lets the
        // walk go on.
        try {
            // A .tpp library holds patches and needs the patch parser; the other two kinds hold
            // actions.
            if (ext == ".tpp")
                parse_tpp_text(name, load_text_file(name));
            else
                parse_tpa_text(name, load_text_file(name));
        } catch (const Failure& failure) {
            ADD_FAILURE() << name << ": " << failure.what();
        }
    }
    // Guards against a walk that matches nothing, which would otherwise pass without having parsed
    // a file.
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace mirel::installer
