/*
 * Describes and writes an enhanced edition game, whose string tables lie in one folder per
 * language instead of beside the archives.
 */
#include "support/ee_game.h"

#include "support/temp_dir.h"

namespace mirel::testing {

EeGame standard_ee_game(int entries) {
    EeGame game;
    game.archives = {GameArchive{
        "data\\ITEMS.BIF",
        {{"SW1H01", "ITM", std::string(0x72, '\0')}, {"POTN08", "ITM", std::string(0x72, '\0')}}}};
    EeLanguage en{"en_US", numbered_tlk(entries, "Text "), std::nullopt};
    TlkFile female = en.main;
    // This must come before `en` is copied into the game, and at() throws if the table has fewer
    // than three entries.
    female.entries.at(2).text = "Female 2";
    en.female = female;
    EeLanguage de{"de_DE", numbered_tlk(entries, "Text "), std::nullopt};
    for (TlkFileEntry& e : de.main.entries) e.text += " (de)";
    game.languages = {en, de};
    return game;
}

std::string write_ee_game(const TempDir& dir, const EeGame& game) {
    write_game(dir, game.archives, game.folder);
    for (const EeLanguage& l : game.languages) {
        const std::string folder = game.folder + "/lang/" + l.code + "/";
        dir.write(folder + "dialog.tlk", tlk_file_bytes(l.main));
        // Only a language with a female table gets the second file, so de_DE has none.
        if (l.female) dir.write(folder + "dialogF.tlk", tlk_file_bytes(*l.female));
    }
    return dir.path() + "/" + game.folder;
}

}  // namespace mirel::testing
