// HANDLE_CHARSETS: a mod's TRA files converted between their language's legacy charset and
// UTF-8, whichever the game reads, with the C library's iconv.

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"
#include "installer/library/library_support.h"
#include "language/translation.h"

namespace mirel::installer::library {

namespace {

// Tells whether the whole text is well-formed UTF-8, which handle_charsets uses to see if a file
// still needs converting. Empty and pure ASCII texts pass. Legacy text with accents usually fails:
// a CP1252 e9 followed by a plain letter lacks its continuation bytes.
bool valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length, and the mask keeps its payload bits. Bytes 80 to bf are
        // continuations, c0 and c1 could begin only overlong forms, and those above f4 lie beyond
        // the last code point.
        if (c >= 0xc2 && c <= 0xdf)
            length = 2, code = c & 0x1f;
        else if (c >= 0xe0 && c <= 0xef)
            length = 3, code = c & 0x0f;
        else if (c >= 0xf0 && c <= 0xf4)
            length = 4, code = c & 0x07;
        else
            return false;
        // A sequence cut off by the end of the text is invalid; this check also keeps the loop
        // below inside the text.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            // Each continuation byte adds six bits: e2 82 ac goes 0x02, 0x82, 0x20ac.
            code = (code << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and values beyond the last code point.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
            (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            return false;
        i += length;
    }
    return true;
}

// The charset of a language folder by its name, or nothing.
std::optional<std::string> inferred_charset(const std::string& folder) {
    std::string d = ascii_lower(folder);
    // Must come before the region is cut off, since "zh" alone would give CP936.
    if (d == "zh_tw") return "CP950";
    // Drops a region, so "pt_br" is looked up as "pt" and "fr_fr" as "fr".
    if (d.size() == 5 && d[2] == '_') d = d.substr(0, 2);
    struct Row {
        std::vector<std::string_view> names;
        const char* charset;
    };
    static const Row rows[] = {
        {{"english", "american",  "en",         "french",  "francais",   "fr",
          "german",  "deutsch",   "de",         "italian", "italiano",   "it",
          "spanish", "espanol",   "castellano", "es",      "portuguese", "portugues",
          "pt",      "brazilian", "swedish",    "sv",      "dutch",      "nl"},
         "CP1252"},
        {{"polish", "polski", "pl", "czech", "cesky", "cs", "hungarian", "magyar", "hu"}, "CP1250"},
        {{"russian", "ru", "ukrainian", "uk"}, "CP1251"},
        {{"schinese", "chinese", "chs", "zh"}, "CP936"},
        {{"tchinese", "cht"}, "CP950"},
        {{"japanese", "ja"}, "CP932"},
        {{"korean", "ko"}, "CP949"},
    };
    // The whole name must match; a folder such as "french_v2" finds no row, and the caller then
    // warns and assumes CP1252.
    for (const Row& row : rows)
        if (std::find(row.names.begin(), row.names.end(), d) != row.names.end()) return row.charset;
    return std::nullopt;
}

std::string convert(const std::string& text, const std::string& from, const std::string& to,
                    const std::string& file) {
    // Returns the Failure instead of throwing it, so that each place that gives up shows its own
    // throw.
    auto fail = [&]() -> Failure {
        return Failure("HANDLE_CHARSETS: cannot convert [" + file + "] from " + from + " to " + to);
    };
    // iconv_open takes the target charset first, and reports failure as -1 cast to iconv_t, not as
    // null.
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) throw fail();
    // Closes the descriptor on the throwing paths as well.
    struct Close {
        iconv_t cd;
        ~Close() { iconv_close(cd); }
    } close{cd};
    std::string out;
    // iconv wants a pointer to non-const input, hence the copy.
    std::string input = text;
    char* in = input.data();
    size_t in_left = input.size();
    char chunk[4096];
    // iconv advances `in` and lowers in_left, so each round resumes where the last one stopped.
    // E2BIG only means that the chunk is full: the output so far has been appended and the next
    // round starts with an empty chunk. Other errors, such as a byte sequence invalid in the
    // source charset, end the conversion.
    while (in_left > 0) {
        char* out_pos = chunk;
        size_t out_left = sizeof chunk;
        const size_t done = iconv(cd, &in, &in_left, &out_pos, &out_left);
        out.append(chunk, static_cast<size_t>(out_pos - chunk));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) throw fail();
    }
    char* out_pos = chunk;
    size_t out_left = sizeof chunk;
    // A null input makes iconv write out any closing shift sequence the target charset needs, so
    // this has to follow the last of the text.
    if (iconv(cd, nullptr, nullptr, &out_pos, &out_left) == static_cast<size_t>(-1)) throw fail();
    out.append(chunk, static_cast<size_t>(out_pos - chunk));
    return out;
}

std::string required_variable(const BuiltinCall& call, const std::string& name) {
    // A call without caller state is treated like one where the variable is not set.
    std::optional<std::string> value = call.caller ? call.caller->variable(name) : std::nullopt;
    if (!value) throw Failure("HANDLE_CHARSETS: the variable " + name + " is not set");
    return *value;
}

// Keeps the array's order and drops its keys. An empty name, which is what the optional array
// parameters default to, gives an empty list.
std::vector<std::string> array_values(const BuiltinCall& call, const std::string& name) {
    std::vector<std::string> values;
    if (name.empty() || !call.caller) return values;
    for (auto& [key, value] : call.caller->array(name)) values.push_back(value);
    return values;
}

