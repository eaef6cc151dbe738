/*
 * Runs the statement forms that stand both among actions and among patches. run_statement picks a
 * branch by the kind of node held; a branch evaluates its expressions and texts and stores results
 * as text in the shared variable tables, through the tp2_set_var and array functions, so that an
 * open VariableScope can undo them. Messages and the silent switch go to the shared evaluation
 * state and the log instead. Failures leave as exceptions. The matching and file-loop helpers
 * serve the control forms in the header, which call them before they run a body.
 */
#include "installer/language/tp2_statements.h"

#include <algorithm>
#include <cstdio>

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/overloaded.h"
#include "base/regex.h"
#include "base/text.h"
#include "installer/language/tp2_variables.h"
#include "language/translation.h"

namespace mirel::installer {

namespace {

using S = Tp2Statement;

// Gives a compound assignment the old value of its target. Both an unset variable and one whose
// text is not an integer end in a Failure, with the name standing in for the missing text: an
// unset x reports "cannot convert ~x~ (or ~x~)".
int32_t current_value(const std::string& name) {
    const VariableTable& vars = variable_state().variables;
    auto it = vars.find(name);
    const std::string& text = it == vars.end() ? name : it->second;
    // Only a stored value is read. A target that is unset but looks like a number, such as "5", is
    // still an error.
    if (it != vars.end())
        if (auto value = read_tp2_integer(text)) return *value;
    log_and_print("ERROR: cannot convert ~%s~ (or ~%s~) to an integer\n", name.c_str(),
                  text.c_str());
    throw Failure(format("cannot convert ~%s~ (or ~%s~) to an integer", name.c_str(), text.c_str()));
}

int32_t combine(AssignOp op, int32_t a, int32_t b) {
    // Results are worked out in 64 bits, where no sum, difference or product of two 32-bit values
    // overflows, and then cut to the low 32 bits: 2147483647 + 1 becomes -2147483648.
    const auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    switch (op) {
        case AssignOp::Set:
            return b;
        case AssignOp::Add:
            return wrap(int64_t{a} + b);
        case AssignOp::Sub:
            return wrap(int64_t{a} - b);
        case AssignOp::Mul:
            return wrap(int64_t{a} * b);
        case AssignOp::Div:
            // Dividing by zero gives 0 instead of trapping. The 64-bit dividend also keeps
            // -2147483648 / -1 defined; it wraps back to -2147483648. Other quotients round toward
            // zero, so -7 / 2 is -3.
            return b == 0 ? 0 : wrap(int64_t{a} / b);
        case AssignOp::BAnd:
            return a & b;
        case AssignOp::BOr:
            return a | b;
    }
    return b;
}

// C's printf directives over 32-bit values, %s giving the decimal text.
std::string sprintf_text(const std::string& format_text, const std::vector<int32_t>& values) {
    std::string out;
    // Only a directive that prints a value moves this on; "%%" and unknown directives use none up.
    // Values left over at the end are ignored.
    size_t next = 0;
    for (size_t i = 0; i < format_text.size(); ++i) {
        if (format_text[i] != '%') {
            out += format_text[i];
            continue;
        }
        size_t j = i + 1;
        std::string conversion = "%";
        // Only "-" and "0" are taken as flags. In "%+d" the "+" is therefore met as an unknown
        // directive, and the whole text comes out unchanged without using a value.
        while (j < format_text.size() && (format_text[j] == '-' || format_text[j] == '0'))
            conversion += format_text[j++];
        // The size limit keeps the width to five digits at the most, fewer when flags precede it,
        // which bounds the padding one directive can ask for.
        while (j < format_text.size() && is_digit(format_text[j]) && conversion.size() < 6)
            conversion += format_text[j++];
        // The text ended inside a directive, so its beginning is kept literally: "50%" stays
        // "50%".
        if (j >= format_text.size()) {
            out.append(format_text, i, std::string::npos);
            break;
        }
        const char directive = format_text[j];
        if (directive == '%') {
            out += '%';
            i = j;
            continue;
        }
        if (std::string_view("diuxXocs").find(directive) == std::string_view::npos) {
            out.append(format_text, i, j - i + 1);
            i = j;
            continue;
        }
        if (next >= values.size()) throw Failure("SPRINTF: not enough values");
        const int32_t value = values[next++];
        // The value is an integer whatever the directive, so "s" must become "d"; handing an int
        // to C's "%s" would have it read as a pointer. "%05s" with 42 gives "00042".
        std::string pattern = conversion;
        if (directive == 'd' || directive == 'i' || directive == 's') {
            pattern += 'd';
        } else {
            pattern += directive;
        }
        // The first call only measures. The buffer has one byte more for the terminating null that
        // the second call writes, and that byte is dropped before the text is appended.
        auto print = [&](auto argument) {
            const int length = std::snprintf(nullptr, 0, pattern.c_str(), argument);
            std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
            std::snprintf(text.data(), text.size(), pattern.c_str(), argument);
            text.pop_back();
            out += text;
        };
        // The argument's signedness has to fit the directive: -1 prints as "-1" with "d" but as
        // "ffffffff" with "x". For "c" only the low byte counts, so 321 prints "A" (65).
        if (directive == 'd' || directive == 'i' || directive == 's' || directive == 'c')
            print(directive == 'c' ? (value & 0xFF) : value);
        else
            print(static_cast<unsigned>(value));
        i = j;
    }
    return out;
}

// Fail and Abort log the text before they throw, and Abort also sets its flag first, since nothing
// after the throw runs. Warn only leaves a mark in the evaluation state, and the run goes on.
void message(const S::Message& n) {
    const std::string text = part_text(n.text);
    switch (n.kind) {
        case MessageKind::Fail:
            log_and_print("FAILURE:\n%s\n", text.c_str());
            throw Failure(text);
        case MessageKind::Warn:
            log_and_print("\n%s\n", text.c_str());
            eval_state().warned = true;
            return;
        case MessageKind::Print:
            log_and_print("\n%s\n", text.c_str());
            return;
        case MessageKind::Log:
            log_only("%s\n", text.c_str());
            return;
        case MessageKind::Abort:
            log_and_print("ABORT:\n%s\n", text.c_str());
            eval_state().abort_requested = true;
            throw Failure(text);
    }
}

// Orders numbers by value, ahead of all texts, which go by their bytes: "10", "b", "9", "a" sort
// as "9", "10", "a", "b". Two spellings of one number count as equal. Keeping the two groups apart
// is what makes this a consistent order for the sort.
bool numeric_less(const std::string& a, const std::string& b) {
    auto na = read_tp2_integer(a);
    auto nb = read_tp2_integer(b);
    if (na && nb) return *na < *nb;
    if (na || nb) return na.has_value();
    return a < b;
}

}  // namespace

// An array element takes precedence over the source. eval_count is the number of extra rounds, so
// a part with 0 is still substituted once.
std::string part_text(const Tp2TextPart& part) {
    if (!part.element.empty()) return element_text(part.element[0]);
    // A literal, the common case, is substituted from the tree without a copy of its text.
    if (const auto* literal = std::get_if<dialogue::Literal>(&part.source))
        return tp2_substitute_rounds(literal->value.text, part.eval_count + 1);
    return tp2_substitute_rounds(dialogue::string_text(eval_game(), part.source), part.eval_count + 1);
}

// A single value keeps its text beside its number, so that MATCH can still compare words; a
// compound expression has only its number, and the text is made from that. The number must be read
// before the text is moved into the result.
std::pair<std::string, std::optional<int32_t>> match_value(const Tp2Expr& value) {
    if (const auto* atom = std::get_if<Tp2Expr::Value>(&value.node)) {
        std::string text = tp2_substitute_rounds(atom->text, atom->eval_count + 1);
        std::optional<int32_t> number = quiet_value(text);
        return {std::move(text), number};
    }
    const int32_t number = eval_expr(value);
    return {std::to_string(number), number};
}

// The whole list is gathered before the loop's first turn, so files a body creates do not join the
// loop. A missing directory is logged and gives no turns rather than a failure.
std::vector<std::string> bash_for_files(const std::string& directory, const std::string& pattern) {
    if (!is_directory(directory)) {
        log_only("BASH_FOR: no directory [%s]\n", directory.c_str());
        return {};
    }
    Regex re = Regex::compile(pattern, true);
    std::vector<std::string> files;
    for (const std::string& name : list_directory(directory)) {
        if (name == "." || name == "..") continue;
        if (is_directory(directory + "/" + name)) continue;
        if (re.search(name)) files.push_back(name);
    }
    // The order of a directory listing depends on the file system; sorting makes the turns come in
    // the same order everywhere.
    std::sort(files.begin(), files.end());
    return files;
}

// With directory "override/" and file "a.tar.gz", the directory becomes "override", the filespec
// "override/a.tar.gz", the resource "a.tar" and the extension "gz". A name without a dot is all
// resource, with an empty extension.
void set_bash_for_variables(const std::string& directory, const std::string& file) {
    std::string dir = directory;
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    const size_t dot = file.rfind('.');
    tp2_set_var("BASH_FOR_DIRECTORY", dir);
    tp2_set_var("BASH_FOR_FILESPEC", dir + "/" + file);
    tp2_set_var("BASH_FOR_FILE", file);
    tp2_set_var("BASH_FOR_RES", dot == std::string::npos ? file : file.substr(0, dot));
    tp2_set_var("BASH_FOR_EXT", dot == std::string::npos ? std::string() : file.substr(dot + 1));
    // Read at the start of each turn, so it reflects what the bodies of earlier turns did to the
    // file.
    tp2_set_var("BASH_FOR_SIZE", std::to_string(file_size(dir + "/" + file)));
}

void run_statement(const Tp2Statement& statement) {
    std::visit(
        Overloaded{
            [](const S::Assign& n) {
                const std::string name = target_variable(n.target);
                // A plain set never reads the old value and so may create the variable, while the
                // other operators need an integer already there. With x at 7, subtracting 10
                // stores "-3".
                const int32_t value = n.op == AssignOp::Set
                                          ? eval_expr(n.value)
                                          : combine(n.op, current_value(name), eval_expr(n.value));
                tp2_set_var(name, std::to_string(value));
            },
            [](const S::Sprint& n) {
                std::string text;
                // The text is complete before the target is written, so a part may use the
                // target's old value. The first non-empty part is moved in rather than appended,
                // which saves a copy.
                for (const Tp2TextPart& part : n.parts) {
                    if (text.empty())
                        text = part_text(part);
                    else
                        text += part_text(part);
                }
                tp2_set_var(target_variable(n.target), std::move(text));
            },
            [](const S::Snprint& n) {
                const int32_t count = eval_expr(n.count);
                const std::string text = part_text(n.text);
                // A negative count takes from the end: of "abcdef", 2 gives "ab" and -2 gives
                // "ef". The magnitude is taken in 64 bits because that of -2147483648 does not fit
                // in 32, and it is capped at the text's length in bytes.
                const size_t length =
                    std::min<size_t>(text.size(), static_cast<size_t>(std::abs(int64_t{count})));
                tp2_set_var(target_variable(n.target),
                            count >= 0 ? text.substr(0, length) : text.substr(text.size() - length));
            },
            [](const S::Sprintf& n) {
                std::vector<int32_t> values;
                for (const Tp2Expr& value : n.values) values.push_back(eval_expr(value));
                tp2_set_var(target_variable(n.target), sprintf_text(n.format, values));
            },
            [](const S::DefineArray& n) {
                const std::string array = target_name(n.name);
                std::vector<std::string> values;
                // All values are evaluated before the old array is cleared, so an array can be
                // redefined from its own elements.
                for (const Tp2Text& value : n.values) values.push_back(eval_text(value));
                array_clear(array);
                for (size_t i = 0; i < values.size(); ++i) {
                    const std::vector<std::string> keys{std::to_string(i)};
                    array_add_keys(array, keys);
                    tp2_set_var(array_element_name(array, keys), values[i]);
                }
            },
            [](const S::DefineAssociativeArray& n) {
                const std::string array = target_name(n.name);
                // The array is not cleared first: entries join those already there, and a repeated
                // key tuple gets the new value but keeps its place. Each entry is stored before
                // the next is evaluated, so a later one can read an earlier one.
                for (const S::AssocEntry& entry : n.entries) {
                    std::vector<std::string> keys;
                    for (const Tp2Text& key : entry.keys) keys.push_back(eval_text(key));
                    const std::string value = eval_text(entry.value);
                    array_add_keys(array, keys);
                    tp2_set_var(array_element_name(array, keys), value);
                }
            },
            [](const S::ClearArray& n) { array_clear(target_name(n.name)); },
            [](const S::SortArrayIndices& n) {
                const std::string array = target_name(n.name);
                // Sorts a copy of the key tuples and puts it back; the element variables stay
                // untouched. Tuples are compared key by key: numerically ("2", "b") comes before
                // ("10", "a"), as plain text after it. Ties keep their earlier order.
                std::vector<std::vector<std::string>> order = array_keys(array);
                std::stable_sort(order.begin(), order.end(),
                                 [&](const std::vector<std::string>& a,
                                     const std::vector<std::string>& b) {
                                     if (!n.numerically) return a < b;
                                     return std::lexicographical_compare(
                                         a.begin(), a.end(), b.begin(), b.end(), numeric_less);
                                 });
                array_set_order(array, std::move(order));
            },
            [](const S::ChangeCase& n) {
                const std::string name = target_variable(n.target);
                const VariableTable& vars = variable_state().variables;
                auto it = vars.find(name);
                // Changing the case of an unset variable fails and does not create an empty one.
                if (it == vars.end()) throw Failure(format("variable [%s] is not set", name.c_str()));
                tp2_set_var(name, n.upper ? latin1_upper(it->second) : latin1_lower(it->second));
            },
            [](const S::Message& n) { message(n); },
            [](const S::Silent& n) { eval_state().silent = n.on; },
        },
        statement.node);
}

}  // namespace mirel::installer
