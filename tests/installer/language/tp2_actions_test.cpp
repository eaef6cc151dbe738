// Every action form, with the patches, conditions and translation lists it may carry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/language/tp2_ast.h"
#include "support/temp_dir.h"
#include "installer/tp2_test_support.h"

// Expected trees are written with designated initializers that leave the other fields at their
// defaults, which is what they mean.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mirel::installer {
namespace {

// Builds the expected tree for FAIL and PRINT. These are statements wrapped in an action and not
// action types of their own, so each expected value needs this extra layer.
Tp2Action message(MessageKind kind, StringSource text) {
    // Only the source is set; the part's other fields keep their defaults, which is what a message
    // with one plain text parses to.
    Tp2TextPart part;
    part.source = std::move(text);
    return {Tp2Statement{Tp2Statement::Message{kind, std::move(part)}}};
}

using namespace tp2_test;
using A = Tp2Action;
using P = Tp2Patch;
using dialogue::TlkIndex;
using dialogue::TraRef;

// The tree for "WRITE_BYTE 0 1", shared by the cases that only need to show where a patch list may
// stand. The operands are expressions, so they are built with value() and not as plain numbers.
const Tp2Patch kWriteByte{P::WriteByte{value("0"), value("1")}};
// The tree for "IF x", shared in the same way for the condition lists.
const CopyCondition kIfX{CopyCondition::IfContains{"x"}};

TEST(Tp2Action, CopyForms) {
    // The forms share one Copy node and differ in its flags: "+" turns make_backup off, GLOB sets
    // use_glob, COPY_EXISTING sets get_existing, and the REGEXP form sets use_regexp as well. A
    // field missing from an expected tree must have its default, so these cases also check that a
    // flag is not set by accident. In the last case 0x2A is 2 * 16 + 10 = 42.
    check_action_cases({
        {"COPY ~a~ ~b~", {A::Copy{.file_pairs = {{"a", "b"}}}}},
        {"COPY + ~a~ ~b~", {A::Copy{.file_pairs = {{"a", "b"}}, .make_backup = false}}},
        {"COPY + GLOB ~mod/*.itm~ ~override~",
         {A::Copy{
             .use_glob = true, .file_pairs = {{"mod/*.itm", "override"}}, .make_backup = false}}},
        // Names stay as written; several pairs; patches, then conditions.
        {"COPY GLOB ~Mod/A.itm~ ~Override/%x%.itm~ b.TXT c.txt WRITE_BYTE 0 1 IF x",
         {A::Copy{.use_glob = true,
                  .file_pairs = {{"Mod/A.itm", "Override/%x%.itm"}, {"b.TXT", "c.txt"}},
                  .patches = {kWriteByte},
                  .conditions = {kIfX}}}},
        {"COPY_EXISTING + sw1h01.itm override",
         {A::Copy{.get_existing = true,
                  .file_pairs = {{"sw1h01.itm", "override"}},
                  .make_backup = false}}},
        {"COPY_EXISTING_REGEXP ~sw1h0[0-9].itm~ override IF x",
         {A::Copy{.get_existing = true,
                  .use_regexp = true,
                  .file_pairs = {{"sw1h0[0-9].itm", "override"}},
                  .conditions = {kIfX}}}},
        {"COPY_RANDOM a.bmp b.bmp c.bmp WRITE_BYTE 0 1",
         {A::CopyRandom{{"a.bmp", "b.bmp", "c.bmp"}, {kWriteByte}}}},
        {"RANDOM_SEED 0x2A", {A::RandomSeed{42}}},
    });
}

TEST(Tp2Action, SourcesTablesAndScripts) {
    // USING with no names gives the same empty list as no USING at all, and EXTEND is another
    // spelling of EXTEND_BOTTOM. The first field of the two extend nodes tells whether the target
    // is a regular expression. For APPEND_COL, leading blanks make no empty value, and "$$" stays
    // as written because only a lone "$" means an empty one. An empty text gives an empty list,
    // not a list holding one empty value.
    check_action_cases({
        {"COMPILE a.d b.baf", {A::Compile{{"a.d", "b.baf"}, {}}}},
        {"COMPILE a.d USING ~tra/%s/a.tra~ b.tra",
         {A::Compile{{"a.d"}, {"tra/%s/a.tra", "b.tra"}}}},
        {"COMPILE dir USING", {A::Compile{{"dir"}, {}}}},
        {"MKDIR a ~b/c~", {A::Mkdir{{"a", "b/c"}}}},
        {"APPEND ~Kitlist.2da~ ~Row  As Written~ UNLESS ~Row~",
         {A::Append{"Kitlist.2da", "Row  As Written", {{CopyCondition::UnlessContains{"Row"}}}}}},
        // Column values: split at runs of blanks and tabs; "$" alone stands for "".
        {"APPEND_COL ~x.2da~ ~$ a $~", {A::AppendCol{"x.2da", {"", "a", ""}, {}}}},
        {"APPEND_COL x.2da ~  one\t\ttwo $$ $~ IF x",
         {A::AppendCol{"x.2da", {"one", "two", "$$", ""}, {kIfX}}}},
        {"APPEND_COL x.2da ~~", {A::AppendCol{"x.2da", {}, {}}}},
        {"EXTEND_TOP a.bcs b.baf", {A::ExtendTop{false, "a.bcs", "b.baf", {}, {}}}},
        {"EXTEND ~a.bcs~ ~b.baf~", {A::ExtendBottom{false, "a.bcs", "b.baf", {}, {}}}},
        {"EXTEND_BOTTOM a.bcs b.baf WRITE_BYTE 0 1 USING x.tra",
         {A::ExtendBottom{false, "a.bcs", "b.baf", {kWriteByte}, {"x.tra"}}}},
        {"EXTEND_TOP_REGEXP ~ar[0-9]+.bcs~ b.baf USING",
         {A::ExtendTop{true, "ar[0-9]+.bcs", "b.baf", {}, {}}}},
        {"EXTEND_BOTTOM_REGEXP ~ar.*~ b.baf", {A::ExtendBottom{true, "ar.*", "b.baf", {}, {}}}},
    });
}

TEST(Tp2Action, MessagesCommandsAndStrings) {
    // Commands are kept as plain text. The first operand of STRING_SET stays text even when it is
    // a number, because whether it is an index or an existing string is decided when the action
    // runs. In the two-text literal, [fs] follows the second text and belongs to it, so the sound
    // of the first text stays empty. The same rule gives ~Gone~ its sound [snd].
    check_action_cases({
        {"REQUIRE_FILE ~a.txt~ @3", {A::RequireFile{"a.txt", TraRef{3}}}},
        {"FORBID_FILE a.txt ~Gone~ [snd]", {A::ForbidFile{"a.txt", literal("Gone", "snd")}}},
        {"AT_EXIT ~VIEW readme.txt~", {A::AtExit{"VIEW readme.txt"}}},
        {"AT_INTERACTIVE_EXIT cmd", {A::AtInteractiveExit{"cmd"}}},
        {"AT_UNINSTALL ~del x~", {A::AtUninstall{"del x"}}},
        {"AT_INTERACTIVE_UNINSTALL cmd", {A::AtInteractiveUninstall{"cmd"}}},
        {"ADD_MUSIC ~mymusic~ ~music/my.mus~", {A::AddMusic{"mymusic", "music/my.mus"}}},
        {"STRING_SET 1234 #5", {A::StringSet{"1234", TlkIndex{5}}}},
        {"STRING_SET ~Old text~ ~m~ ~f~ [fs]",
         {A::StringSet{"Old text", dialogue::Literal{{"m", "", "f", "fs"}}}}},
        {"FAIL ~No~", {message(MessageKind::Fail, literal("No"))}},
        {"PRINT @7", {message(MessageKind::Print, TraRef{7})}},
        // The component stays text: it may be a label, looked up when the action runs.
        {"UNINSTALL ~other.tp2~ 0x3", {A::Uninstall{"other.tp2", "0x3"}}},
        {"UNINSTALL ~other.tp2~ core", {A::Uninstall{"other.tp2", "core"}}},
    });
}

// The distinct values make two swapped fields show up as a mismatch. The initializers must follow
// the order in which KitSpec declares its members, and that is not the written order: dualclas
// stands before alignmnt here but after it in the text, and the KITLIST tail and the abbreviation
// are written before the three strings. The weapon styles are split like APPEND_COL values, so "$
// 1 $" with a tab in it gives "", "1" and "".
TEST(Tp2Action, AddKitTakesItsFieldsInSourceOrder) {
    // Every field has its own value, named after the place it is written in.
    check_action_cases({
        {"ADD_KIT ~MyKit~ clasweap weapprof abclasrq abclsmod abdcdsrq abdcscrq alignmnt dualclas "
         "~Clab.2da~ ~kit tables~ ~kitlist tail~ abbrev ~$ 1\t$~ SAY ~lower~ SAY @2 SAY #3",
         {A::AddKit{KitSpec{.kit_name = "MyKit",
                            .clasweap_row = "clasweap",
                            .weapprof_values = "weapprof",
                            .abclasrq_row = "abclasrq",
                            .abclsmod_row = "abclsmod",
                            .abdcdsrq_row = "abdcdsrq",
                            .abdcscrq_row = "abdcscrq",
                            .dualclas_row = "dualclas",
                            .alignmnt_row = "alignmnt",
                            .clab_file = "Clab.2da",
                            .kit_tables = "kit tables",
                            .lower_name = literal("lower"),
                            .mixed_name = TraRef{2},
                            .help_text = TlkIndex{3},
                            .kitlist_tail = "kitlist tail",
                            .weapon_style_values = {"", "1", ""},
                            .abbreviation = "abbrev"}}}},
    });
}

TEST(Tp2Action, ActionIfWithAndWithoutElseNests) {
    // The conditions are compared as parsed expressions. No file a or b is needed, since parsing
    // does not evaluate the test.
    const Tp2Expr exists_a{Tp2Expr::FileTest{FileTestKind::FileExists, {"a", 0}, {}}};
    const Tp2Expr exists_b{Tp2Expr::FileTest{FileTestKind::FileExists, {"b", 0}, {}}};
    // An empty block and a missing ELSE both give an empty list. ELSE ACTION_IF has no node of its
    // own: it becomes an else list holding a single If, so a chain nests one level deeper with
    // each link. In the nested case, the first END must close the inner block and the second the
    // outer one.
    check_action_cases({
        {"ACTION_IF FILE_EXISTS a THEN BEGIN END", {A::If{exists_a, {}, {}}}},
        {"ACTION_IF FILE_EXISTS a THEN BEGIN PRINT ~x~ MKDIR d END ELSE BEGIN FAIL ~y~ END",
         {A::If{exists_a,
                {message(MessageKind::Print, literal("x")), {A::Mkdir{{"d"}}}},
                {message(MessageKind::Fail, literal("y"))}}}},
        // BEGIN inside ACTION_IF opens its block, not a new component.
        {"ACTION_IF FILE_EXISTS a THEN BEGIN ACTION_IF FILE_EXISTS b THEN BEGIN PRINT ~x~ END "
         "END",
         {A::If{exists_a, {{A::If{exists_b, {message(MessageKind::Print, literal("x"))}, {}}}}, {}}}},
        // THEN is optional, and ELSE ACTION_IF chains.
        {"ACTION_IF FILE_EXISTS a BEGIN END ELSE ACTION_IF FILE_EXISTS b BEGIN END ELSE BEGIN "
         "MKDIR d END",
         {A::If{exists_a, {}, {{A::If{exists_b, {}, {{A::Mkdir{{"d"}}}}}}}}}},
    });
}

}  // namespace
}  // namespace mirel::installer
