// The variable and constant tables and the substitution of their keys into texts.

#include "installer/language/tp2_variables.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace mirel::installer {
namespace {

using mirel::testing::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST(Tp2Variables, SubstitutesVariablesThenWholeWordConstants) {
    struct Case {
        const char* text;
        const char* substituted;
        const char* variables_only;
    };
    const Case cases[] = {
        {"%x%0", "50", "50"},
        {"a%x%b%x%", "a5b5", "a5b5"},
        {"%X% %y", "%X% %y", "%X% %y"},  // names are case-sensitive; a lone "%" stays
        {"%%x%%", "%5%", "%5%"},
        // Constants only where they stand as whole words, in upper case.
        {"NAME1", "8", "NAME1"},
        {"(DESC),DESC;DESC", "(84),84;84", "(DESC),DESC;DESC"},
        {"NAME1_X xNAME1 NAME10 name1", "NAME1_X xNAME1 NAME10 name1",
         "NAME1_X xNAME1 NAME10 name1"},
        {"\xe9NAME2\xe9",
         "\xe9"
         "12\xe9",
         "\xe9NAME2\xe9"},  // Latin-1 letters are no word characters
        // A variable's value is read for constants as well.
        {"%c% + 1", "412 + 1", "DIALOGUE_DEFAULT + 1"},
        // The value is not searched again for its own key.
        {"%self%", "<%self%>", "<%self%>"},
        // A name may contain "%".
        {"%p%q%", "pq", "pq"},
    };
    TempDir dir;
    tp2_set_var("x", "5");
    tp2_set_var("c", "DIALOGUE_DEFAULT");
    tp2_set_var("self", "<%self%>");
    tp2_set_var("p%q", "pq");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tp2_substitute(c.text), c.substituted);
        EXPECT_EQ(tp2_substitute_vars(c.text), c.variables_only);
    }
}

TEST(Tp2Variables, LaterEntriesSeeWhatEarlierOnesInserted) {
    TempDir dir;
    // The table is walked in name order: "a" inserts the key of "b", which is replaced after it;
    // "z" inserts the key of "b" too late.
    tp2_set_var("b", "1");
    tp2_set_var("a", "%b%");
    tp2_set_var("z", "%b%");
    EXPECT_EQ(tp2_substitute_vars("%a% %z%"), "1 %b%");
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
    // Every entry of the table is found by its own name and substitutes as its decimal text.
    for (const Constant& c : constant_table()) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(constant_value(c.name), c.value);
        EXPECT_EQ(tp2_substitute(" " + std::string(c.name) + " "),
                  " " + std::to_string(c.value) + " ");
    }
}

}  // namespace
}  // namespace mirel::installer
