// The utility functions: substrings, spell names and numbers, and unused resource names.

#include <zlib.h>

#include <algorithm>
#include <string>

#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/text.h"
#include "installer/library/library_support.h"
#include "resources/game_context.h"
#include "scripts/game_ids.h"
#include "scripts/ids_table.h"

namespace mirel::installer::library {

namespace {

// SPPR101 for 1101: the thousands digit names the kind, the rest the number.
std::string spell_resource(int64_t number) {
    static const char* kinds[] = {"SPPR", "SPWI", "SPIN", "SPCL"};
    const int64_t kind = number / 1000;
    // Only 1000 to 4999 pass: 1101 has kind 1 and gives "SPPR101", 2205 gives "SPWI205", and 4007
    // keeps its zeros as "SPCL007". Every other number gives an empty string, which
    // res_name_of_spell_num takes for no spell number.
    if (number < 0 || kind < 1 || kind > 4) return "";
    return format("%s%03lld", kinds[kind - 1], static_cast<long long>(number % 1000));
}

// The search directories are tried before the key. A file of zero bytes there does not count as
// existing, because the test asks for a size above 0.
bool resource_exists(resources::GameContext& game, const std::string& name,
                     const std::string& extension) {
    for (const std::string& dir : game.search_dirs)
        if (file_size(dir + "/" + name + "." + extension) > 0) return true;
    return resources::find_resource_entry(game.key, name, extension) != nullptr;
}

}  // namespace

BuiltinResult substring(BuiltinCall& call) {
    const std::string text = str_param(call, "string", "");
    // Clamped to the length of the text because substr throws when the start lies past the end; a
    // length that runs over is simply cut. For "potion", start 2 and length 3 give "tio", and
    // start 9 gives an empty string.
    const auto start = static_cast<size_t>(
        std::clamp<int64_t>(int_param(call, "start", 0), 0, static_cast<int64_t>(text.size())));
    const auto length = static_cast<size_t>(std::max<int64_t>(int_param(call, "length", 0), 0));
    BuiltinResult result;
    result.rets["substring"] = text.substr(start, length);
    return result;
}

BuiltinResult res_name_of_spell_num(BuiltinCall& call) {
    const int64_t number = int_param(call, "spell_num", 0);
    BuiltinResult result;
    result.rets["spell_res"] = spell_resource(number);
    if (result.rets["spell_res"].empty())
        log_only("RES_NAME_OF_SPELL_NUM: %lld is not a spell number\n",
                 static_cast<long long>(number));
    return result;
}

BuiltinResult res_num_of_spell_name(BuiltinCall& call) {
    const std::string name = str_param(call, "spell_name", "");
    int64_t number = -1;
    // A Failure from the lookup becomes -1 with an empty spell_res, so the caller can test the
    // result instead of being stopped.
    try {
        number = scripts::ids_number_of_name(scripts::ids_source_of(call.game), "SPELL", name);
    } catch (const Failure&) {
        number = -1;
    }
    BuiltinResult result;
    result.rets["spell_num"] = std::to_string(number);
    result.rets["spell_res"] = number < 0 ? "" : spell_resource(number);
    return result;
}

// A name no resource of the extension has: the base itself when it is free and short enough,
// else "_" and seven base-36 digits of a CRC-32 of the base, counted up until free.
BuiltinResult get_unique_file_name(BuiltinCall& call) {
    const std::string base = str_param(call, "base", "");
    const std::string extension = str_param(call, "extension", "");
    if (extension.empty()) throw Failure("GET_UNIQUE_FILE_NAME: extension is not given");
    BuiltinResult result;
    if (!base.empty() && base.size() <= 8 && !resource_exists(call.game, base, extension)) {
        result.rets["filename"] = base;
        return result;
    }
    // Lower case first, so that bases differing only in case start from the same number.
    const std::string lower = ascii_lower(base);
    uint32_t h = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(lower.data()), static_cast<uInt>(lower.size())));
    for (;;) {
        std::string digits(7, '0');
        uint64_t v = h;
        // Filled from the right: 37 gives "0000011". Seven digits hold every 32-bit number, as 36
        // to the 7th is about 78 billion, and with the underscore the name has exactly 8
        // characters.
        for (size_t i = 7; i-- > 0;) {
            digits[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36];
            v /= 36;
        }
        const std::string name = "_" + digits;
        if (!resource_exists(call.game, name, extension)) {
            result.rets["filename"] = name;
            return result;
        }
        ++h;
    }
}

}  // namespace mirel::installer::library
