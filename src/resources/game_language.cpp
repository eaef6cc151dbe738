/*
 * Finds the language folders of a game, settles on one of them, and reads and writes the lang_dir
 * setting that remembers the choice. A caller first gets the list from language_folders and passes
 * it to choose_game_language, which accepts only names from that list and builds the table paths
 * from the one it picks. Names are compared ignoring case, but the spelling found on disk is what
 * goes into paths. No state is held in memory between calls; the choice persists only in the
 * config file. names_game_file stands apart and compares paths purely as text.
 */
#include "resources/game_language.h"

#include <algorithm>

#include "base/command_line.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/numbers.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"

namespace mirel::resources {

namespace {

// Used only when several folders exist, no usable choice is recorded and asking is not allowed.
constexpr const char* kDefaultLanguage = "en_US";

// The entry of dir named `name` ignoring case, as the directory spells it.
std::optional<std::string> entry_named(const std::string& dir, const std::string& name) {
    // Returning the listed spelling lets the path work on a file system that distinguishes case.
    // If two entries differ only in case, the first one listed is taken.
    auto listing = platform::read_directory(dir);
    if (!listing) return std::nullopt;
    for (const std::string& entry : *listing)
        if (names_equal_ignoring_case(entry, name)) return entry;
    return std::nullopt;
}

std::string trimmed(std::string_view s) {
    // Stripping "\r" as well keeps a file with CRLF line ends from yielding values such as
    // "en_US\r", which would match no folder. Text of blanks alone gives an empty string.
    size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return "";
    size_t end = s.find_last_not_of(" \t\r");
    return std::string(s.substr(begin, end - begin + 1));
}

// (key, value) of a "key = value" line.
std::optional<std::pair<std::string, std::string>> setting_of(std::string_view line) {
    // Only the first "=" splits, so "a = b = c" gives ("a", "b = c"). An empty key or value is
    // still returned as a setting.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1))};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Blank lines inside the text are kept, but a final newline adds no empty line: "a\n\nb\n"
    // gives "a", "" and "b". Rewriting the config therefore does not grow it.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string config_path(const std::string& game_dir) {
    return game_dir + "/" + kLanguageConfig;
}

// The result points into folders, so it is valid only while that vector lives unchanged; null
// means no match.
const std::string* folder_named(const std::vector<std::string>& folders, const std::string& code) {
    for (const std::string& f : folders)
        if (names_equal_ignoring_case(f, code)) return &f;
    return nullptr;
}

std::string joined(const std::vector<std::string>& folders) {
    std::string out;
    for (const std::string& f : folders) out += (out.empty() ? "" : " ") + f;
    return out;
}

GameLanguage language_in(const std::string& game_dir, const std::string& code) {
    // Each path part takes its spelling from disk and falls back to the usual name when there is
    // no such entry. A female path is thus filled in even for a language without that table. l.dir
    // has to be set before the two table names are looked up in it.
    std::string lang = entry_named(game_dir, "lang").value_or("lang");
    GameLanguage l;
    l.code = code;
    l.dir = game_dir + "/" + lang + "/" + code;
    l.main_path = l.dir + "/" + entry_named(l.dir, "dialog.tlk").value_or("dialog.tlk");
    l.female_path = l.dir + "/" + entry_named(l.dir, "dialogF.tlk").value_or("dialogF.tlk");
    return l;
}

// The menu of the languages, shown again until the answer is one of them.
std::string ask_for_language(const std::vector<std::string>& folders) {
    const int count = static_cast<int>(folders.size());
    for (;;) {
        log_and_print("\nThis game has its texts in several languages. Choose the one to use:\n");
        for (int i = 0; i < count; ++i) log_and_print("%2d [%s]\n", i, folders[i].c_str());
        std::optional<std::string> line = command_line::read_input_line();
        // Without an answer the menu would be shown for ever.
        if (!line) throw Failure("no game language chosen: the input ended");
        std::string answer = trimmed(*line);
        // A number within the list is taken as a position, counted from 0, before the answer is
        // tried as a name. With two folders, "1" picks the second, while "2" is out of range and,
        // unless a folder has that name, brings the menu back.
        std::optional<int64_t> n = parse_integer(answer);
        if (n && *n >= 0 && *n < count) return folders[static_cast<size_t>(*n)];
        if (const std::string* f = folder_named(folders, answer)) return *f;
    }
}

// A path's components, "\" and "/" alike, without "." and with ".." taken back where it can be.
std::vector<std::string> components_of(const std::string& path) {
    std::vector<std::string> parts;
    // A leading separator becomes a part of its own, so "/a" and "a" stay different.
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) parts.emplace_back("/");
    std::string piece;
    auto flush = [&] {
        // ".." removes the part before it only if that is a real name: "a/../b" gives "b", while
        // "../b" keeps both parts because there is nothing to take back.
        if (piece == "..") {
            if (!parts.empty() && parts.back() != ".." && parts.back() != "/")
                parts.pop_back();
            else
                parts.push_back(piece);
        } else if (!piece.empty() && piece != ".") {
            // Empty pieces are dropped, so doubled and trailing separators make no difference, and
            // "." alone gives an empty list.
            parts.push_back(piece);
        }
        piece.clear();
    };
    for (char c : path) {
        if (c == '/' || c == '\\')
            flush();
        else
            piece += c;
    }
    // The last component has no separator after it, so it would be lost without this call.
    flush();
    return parts;
}

}  // namespace

