/*
 * Recognises the game of the current directory from a fixed table of rows, and brings game keys
 * given as text into the form the table uses. detect_game walks the rows from the top and tests
 * their markers, each either a file on disk or a resource looked up through load_resource. The
 * first row that holds is copied into the result, and a few extra lookups then adjust its includes
 * and engines. Only the table is kept between calls, so a marker added meanwhile can change the
 * next answer.
 */
#include "resources/game_detection.h"

#include "base/failure.h"
#include "base/platform.h"
#include "base/text.h"

namespace mirel::resources {

namespace {

// A marker: a resource found through the game's lookup, or a file of the game directory.
struct Marker {
    bool is_file;
    std::string_view name;
};

constexpr Marker res(std::string_view name) {
    return {false, name};
}
constexpr Marker file(std::string_view name) {
    return {true, name};
}

// How a conversion reports its engine: ToB when the ToB table is there, else SoA.
constexpr std::string_view kConversionEngine = "conversion";

// The views point at string literals, which live as long as the program, so a DetectedGame can
// copy them freely.
struct GameRow {
    std::string_view key;
    bool enhanced;  // the markers of an enhanced edition are required as well
    std::vector<Marker> markers;
    std::vector<std::string_view> includes;
    std::vector<std::string_view> engines;
};

const std::vector<GameRow>& game_rows() {
    // A row must stand above any row whose markers are a subset of its own. With IDMain.exe,
    // AR9100.ARE and AR9600.ARE present, totlm, how and iwd all hold and totlm is reported; were
    // iwd first, the other two could not be reached. pstee and pst share one marker and differ
    // only in the enhanced flag, so pstee comes first.
    static const std::vector<GameRow> rows = {
        {"eet", true, {res("BG2600.ARE"), res("AR6200.ARE")}, {"bg1", "totsc", "soa", "tob", "sod"},
         {"eet", "bg2ee"}},
        {"bg2ee", true, {res("AR6200.ARE")}, {"soa", "tob"}, {"bg2ee"}},
        {"bgee", true, {res("AR2600.ARE")}, {"bg1", "totsc"}, {"bgee"}},
        {"iwdee", true, {res("AR9100.ARE")}, {"iwd", "how", "totlm"}, {"iwdee"}},
        {"pstee", true, {res("DMORTE.DLG")}, {"pst"}, {"pstee"}},
        {"pst", false, {res("DMORTE.DLG")}, {"pst"}, {"pst"}},
        {"iwd2", false, {file("IWD2.exe")}, {"iwd2"}, {"iwd2"}},
        {"totlm", false, {file("IDMain.exe"), res("AR9600.ARE")}, {"iwd", "how", "totlm"},
         {"totlm"}},
        {"how", false, {file("IDMain.exe"), res("AR9100.ARE")}, {"iwd", "how"}, {"how"}},
        {"iwd", false, {file("IDMain.exe")}, {"iwd"}, {"iwd"}},
        {"bgt", false, {res("AR7200.ARE"), res("AR6200.ARE")}, {"bg1", "totsc", "soa", "tob"},
         {"tob"}},
        {"tutu_totsc", false, {res("FW2600.ARE"), res("FW1500.ARE")}, {"bg1", "totsc"},
         {kConversionEngine}},
        {"tutu", false, {res("FW2600.ARE")}, {"bg1"}, {kConversionEngine}},
        {"iwd-in-bg2", false, {res("AERIEJ.DLG"), res("AR9100.ARE")}, {"iwd", "how"},
         {kConversionEngine}},
        {"tob", false, {res("AR6200.ARE")}, {"soa", "tob"}, {"tob"}},
        {"soa", false, {res("AERIEJ.DLG")}, {"soa"}, {"soa"}},
        {"totsc", false, {res("AR2600.ARE"), res("AR1500.ARE")}, {"bg1", "totsc"}, {"totsc"}},
        {"bg1", false, {res("AR2600.ARE")}, {"bg1"}, {"bg1"}},
    };
    return rows;
}

// "ca" has no marker: it is a valid key that never holds.
constexpr std::string_view kKeys[] = {
    "eet", "bg2ee", "bgee", "iwdee", "pstee", "pst", "iwd2", "totlm", "how", "iwd", "bgt",
    "tutu_totsc", "tutu", "iwd-in-bg2", "ca", "tob", "soa", "totsc", "bg1", "sod",
};

// The bare name is resolved against the working directory, not game.game_dir, and a directory of
// that name does not count.
bool game_file_exists(std::string_view name) {
    auto st = platform::status(name);
    return st && !st->is_directory;
}

bool holds(GameContext& game, const Marker& marker) {
    return marker.is_file ? game_file_exists(marker.name)
                          : resource_exists(game, std::string(marker.name));
}

}  // namespace

bool resource_exists(GameContext& game, const std::string& resource) {
    // The last dot splits the name: "A.B.ARE" asks for "A.B" with extension "ARE". Without a dot
    // the extension is empty.
    size_t dot = resource.rfind('.');
    std::string name = dot == std::string::npos ? resource : resource.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : resource.substr(dot + 1);
    // Each lookup resets this flag, so it is set here for every marker; set once by a caller, it
    // would silence the first lookup only.
    game_settings().quiet_next_lookup = true;
    try {
        // A name on the allow-missing list comes back as an empty stand-in; it is still not in
        // the game.
        return load_resource(game, true, name, ext).source != "(resource not found)";
    } catch (const Failure&) {
        // Any Failure of the lookup is answered as absence, so one missing marker does not end the
        // detection.
        return false;
    }
}

std::optional<DetectedGame> detect_game(GameContext& game) {
    std::optional<bool> enhanced;
    for (const GameRow& row : game_rows()) {
        if (row.enhanced) {
            // Worked out at the first enhanced row and reused for the later ones of this call.
            // Finding engine.lua spares the resource lookup.
            if (!enhanced) enhanced = game_file_exists("engine.lua") || resource_exists(game, "UI.MENU");
            if (!*enhanced) continue;
        }
        bool all = true;
        // Once one marker fails, && skips the lookups of the remaining ones.
        for (const Marker& marker : row.markers) all = all && holds(game, marker);
        if (!all) continue;
        DetectedGame detected{row.key, row.includes, row.engines};
        // No row has the key "sod": it only extends the includes, and the reported key stays
        // "bgee".
        if (row.key == "bgee" && resource_exists(game, "BD0010.ARE"))
            detected.includes.push_back("sod");
        // The placeholder is replaced before the result leaves: tutu reports "tob" when
        // 25STWEAP.2DA is found and "soa" otherwise.
        if (!row.engines.empty() && row.engines[0] == kConversionEngine)
            detected.engines = {resource_exists(game, "25STWEAP.2DA") ? "tob" : "soa"};
        return detected;
    }
    return std::nullopt;
}

std::optional<std::string> canonical_game_key(std::string_view key) {
    // Lower-casing comes first because the comparisons below are exact: "BG2" becomes "bg2", then
    // "soa". Aliases are mapped before the search, since kKeys does not list them.
    std::string lower = ascii_lower(key);
    if (lower == "bg2") lower = "soa";
    if (lower == "iwd_in_bg2") lower = "iwd-in-bg2";
    if (lower == "iwd1") lower = "iwd";
    for (std::string_view known : kKeys)
        if (known == lower) return lower;
    return std::nullopt;
}

}  // namespace mirel::resources
