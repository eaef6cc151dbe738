#include "tools/traify.h"

#include <cstring>
#include <string_view>

#include "dialogue/d_parser.h"
#include "dialogue/script_check.h"
#include "language/parser.h"
#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/parse_context.h"
#include "base/text.h"
#include "installer/language/tp2_parser.h"
#include "resources/game_context.h"
#include "resources/tlk.h"
#include "scripts/baf_compile.h"
#include "scripts/baf_game.h"
#include "base/stats.h"

namespace mirel::tools {

namespace {

using dialogue::LocalString;

enum class Conversion { Traify, Forceify };
enum class SourceKind { D, Tp2, Baf };

const char* option_of(Conversion conversion) {
    switch (conversion) {
        case Conversion::Traify:
            return "--traify";
        case Conversion::Forceify:
            return "--forceify";
    }
    return "";
}

SourceKind kind_of(const std::string& file, Conversion conversion) {
    const std::string extension = ascii_upper(split_ext(file).second);
    if (extension == "D") return SourceKind::D;
    if (extension == "TP2") return SourceKind::Tp2;
    if (extension == "BAF" && conversion == Conversion::Traify) return SourceKind::Baf;
    log_and_print("ERROR: don't know how to %s files with extension [%s]\n", option_of(conversion),
                  extension.c_str());
    throw Failure(extension);
}

// The literals a parse meets, each once, in the order first met. TRAify also withdraws the
// current game, so that nothing is resolved, and lets script strings stay unresolved. All of it
// is put back however the parse ends.
class LiteralGathering {
  public:
    LiteralGathering(Conversion kind, resources::GameContext& game)
        : conversion(kind),
          saved_game(resources::game_settings().loaded),
          saved_baf(scripts::baf_state()) {
        dialogue::literal_hook_state().collect = [this](const LocalString& s) {
            collection.add(s);
        };
        if (conversion == Conversion::Traify) {
            resources::game_settings().loaded = nullptr;
            // The trigger and action texts of a D file are still read with the game's IDS
            // files, so that the strings inside them are collected too.
            saved_check_game = dialogue::set_script_check_game(&game);
            scripts::baf_state().allow_unresolved_strings = true;
            scripts::baf_state().literals = &collection;
        }
    }
    ~LiteralGathering() {
        dialogue::literal_hook_state().reset();
        if (conversion == Conversion::Traify) {
            resources::game_settings().loaded = saved_game;
            dialogue::set_script_check_game(saved_check_game);
            scripts::baf_state().allow_unresolved_strings = saved_baf.allow_unresolved_strings;
            scripts::baf_state().literals = saved_baf.literals;
        }
    }
    LiteralGathering(const LiteralGathering&) = delete;
    LiteralGathering& operator=(const LiteralGathering&) = delete;

    const std::vector<LocalString>& literals() const { return collection.literals(); }

  private:
    Conversion conversion;
    resources::GameContext* saved_game;
    resources::GameContext* saved_check_game = nullptr;
    scripts::BafState saved_baf;
    scripts::LiteralCollection collection;
};

// Parses file under a parse context of its own name and returns its text, as the parse saw it.
std::string parse_for_literals(resources::GameContext& game, const std::string& file,
                               SourceKind kind, Conversion conversion) {
    std::string text = detail::load_source_text(file);
    auto buffer = start_from_text(file, text);
    try {
        switch (kind) {
            case SourceKind::D:
                stats::time("parsing .D files", [&] { dialogue::parse_d(buffer); });
                break;
            case SourceKind::Tp2:
                stats::time("parsing .TP2 files", [&] { installer::parse_tp2(buffer); });
                break;
            case SourceKind::Baf: {
                scripts::ScriptGame script_game = scripts::script_game_of(game);
                stats::time("parsing .BAF files",
                            [&] { scripts::parse_baf_script(script_game, buffer); });
                break;
            }
        }
    } catch (const Failure& failure) {
        detail::parse_file_failed(file, failure.what());
        throw;
    }
    pop_context();
    switch (conversion) {
        case Conversion::Traify:
            log_or_print("[%s] parsed for --traify\n", file.c_str());
            break;
        case Conversion::Forceify:
            log_or_print("[%s] parsed\n", file.c_str());
            break;
    }
    return text;
}

// Every occurrence of `from`, left to right and without overlaps, becomes `to`.
void replace_every(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t start = 0;
    bool changed = false;
    while (start <= text.size()) {
        const void* hit =
            memmem(text.data() + start, text.size() - start, from.data(), from.size());
        if (!hit) break;
        size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
        changed = true;
    }
    if (!changed) return;
    out.append(text, start, std::string::npos);
    text.swap(out);
}

std::string between(char delimiter, const std::string& text) {
    return delimiter + text + delimiter;
}

// A text read from a double-quoted string may hold a tilde; it goes into the TRA file between
// double quotes so that the file reads back the same text.
std::string tra_quoted(const std::string& text) {
    return between(text.find('~') == std::string::npos ? '~' : '"', text);
}

void write_file(const std::string& name, const std::string& content) {
    Channel out = open_for_writing(name, false);
    out.write(content);
    out.close();
}

}  // namespace

void traify(resources::GameContext& game, const std::string& source, const std::string& output,
            int first_number) {
    const SourceKind kind = kind_of(source, Conversion::Traify);
    LiteralGathering gathering(Conversion::Traify, game);
    std::string text = parse_for_literals(game, source, kind, Conversion::Traify);

    std::string tra;
    int number = first_number;
    for (const LocalString& literal : gathering.literals()) {
        // An empty text is never looked for (it would match every empty trigger), and a female
        // text without a male one has no entry to go into, so such a literal stays as written.
        if (!literal.text.empty()) {
            const std::string reference = format("@%d", number);
            tra += format("@%-4d = ", number) + tra_quoted(literal.text);
            replace_every(text, between('~', literal.text), reference);
            replace_every(text, between('"', literal.text), reference);
            if (!literal.sound.empty()) {
                tra += " [" + literal.sound + "]";
                replace_every(text, "[" + literal.sound + "]", "");
            }
            if (!literal.female_text.empty() && literal.female_text != literal.text) {
                tra += " " + tra_quoted(literal.female_text);
                replace_every(text, between('~', literal.female_text), "");
                replace_every(text, between('"', literal.female_text), "");
                if (!literal.female_sound.empty()) {
                    tra += " [" + literal.female_sound + "]";
                    replace_every(text, "[" + literal.female_sound + "]", "");
                }
            }
        }
        tra += "\n";
        ++number;
    }
    write_file(split_ext(output).first + ".TRA", tra);
    write_file(output, text);
}

void forceify(resources::GameContext& game, const std::string& source, const std::string& output) {
    const SourceKind kind = kind_of(source, Conversion::Forceify);
    LiteralGathering gathering(Conversion::Forceify, game);
    std::string text = parse_for_literals(game, source, kind, Conversion::Forceify);

    const resources::TalkTables& tables = game.tlk;
    for (const LocalString& literal : gathering.literals()) {
        if (literal.text.empty()) continue;
        auto found = resources::find_equal_entry(literal, tables.main_entries,
                                                 tables.female_entries, tables.text_index);
        for (char delimiter : {'~', '"'}) {
            const std::string quoted = between(delimiter, literal.text);
            if (found)
                replace_every(text, quoted, format("!%d ", static_cast<int>(*found)) + quoted);
            else
                log_and_print(
                    "WARNING: cannot find [%s] in dialog.tlk: not --forceifying that string\n",
                    literal.text.c_str());
        }
    }
    write_file(output, text);
}

}  // namespace mirel::tools
