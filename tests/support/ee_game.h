// An enhanced edition laid out as Steam and GOG install it: a game folder whose name holds a space
// and an apostrophe, chitin.key and the archives in it, and the talk tables not beside chitin.key
// but in lang/<code>/, one folder per language.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {

struct EeLanguage {
    std::string code;               // the folder's name, "en_US"
    TlkFile main;                   // lang/<code>/dialog.tlk
    std::optional<TlkFile> female;  // lang/<code>/dialogF.tlk, where the language has one
};

struct EeGame {
    std::string folder = "Baldur's Gate II Enhanced Edition";
    std::vector<GameArchive> archives;
    std::vector<EeLanguage> languages;
};

// The usual fixture: one archive with a sword and a potion; en_US with texts "Text N" and a
// female table that differs at 2; de_DE with texts "Text N (de)" and no female table. Both
// tables have `entries` entries.
EeGame standard_ee_game(int entries = 6);

// Writes the game into dir + "/" + game.folder and returns that path.
std::string write_ee_game(const TempDir& dir, const EeGame& game);

}  // namespace mirel::testing
