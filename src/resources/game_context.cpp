/*
 * Finds an installed game, loads its KEY and talk tables, and keeps the settings that steer this.
 * The setters fill one shared settings object and must run before load_game or empty_game, which
 * read it and return a new context. load_game goes through the candidate directories, settles the
 * talk table paths, reads the tables and builds the text index last. A context becomes the current
 * one only when set_current_game is given its address.
 */
#include "resources/game_context.h"

#include <algorithm>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/parse_context.h"
#include "base/platform.h"
#include "base/regex.h"
#include "base/text.h"

namespace mirel::resources {

namespace {
// The single settings object behind the setters, the loaders and current_game; game_settings hands
// out a reference to this same object.
GameSettings settings;

// The install paths of the five game executables. There is no registry on this platform, so each
// lookup yields the "." its buffer held beforehand.
constexpr const char* kRegistryKeys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BG2Main.Exe",
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BGMain.Exe",
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IDMain.Exe",
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IWD2.Exe",
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Torment.Exe",
};
// Goes through directory_of like a registry value, which removes the closing backslash.
constexpr const char* kFixedGamePath = "C:\\Program Files\\Black Isle\\BGII - SoA\\";

std::string query_registry(const char* /*key*/) {
    return ".";
}

// The directory part of an install path: the text before its last separator, keeping a
// separator that follows a drive letter.
std::string directory_of(const std::string& value) {
    // Examples: "C:\a\b.exe" gives "C:\a", "C:\b.exe" gives "C:\" and "C:b.exe" gives "C:". Text
    // without a separator gives ".".
    if (value == ".") return ".";
    size_t cut = value.find_last_of("\\/:");
    if (cut == std::string::npos) return ".";
    if (cut == 1 && value[1] == ':') return value.substr(0, 2);
    if (cut == 2 && value[1] == ':') return value.substr(0, 3);
    return value.substr(0, cut);
}

TlkTable read_talk_table(const std::string& path) {
    return load_tlk(path, load_file_bytes(path));
}

// Extends the shorter table with copies of the longer one's extra entries.
void pad_tables(TalkTables& t) {
    // Padding keeps an index valid in both tables: with 100 main and 98 female entries, main
    // entries 98 and 99 are copied to the female table, which is then marked modified.
    if (!t.female_entries) return;
    auto& main = t.main_entries;
    auto& female = *t.female_entries;
    if (main.size() == female.size()) return;
    bool main_shorter = main.size() < female.size();
    auto& shorter = main_shorter ? main : female;
    const auto& longer = main_shorter ? female : main;
    size_t added = longer.size() - shorter.size();
    for (size_t i = shorter.size(); i < longer.size(); ++i) shorter.push_back(longer[i]);
    log_and_print("*** %s has %d too few entries, padding.\n",
                  (main_shorter ? t.main_path : t.female_path).c_str(), static_cast<int>(added));
    (main_shorter ? t.main_modified : t.female_modified) = true;
}
}  // namespace

void GameSettings::reset() {
    *this = GameSettings();
}

GameSettings& game_settings() {
    return settings;
}

// With the registry lookups all giving ".", the list holds "." six times, then the fixed path.
std::vector<std::string> registry_game_dirs() {
    std::vector<std::string> dirs{"."};
    for (const char* key : kRegistryKeys) dirs.push_back(directory_of(query_registry(key)));
    dirs.push_back(directory_of(kFixedGamePath));
    return dirs;
}

// Goes to the front, so the directory added last is tried first by load_game.
void add_game_dir(const std::string& dir) {
    settings.candidate_dirs.insert(settings.candidate_dirs.begin(), dir);
}
void add_search_dir(const std::string& dir) {
    settings.extra_search_dirs.push_back(dir);
}
void set_main_tlk_path(const std::string& path) {
    settings.main_tlk_path = path;
}
void set_female_tlk_path(const std::string& path) {
    settings.female_tlk_path = path;
}
void set_biff_name_offset(int64_t offset) {
    settings.biff_name_offset = offset;
}
void set_game_language(const std::string& code) {
    settings.language_request.code = code;
}

// Collects the CD paths named in the INI files of the game directory. If the directory cannot be
// listed, it falls back to the subfolders CD1 to CD6.
std::vector<std::string> read_cd_paths(const std::string& game_dir) {
    auto listing = platform::read_directory(game_dir);
    if (!listing) {
        std::vector<std::string> fallback;
        for (int i = 1; i <= 6; ++i) fallback.push_back(game_dir + "/CD" + std::to_string(i));
        return fallback;
    }
    // Each path found is put at the front of the result, so walking the listing backwards leaves
    // the files in listing order. Within one file the later paths come first: "C:\a;D:\b" gives
    // D:\b, then C:\a.
    std::reverse(listing->begin(), listing->end());
    std::vector<std::string> found;
    try {
        Regex cd = Regex::compile("CD[0-9]+.*=\\([^\r\n]*\\)", false);
        for (const std::string& entry : *listing) {
            if (ascii_upper(split_ext(entry).second) != "INI") continue;
            std::string text = load_file(game_dir + "/" + entry);
            try {
                size_t from = 0;
                while (from <= text.size()) {
                    auto m = cd.search(text, from);
                    if (!m) break;
                    std::string_view group = m->group(text, 1);
                    std::vector<std::string> pieces;
                    size_t start = 0;
                    while (true) {
                        // At the last piece semi is npos, and substr cuts the resulting length to
                        // what is left. ";a;b;" splits into four pieces, and the empty ones at
                        // both ends are dropped below.
                        size_t semi = group.find(';', start);
                        pieces.emplace_back(group.substr(start, semi - start));
                        if (semi == std::string_view::npos) break;
                        start = semi + 1;
                    }
                    // A separator at the very start or end of the list yields no piece.
                    if (!pieces.empty() && group.starts_with(';')) pieces.erase(pieces.begin());
                    if (!pieces.empty() && group.ends_with(';')) pieces.pop_back();
                    // Splitting empty text still gives one empty piece, which must not count as a
                    // path.
                    if (group.empty()) pieces.clear();
                    for (const auto& p : pieces) {
                        log_only("Possible CD Path: [%s]\n", p.c_str());
                        found.insert(found.begin(), p);
                    }
                    // Resumes one character after the start of the match, not after its end, so
                    // the search moves forward even though matches may overlap.
                    from = static_cast<size_t>(m->start()) + 1;
                }
            } catch (const Failure&) {
                // A failed search ends the search of this file only.
            }
        }
    } catch (const Failure&) {
        // A listing or reading failure ends the scan with the paths found so far.
    }
    return found;
}

