/*
 * Reads the arguments once from left to right, giving those that start with a dash to their table
 * entry and the rest to the anonymous callback. The entry's kind decides whether a function runs,
 * a flag changes or following arguments are consumed. Errors and the built-in help end alike:
 * fail_reading writes its line, prints the usage and throws ExitRequest. The usage text pauses
 * according to the shared TERM state.
 */
#include "base/command_line.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/numbers.h"

namespace mirel::command_line {

namespace {

// The constructor calls reset, so TERM is read when this object is built; a later change of the
// environment shows only after another reset.
CommandLineState state;

// How the reader ends: the line it writes and the exit code.
void fail_reading(const std::string& line, const std::vector<OptionEntry>& table,
                  const std::string& usage_message, int code) {
    std::fputs(line.c_str(), stderr);
    usage(table, usage_message);
    throw ExitRequest(code);
}

std::optional<int> integer_value(const std::string& text) {
    std::optional<int64_t> value = parse_integer(text);
    // Checked before narrowing: 2147483648 is refused instead of turning negative.
    if (!value || *value < INT_MIN || *value > INT_MAX) return std::nullopt;
    return static_cast<int>(*value);
}

// Names must match exactly, so -name=value is looked up as a whole. Of two entries with the same
// name, the first wins.
const OptionEntry* find_option(const std::vector<OptionEntry>& table, const std::string& name) {
    for (const OptionEntry& entry : table)
        if (entry.name == name) return &entry;
    return nullptr;
}

}  // namespace

void CommandLineState::reset() {
    const char* term_value = std::getenv("TERM");
    term = term_value ? term_value : "";
}

CommandLineState& command_line_state() {
    return state;
}

void parse(const std::vector<std::string>& args, const std::vector<OptionEntry>& table,
           const std::function<void(const std::string&)>& anonymous,
           const std::string& usage_message) {
    const std::string progname = args.empty() ? std::string() : args[0];
    auto message_error = [&](const std::string& text) {
        fail_reading(progname + ": " + text + ".\n", table, usage_message, 2);
    };

    size_t pos = 1;
    while (pos < args.size()) {
        const std::string& arg = args[pos++];
        // BadArgument may come from the anonymous callback or from a function in the table, so the
        // try covers both. Options read earlier have already taken effect by then.
        try {
            // An empty argument goes to anonymous, while a single dash is looked up as an option.
            if (arg.empty() || arg[0] != '-') {
                anonymous(arg);
                continue;
            }
            const OptionEntry* entry = find_option(table, arg);
            // The table is searched first, so it can define its own -help; the built-in one
            // answers only when it does not. fail_reading throws, so entry is not null after this
            // block.
            if (!entry) {
                bool help = arg == "-help" || arg == "--help";
                std::string line =
                    help ? std::string() : progname + ": unknown option `" + arg + "'.\n";
                fail_reading(line, table, usage_message, help ? 0 : 2);
            }
            // Advances the same pos as the outer loop, so a value is not read again as an option:
            // in "-a -b", with -a taking text, -b is its value.
            auto next_value = [&]() -> const std::string& {
                if (pos >= args.size())
                    fail_reading(progname + ": option `" + arg + "' needs an argument.\n", table,
                                 usage_message, 2);
                return args[pos++];
            };
            std::visit(
                [&](const auto& kind) {
                    using K = std::decay_t<decltype(kind)>;
                    if constexpr (std::is_same_v<K, Action>) {
                        kind.run();
                    } else if constexpr (std::is_same_v<K, SetFlag>) {
                        *kind.flag = true;
                    } else if constexpr (std::is_same_v<K, ClearFlag>) {
                        *kind.flag = false;
                    } else if constexpr (std::is_same_v<K, TextValue>) {
                        kind.take(next_value());
                    } else if constexpr (std::is_same_v<K, IntegerValue>) {
                        const std::string& text = next_value();
                        std::optional<int> value = integer_value(text);
                        if (!value)
                            fail_reading(progname + ": wrong argument `" + text + "'; option `" +
                                             arg + "' expects an integer.\n",
                                         table, usage_message, 2);
                        kind.take(*value);
                    } else if constexpr (std::is_same_v<K, RestArguments>) {
                        while (pos < args.size()) kind.take(args[pos++]);
                    }
                },
                entry->kind);
        } catch (const BadArgument& bad) {
            message_error(bad.what());
        }
    }
}

void usage(const std::vector<OptionEntry>& table, const std::string& usage_message) {
    std::fprintf(stderr, "%s\n", usage_message.c_str());
    bool paging = state.term != "xterm";
    int count = 0;
    bool has_short_help = false, has_long_help = false;
    for (const OptionEntry& entry : table) {
        // The count restarts at 0 with the current entry still to be printed, so the pauses come
        // before entries 11, 22 and 33: ten entries on the first page, eleven on later ones.
        if (++count > 10 && paging) {
            std::fputs("\n\t\tPress Enter For More Options\n", stderr);
            // Flushes every output stream, so text waiting in standard output also appears before
            // the pause.
            std::fflush(nullptr);
            // The result is ignored: at end of input the listing simply goes on.
            read_input_line();
            count = 0;
        }
        std::fprintf(stderr, "  %s %s\n", entry.name.c_str(), entry.help.c_str());
        has_short_help |= entry.name == "-help";
        has_long_help |= entry.name == "--help";
    }
    // parse answers both spellings even without table entries, so they are listed here when the
    // table lacks them.
    if (!has_short_help) std::fputs("  -help\t\tdisplay this list of options\n", stderr);
    if (!has_long_help) std::fputs("  --help\tdisplay this list of options\n", stderr);
    std::fflush(stderr);
}

std::optional<std::string> read_input_line() {
    std::string line;
    // An int keeps EOF apart from the byte 255.
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    // Tells an empty line, returned as "", from end of input. A last line without a line feed is
    // still returned.
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace mirel::command_line
