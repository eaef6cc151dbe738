/*
 * Finds the bytes of a resource, whether they lie in a loose file or in one of the game's
 * archives. load_resource_if_found tries the sources in a fixed order and load_resource turns its
 * empty result into NotFound. Archived resources go from the KEY index to an archive, which
 * get_archive opens on first use and keeps in the game's cache. copy_resource_to_channel takes
 * only the archive route.
 */
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/text.h"
#include "resources/game_context.h"
#include "resources/scrambled.h"

namespace mirel::resources {

namespace {
// A name that says where the file is: absolute, with a drive letter, or relative to the
// current directory.
bool is_explicit_path(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;
    for (const char* prefix : {"./", "../", ".\\", "..\\"})
        if (name.starts_with(prefix)) return true;
    return false;
}

bool key_lists(const GameContext& game, const std::string& name, const std::string& ext) {
    return find_resource_entry(game.key, name, ext) != nullptr;
}

std::optional<std::string> search_folders_file(const GameContext& game, const std::string& path) {
    for (const std::string& dir : game.search_dirs) {
        std::string file = dir + "/" + path;
        // An empty file does not count as found, and the search goes on to the next folder.
        if (file_size(file) > 0) return file;
    }
    return std::nullopt;
}

LoadedResource finish(const std::string& ext, LoadedResource r) {
    // Applies to loose and archived files alike; content without the scrambling mark passes
    // through unchanged.
    if ((ext == "IDS" || ext == "2DA") && is_scrambled(r.bytes)) r.bytes = descramble(r.bytes);
    return r;
}
}  // namespace

std::string archive_file(const GameContext& game, const std::string& archive_path) {
    for (const std::string& cd : game.cd_paths) {
        std::string candidate = cd + "/" + archive_path;
        log_only("BIFF may be in hard-drive CD-path [%s]\n", candidate.c_str());
        if (file_size(candidate) > 0) return candidate;
    }
    // Returned without a check, so a missing archive only shows when the caller opens it.
    return game.game_dir + "/" + archive_path;
}

BiffArchive& get_archive(GameContext& game, const std::string& archive_path) {
    // Looked up before emplace, whose arguments would open the archive even on a hit. If opening
    // throws, nothing is cached and the next call tries again.
    auto it = game.biff_cache.find(archive_path);
    if (it != game.biff_cache.end()) return it->second;
    return game.biff_cache.emplace(archive_path, open_archive(archive_file(game, archive_path)))
        .first->second;
}

GameLocation locate_in_game(GameContext& game, const std::string& name, const std::string& ext) {
    ResourceLocation where = locate_resource(game.key, name, ext);
    BiffArchive& archive = get_archive(game, where.archive_path);
    return GameLocation{where, &archive};
}

namespace {
std::string archived_bytes(GameContext& game, const std::string& name, const std::string& ext,
                           std::string& source) {
    GameLocation loc = locate_in_game(game, name, ext);
    // Names the archive under the game directory, also when archive_file picked a copy in a CD
    // path.
    source = game.game_dir + "/" + loc.where.archive_path;
    if (ascii_upper(ext) == "TIS")
        return extract_tileset(*loc.archive, static_cast<int64_t>(loc.where.tileset_index) - 1);
    return extract_file(*loc.archive, loc.where.file_index);
}
}  // namespace

std::optional<LoadedResource> load_resource_if_found(GameContext& game, bool search_first,
                                                     const std::string& name,
                                                     const std::string& ext) {
    GameSettings& s = game_settings();
    bool quiet = s.quiet_next_lookup;
    // The request for quiet covers one lookup, so it is cleared before any return or exception can
    // leave it set for the next.
    s.quiet_next_lookup = false;
    std::string path = name + "." + ext;

    // An explicit path is final: neither the search folders nor the KEY are tried after it.
    if (is_explicit_path(name)) return finish(ext, {load_file(path), path});

    if (search_first)
        if (std::optional<std::string> file = search_folders_file(game, path))
            return finish(ext, {load_file(*file), *file});

    // Asked first because locate_resource throws for an unlisted name, which would cut off the
    // fallbacks below.
    if (key_lists(game, name, ext)) {
        LoadedResource r;
        r.bytes = archived_bytes(game, name, ext, r.source);
        return finish(ext, std::move(r));
    }

    std::string upper = ascii_upper(path);
    // An allowed name counts as found, with no bytes. This comes before the current directory is
    // tried, so a file there is not used for such a name.
    for (const std::string& allowed : s.allow_missing)
        if (ascii_upper(allowed) == upper) return LoadedResource{std::string(), "(resource not found)"};
    if (file_size(path) > 0) return finish(ext, {load_file(path), path});

    if (!quiet) {
        log_and_print("\nERROR locating resource:\n");
        log_and_print("Resource [%s.%s] not found in KEY file:\n\t[%s]\n", name.c_str(),
                      ext.c_str(), (game.game_dir + "/chitin.key").c_str());
    }
    return std::nullopt;
}

// Tells which loose file a load with search_first would take, without reading it; an explicit path
// gives none, as it is never searched for.
std::optional<std::string> searched_file(const GameContext& game, const std::string& name,
                                         const std::string& ext) {
    if (is_explicit_path(name)) return std::nullopt;
    return search_folders_file(game, name + "." + ext);
}

LoadedResource load_resource(GameContext& game, bool search_first, const std::string& name,
                             const std::string& ext) {
    auto found = load_resource_if_found(game, search_first, name, ext);
    if (!found) throw NotFound("resource [" + name + "." + ext + "] not found");
    return std::move(*found);
}

std::string copy_resource_to_channel(GameContext& game, const std::string& name,
                                     const std::string& ext, Channel& channel) {
    // Search folders are not consulted, and the content does not go through finish, so this
    // function descrambles nothing.
    GameLocation loc = locate_in_game(game, name, ext);
    bool tileset = ascii_upper(ext) == "TIS";
    int64_t index = tileset ? static_cast<int64_t>(loc.where.tileset_index) - 1
                            : static_cast<int64_t>(loc.where.file_index);
    copy_out(*loc.archive, index, tileset, channel);
    return game.game_dir + "/" + loc.where.archive_path;
}

}  // namespace mirel::resources
