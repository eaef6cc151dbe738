// HANDLE_TILESETS: a mod's TIZ files (zlib-compressed tiles) expanded into TIS tilesets.

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"
#include "installer/library/library_support.h"

namespace mirel::installer::library {

namespace {

// 256 colours of 4 bytes make 1024, and 64 x 64 indexes of one byte make 4096.
constexpr size_t tile_size = 5120;  // a 256-colour palette and 64 x 64 palette indexes

// The casts through unsigned char keep bytes from 0x80 up from being sign-extended. Bytes 0x01
// 0x90 give 400. The caller must have checked that both bytes exist.
uint32_t big_endian16(const std::string& bytes, size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

// Lowest byte first whatever the machine's own order: 5120 (0x1400) is written as 00 14 00 00.
void add32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::string tileset(const std::string& file) {
    const std::string tiz = load_file(file);
    const Failure unsupported("HANDLE_TILESETS: unsupported tile in [" + file + "]");
    if (tiz.size() < 8 || tiz.compare(0, 4, "TIZ0") != 0) throw unsupported;
    const uint32_t tiles = big_endian16(tiz, 4);
    // Eight characters and four 4-byte numbers make the 24-byte header, which is the third number
    // written: the offset where the tiles start.
    std::string out = "TIS V1  ";
    add32(out, tiles);
    add32(out, tile_size);
    add32(out, 24);
    add32(out, 64);
    size_t at = 8;
    std::string tile(tile_size, '\0');
    for (uint32_t i = 0; i < tiles; ++i) {
        // Each tile has a 6-byte head, the tag and a 2-byte packed length, which must lie wholly
        // inside the file before it is read.
        if (at + 6 > tiz.size() || tiz.compare(at, 4, "TIL0") != 0) throw unsupported;
        const uint32_t length = big_endian16(tiz, at + 4);
        at += 6;
        if (at + length > tiz.size()) throw unsupported;
        // zlib takes the buffer's capacity here and returns the size produced, so it is set again
        // for each tile. A tile that unpacks to less than 5120 bytes is refused as well, since the
        // reused buffer would still hold older data behind it.
        uLongf inflated = tile_size;
        if (uncompress(reinterpret_cast<Bytef*>(tile.data()), &inflated,
                       reinterpret_cast<const Bytef*>(tiz.data() + at), length) != Z_OK ||
            inflated != tile_size)
            throw unsupported;
        out += tile;
        at += length;
    }
    return out;
}

}  // namespace

BuiltinResult handle_tilesets(BuiltinCall& call) {
    std::string tiz_path = str_param(call, "tiz_path", "");
    // Asks whether the parameter was given and not whether it is empty, so MOD_FOLDER is needed
    // just for the default folder.
    if (!has_param(call, "tiz_path")) {
        std::optional<std::string> folder =
            call.caller ? call.caller->variable("MOD_FOLDER") : std::nullopt;
        if (!folder) throw Failure("HANDLE_TILESETS: the variable MOD_FOLDER is not set");
        tiz_path = *folder + "/tiz";
    }
    const std::string output_path = str_param(call, "output_path", "override");
    std::optional<std::vector<std::string>> entries = platform::read_directory(tiz_path);
    if (!entries) {
        log_and_print("WARNING: HANDLE_TILESETS: [%s] not found\n", tiz_path.c_str());
        return {};
    }
    std::vector<std::string> names;
    for (const std::string& name : *entries) {
        if (!ascii_lower(name).ends_with(".tiz")) continue;
        auto found = platform::status(tiz_path + "/" + name);
        if (found && found->is_regular) names.push_back(name);
    }
    // Gives a fixed processing order that does not depend on how the directory lists its entries.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The tileset is expanded in full before its output is opened, so a bad TIZ leaves no
        // partial file for that name; tilesets written earlier in the loop remain.
        const std::string tis = tileset(tiz_path + "/" + name);
        Channel out = open_for_writing(output_path + "/" + split_ext(name).first + ".tis", true);
        out.write(tis);
        out.close();
    }
    return {};
}

}  // namespace mirel::installer::library
