// The loaded game: its resource index, archives, talk tables and search directories, found and
// loaded once per run, and the resource loader through which every other module reads game data.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "resources/biff_archive.h"
#include "resources/game_language.h"
#include "resources/key_index.h"
#include "resources/tlk.h"

namespace mirel::resources {

struct GameContext {
    KeyIndex key;                                   // empty without a game
    std::string game_dir;                           // " -- NO GAME -- " without a game
    std::vector<std::string> cd_paths;              // tried before the game directory for archives
    std::vector<std::string> search_dirs;           // --search directories, then game_dir/override
    std::map<std::string, BiffArchive> biff_cache;  // by archive path; each opened once
    TalkTables tlk;                // main and female tables, text index, paths, modified flags
    bool has_subrace_ids = false;  // the index lists SUBRACE.IDS
    // An enhanced edition's language: the tables of this folder are the game's own. Empty for a
    // classic game, whose tables lie beside chitin.key.
    std::optional<GameLanguage> language;
};

// Settings the command line and the installer give to the lookup.
struct GameSettings {
    std::vector<std::string> candidate_dirs;  // where chitin.key is looked for, in order
    std::vector<std::string> extra_search_dirs;
    std::optional<std::string> main_tlk_path;
    std::optional<std::string> female_tlk_path;
    // A set path that only stands for the game's own table (setup mode): an enhanced edition
    // reads its language's table instead.
    bool main_tlk_is_default = false;
    bool female_tlk_is_default = false;
    LanguageRequest language_request;
    GameContext* loaded = nullptr;            // the current game, set by the driver
    std::vector<std::string> allow_missing;   // resources that may be missing
    bool quiet_next_lookup = false;           // reset by every lookup
    std::optional<int64_t> biff_name_offset;  // --biff-name
    void reset();
};
GameSettings& game_settings();

// "." followed by the directories of the game install paths of the registry; without a
// registry each lookup yields ".".
std::vector<std::string> registry_game_dirs();
void add_game_dir(const std::string& dir);
void add_search_dir(const std::string& dir);
void set_main_tlk_path(const std::string& path);
void set_female_tlk_path(const std::string& path);
void set_biff_name_offset(int64_t offset);
void set_game_language(const std::string& code);

// Whether a game was found (false for the empty game of --nogame).
bool has_game(const GameContext& game);

GameContext load_game();
GameContext empty_game();
// The loaded game; a positioned parse error "no game loaded" when there is none.
GameContext& current_game();
void set_current_game(GameContext* game);

// CD paths named in the game directory's INI files, last found first.
std::vector<std::string> read_cd_paths(const std::string& game_dir);

struct LoadedResource {
    std::string bytes;
    std::string source;  // the file read, game_dir/archive path, or "(resource not found)"
};
LoadedResource load_resource(GameContext& game, bool search_first, const std::string& name,
                             const std::string& ext);
// load_resource, giving nothing where that fails with NotFound (after the same messages).
std::optional<LoadedResource> load_resource_if_found(GameContext& game, bool search_first,
                                                     const std::string& name,
                                                     const std::string& ext);
// The file of a search folder that load_resource(game, true, name, ext) reads, when it reads
// one (not an explicit path, an archive or the game folder).
std::optional<std::string> searched_file(const GameContext& game, const std::string& name,
                                         const std::string& ext);

struct GameLocation {
    ResourceLocation where;
    BiffArchive* archive;
};
GameLocation locate_in_game(GameContext& game, const std::string& name, const std::string& ext);
BiffArchive& get_archive(GameContext& game, const std::string& archive_path);
// The file an archive of the index (its name with "/" separators) is read from: the first CD
// path that holds it, else the game directory.
std::string archive_file(const GameContext& game, const std::string& archive_path);
// Copies one archived resource to channel; returns its source.
std::string copy_resource_to_channel(GameContext& game, const std::string& name,
                                     const std::string& ext, Channel& channel);

// --biff-get: extracts every resource whose NAME.EXT the pattern matches at its start.
void biff_get(GameContext& game, const std::string& output_dir, const std::string& pattern);
// --biff-type with --biff-str: lists the resources of the types whose bytes match a pattern.
void biff_search(GameContext& game, Channel& output, const std::vector<std::string>& extensions,
                 const std::vector<std::string>& patterns);

}  // namespace mirel::resources
