// Every patch form, read after the file pairs of a COPY.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/language/tp2_ast.h"
#include "support/temp_dir.h"
#include "installer/tp2_test_support.h"

namespace mirel::installer {
namespace {

// Patch text is placed behind a fixed COPY, parsed, and the resulting patch list is compared with
// trees built by hand. copy_patches does the parsing, set builds the expected form of an
// assignment, and assigned goes the other way, taking the value out of a parsed one. One test
// compares complete nodes form by form, the other checks where neighbouring expressions are split,
// using the bracketed text of show.
Tp2Patch set(std::string name, Tp2Expr value) {
    Tp2Statement::Assign assign;
    assign.target.name = {std::move(name), 0};
    assign.value = std::move(value);
    return {Tp2Statement{std::move(assign)}};
}

// An assignment is a statement inside a patch, so two variants have to be opened; a patch of
// another kind makes std::get throw. The reference points into `patch`, which must outlive it.
const Tp2Expr& assigned(const Tp2Patch& patch) {
    return std::get<Tp2Statement::Assign>(std::get<Tp2Statement>(patch.node).node).value;
}

using namespace tp2_test;
using P = Tp2Patch;
using E = Tp2Expr;

std::vector<Tp2Patch> copy_patches(const std::string& patches) {
    std::vector<Tp2Action> actions = parse_actions("COPY ~a~ ~b~ " + patches);
    // Patch text that spilled over into a second action is reported here.
    EXPECT_EQ(actions.size(), 1u);
    // The list is copied out, since the tree it belongs to dies with the local `actions`.
    return std::get<Tp2Action::Copy>(actions.at(0).node).patches;
}

TEST(Tp2Patch, EveryForm) {
    struct Case {
        const char* text;
        Tp2Patch expected;
    };
    // Long and short keywords must give equal nodes, as REPLACE_BCS_BLOCK and R_B_B do. The last
    // row nests one WHILE in another: the first END closes the inner loop, the second the outer.
    const Case cases[] = {
        {"SAY NAME1 ~Sword~ [snd]", {P::Say{value("NAME1"), literal("Sword", "snd")}}},
        {"SAY 0x8 @12", {P::Say{value("0x8"), dialogue::TraRef{12}}}},
        {"REPLACE 99999 ~New~", {P::Replace{"99999", literal("New")}}},
        {"REPLACE_TEXTUALLY ~a\\(b\\)~ ~\\1%x%~", {P::ReplaceTextually{"a\\(b\\)", "\\1%x%"}}},
        {"REPLACE_BCS_BLOCK old.bcs new.bcs", {P::ReplaceBcsBlock{"old.bcs", "new.bcs"}}},
        {"R_B_B old.baf new.baf", {P::ReplaceBcsBlock{"old.baf", "new.baf"}}},
        {"REPLACE_BCS_BLOCK_REGEXP o.baf n.baf", {P::ReplaceBcsBlockRegexp{"o.baf", "n.baf"}}},
        {"R_B_B_RE o.baf n.baf", {P::ReplaceBcsBlockRegexp{"o.baf", "n.baf"}}},
        {"APPLY_BCS_PATCH p.patch", {P::ApplyBcsPatch{"p.patch"}}},
        {"A_B_P p.patch", {P::ApplyBcsPatch{"p.patch"}}},
        {"WRITE_BYTE 0x10 255", {P::WriteByte{value("0x10"), value("255")}}},
        {"WRITE_SHORT 2 3", {P::WriteShort{value("2"), value("3")}}},
        {"WRITE_LONG 4 5", {P::WriteLong{value("4"), value("5")}}},
        {"READ_BYTE 0x10 ~var~", {P::ReadByte{value("0x10"), "var", {}}}},
        {"READ_SHORT 2 v", {P::ReadShort{value("2"), "v", {}}}},
        {"READ_LONG 4 v", {P::ReadLong{value("4"), "v", {}}}},
        {"WRITE_ASCII 0x3a ~AR0602~", {P::WriteAscii{value("0x3a"), "AR0602"}}},
        {"INSERT_BYTES 8 16", {P::InsertBytes{value("8"), value("16")}}},
        {"DELETE_BYTES 8 16", {P::DeleteBytes{value("8"), value("16")}}},
        {"SET ~x~ = 5", {set("x", value("5"))}},
        {"SET_2DA_ENTRY 2 1 3 ~x~", {P::Set2daEntry{value("2"), value("1"), value("3"), "x"}}},
        {"WHILE ~%n%~ > 0 BEGIN END",
         {P::While{{E::Binary{BinaryOp::Greater, {value("%n%"), value("0")}}}, {}}}},
        {"WHILE n BEGIN SET n = n - 1 WHILE m BEGIN END END",
         {P::While{value("n"),
                   {set("n", {E::Binary{BinaryOp::Sub, {value("n"), value("1")}}}),
                    {P::While{value("m"), {}}}}}}},
    };
    mirel::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing with a list of exactly one patch also fails when part of the text was read as
        // a second patch.
        EXPECT_EQ(copy_patches(c.text), std::vector<Tp2Patch>{c.expected});
    }
}

// Two expressions in a row end where the next token continues neither.
TEST(Tp2Patch, ExpressionsEndWhereNoOperatorFollows) {
    mirel::testing::TempDir dir;
    std::vector<Tp2Patch> patches = copy_patches(
        "WRITE_LONG 0x10 + 4 * i (NOT x) SET v = a = b SET w = (c) "
        "SET_2DA_ENTRY r + 1 c 3 ~y~ READ_BYTE ~%o%~ + 1 out");
    ASSERT_EQ(patches.size(), 5u);
    const auto& write = std::get<P::WriteLong>(patches[0].node);
    EXPECT_EQ(show(write.offset), "(0x10 + (4 * i))");
    // The bracket after `i` opens the second argument; it does not continue the offset.
    EXPECT_EQ(show(write.value), "(NOT x)");
    // The first `=` after SET assigns and the second compares, so v receives the result of `a =
    // b`.
    EXPECT_EQ(show(assigned(patches[1])), "(a = b)");
    EXPECT_EQ(show(assigned(patches[2])), "c");
    const auto& entry = std::get<P::Set2daEntry>(patches[3].node);
    // In `r + 1 c 3 ~y~` the row takes the `+ 1`; `c` and `3` then stand alone as the next two
    // arguments.
    EXPECT_EQ(show(entry.row), "(r + 1)");
    EXPECT_EQ(entry.value, "y");
    // The offset here is `~%o%~ + 1`, and `out`, not being an operator, is left as the variable.
    EXPECT_EQ(std::get<P::ReadByte>(patches[4].node).variable, "out");
}

}  // namespace
}  // namespace mirel::installer
