// The functions the installer predefines: mods call them with LAF and LPF without defining them.
// Each is native code behind the call interface of a function a mod defines.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirel::resources {
struct GameContext;
}

namespace mirel::installer::library {

enum class FunctionKind { Action, Patch };

// What a function reads of its caller's state besides its parameters (LANGUAGE, MOD_FOLDER, the
// arrays a parameter names). The call machinery provides it.
class CallerState {
  public:
    virtual ~CallerState() = default;
    // The value of a variable, or nothing when it is not set.
    virtual std::optional<std::string> variable(const std::string& name) const = 0;
    // The entries of an array in its order, as (key, value); a key of several parts is given
    // with its parts joined by ",". Empty when there is no such array.
    virtual std::vector<std::pair<std::string, std::string>> array(
        const std::string& name) const = 0;
};

struct BuiltinCall {
    resources::GameContext& game;
    std::map<std::string, std::string> int_vars;  // INT_VAR name = value as given (text)
    std::map<std::string, std::string> str_vars;  // STR_VAR name = value
    std::string* buffer = nullptr;                // the patched file (patch functions only)
    std::string file;                             // its source name, for messages
    const CallerState* caller = nullptr;          // needed by HANDLE_CHARSETS and HANDLE_AUDIO
};

struct BuiltinResult {
    std::map<std::string, std::string> rets;                               // RET name -> value
    std::map<std::string, std::map<std::string, std::string>> ret_arrays;  // RET_ARRAY
};

// A failure is thrown as Failure with the function's message.
using BuiltinFunction = BuiltinResult (*)(BuiltinCall&);

// The built-in of that kind and name (letter case ignored), or null.
const BuiltinFunction* find_builtin(FunctionKind kind, std::string_view name);

// The patch macros of the library (LPM): ADD_ITEM_EQEFFECT and DELETE_ITEM_EQEFFECT, or null.
// They take their parameters from the caller's variables of the same names (call.caller, which
// must be given), those not set taking their defaults, and change no variable.
const BuiltinFunction* find_builtin_macro(std::string_view name);

// The key of the installed game by the table of resources/game_detection.h ("" when no row
// holds), recognised anew at each call because installs change the markers.
std::string recognised_game(resources::GameContext& game);
// GAME_IS, GAME_INCLUDES and ENGINE_IS: whether any of the blank-separated keys holds (letter
// case ignored; bg2, iwd_in_bg2 and iwd1 read as soa, iwd-in-bg2 and iwd). An unknown key is
// false, with a log line.
bool game_is(resources::GameContext& game, std::string_view keys);
bool game_includes(resources::GameContext& game, std::string_view keys);
bool engine_is(resources::GameContext& game, std::string_view keys);

}  // namespace mirel::installer::library
