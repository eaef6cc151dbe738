#include <algorithm>
#include <cstdio>

#include "base/bytes.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/regex.h"
#include "base/text.h"
#include "resources/game_context.h"

namespace mirel::resources {

namespace {
// x is a NAME.EXT: as the key lists it (from_key), or as the user typed it.
void extract_one(GameContext& game, const std::string& output_dir, const std::string& x,
                 bool from_key) {
    // The name is looked up as the key lists it (a lookup of the upper-cased name would miss the
    // names a key stores in lower case); the extension is upper-cased.
    auto [name, ext] = split_ext(x);
    ext = ascii_upper(ext);
    // A name from the game's own files must not lead outside the output folder.
    if (from_key) require_safe_resource_name(x, game.game_dir + "/chitin.key");
    std::string out = output_dir + "/" + x;
    std::string source;
    if (ext == "IDS" || ext == "2DA") {
        // These are descrambled on the way, so they come through the loader.
        LoadedResource r = load_resource(game, false, name, ext);
        Channel channel = open_for_writing(out, true);
        channel.write(r.bytes);
        channel.close();
        source = r.source;
    } else {
        // Look it up before creating the output, so that a missing resource leaves no file.
        locate_in_game(game, name, ext);
        Channel channel = open_for_writing(out, true);
        try {
            source = copy_resource_to_channel(game, name, ext, channel);
            channel.close();
        } catch (const Failure&) {
            channel = Channel();
            platform::remove_file(out);
            throw;
        }
    }
    log_and_print("[%s] created from [%s]\n", out.c_str(), source.c_str());
}
}  // namespace

void biff_get(GameContext& game, const std::string& output_dir, const std::string& pattern) {
    try {
        Regex re = Regex::compile(pattern, true);
        std::vector<std::string> matching;
        for (const ResourceEntry& r : game.key.resources) {
            std::string full = r.name + "." + extension_of_type(r.type);
            if (re.match_at(full, 0)) matching.push_back(std::move(full));
        }
        bool from_key = !matching.empty();
        if (!from_key) matching.push_back(pattern);
        for (const std::string& x : matching) {
            try {
                extract_one(game, output_dir, x, from_key);
            } catch (const Failure& f) {
                std::printf("[%s] --biff-get error: %s\n", x.c_str(), f.what());
                std::fflush(stdout);
            }
        }
    } catch (const Failure& f) {
        log_and_print("\nERROR: %s\n", f.what());
    }
}

void biff_search(GameContext& game, Channel& output, const std::vector<std::string>& extensions,
                 const std::vector<std::string>& patterns) {
    std::vector<uint16_t> types;
    for (const std::string& e : extensions) types.push_back(type_of_extension(e));
    std::vector<Regex> regexes;
    for (const std::string& p : patterns) regexes.push_back(Regex::compile(p, true));
    const std::optional<int64_t>& offset = game_settings().biff_name_offset;

    for (const ResourceEntry& r : game.key.resources) {
        if (std::find(types.begin(), types.end(), r.type) == types.end()) continue;
        std::string ext = extension_of_type(r.type);
        try {
            game_settings().quiet_next_lookup = true;
            std::string bytes = load_resource(game, true, r.name, ext).bytes;
            bool hit = false;
            for (const Regex& re : regexes)
                if (re.search(bytes, 0)) {
                    hit = true;
                    break;
                }
            if (!hit) continue;
            const std::string& archive = r.biff_index < game.key.biffs.size()
                                             ? game.key.biffs[r.biff_index].name
                                             : std::string();
            if (offset && *offset >= 0 && bytes.size() >= static_cast<size_t>(*offset) + 4) {
                ByteReader reader(bytes, r.name);
                Strref strref = reader.i32(static_cast<uint64_t>(*offset));
                output.printf("%8s.%3s in [%s] matches [%s]\n", r.name.c_str(), ext.c_str(),
                              archive.c_str(),
                              display_entry(game.tlk.main_entries, strref).c_str());
            } else {
                output.printf("%8s.%3s in [%s] matches\n", r.name.c_str(), ext.c_str(),
                              archive.c_str());
            }
        } catch (const Failure&) {
            // A resource that cannot be fetched or searched is skipped.
        }
    }
    output.flush();
}

}  // namespace mirel::resources
