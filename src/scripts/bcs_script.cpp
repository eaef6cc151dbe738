/*
 * Helpers for script values, and the sink that scripts are written to. ScriptOutput holds a
 * pointer to either a channel or a string and owns neither, so the target must outlive it. Its
 * printf formats the whole text first and passes it to write(), the one place that tells the two
 * targets apart.
 */
#include "scripts/bcs_script.h"

#include <cstdarg>

namespace mirel::scripts {

bool object_is_set(const BcsObject& o) {
    if (o.ea || o.general || o.race || o.class_ || o.specific || o.gender || o.alignment) {
        return true;
    }
    for (int32_t id : o.identifiers) {
        if (id) return true;
    }
    return !o.name.empty();
}

ScopedName unpack_scope(std::string_view stored) {
    constexpr size_t scope_length = 6;
    // Too short to hold a scope, so all of it is the name. "GLOBALX" splits into GLOBAL and X;
    // exactly six characters give an empty name.
    if (stored.size() < scope_length) return ScopedName{std::string(), std::string(stored)};
    return ScopedName{std::string(stored.substr(scope_length)),
                      std::string(stored.substr(0, scope_length))};
}

int packing_kind(int32_t number) {
    switch (number) {
        case 30:
        case 109:
        case 115:
        case 246:
        case 256:
        case 268:
        case 335:
        case 16399:
        case 16436:
        case 16437:
            return 1;
        case 202:
            return 2;
        default:
            return 0;
    }
}

void ScriptOutput::write(std::string_view text) {
    if (auto* buffer = std::get_if<std::string*>(&target)) {
        (*buffer)->append(text);
    } else {
        std::get<Channel*>(target)->write(text);
    }
}

void ScriptOutput::printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    write(text);
}

std::string* ScriptOutput::buffer() const {
    auto* buffer = std::get_if<std::string*>(&target);
    return buffer ? *buffer : nullptr;
}

}  // namespace mirel::scripts
