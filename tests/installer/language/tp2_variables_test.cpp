// The variable, array and constant tables and the substitution of variables into texts.

#include "installer/language/tp2_variables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/output.h"
#include "support/temp_dir.h"

namespace mirel::installer {
namespace {

using mirel::testing::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// One left-to-right pass; constant names are never replaced inside texts (a message with DESC
// or DIALOG in it stays as written).
TEST(Tp2Variables, SubstitutesOnePassLeftToRight) {
    struct Case {
        const char* text;
        const char* substituted;
    };
    const Case cases[] = {
        {"%x%0", "50"},
        {"a%x%b%x%", "a5b5"},
        {"%a%%b%", "12"},
        {"%X% %y", "%X% %y"},  // names are case-sensitive; a lone "%" stays
        {"%%x%%", "%5%"},
        {"100% %d %", "100% %d %"},
        {"%%", "%%"},
        {"NAME1 (DESC) DIALOG", "NAME1 (DESC) DIALOG"},
        // The value is not searched again, for its own key or another.
        {"%self%", "<%self%>"},
        {"%ref%", "%x%"},
        // A "%" that opens no reference lets the next one open one.
        {"%p%x%", "%p5"},
    };
    TempDir dir;
    tp2_set_var("x", "5");
    tp2_set_var("a", "1");
    tp2_set_var("b", "2");
    tp2_set_var("self", "<%self%>");
    tp2_set_var("ref", "%x%");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tp2_substitute(c.text), c.substituted);
    }
    EXPECT_EQ(tp2_substitute_rounds("%%ref%%", 2), "%5%");
    EXPECT_EQ(tp2_substitute_rounds("%ref%", 2), "5");
    EXPECT_EQ(tp2_substitute_rounds("%ref%", 3), "5");
    EXPECT_EQ(tp2_substitute_rounds("%ref%", 0), "%ref%");
}

TEST(Tp2Variables, PredefinedFromTheStart) {
    TempDir dir;
    const VariableTable& vars = variable_state().variables;
    EXPECT_EQ(vars.at("TAB"), "\t");
    EXPECT_EQ(vars.at("WNL"), "\r\n");
    EXPECT_EQ(vars.at("MIREL_OS"), "unix");
    EXPECT_EQ(vars.at("USER_DIRECTORY"), ".");
    EXPECT_EQ(vars.at("MIREL_VER"), kVersion);
}

TEST(Tp2Arrays, KeysKeepTheOrderOfFirstWriting) {
    TempDir dir;
    array_add_keys("a", {"x"});
    array_add_keys("a", {"y", "1"});
    array_add_keys("a", {"x"});
    tp2_set_var(array_element_name("a", {"x"}), "1");
    tp2_set_var(array_element_name("a", {"y", "1"}), "2");
    EXPECT_EQ(array_keys("a"), (std::vector<std::vector<std::string>>{{"x"}, {"y", "1"}}));
    EXPECT_EQ(tp2_substitute("%a_x% %a_y_1%"), "1 2");
    array_clear("a");
    EXPECT_TRUE(array_keys("a").empty());
    EXPECT_EQ(tp2_substitute("%a_x%"), "%a_x%");
}

// A long array is searched another way than a short one: each key is still recorded once, in
// the order of its first writing, whatever its length when it is written again.
TEST(Tp2Arrays, LongArraysRecordEachKeyOnce) {
    TempDir dir;
    std::vector<std::vector<std::string>> expected;
    for (int i = 0; i < 40; ++i) {
        array_add_keys("a", {std::to_string(i)});
        expected.push_back({std::to_string(i)});
        for (int j = 0; j <= i; j += 7) array_add_keys("a", {std::to_string(j)});
    }
    array_set_order("a", {expected.rbegin(), expected.rend()});
    for (int i = 0; i < 40; ++i) array_add_keys("a", {std::to_string(i)});
    array_add_keys("a", {"new"});
    std::vector<std::vector<std::string>> reversed(expected.rbegin(), expected.rend());
    reversed.push_back({"new"});
    EXPECT_EQ(array_keys("a"), reversed);
}

