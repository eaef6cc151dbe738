// The one table that recognises the installed game from the resources and files that mark it.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"
#include "installer/library/builtin.h"
#include "resources/game_context.h"
#include "resources/key_index.h"

namespace mirel::installer::library {

namespace {

// res X: found by the game's lookup, the search folders (override) first, then the archives.
bool res(resources::GameContext& game, std::string_view resource) {
    const std::string name(resource);
    const size_t dot = name.rfind('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = name.substr(dot + 1);
    for (const std::string& dir : game.search_dirs)
        if (file_size(dir + "/" + name) > 0) return true;
    return resources::find_resource_entry(game.key, base, ext) != nullptr;
}

// file X: in the game folder, the name matched ignoring case.
bool file(resources::GameContext& game, std::string_view name) {
    auto found = platform::status(game.game_dir + "/" + std::string(name));
    return found && found->is_regular;
}

bool ee(resources::GameContext& game) {
    return file(game, "engine.lua") || res(game, "UI.MENU");
}

const std::array<std::string_view, 19> game_keys{
    "eet", "bg2ee",      "bgee", "iwdee",      "pstee", "pst", "iwd2", "totlm", "how", "iwd",
    "bgt", "tutu_totsc", "tutu", "iwd-in-bg2", "ca",    "tob", "soa",  "totsc", "bg1"};

bool holds(resources::GameContext& game, std::string_view key) {
    if (key == "eet") return ee(game) && res(game, "BG2600.ARE") && res(game, "AR6200.ARE");
    if (key == "bg2ee") return ee(game) && res(game, "AR6200.ARE");
    if (key == "bgee") return ee(game) && res(game, "AR2600.ARE");
    if (key == "iwdee") return ee(game) && res(game, "AR9100.ARE");
    if (key == "pstee") return ee(game) && res(game, "DMORTE.DLG");
    if (key == "pst") return res(game, "DMORTE.DLG");
    if (key == "iwd2") return file(game, "IWD2.exe");
    if (key == "totlm") return file(game, "IDMain.exe") && res(game, "AR9600.ARE");
    if (key == "how") return file(game, "IDMain.exe") && res(game, "AR9100.ARE");
    if (key == "iwd") return file(game, "IDMain.exe");
    if (key == "bgt") return res(game, "AR7200.ARE") && res(game, "AR6200.ARE");
    if (key == "tutu_totsc") return res(game, "FW2600.ARE") && res(game, "FW1500.ARE");
    if (key == "tutu") return res(game, "FW2600.ARE");
    if (key == "iwd-in-bg2") return res(game, "AERIEJ.DLG") && res(game, "AR9100.ARE");
    if (key == "ca") return false;
    if (key == "tob") return res(game, "AR6200.ARE");
    if (key == "soa") return res(game, "AERIEJ.DLG");
    if (key == "totsc") return res(game, "AR2600.ARE") && res(game, "AR1500.ARE");
    return key == "bg1" && res(game, "AR2600.ARE");
}

std::vector<std::string> includes_of(resources::GameContext& game, const std::string& g) {
    if (g == "eet") return {"bg1", "totsc", "soa", "tob", "sod"};
    if (g == "bg2ee" || g == "tob") return {"soa", "tob"};
    if (g == "bgee") {
        if (res(game, "BD0010.ARE")) return {"bg1", "totsc", "sod"};
        return {"bg1", "totsc"};
    }
    if (g == "iwdee" || g == "totlm") return {"iwd", "how", "totlm"};
    if (g == "pstee" || g == "pst") return {"pst"};
    if (g == "iwd2") return {"iwd2"};
    if (g == "how" || g == "iwd-in-bg2") return {"iwd", "how"};
    if (g == "iwd") return {"iwd"};
    if (g == "bgt") return {"bg1", "totsc", "soa", "tob"};
    if (g == "tutu_totsc" || g == "totsc") return {"bg1", "totsc"};
    if (g == "tutu" || g == "bg1") return {"bg1"};
    if (g == "ca") return {"ca"};
    if (g == "soa") return {"soa"};
    return {};
}

std::vector<std::string> engines_of(resources::GameContext& game, const std::string& g) {
    if (g == "eet") return {"eet", "bg2ee"};
    if (g == "bgt") return {"tob"};
    if (g == "tutu_totsc" || g == "tutu" || g == "iwd-in-bg2" || g == "ca")
        return {res(game, "25STWEAP.2DA") ? "tob" : "soa"};
    if (g.empty()) return {};
    return {g};
}

std::string canonical_key(std::string key) {
    key = ascii_lower(key);
    if (key == "bg2") return "soa";
    if (key == "iwd_in_bg2") return "iwd-in-bg2";
    if (key == "iwd1") return "iwd";
    return key;
}

// Every key of the text (blank-separated), known ones canonical; unknown ones are logged and
// dropped.
std::vector<std::string> keys_of(std::string_view text) {
    std::vector<std::string> keys;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() &&
               (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
        size_t end = pos;
        while (end < text.size() &&
               !(text[end] == ' ' || text[end] == '\t' || text[end] == '\n' || text[end] == '\r'))
            ++end;
        if (end == pos) break;
        std::string key = canonical_key(std::string(text.substr(pos, end - pos)));
        pos = end;
        // sod names no game of its own, only a part that bgee and eet include.
        const bool known =
            std::find(game_keys.begin(), game_keys.end(), key) != game_keys.end() || key == "sod";
        if (!known) {
            log_only("unknown game key [%s]\n", key.c_str());
            continue;
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

bool any_in(const std::vector<std::string>& keys, const std::vector<std::string>& set) {
    for (const std::string& k : keys)
        if (std::find(set.begin(), set.end(), k) != set.end()) return true;
    return false;
}

}  // namespace

std::string recognised_game(resources::GameContext& game) {
    for (std::string_view key : game_keys)
        if (holds(game, key)) return std::string(key);
    return "";
}

bool game_is(resources::GameContext& game, std::string_view keys) {
    const std::vector<std::string> wanted = keys_of(keys);
    const std::string g = recognised_game(game);
    return !g.empty() && any_in(wanted, {g});
}

bool game_includes(resources::GameContext& game, std::string_view keys) {
    const std::vector<std::string> wanted = keys_of(keys);
    return any_in(wanted, includes_of(game, recognised_game(game)));
}

bool engine_is(resources::GameContext& game, std::string_view keys) {
    const std::vector<std::string> wanted = keys_of(keys);
    return any_in(wanted, engines_of(game, recognised_game(game)));
}

}  // namespace mirel::installer::library
