// Game files for tests, written byte by byte from the format tables (never through the program's
// own writers, so that a reader and a writer cannot share a mistake): the resource index, plain
// BIFF archives and block-compressed BIFC archives. Builders of other formats live beside this one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::testing {

class TempDir;

// The type code of an extension, from an independent copy of the type table; "0x7D0" gives 2000.
uint16_t fixture_type_code(std::string_view extension);
// The whole type table, in table order: (code, extension).
const std::vector<std::pair<uint16_t, std::string>>& fixture_type_table();

// One BIFF entry and one resource entry of a KEY file.
struct KeyBiffRecord {
    std::string name;  // as stored, e.g. "data\\ITEMS.BIF"
    uint32_t length = 0;
    uint16_t location = 1;
};
struct KeyResourceRecord {
    std::string name;
    uint16_t type = 0;
    uint32_t biff = 0;
    uint32_t tileset = 0;
    uint32_t file = 0;
};
// A KEY file. Its layout differs from the program's own: the resource table comes first, then the
// BIFF table, then the names.
std::string key_file_bytes(const std::vector<KeyBiffRecord>& biffs,
                           const std::vector<KeyResourceRecord>& resources);

struct BiffFileRecord {
    uint16_t type = 0;
    std::string data;
};
struct BiffTilesetRecord {
    uint32_t tile_count = 0;
    uint32_t tile_size = 0;
    std::string data;  // tile_count * tile_size bytes
};
// A plain archive: header, all data, then the file table and the tileset table.
std::string biff_file_bytes(const std::vector<BiffFileRecord>& files,
                            const std::vector<BiffTilesetRecord>& tilesets);

// One block of a compressed archive, before compression.
struct BifcBlock {
    std::string plain;
};
// The plain archive cut into blocks of block_size bytes (the last one shorter).
std::vector<BifcBlock> split_blocks(std::string_view plain, size_t block_size);
// A compressed archive from blocks; every block is compressed with zlib.
std::string bifc_file_bytes(const std::vector<BifcBlock>& blocks);
// The bytes of one compressed block as it stands in the file: sizes, then the zlib data.
std::string bifc_block_bytes(std::string_view plain);
// A single-stream compressed archive: "BIF V1.0", the length of the name (its zero byte
// included), the name, then the plain archive's length, the zlib data's length and the data.
std::string bif_v1_file_bytes(std::string_view plain, std::string_view name);

// A game resource as it lies in an archive.
struct GameResource {
    std::string name;       // as stored in the KEY
    std::string extension;  // TIS resources become tileset entries
    std::string content;
    uint32_t tile_size = 5120;  // tilesets only
};
struct GameArchive {
    std::string key_name;  // as stored in the KEY, e.g. "data\\ITEMS.BIF"
    std::vector<GameResource> resources;
    size_t block_size = 0;  // 0: plain archive; else compressed with blocks of this many bytes
    uint16_t location = 1;
};

// The bytes of one archive of a game.
std::string archive_bytes(const GameArchive& archive);
// Writes chitin.key and every archive (at its KEY name, "\" becoming "/") into dir, or into its
// sub-folder `folder` when one is given.
void write_game(const TempDir& dir, const std::vector<GameArchive>& archives,
                const std::string& folder = "");

}  // namespace mirel::testing

namespace mirel::testing {

// The bytes of a scrambled IDS or 2DA file holding `plain`: two 0xFF bytes, then each byte
// combined by exclusive-or with the games' 64-byte key.
std::string scrambled_bytes(std::string_view plain);

}  // namespace mirel::testing