TEST(Tp2Variables, SetReplacesAndPrintsUnderDebugAssign) {
    TempDir dir;
    CaptureStdout();
    tp2_set_var("v", "1");
    variable_state().debug_assign = true;
    tp2_set_var("v", "-2");
    EXPECT_EQ(GetCapturedStdout(), "Processing SET ~v~ = ~-2~\n");
    EXPECT_EQ(tp2_substitute("%v%"), "-2");

    variable_state().reset();
    EXPECT_EQ(tp2_substitute("%v%"), "%v%");
    EXPECT_EQ(tp2_substitute("%TAB%"), "\t");
    EXPECT_FALSE(variable_state().debug_assign);
}

TEST(Tp2Constants, NamesAndValues) {
    const std::pair<const char*, int> present[] = {
        {"INITIAL_MEETING", 164},
        {"NAME1", 8},
        {"NAME2", 12},
        {"STORE_NAME", 12},
        {"UNIDENTIFIED_DESC", 80},
        {"DESC", 84},
        {"IDENTIFIED_DESC", 84},
        {"BIO", 460},
        {"EXISTANCE5", 460},
        {"HIDDEN_IN_SHADOWS", 444},
        {"SET_A_TRAP", 452},
        {"RESPONSE_TO_COMPLIMENT2", 388},
        {"AREA_NIGHT", 264},
        {"SELECT_RARE2", 420},
        {"UNHAPPY_BREAKING", 184},
        {"UNHAPPY_BREAKING_POINT", 184},
    };
    for (const auto& [name, value] : present) {
        SCOPED_TRACE(name);
        EXPECT_EQ(constant_value(name), value);
    }
    // Spelled as the games' tools always had them, and case-sensitive.
    for (const char* name : {"EXISTENCE1", "RESPONSE_TO_COMPLIMENT1", "name1", "NAME", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(constant_value(name).has_value());
    }
    // The bits and the resource-name fields.
    EXPECT_EQ(constant_value("BIT0"), 1);
    EXPECT_EQ(constant_value("BIT8"), 256);
    EXPECT_EQ(constant_value("BIT31"), INT32_MIN);
    EXPECT_EQ(constant_value("DIALOG"), 0x2cc);
    EXPECT_EQ(constant_value("AREA_SCRIPT"), 0x94);
    EXPECT_EQ(constant_table().size(), 126u);
    for (const Constant& c : constant_table()) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(constant_value(c.name), c.value);
    }
}

}  // namespace
}  // namespace mirel::installer

namespace mirel::installer {
namespace {

// Every variable and array, in name order.
std::string tables() {
    const VariableState& s = variable_state();
    std::map<std::string, std::string> sorted(s.variables.begin(), s.variables.end());
    std::string out;
    for (const auto& [name, value] : sorted) out += name + "=" + value + ";";
    for (const auto& [name, keys] : s.arrays) {
        out += name + "[";
        for (const auto& tuple : keys.order)
            for (const std::string& key : tuple) out += key + ",";
        out += "]";
    }
    return out;
}

TEST(Tp2VariableScope, UndoesEveryChangeMadeInIt) {
    TempDir dir;
    tp2_set_var("kept", "1");
    tp2_set_var("changed", "old");
    tp2_set_var("gone", "here");
    tp2_set_var("list_a", "A");
    array_add_keys("list", {"a"});
    const std::string before = tables();
    {
        VariableScope outer;
        tp2_set_var("changed", "new");
        {
            VariableScope inner;
            tp2_set_var("changed", "newer");
            tp2_set_var("fresh", "x");
            tp2_unset_var("gone");
            array_clear("list");
            array_add_keys("other", {"k"});
            array_set_order("list", {{"z"}});
        }
        EXPECT_EQ(tp2_substitute("%changed% %fresh% %gone% %list_a%"), "new %fresh% here A");
        tp2_set_var("fresh", "y");
        array_add_keys("list", {"b"});
        // Many names, each changed twice, the first change of each undone.
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 40; ++i) tp2_set_var("many_" + std::to_string(i), "v");
        tp2_set_var("kept", "2");
        // CLEAR_EVERYTHING inside a scope is undone with the rest.
        variable_state().reset();
        tp2_set_var("after", "reset");
    }
    EXPECT_EQ(tables(), before);
    EXPECT_EQ(variable_state().scope, nullptr);
}

}  // namespace
}  // namespace mirel::installer
