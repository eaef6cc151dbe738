/*
 * Checks how a path is recognised as the game's own file, and how a language folder is listed,
 * chosen and recorded. The second test goes from listing folders to the default choice, then to a
 * record in mirel.conf that changes the next choice.
 */
#include "resources/game_language.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mirel::resources {
namespace {

using mirel::testing::TempDir;

TEST(GameLanguage, NamesGameFileComparesThePlaceNotTheSpelling) {
    struct Case {
        const char* game_dir;
        const char* path;
        bool names;
    };
    // Slash direction, letter case, a trailing slash and ".." steps must not matter, while another
    // folder or a longer file name must. No files are created, so sub need not exist.
    const Case cases[] = {
        {".", "dialog.tlk", true},
        {".", "./DIALOG.TLK", true},
        {".", ".\\sub\\..\\Dialog.tlk", true},
        {"/g/Baldur's Gate", "/g/Baldur's Gate/dialog.tlk", true},
        {"/g/Baldur's Gate/", "\\g\\baldur's gate\\dialog.tlk", true},
        {"/g/Baldur's Gate", "/g/Baldur's Gate/lang/en_US/dialog.tlk", false},
        {"/g/Baldur's Gate", "dialog.tlk", false},
        {".", "../dialog.tlk", false},
        {".", "dialogf.tlk", false},
        {".", "mydialog.tlk", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.game_dir) + " | " + c.path);
        EXPECT_EQ(names_game_file(c.game_dir, c.path, "dialog.tlk"), c.names);
    }
}

TEST(GameLanguage, FoldersWithATableSortedAndTheRecordKeepsOtherLines) {
    TempDir dir;
    dir.write("Lang/pl_PL/DIALOG.TLK", "x");
    dir.write("Lang/de_DE/dialog.tlk", "x");
    dir.write("Lang/en_us/dialog.tlk", "x");
    dir.write("Lang/fr_FR/readme.txt", "no table");
    dir.write("Lang/it_IT/dialog.tlk", "");
    // fr_FR has no table and it_IT has an empty one, so neither is listed.
    EXPECT_EQ(language_folders("."), (std::vector<std::string>{"de_DE", "en_us", "pl_PL"}));
    EXPECT_TRUE(language_folders("lang/de_DE").empty());

    // The default is found in any letter case and named as on disk.
    GameLanguage l = choose_game_language(".", language_folders("."), {});
    EXPECT_EQ(l.code, "en_us");
    EXPECT_EQ(l.main_path, "./Lang/en_us/dialog.tlk");
    // The female path is formed even though no such file exists.
    EXPECT_EQ(l.female_path, "./Lang/en_us/dialogF.tlk");

    EXPECT_EQ(recorded_language("."), std::nullopt);
    dir.write("mirel.conf", "# settings\r\nLANG_DIR = fr_FR\nlang_dir = it_IT\nother = 1");
    // The first of two records wins, and its key may be in upper case.
    EXPECT_EQ(recorded_language("."), "fr_FR");
    record_language(".", "pl_PL");
    // Both old records become one line, the comment keeps its CRLF ending, and the unfinished last
    // line gains a newline.
    EXPECT_EQ(dir.read("mirel.conf"), "# settings\r\nlang_dir = pl_PL\nother = 1\n");
    EXPECT_EQ(choose_game_language(".", language_folders("."), {}).main_path,
              "./Lang/pl_PL/DIALOG.TLK");
}

}  // namespace
}  // namespace mirel::resources
