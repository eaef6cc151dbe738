// The talk tables of the enhanced editions: not beside chitin.key but one folder per language
// under lang/ (lang/en_US/dialog.tlk, and dialogF.tlk where the language has a female table).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirel::resources {

// The name of the file in the game folder that records the chosen language.
inline constexpr const char* kLanguageConfig = "mirel.conf";

// The language folders of game_dir + "/lang" that hold a dialog.tlk, names as on disk, sorted
// ignoring case. Empty for a classic game.
std::vector<std::string> language_folders(const std::string& game_dir);

struct GameLanguage {
    std::string code;         // the folder's name as on disk ("en_US")
    std::string dir;          // game_dir + "/lang/" + code
    std::string main_path;    // its dialog.tlk
    std::string female_path;  // its dialogF.tlk, which need not exist
};

// How the language of a run is chosen, after the tables named directly.
struct LanguageRequest {
    std::optional<std::string> code;  // --use-lang
    bool may_ask = false;             // an installation is ahead: ask when nothing else decides
};

// The language of a game with the given folders (not empty): the requested code, else the one
// recorded in mirel.conf, else the only folder, else the player's answer to a menu (recorded in
// mirel.conf), else en_US when the game has it. Fails with a message naming the choices when
// none of these decides, or when the requested code is not one of the folders.
GameLanguage choose_game_language(const std::string& game_dir,
                                  const std::vector<std::string>& folders,
                                  const LanguageRequest& request);

// The value of the lang_dir line of game_dir's mirel.conf, when it has one.
std::optional<std::string> recorded_language(const std::string& game_dir);
// Sets the lang_dir line of game_dir's mirel.conf, keeping its other lines.
void record_language(const std::string& game_dir, const std::string& code);

// True when path names the file `name` in game_dir itself ("dialog.tlk" with game_dir ".", or
// game_dir + "\DIALOG.TLK"), ignoring letter case and the kind of separator.
bool names_game_file(const std::string& game_dir, const std::string& path, const std::string& name);

}  // namespace mirel::resources
