#include "tools/kits.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/regex.h"
#include "resources/tlk.h"
#include "tools/automate.h"

namespace mirel::tools {

namespace {

// Stands for a row the author must supply by hand; it is split into words like any row, so a
// kit missing from LUABBR gets the abbreviation YOU.
constexpr const char* kPlaceholder = "!XXX YOU MUST FIX ME XXX!";
// The abilities table of a kit whose own one does not exist.
constexpr const char* kFallbackAbilities = "clabfi01";

std::vector<std::string> split_words(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

// Names taken from the tables become resource lookups and output file names: one that holds a
// path would read or write files outside the game and the output directory.
bool is_plain_name(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos;
}

// Optional sign and decimal digits, nothing else.
std::optional<int64_t> read_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// A kit name used as a pattern that must match at the first character of a line. Names without
// pattern characters (nearly all of them) are plain prefixes and are looked up in a sorted index
// instead of matching every line.
class KitName {
  public:
    explicit KitName(std::string name) : name_(std::move(name)) {
        if (name_.find_first_of(".*+?[^$\\") != std::string::npos)
            pattern_ = Regex::compile(name_, false);
    }
    const std::string& text() const { return name_; }
    const Regex* pattern() const { return pattern_ ? &*pattern_ : nullptr; }

  private:
    std::string name_;
    std::optional<Regex> pattern_;
};

// One standard table with the indexes its lookups need.
class IndexedTable {
  public:
    IndexedTable(std::string name, KitTable table) : name_(std::move(name)), t_(std::move(table)) {
        by_text_.resize(t_.lines.size());
        for (size_t i = 0; i < by_text_.size(); ++i) by_text_[i] = i;
        std::stable_sort(by_text_.begin(), by_text_.end(),
                         [this](size_t a, size_t b) { return t_.lines[a] < t_.lines[b]; });
        for (size_t line = 0; line < t_.words.size(); ++line)
            for (size_t pos = 0; pos < t_.words[line].size(); ++pos) {
                auto [it, added] = first_place_.try_emplace(t_.words[line][pos], line, pos);
                if (!added && it->second.first == line) it->second.second = pos;
            }
    }

    const KitTable& table() const { return t_; }

    // The first line the kit name matches at its first character, if any.
    std::optional<size_t> line_starting_with(const KitName& kit) const {
        if (const Regex* pattern = kit.pattern()) {
            for (size_t i = 0; i < t_.lines.size(); ++i)
                if (pattern->match_at(t_.lines[i], 0)) return i;
            return std::nullopt;
        }
        const std::string& prefix = kit.text();
        auto it =
            std::lower_bound(by_text_.begin(), by_text_.end(), prefix,
                             [this](size_t i, const std::string& p) { return t_.lines[i] < p; });
        std::optional<size_t> first;
        for (; it != by_text_.end() && t_.lines[*it].starts_with(prefix); ++it)
            if (!first || *it < *first) first = *it;
        return first;
    }

    // The line starting with the kit name, or the placeholder after saying which one is missing.
    std::string row_of(const KitName& kit) const {
        if (std::optional<size_t> line = line_starting_with(kit)) return t_.lines[*line];
        log_and_print("Kit.extract: cannot find line starting with ~%s~\n", kit.text().c_str());
        return kPlaceholder;
    }

    // The kit's column: found in the first line that has the kit name as a word (its last
    // occurrence there), one further right in the data lines, which lead with a row name; then
    // every later line's word in that column.
    std::vector<std::string> column_of(const std::string& kit) const {
        std::vector<std::string> values;
        auto it = first_place_.find(kit);
        if (it == first_place_.end()) return values;
        auto [header, pos] = it->second;
        size_t column = pos + 1;
        for (size_t line = header + 1; line < t_.words.size(); ++line) {
            const std::vector<std::string>& words = t_.words[line];
            if (column < words.size()) {
                values.push_back(words[column]);
            } else if (!words.empty()) {
                // Leaving the line out keeps the rest in place; the author is told to fix it.
                log_and_print("WARNING: Kit.extract: line %zu of [%s] has no column %zu for ~%s~\n",
                              line + 1, name_.c_str(), column, kit.c_str());
            }
        }
        return values;
    }

  private:
    std::string name_;
    KitTable t_;
    std::vector<size_t> by_text_;  // line indexes sorted by line text
    // word -> (first line holding it, its last position in that line)
    std::unordered_map<std::string, std::pair<size_t, size_t>> first_place_;
};

KitTable fetch_table(resources::GameContext& game, const std::string& name) {
    return split_kit_table(load_resource(game, true, name, "2DA").bytes);
}

// The per-kit tables that KITTABLE names (newest-added first, as many times as they are named),
// indexed by the kit numbers their rows carry in their second column.
class KitTableList {
  public:
    KitTableList(resources::GameContext& game, const KitTable& kittable) {
        std::vector<std::string> names;
        std::vector<const std::set<int64_t>*> numbers;
        std::unordered_map<std::string, std::optional<std::set<int64_t>>> fetched;
        for (const std::vector<std::string>& words : kittable.words) {
            if (words.size() < 8) continue;
            for (const std::string& word : words) {
                auto [it, added] = fetched.try_emplace(word);
                if (added) it->second = kit_numbers(game, word);
                if (!it->second) continue;
                names.push_back(word);
                numbers.push_back(&*it->second);
            }
        }
        std::reverse(names.begin(), names.end());
        std::reverse(numbers.begin(), numbers.end());
        for (size_t i = 0; i < names.size(); ++i)
            for (int64_t k : *numbers[i]) tables_of_[k].push_back(names[i]);
    }

    const std::vector<std::string>& tables_of(int64_t kit) const {
        auto it = tables_of_.find(kit);
        return it == tables_of_.end() ? none_ : it->second;
    }

  private:
    // The kit numbers of a table, or nothing when the word names no table.
    static std::optional<std::set<int64_t>> kit_numbers(resources::GameContext& game,
                                                        const std::string& word) {
        if (!is_plain_name(word)) return std::nullopt;
        KitTable table;
        try {
            resources::game_settings().quiet_next_lookup = true;
            table = fetch_table(game, word);
        } catch (const Failure&) {
            return std::nullopt;
        }
        std::set<int64_t> numbers;
        for (const std::vector<std::string>& words : table.words)
            if (words.size() >= 2)
                if (std::optional<int64_t> k = read_decimal(words[1])) numbers.insert(*k);
        return numbers;
    }

    std::map<int64_t, std::vector<std::string>> tables_of_;
    std::vector<std::string> none_;
};

IndexedTable fetch_indexed(resources::GameContext& game, const char* name) {
    return IndexedTable(name, fetch_table(game, name));
}

// The tables every kit is read from, fetched in this order (members initialise in declaration
// order), so that the first missing one is the one reported.
struct StandardTables {
    explicit StandardTables(resources::GameContext& game)
        : kitlist(fetch_table(game, "KITLIST")),
          clasweap(fetch_indexed(game, "CLASWEAP")),
          abclasrq(fetch_indexed(game, "ABCLASRQ")),
          abclsmod(fetch_indexed(game, "ABCLSMOD")),
          abdcdsrq(fetch_indexed(game, "ABDCDSRQ")),
          abdcscrq(fetch_indexed(game, "ABDCSCRQ")),
          alignmnt(fetch_indexed(game, "ALIGNMNT")),
          dualclas(fetch_indexed(game, "DUALCLAS")),
          kittable(fetch_table(game, "KITTABLE")),
          weapprof(fetch_indexed(game, "WEAPPROF")),
          stweap(fetch_indexed(game, "25STWEAP")),
          luabbr(fetch_indexed(game, "LUABBR")),
          kit_tables(game, kittable) {}

    KitTable kitlist;
    IndexedTable clasweap, abclasrq, abclsmod, abdcdsrq, abdcscrq, alignmnt, dualclas;
    KitTable kittable;
    IndexedTable weapprof, stweap, luabbr;
    KitTableList kit_tables;
};

resources::Strref read_strref(const std::string& text) {
    std::optional<int64_t> n = read_decimal(text);
    if (!n || *n < INT32_MIN || *n > INT32_MAX)
        throw Failure("strref [" + text + "] is not a decimal number");
    return static_cast<resources::Strref>(*n);
}

void write_say(const resources::GameContext& game, const std::string& text, Channel& output) {
    resources::Strref n = read_strref(text);
    std::string male = resources::display_entry(game.tlk.main_entries, n);
    std::string female = resources::display_female_entry(game.tlk.female_entries, n);
    if (female.empty() || female == male)
        output.printf("SAY %s\n", male.c_str());
    else
        output.printf("SAY %s %s\n", male.c_str(), female.c_str());
}

void write_words(const std::vector<std::string>& words, Channel& output) {
    for (const std::string& word : words) output.printf(" %s ", word.c_str());
    output.write("~\n");
}

// The kit's abilities table, copied into the output directory; the spells it grants (words like
// AP_SPCL101) join the spell set.
void copy_abilities(resources::GameContext& game, const std::string& table,
                    const std::string& output_dir, std::set<std::string>& spells, Channel& output) {
    if (!is_plain_name(table))
        throw Failure("abilities table [" + table + "] is not a resource name");
    std::string text;
    try {
        text = load_resource(game, true, table, "2DA").bytes;
    } catch (const Failure&) {
        text = load_resource(game, true, kFallbackAbilities, "2DA").bytes;
    }
    std::string file = output_dir + "/" + table + ".2DA";
    output.printf("~%s~\n", file.c_str());
    write_file_without_backup(file, text);
    for (const std::vector<std::string>& words : split_kit_table(text).words)
        for (const std::string& word : words)
            if (word.size() > 4 && word[2] == '_') spells.insert(word.substr(3));
}

// KITLIST words: 0 number, 1 name, 2-4 lower, mixed and help strrefs, 5 abilities table,
// 6 proficiency column (taken afresh on installation), 7-8 unusable flags and class.
void extract_kit(resources::GameContext& game, const StandardTables& t, int64_t kit,
                 const std::vector<std::string>& w, const std::string& output_dir,
                 std::set<std::string>& spells, Channel& output) {
    const char* n = w[1].c_str();
    log_and_print("Kit.extract: Processing %s\n", n);
    output.printf("ADD_KIT ~%s~\n", n);
    const KitName name(w[1]);
    output.printf("~%s~\n", t.clasweap.row_of(name).c_str());
    output.printf("~%s", n);
    write_words(t.weapprof.column_of(name.text()), output);
    for (const IndexedTable* table :
         {&t.abclasrq, &t.abclsmod, &t.abdcdsrq, &t.abdcscrq, &t.alignmnt, &t.dualclas})
        output.printf("~%s~\n", table->row_of(name).c_str());
    copy_abilities(game, w[5], output_dir, spells, output);
    output.write("~");
    write_words(t.kit_tables.tables_of(kit), output);
    output.printf("~%s %s~\n", w[7].c_str(), w[8].c_str());
    std::vector<std::string> abbreviation = split_words(t.luabbr.row_of(name));
    output.printf("~%s~\n", abbreviation.size() < 2 ? "Fi0" : abbreviation[1].c_str());
    output.write("~");
    write_words(t.stweap.column_of(name.text()), output);
    for (size_t i : {2, 3, 4}) write_say(game, w[i], output);
    output.write(
        "\n\n/**************************************************************************/\n\n");
}

// Spells that cannot be fetched or written are left out without a word.
void copy_spells(resources::GameContext& game, const std::set<std::string>& spells,
                 const std::string& output_dir) {
    for (const std::string& spell : spells) {
        if (!is_plain_name(spell)) continue;
        try {
            resources::game_settings().quiet_next_lookup = true;
            std::string bytes = load_resource(game, true, spell, "SPL").bytes;
            if (!bytes.empty()) write_file_without_backup(output_dir + "/" + spell + ".SPL", bytes);
        } catch (const Failure&) {
        }
    }
}

}  // namespace

KitTable split_kit_table(std::string_view text) {
    KitTable table;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        if (end > i) {
            table.lines.emplace_back(text.substr(i, end - i));
            table.words.push_back(split_words(table.lines.back()));
        }
        i = end + 1;
    }
    return table;
}

void extract_kits(resources::GameContext& game, int first_kit, const std::string& output_dir,
                  Channel& output) {
    StandardTables tables(game);
    std::set<std::string> spells;
    for (size_t i = 0; i < tables.kitlist.lines.size(); ++i) {
        const std::vector<std::string>& words = tables.kitlist.words[i];
        if (words.size() < 9) continue;
        try {
            std::optional<int64_t> kit = read_decimal(words[0]);
            if (!kit) throw Failure("kit number [" + words[0] + "] is not a decimal number");
            if (*kit <= first_kit) continue;
            extract_kit(game, tables, *kit, words, output_dir, spells, output);
        } catch (const Failure& failure) {
            log_and_print("\nKit.extract: ~%s~\n\t%s\n\n", tables.kitlist.lines[i].c_str(),
                          failure.what());
            output.flush();
            throw ExitRequest(1);
        }
    }
    output.flush();
    copy_spells(game, spells, output_dir);
    automate(game, {output_dir}, 0, output);
}

}  // namespace mirel::tools