std::vector<std::string> language_folders(const std::string& game_dir) {
    std::vector<std::string> found;
    std::optional<std::string> lang = entry_named(game_dir, "lang");
    if (!lang) return found;
    std::string lang_dir = game_dir + "/" + *lang;
    auto listing = platform::read_directory(lang_dir);
    if (!listing) return found;
    for (const std::string& entry : *listing) {
        // Without this, a classic dialog.tlk in the game directory would be found through
        // "lang/.." and make ".." a language.
        if (entry == "." || entry == "..") continue;
        // An empty dialog.tlk does not make a folder a language.
        if (file_size(lang_dir + "/" + entry + "/dialog.tlk") > 0) found.push_back(entry);
    }
    // The order fixes the numbers of the menu, so it must not depend on how the system lists a
    // directory.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return ascii_lower(a) < ascii_lower(b);
    });
    return found;
}

std::optional<std::string> recorded_language(const std::string& game_dir) {
    std::string path = config_path(game_dir);
    if (file_size(path) <= 0) return std::nullopt;
    for (const std::string& line : lines_of(load_file(path))) {
        auto setting = setting_of(line);
        // The first lang_dir line decides. A line with nothing after "=" gives an empty string
        // rather than nothing, and the caller then treats it as an unknown language.
        if (setting && names_equal_ignoring_case(setting->first, "lang_dir"))
            return setting->second;
    }
    return std::nullopt;
}

void record_language(const std::string& game_dir, const std::string& code) {
    std::string path = config_path(game_dir);
    std::string out;
    bool replaced = false;
    if (file_size(path) > 0) {
        for (const std::string& line : lines_of(load_file(path))) {
            auto setting = setting_of(line);
            if (setting && names_equal_ignoring_case(setting->first, "lang_dir")) {
                // The first lang_dir line is replaced in place and later ones are dropped, so
                // exactly one remains. Without any, the setting is appended after the loop.
                if (replaced) continue;
                out += "lang_dir = " + code + "\n";
                replaced = true;
            } else {
                out += line + "\n";
            }
        }
    }
    if (!replaced) out += "lang_dir = " + code + "\n";
    write_file_without_backup(path, out);
}

GameLanguage choose_game_language(const std::string& game_dir,
                                  const std::vector<std::string>& folders,
                                  const LanguageRequest& request) {
    // Used in messages only; the paths themselves come from language_in, which looks up the real
    // spelling.
    const std::string lang_dir = game_dir + "/lang";
    if (request.code) {
        // Only a folder that is there is ever used, so a code cannot lead out of lang/.
        if (const std::string* f = folder_named(folders, *request.code))
            return language_in(game_dir, *f);
        // An explicit request that cannot be met ends the choice instead of falling through to
        // another language.
        throw Failure("--use-lang " + *request.code + ": [" + lang_dir + "] has no language " +
                      *request.code + " with a dialog.tlk (it has: " + joined(folders) + ")");
    }
    // A recorded language whose folder is gone gives only a warning, and the choice goes on as if
    // none were recorded.
    if (std::optional<std::string> recorded = recorded_language(game_dir)) {
        if (const std::string* f = folder_named(folders, *recorded))
            return language_in(game_dir, *f);
        log_and_print("WARNING: [%s] names the language [%s], which [%s] does not have\n",
                      config_path(game_dir).c_str(), recorded->c_str(), lang_dir.c_str());
    }
    if (folders.size() == 1) return language_in(game_dir, folders.front());
    if (request.may_ask) {
        std::string code = ask_for_language(folders);
        // A failed write does not stop the run: the answer still holds for this run, but the next
        // one will not find it recorded.
        try {
            record_language(game_dir, code);
            log_and_print("Using the game language [%s], recorded in [%s]\n", code.c_str(),
                          config_path(game_dir).c_str());
        } catch (const Failure& failure) {
            log_and_print("WARNING: the game language [%s] could not be recorded: %s\n",
                          code.c_str(), failure.what());
        }
        return language_in(game_dir, code);
    }
    // This choice is not written to the config, so a later run that may ask still shows the menu.
    if (const std::string* f = folder_named(folders, kDefaultLanguage)) {
        log_or_print("Using the game language [%s] of [%s] (choose another with --use-lang)\n",
                     f->c_str(), lang_dir.c_str());
        return language_in(game_dir, *f);
    }
    throw Failure("[" + lang_dir + "] holds several languages (" + joined(folders) +
                  "): choose one with --use-lang CODE");
}

bool names_game_file(const std::string& game_dir, const std::string& path,
                     const std::string& name) {
    std::vector<std::string> file = components_of(path);
    // The empty check must come first, since back() on an empty vector is undefined.
    if (file.empty() || !names_equal_ignoring_case(file.back(), name)) return false;
    file.pop_back();
    std::vector<std::string> dir = components_of(game_dir);
    // With path "dialog.tlk" and directory ".", both lists are empty here and the answer is true.
    // The disk is not consulted, so an absolute path does not match a relative game_dir even if
    // both lead to the same folder.
    if (file.size() != dir.size()) return false;
    for (size_t i = 0; i < dir.size(); ++i)
        if (!names_equal_ignoring_case(file[i], dir[i])) return false;
    return true;
}

}  // namespace mirel::resources
