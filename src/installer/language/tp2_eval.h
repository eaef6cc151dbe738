// Evaluation of TP2 values (signed 32-bit integers) and texts, with the state they read: the file
// being patched, and the services of the floors above (the installation log, the talk table).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/language/tp2_ast.h"
#include "resources/game_context.h"

namespace mirel::installer {

struct EvalState {
    resources::GameContext* game = nullptr;  // none: the current game
    std::string* buffer = nullptr;           // the file being patched, if any
    int64_t source_size = 0;                 // its length as loaded
    std::optional<int64_t> this_value;       // THIS, inside the value of a WRITE patch
    // Set by the install run: MOD_IS_INSTALLED, RESOLVE_STR_REF, RANDOM.
    std::function<bool(const std::string& tp2_file, const std::string& component)> mod_is_installed;
    std::function<int32_t(const StringSource& text)> resolve_str_ref;
    std::function<int32_t(int32_t low, int32_t high)> random;
    std::function<std::string()> language_directory;  // stands for "%s" in STATE_WHICH_SAYS
    bool auto_eval_strings = false;  // target names are substituted once
    bool no_if_eval_bug = false;     // IF_EVAL is decided before the patches, not after
    bool silent = false;             // progress messages go to the log only
    bool warned = false;             // a WARN ran in the current component
    bool abort_requested = false;    // an ABORT ran: the rest of the run is skipped
    void reset();
};
EvalState& eval_state();
// The game the evaluator works on: the one the install run set, else the current game.
resources::GameContext& eval_game();

// A progress message of the installer ("Copying %d file(s) ..."): printed and logged, or only
// logged while SILENT is in force.
void log_progress(const std::string& text);

// Makes `buffer` the file being patched for as long as it lives.
class PatchScope {
  public:
    PatchScope(std::string& buffer, int64_t source_size);
    ~PatchScope();
    PatchScope(const PatchScope&) = delete;
    PatchScope& operator=(const PatchScope&) = delete;

  private:
    std::string* buffer_;
    int64_t source_size_;
};

// A number as values write it: an optional sign, then decimal digits, or 0x, 0o or 0b followed
// by hexadecimal, octal or binary digits. Every notation gives a pattern of up to 32 bits
// (4294967295 is -1). Nothing when the text is not such a number.
std::optional<int32_t> read_tp2_integer(std::string_view text);

// Arithmetic wraps modulo 2^32; a division or remainder by 0 gives 0. AND, OR and ?: evaluate
// only the operands they need. A value that is not a number prints an ERROR line and fails.
int32_t eval_expr(const Tp2Expr& expr);
inline bool expr_is_true(int32_t value) {
    return value != 0;
}

// The value of an already substituted string atom, or nothing (without a message) when it reads
// as no number.
std::optional<int32_t> quiet_value(const std::string& substituted);

// The text of a single-text operand (a string atom or an array element), substituted.
std::string eval_text(const Tp2Expr& expr);
// The value of an array element ("" when it is unset).
std::string element_text(const Tp2ArrayRef& ref);
// A text written with `eval_count` EVALs, substituted once more than that.
std::string eval_text(const Tp2Text& text);
// The name a target stands for: as written, unless EVAL, AUTO_EVAL_STRINGS or the form "%N%"
// says otherwise.
std::string target_name(const Tp2Text& name);
// The variable an array element stands for, its keys recorded when `record` is set.
std::string element_name(const Tp2ArrayRef& ref, bool record);
// The variable a target stands for (recording the keys of an element).
std::string target_variable(const Tp2Target& target);

}  // namespace mirel::installer
