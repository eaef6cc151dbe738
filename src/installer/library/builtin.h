// The functions the installer predefines: mods call them with LAF and LPF without defining them.
// Each is native code behind the call interface of a function a mod defines.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace mirel::resources {
struct GameContext;
}

namespace mirel::installer::library {

enum class FunctionKind { Action, Patch };

struct BuiltinCall {
    resources::GameContext& game;
    std::map<std::string, std::string> int_vars;  // INT_VAR name = value as given (text)
    std::map<std::string, std::string> str_vars;  // STR_VAR name = value
    std::string* buffer = nullptr;                // the patched file (patch functions only)
    std::string file;                             // its source name, for messages
};

struct BuiltinResult {
    std::map<std::string, std::string> rets;                               // RET name -> value
    std::map<std::string, std::map<std::string, std::string>> ret_arrays;  // RET_ARRAY
};

// A failure is thrown as Failure with the function's message.
using BuiltinFunction = BuiltinResult (*)(BuiltinCall&);

// The built-in of that kind and name (letter case ignored), or null.
const BuiltinFunction* find_builtin(FunctionKind kind, std::string_view name);

}  // namespace mirel::installer::library
