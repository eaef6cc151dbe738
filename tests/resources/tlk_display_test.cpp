/*
 * Checks how talk table entries are shown: the text between tildes, then the sound name in
 * brackets if there is one. The female form gives the same, or nothing without a female table.
 */
#include <gtest/gtest.h>

#include "resources/tlk.h"

namespace mirel::resources {
namespace {

TEST(TlkDisplay, FormsOfEntries) {
    const std::vector<TlkEntry> table = {
        {0, "GREET01", 0, 0, "Hello"},     {0, "", 0, 0, "Hello"}, {0, "", 0, 0, "A\r\nB"},
        {0, "S", 0, 0, "\r\n\nx ~y~\n\r"}, {0, "", 0, 0, ""},
    };
    struct Case {
        Strref n;
        const char* shown;
        const char* one_line;
    };
    // The one-line form drops carriage returns and newlines without adding a space, so A and B
    // join. Tildes inside the text are not escaped. Valid numbers are 0 to 4, so -1 and 5 give the
    // invalid marker.
    for (const Case& c : {
             Case{0, "~Hello~ [GREET01]", "~Hello~ [GREET01]"},
             Case{1, "~Hello~", "~Hello~"},
             Case{2, "~A\r\nB~", "~AB~"},
             Case{3, "~\r\n\nx ~y~\n\r~ [S]", "~x ~y~~ [S]"},
             Case{4, "~~", "~~"},
             Case{-1, "<Invalid Strref -1>", "<Invalid Strref -1>"},
             Case{5, "<Invalid Strref 5>", "<Invalid Strref 5>"},
         }) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(display_entry(table, c.n), c.shown);
        EXPECT_EQ(display_entry_one_line(table, c.n), c.one_line);
    }
}

TEST(TlkDisplay, FemaleFormIsEmptyWithoutAFemaleTable) {
    std::optional<std::vector<TlkEntry>> female;
    // No table gives an empty string, but a number outside an existing table gives the marker.
    EXPECT_EQ(display_female_entry(female, 0), "");
    female = std::vector<TlkEntry>{{0, "F1", 0, 0, "Hers"}};
    EXPECT_EQ(display_female_entry(female, 0), "~Hers~ [F1]");
    EXPECT_EQ(display_female_entry(female, 1), "<Invalid Strref 1>");
}

}  // namespace
}  // namespace mirel::resources
