// The command-line reader: a table of options, each with a kind and a help text, read from the
// second argument on, and the usage text printed from the same table (paged unless TERM=xterm).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/failure.h"

namespace mirel::command_line {

// Runs a function when the option is seen.
struct Action {
    std::function<void()> run;
};
struct SetFlag {
    bool* flag;
};
struct ClearFlag {
    bool* flag;
};
// Takes the next argument as its value, whatever it looks like.
struct TextValue {
    std::function<void(const std::string&)> take;
};
// Takes the next argument, which must be an integer.
struct IntegerValue {
    std::function<void(int)> take;
};
// Takes every following argument, in order, and ends the reading.
struct RestArguments {
    std::function<void(const std::string&)> take;
};

using OptionKind = std::variant<Action, SetFlag, ClearFlag, TextValue, IntegerValue, RestArguments>;

struct OptionEntry {
    std::string name;
    OptionKind kind;
    std::string help;
};

// A function of the table (or the one for other arguments) throws this to have the reader report
// "%s: %s.\n" with its text and end the program with code 2.
class BadArgument : public Failure {
  public:
    explicit BadArgument(const std::string& message) : Failure(message) {}
};

struct CommandLineState {
    std::string term;  // TERM, read once; "" when unset
    CommandLineState() { reset(); }
    void reset();
};
CommandLineState& command_line_state();

// Reads args[1..] with the table, handing every non-option argument to `anonymous`. On an error
// it writes its line to standard error, prints the usage and throws ExitRequest (0 for -help and
// --help, 2 otherwise).
void parse(const std::vector<std::string>& args, const std::vector<OptionEntry>& table,
           const std::function<void(const std::string&)>& anonymous,
           const std::string& usage_message);

// Writes usage_message, a line break and one line per entry to standard error, waiting for Enter
// before every 11th entry unless TERM is exactly "xterm".
void usage(const std::vector<OptionEntry>& table, const std::string& usage_message);

// One line from standard input without its line end; nothing at end of input.
std::optional<std::string> read_input_line();

}  // namespace mirel::command_line