// The first candidate with a non-empty chitin.key wins. A missing KEY or main talk table is fatal,
// while a missing female table is not.
GameContext load_game() {
    GameContext game;
    bool found = false;
    for (const std::string& d : settings.candidate_dirs) {
        std::string key_path = d + "/chitin.key";
        if (file_size(key_path) <= 0) continue;
        game.key = read_key(key_path, load_file(key_path));
        game.game_dir = d;
        found = true;
        break;
    }
    if (!found) {
        log_and_print("\nERROR: Unable to find CHITIN.KEY in:\n");
        for (const std::string& d : settings.candidate_dirs) log_and_print("\t%s\n", d.c_str());
        throw Failure("Unable to find CHITIN.KEY: run me in an Infinity Engine game directory");
    }

    TalkTables& t = game.tlk;
    std::string main_default = game.game_dir + "/dialog.tlk";
    std::string female_default = game.game_dir + "/dialogf.tlk";
    // Local copies, so that dropping a default path below leaves the shared settings as they were.
    std::optional<std::string> main_set = settings.main_tlk_path;
    std::optional<std::string> female_set = settings.female_tlk_path;
    // The classic layout wins when a game has both.
    if (file_size(main_default) <= 0) {
        std::vector<std::string> folders = language_folders(game.game_dir);
        // A main table named directly needs no language: then none is asked for, and a game
        // where nothing else decides runs without one.
        const bool main_named = main_set && !settings.main_tlk_is_default;
        LanguageRequest request = settings.language_request;
        request.may_ask &= !main_named;
        if (!folders.empty()) {
            try {
                game.language = choose_game_language(game.game_dir, folders, request);
            } catch (const Failure&) {
                // A failed choice of language is forgiven only if the main table was named
                // directly and no language code was requested.
                if (!main_named || request.code) throw;
            }
        }
        if (game.language) {
            log_only("Talk tables of the game language [%s]: [%s]\n", game.language->code.c_str(),
                     game.language->dir.c_str());
            main_default = game.language->main_path;
            female_default = game.language->female_path;
            // A path that is merely a default gives way to the chosen language's table; one set
            // explicitly stays.
            if (settings.main_tlk_is_default) main_set.reset();
            if (settings.female_tlk_is_default) female_set.reset();
        }
    } else if (settings.language_request.code) {
        log_or_print("[%s] is beside chitin.key: --use-lang %s is not used\n", main_default.c_str(),
                     settings.language_request.code->c_str());
    }
    t.main_path = main_set.value_or(main_default);
    if (file_size(t.main_path) <= 0) {
        log_and_print("\nERROR: Unable to find DIALOG.TLK in:\n\t%s\n", t.main_path.c_str());
        log_and_print("\nPlease run this program in your Infinity Engine game directory.\n");
        throw Failure("Unable to find DIALOG.TLK");
    }
    t.main_entries = read_talk_table(t.main_path);

    game.cd_paths = read_cd_paths(game.game_dir);

    std::string female = female_set.value_or(female_default);
    if (file_size(female) > 0) {
        t.female_entries = read_talk_table(female);
        t.female_path = female;
    } else {
        t.female_path = "(none)";
    }

    game.has_subrace_ids = find_resource_entry(game.key, "SUBRACE", "IDS") != nullptr;

    // The extra directories come before the game's override folder.
    game.search_dirs = settings.extra_search_dirs;
    game.search_dirs.push_back(game.game_dir + "/override");
    // Padding changes the entries, so it has to come before the index is built.
    pad_tables(t);
    rebuild_text_index(t);
    return game;
}

namespace {
// Marks a context without a game. has_game compares against this exact text, so empty_game must
// store it unchanged.
const char kNoGame[] = " -- NO GAME -- ";
}

bool has_game(const GameContext& game) { return game.game_dir != kNoGame; }

// Builds a context for work without a game. A main talk table is read only if its path was set,
// and a female path in the settings is not used.
GameContext empty_game() {
    GameContext game;
    game.key = empty_key();
    game.game_dir = kNoGame;
    game.search_dirs = settings.extra_search_dirs;
    TalkTables& t = game.tlk;
    if (settings.main_tlk_path) {
        t.main_path = *settings.main_tlk_path;
        t.main_entries = read_talk_table(t.main_path);
    } else {
        t.main_path = " -- NO DIALOG.TLK -- ";
    }
    t.female_path = " -- NO DIALOGF.TLK -- ";
    rebuild_text_index(t);
    return game;
}

GameContext& current_game() {
    if (!settings.loaded) parse_error("no game loaded");
    return *settings.loaded;
}

// Stores only the pointer, so the caller must keep the context alive while it is current. A null
// pointer means no game, and current_game then reports an error.
void set_current_game(GameContext* game) {
    settings.loaded = game;
}

}  // namespace mirel::resources