bool contains_ignoring_case(const std::vector<std::string>& list, const std::string& name) {
    const std::string upper = ascii_upper(name);
    for (const std::string& item : list)
        if (ascii_upper(item) == upper) return true;
    return false;
}

}  // namespace

// Settles the direction and the folders, then converts the TRA files of the chosen language and,
// where it applies, the default one, and last reloads the listed files.
BuiltinResult handle_charsets(BuiltinCall& call) {
    const bool ee = game_is(call.game, "bgee bg2ee eet iwdee pstee");
    const bool from_utf8 = int_param(call, "from_utf8", 0) != 0;
    // The games named above read UTF-8, the others a legacy charset. If ee equals from_utf8, the
    // files already suit the game. Otherwise from_utf8 alone gives the direction: 0 means legacy
    // to UTF-8, anything else the reverse. This return comes before LANGUAGE is asked for and also
    // skips the reload.
    if (ee == from_utf8) {
        log_only("HANDLE_CHARSETS: nothing to convert for this game\n");
        return {};
    }
    const std::string language = required_variable(call, "LANGUAGE");
    std::string tra_path = str_param(call, "tra_path", "");
    // Tests for presence, not emptiness, so MOD_FOLDER is required only when tra_path was not
    // given.
    if (!has_param(call, "tra_path")) tra_path = required_variable(call, "MOD_FOLDER") + "/lang";
    // Without out_path the files are converted in place.
    const std::string out_path = str_param(call, "out_path", tra_path);
    const std::string default_language = str_param(call, "default_language", "");
    const std::string charset_table = str_param(call, "charset_table", "");
    const std::vector<std::string> noconvert =
        array_values(call, str_param(call, "noconvert_array", ""));
    const std::vector<std::string> reload = array_values(call, str_param(call, "reload_array", ""));

    std::vector<std::string> languages{language};
    // The default language is added only if it differs by more than letter case, so that no folder
    // is handled twice, and only if the mod has a folder for it.
    if (!default_language.empty() && ascii_upper(default_language) != ascii_upper(language) &&
        is_directory(tra_path + "/" + default_language))
        languages.push_back(default_language);

    for (const std::string& d : languages) {
        std::optional<std::string> charset;
        // The mod's own table comes before the inferred charset. There is no break, so the last
        // matching key wins.
        if (!charset_table.empty() && call.caller)
            for (auto& [key, value] : call.caller->array(charset_table))
                if (ascii_upper(key) == ascii_upper(d)) charset = value;
        if (!charset) charset = inferred_charset(d);
        if (!charset) {
            log_and_print("WARNING: HANDLE_CHARSETS: no charset known for [%s], CP1252 assumed\n",
                          d.c_str());
            charset = "CP1252";
        }
        const std::string folder = tra_path + "/" + d;
        std::optional<std::vector<std::string>> entries = platform::read_directory(folder);
        // A folder that cannot be read is passed over without a message.
        if (!entries) continue;
        std::vector<std::string> names;
        for (const std::string& name : *entries) {
            if (!ascii_lower(name).ends_with(".tra")) continue;
            auto found = platform::status(folder + "/" + name);
            if (found && found->is_regular) names.push_back(name);
        }
        // Gives an order of work and log lines that does not depend on the directory listing.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string source = folder + "/" + name;
            const std::string target_folder = out_path + "/" + d;
            const std::string target = target_folder + "/" + name;
            const std::string content = load_file(source);
            const bool same = file_key(source) == file_key(target);
            std::string written = content;
            bool converted = false;
            // Files listed in noconvert_array keep their content: they are copied to another
            // folder, or left alone in place.
            if (contains_ignoring_case(noconvert, split_ext(name).first)) {
                if (same) continue;
            } else if (!from_utf8) {
                // Text that is already UTF-8 must not be encoded again: c3 a9 read as CP1252 would
                // turn into two characters. This also lets a repeated run in place pass over files
                // converted earlier.
                if (!valid_utf8(content)) {
                    written = convert(content, *charset, "UTF-8", source);
                    converted = true;
                }
            } else if (valid_utf8(content)) {
                // With //TRANSLIT iconv may put a similar character where the target charset lacks
                // one. A file that is not valid UTF-8 is taken to be in the legacy charset
                // already.
                written = convert(content, "UTF-8", *charset + "//TRANSLIT", source);
                converted = true;
            }
            // Nothing to write over itself.
            if (same && !converted) continue;
            // Reached for converted files and for unchanged ones going to another folder, so the
            // output folder also receives the files that needed no conversion.
            make_directories(target_folder, "HANDLE_CHARSETS: cannot create");
            write_file_without_backup(target, written);
            log_only("HANDLE_CHARSETS: [%s] -> [%s] (%s)\n", source.c_str(), target.c_str(),
                     converted ? "converted" : "copied");
        }
    }

    // Runs after the conversion so that the new text is what gets loaded. Names come without
    // ".tra", and only the chosen language is reloaded, not the default one. A missing or empty
    // output file falls back to the one under tra_path.
    for (const std::string& n : reload) {
        std::string file = out_path + "/" + language + "/" + n + ".tra";
        if (file_size(file) <= 0) file = tra_path + "/" + language + "/" + n + ".tra";
        if (file_size(file) <= 0) {
            log_and_print("WARNING: HANDLE_CHARSETS: cannot reload [%s]\n", n.c_str());
            continue;
        }
        dialogue::load_tra_file(file);
    }
    return {};
}

}  // namespace mirel::installer::library
