/*
 * Loads the game and then lists, converts or changes its talk tables and resources as the options
 * ask. make_game_context has to run first, because the other steps work on the game it puts into
 * the DriverState. Changes to strings stay in memory at first: append_strings fills a shared
 * queue, commit_strings passes that queue on to the loaded tables, and make_talk_table replaces
 * the main table outright. The two write steps come last and save only tables marked as modified.
 * Listings go either to standard output or to the run's text output.
 */
#include "cli/game_steps.h"

#include <algorithm>
#include <cstdio>

#include "language/parser.h"
#include "language/translation.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/parse_context.h"
#include "base/regex.h"
#include "base/text.h"
#include "installer/language/tp2_variables.h"
#include "resources/game_context.h"
#include "resources/game_language.h"
#include "resources/tlk.h"

namespace mirel {

namespace {

// The patterns are compiled once per step, so that a scan of a whole talk table does not compile
// them again for each entry.
std::vector<Regex> case_insensitive(const std::deque<std::string>& patterns) {
    std::vector<Regex> out;
    for (const std::string& p : patterns) out.push_back(Regex::compile(p, true));
    return out;
}

// One matching pattern is enough. An empty list matches nothing, so a caller that takes no
// patterns to mean no filter has to test for that itself.
bool found_in(const std::vector<Regex>& patterns, const std::string& text) {
    for (const Regex& re : patterns)
        if (re.search(text, 0)) return true;
    return false;
}

// The most entries of a talk table that still fits in a file load_file accepts: an 18-byte
// header and 26 bytes per entry, before any text.
constexpr int kMaxTlkEntries = static_cast<int>((kMaxFileSize - 18) / 26);

// Standard output written once per step.
void print_to_stdout(const std::string& text) {
    // Written by length rather than as a C string, so a zero byte inside a string does not cut the
    // output short.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The first and last strref of a --min/--max range over a table of n entries.
std::pair<int, int> strref_range(const RunOptions& o, size_t n) {
    // Both ends are inclusive, and either may be given alone: with 100 entries and only a minimum
    // of 90 the range is 90 to 99. An empty table without bounds gives 0 to -1, over which the
    // callers' loops do nothing.
    return {o.min.value_or(0), o.max.value_or(static_cast<int>(n) - 1)};
}

// On an enhanced edition the game's own talk tables lie in its language folder: a table to write
// that names their classic place beside chitin.key is written there, where the game reads it.
void write_to_language_folder(std::optional<std::string>& out, bool setup_default,
                              const std::string& game_dir, const char* classic_name,
                              const resources::GameLanguage& language, bool female) {
    // A path the user chose for some other file is left alone; only the setup default or a path
    // naming the classic table is redirected.
    if (!out || (!setup_default && !resources::names_game_file(game_dir, *out, classic_name)))
        return;
    const std::string& target = female ? language.female_path : language.main_path;
    log_or_print("[%s] is the talk table of the game language [%s]: [%s]\n", out->c_str(),
                 language.code.c_str(), target.c_str());
    // Changes the option itself, so the writability check of step 29 and the write steps all see
    // the new path.
    out = target;
}

}  // namespace

// Works in three stages: the settings are filled in, the game is loaded, and the loaded game's
// language and tables then decide the output paths, the installer's variables and the next string
// number. Settings made after the load would come too late for it.
void make_game_context(DriverState& s) {
    RunOptions& o = s.options;
    resources::GameSettings& g = resources::game_settings();
    g.candidate_dirs.assign(o.game_dirs.begin(), o.game_dirs.end());
    g.extra_search_dirs = o.search_dirs;
    if (o.tlkin) resources::set_main_tlk_path(*o.tlkin);
    if (o.ftlkin) resources::set_female_tlk_path(*o.ftlkin);
    // True only after setup mode and while the path is still the one it set; an unset path never
    // equals the constant.
    g.main_tlk_is_default = o.game_tables && o.tlkin == kSetupMainTable;
    g.female_tlk_is_default = o.game_tables && o.ftlkin == kSetupFemaleTable;
    if (o.use_lang) resources::set_game_language(*o.use_lang);
    // Stays false in runs that install nothing.
    g.language_request.may_ask = !o.tp2_files.empty();
    if (o.biff_name_offset) resources::set_biff_name_offset(*o.biff_name_offset);
    // With nogame set a context is still created, around an empty game, so the code below can use
    // s.game either way.
    s.game.emplace(o.nogame ? resources::empty_game() : resources::load_game());
    if (const auto& language = s.game->language) {
        write_to_language_folder(o.tlkout, o.game_tables && o.tlkout == kSetupMainTable,
                                 s.game->game_dir, "dialog.tlk", *language, false);
        // Without a female table nothing is written for it.
        if (s.game->tlk.female_entries)
            write_to_language_folder(o.ftlkout, o.game_tables && o.ftlkout == kSetupFemaleTable,
                                     s.game->game_dir, "dialogf.tlk", *language, true);
    }
    installer::set_game_variables(s.game->language ? s.game->language->code : "");
    // Strrefs count from 0, so the number of entries is also the first free one: a table of 100
    // entries ends at 99 and the next string gets 100.
    resources::set_next_strref(static_cast<resources::Strref>(s.game->tlk.main_entries.size()));
    // This is the address of the object inside s.game, so it holds only as long as s.game is not
    // emptied or filled again.
    resources::set_current_game(&*s.game);
}

void make_talk_table(DriverState& s) {
    resources::GameContext& game = s.loaded_game();
    std::vector<std::pair<int, resources::LocalString>> pairs;
    for (const std::string& file : s.options.make_tlk) {
        std::vector<dialogue::TraEntry> entries =
            parse_file(file, "parsing .tra files", dialogue::parse_tra);
        log_or_print("[%s] has %d translation strings\n", file.c_str(),
                     static_cast<int>(entries.size()));
        // When two entries share a number, the one later in this list wins, because the table is
        // filled from front to back. Reversing before each file is added makes the order unusual:
        // for files A, B and C the list ends up as B backwards, A forwards, then C, so C beats
        // both and A beats B.
        std::reverse(pairs.begin(), pairs.end());
        for (const dialogue::TraEntry& e : entries) {
            const auto* literal = std::get_if<dialogue::Literal>(&e.value);
            // Only plain literal strings can become table entries, and a negative number could not
            // index the table.
            if (!literal || e.number < 0) throw Failure("make_tlk");
            // The table's size follows from the largest number, not from how many strings there
            // are, so a single high number could demand an enormous table. The limit itself is
            // refused too, since numbers start at 0 and it would need one entry more.
            if (e.number >= kMaxTlkEntries)
                throw Failure(
                    format("make_tlk: [%s] @%d needs a talk table of more than %d "
                           "entries, more than a file the program can load",
                           file.c_str(), e.number, kMaxTlkEntries));
            pairs.emplace_back(e.number, literal->value);
        }
    }
    // Numbers 0 and 9 alone make 10 entries, with 1 to 8 left blank. Without any strings the table
    // still gets one blank entry.
    int largest = 0;
    for (const auto& [n, str] : pairs) largest = std::max(largest, n);
    size_t count = static_cast<size_t>(largest) + 1;
    log_and_print("New TLK will have %d entries\n", static_cast<int>(count));
    resources::TlkEntry blank;
    blank.flags = 7;
    std::vector<resources::TlkEntry> table(count, blank);
    // Only the first half of each pair is used; the female table is left as it was loaded.
    for (const auto& [n, str] : pairs)
        table[static_cast<size_t>(n)] = resources::entries_of_local_string(str).first;
    // The text index still describes the table it replaces.
    game.tlk.text_index.before_table_changes(game.tlk.main_entries);
    game.tlk.main_entries = resources::TlkTable(std::move(table));
    // Step 36 writes the table only if this is set and an output path was given.
    game.tlk.main_modified = true;
}

void talk_table_to_tra(DriverState& s) {
    resources::GameContext& game = s.loaded_game();
    const auto& main = game.tlk.main_entries;
    const auto& female = game.tlk.female_entries;
    auto [first, last] = strref_range(s.options, main.size());
    std::vector<Regex> patterns = case_insensitive(s.options.strfind);
    // The patterns serve as a filter here. Emptying the option keeps step 14 from running a string
    // search with them as well.
    s.options.strfind.clear();
    auto in_table = [](int i, size_t n) { return i >= 0 && static_cast<size_t>(i) < n; };
    // The loop below indexes both tables without checks, so the ends are tested here. A reversed
    // range is let through because the loop does nothing with it, and testing last against the
    // female table covers first too.
    if (first <= last && (!in_table(first, main.size()) || !in_table(last, main.size()) ||
                          (female && !in_table(last, female->size()))))
        throw Failure(
            format("--traify-tlk: the range %d -- %d lies outside the talk table (%d "
                   "entries)",
                   first, last, static_cast<int>(main.size())));
    // A tilde delimits the string in TRA form, so one inside the text is replaced: a~b is written
    // as ~a=b~. A sound name follows in square brackets.
    auto form = [](const resources::TlkEntry& e) {
        std::string out = " ~" + replace_all(e.text, '~', '=') + "~";
        if (!e.sound.empty()) out += " [" + e.sound + "]";
        return out;
    };
    std::string out;
    for (int i = first; i <= last; ++i) {
        const resources::TlkEntry& m = main[static_cast<size_t>(i)];
        // Without patterns every entry in the range is written. Only the main table's text is
        // searched, so a match in the female text alone does not count.
        if (!patterns.empty() && !found_in(patterns, m.text)) continue;
        // The number is padded to five places to line up the equals signs: entry 12 with the text
        // Hello gives "@12    = ~Hello~".
        out += format("@%-5d =", i) + form(m);
        if (female) {
            const resources::TlkEntry& f = (*female)[static_cast<size_t>(i)];
            // The female form is added only where its text or sound differs from the main one.
            if (f.text != m.text || f.sound != m.sound) out += form(f);
        }
        out += "\n";
    }
    s.text_output.write(out);
    s.text_output.flush();
}

void display_strings(DriverState& s) {
    resources::GameContext& game = s.loaded_game();
    const auto& t = game.tlk;
    std::string out;
    auto display = [&](int n) {
        std::string m = resources::display_entry(t.main_entries, n);
        std::string f = resources::display_female_entry(t.female_entries, n);
        if (f.empty() || f == m)
            out += format("String #%d is %s\n", n, m.c_str());
        else
            out += format("String #%d is %s (MALE)\nString #%d is %s (FEMALE)\n", n, m.c_str(), n,
                          f.c_str());
        // A range may reach far beyond the table: write as we go rather than hold it all.
        if (out.size() >= 65536) {
            print_to_stdout(out);
            out.clear();
        }
    };
    // Either bound makes the range replace the listed string numbers altogether.
    if (s.options.min || s.options.max) {
        auto [first, last] = strref_range(s.options, t.main_entries.size());
        // The counter is 64 bits wide because last may be the largest int, which an int counter
        // could never pass without overflowing.
        for (int64_t i = first; i <= last; ++i) display(static_cast<int>(i));
    } else {
        for (int n : s.options.strings) display(n);
    }
    print_to_stdout(out);
}

// Searches the main table only; the position of an entry is its string number.
void find_strings(DriverState& s) {
    resources::GameContext& game = s.loaded_game();
    std::vector<Regex> patterns = case_insensitive(s.options.strfind);
    const auto& main = game.tlk.main_entries;
    std::string out;
    for (size_t i = 0; i < main.size(); ++i)
        if (found_in(patterns, main[i].text))
            out += format("String #%d is %s\n", static_cast<int>(i),
                          resources::display_entry(main, static_cast<int>(i)).c_str());
    print_to_stdout(out);
}

void list_biffs(DriverState& s) {
    resources::list_biffs(s.loaded_game().key, s.text_output);
    s.text_output.flush();
}

void list_files(DriverState& s) {
    resources::list_files(s.loaded_game().key, s.text_output);
    s.text_output.flush();
}

void list_biff_contents(DriverState& s) {
    std::vector<std::string> names(s.options.biffs.begin(), s.options.biffs.end());
    resources::list_biff_contents(s.loaded_game().key, s.text_output, names);
    s.text_output.flush();
}

void search_biffs(DriverState& s) {
    // The step also runs when just one of the two options was given; that case ends in a warning
    // and the run continues.
    if (s.options.biff_types.empty() || s.options.biff_strs.empty()) {
        log_and_print("WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");
        return;
    }
    std::vector<std::string> types(s.options.biff_types.begin(), s.options.biff_types.end());
    std::vector<std::string> strs(s.options.biff_strs.begin(), s.options.biff_strs.end());
    resources::biff_search(s.loaded_game(), s.text_output, types, strs);
}

void extract_resources(DriverState& s) {
    for (const std::string& pattern : s.options.biff_get)
        resources::biff_get(s.loaded_game(), s.output_directory, pattern);
}

void make_biff(DriverState& s) {
    resources::make_biff(*s.options.make_biff, s.loaded_game().key);
}

// Strings are only queued here. They reach the loaded tables in step 34, provided an output table
// was named.
void append_strings(DriverState& s) {
    s.loaded_game();
    for (const std::string& text : s.options.strapp)
        resources::queue_string_to_add(resources::single_local_string(text));
}

void load_translations(DriverState& s) {
    // Missing or empty files are passed over without a message.
    for (const std::string& file : s.options.transin)
        if (file_size(file) > 0) dialogue::load_tra_file(file);
}

void test_translations(DriverState& s) {
    dialogue::report_existing_translations(s.text_output, s.loaded_game());
}

// Tests the shared queue rather than the options, so strings queued by any earlier step count.
bool has_strings_to_add(const DriverState&) {
    return !resources::strings_to_add().queue.empty();
}

void commit_strings(DriverState& s) {
    // One output path of either kind is enough. With neither, the strings are counted in a message
    // and dropped from the result.
    if (!s.options.tlkout && !s.options.ftlkout) {
        log_or_print("You did not specify '--tlkout dialog.tlk', so %d strings were not saved.\n",
                     static_cast<int>(resources::strings_to_add().queue.size()));
        return;
    }
    resources::append_strings_to_add(s.loaded_game().tlk, resources::strings_to_add());
}

void merge_talk_tables(DriverState& s) {
    resources::GameContext& game = s.loaded_game();
    auto fetch = [&game](const std::string& base, const std::string& ext) {
        return resources::load_resource(game, true, base, ext).bytes;
    };
    // The files are merged in the order given, each into the tables as the one before left them.
    for (const std::string& file : s.options.tlkmerge) resources::merge_tlk(game.tlk, file, fetch);
}

// Evaluated after steps 34 and 35, so changes made there count; an unmodified table is not written
// again.
bool main_table_to_write(const DriverState& s) {
    return s.options.tlkout && s.game && s.game->tlk.main_modified;
}

void write_main_table(DriverState& s) {
    // Replaced whole, and on disk before it replaces the old table.
    Channel out = open_replacing(*s.options.tlkout, true, true);
    resources::save_tlk(*s.options.tlkout, s.loaded_game().tlk.main_entries, out);
}

// The entries are tested as well because write_female_table dereferences them without a check.
bool female_table_to_write(const DriverState& s) {
    return s.options.ftlkout && s.game && s.game->tlk.female_entries && s.game->tlk.female_modified;
}

void write_female_table(DriverState& s) {
    // Replaced whole, and on disk before it replaces the old table.
    Channel out = open_replacing(*s.options.ftlkout, true, true);
    resources::save_tlk(*s.options.ftlkout, *s.loaded_game().tlk.female_entries, out);
}

}  // namespace mirel
