/*
 * Builds an installed game from the inside out: resources become a plain archive, which may be cut
 * into blocks and compressed, and write_game stores each archive and then the index that points
 * into them. Most builders only return strings; write_game alone touches the disk. The index and
 * the archives agree by order alone: archive_bytes and write_game walk the same resource list and
 * split tilesets from other files by the same type code. A change to the order in one must be made
 * in the other.
 */
#include "support/game_files.h"

#include <zlib.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace mirel::testing {

namespace {

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
// Patches a value into bytes already written, for offsets learned late. Unlike put32 it does not
// grow the string; a position past the end throws std::out_of_range.
void set32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.at(at + i) = char((v >> (8 * i)) & 0xFF);
}
// Gives exactly 8 bytes, cutting a longer name and padding a shorter one with zeros, so that the
// records after it keep their fixed stride.
std::string name8(std::string_view name) {
    std::string field(name.substr(0, 8));
    field.resize(8, '\0');
    return field;
}
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
}

}  // namespace

namespace {
const std::vector<std::pair<uint16_t, std::string>> kFixtureTypes = {
    {0x0001, "BMP"}, {0x0002, "MVE"}, {0x0004, "WAV"}, {0x0005, "WFX"}, {0x0006, "PLT"},
    {0x03E8, "BAM"}, {0x03E9, "WED"}, {0x03EA, "CHU"}, {0x03EB, "TIS"}, {0x03EC, "MOS"},
    {0x03ED, "ITM"}, {0x03EE, "SPL"}, {0x03EF, "BCS"}, {0x03F0, "IDS"}, {0x03F1, "CRE"},
    {0x03F2, "ARE"}, {0x03F3, "DLG"}, {0x03F4, "2DA"}, {0x03F5, "GAM"}, {0x03F6, "STO"},
    {0x03F7, "WMP"}, {0x03F8, "EFF"}, {0x03F9, "BS"},  {0x03FA, "CHR"}, {0x03FB, "VVC"},
    {0x03FC, "VEF"}, {0x03FD, "PRO"}, {0x03FE, "BIO"}, {0x044C, "BAH"}, {0x0802, "INI"},
    {0x0803, "SRC"},
};
}  // namespace

const std::vector<std::pair<uint16_t, std::string>>& fixture_type_table() {
    return kFixtureTypes;
}

uint16_t fixture_type_code(std::string_view extension) {
    // The prefix is tested before upper-casing, so only a lowercase "0x" selects the numeric form.
    // It allows codes that the table does not hold; other extensions match in either case, and an
    // unknown one throws.
    if (extension.substr(0, 2) == "0x")
        return uint16_t(std::stoul(std::string(extension.substr(2)), nullptr, 16));
    std::string ext = upper(extension);
    for (const auto& [code, name] : fixture_type_table())
        if (name == ext) return code;
    throw std::invalid_argument("fixture: no type code for extension " + ext);
}

std::string key_file_bytes(const std::vector<KeyBiffRecord>& biffs,
                           const std::vector<KeyResourceRecord>& resources) {
    // The header is 24 bytes, a resource entry 14 (8 + 2 + 4) and a BIFF entry 12 (4 + 4 + 2 + 2).
    // With two resources and one BIFF, the BIFF table starts at 52 and the names at 64.
    uint32_t resource_table = 24;
    uint32_t biff_table = resource_table + 14 * uint32_t(resources.size());
    uint32_t names = biff_table + 12 * uint32_t(biffs.size());
    std::string out = "KEY V1  ";
    put32(out, uint32_t(biffs.size()));
    put32(out, uint32_t(resources.size()));
    put32(out, biff_table);
    put32(out, resource_table);
    for (const KeyResourceRecord& r : resources) {
        out += name8(r.name);
        put16(out, r.type);
        // Packs the locator: file index in bits 0-13, tileset index in bits 14-19, BIFF index from
        // bit 20. BIFF 1 with tileset 2 gives 0x108000. Nothing is masked, so a file index must
        // stay below 0x4000 and a tileset index below 64, or they spill into the next field.
        put32(out, r.file | r.tileset << 14 | r.biff << 20);
    }
    std::string name_area;
    for (const KeyBiffRecord& b : biffs) {
        put32(out, b.length);
        // Name offsets count from the start of the file, and name_area still holds just the
        // earlier names at this point. The length stored next includes the zero byte.
        put32(out, names + uint32_t(name_area.size()));
        put16(out, uint16_t(b.name.size() + 1));
        put16(out, b.location);
        name_area += b.name;
        name_area.push_back('\0');
    }
    return out + name_area;
}

std::string biff_file_bytes(const std::vector<BiffFileRecord>& files,
                            const std::vector<BiffTilesetRecord>& tilesets) {
    std::string out = "BIFFV1  ";
    put32(out, uint32_t(files.size()));
    put32(out, uint32_t(tilesets.size()));
    put32(out, 0);  // table offset, known once the data is in
    // Holds the start of each data run, files first and then tilesets. The table loops below read
    // it back with one running index k, so they must keep this same order.
    std::vector<uint32_t> offsets;
    for (const BiffFileRecord& f : files) {
        offsets.push_back(uint32_t(out.size()));
        out += f.data;
    }
    for (const BiffTilesetRecord& t : tilesets) {
        offsets.push_back(uint32_t(out.size()));
        out += t.data;
    }
    // Position 16 is the placeholder after the signature and the two counts. The tables begin
    // right here, at the current end of the data.
    set32(out, 16, uint32_t(out.size()));
    size_t k = 0;
    for (const BiffFileRecord& f : files) {
        put32(out, 0xFEEDu);  // the locator is not read
        put32(out, offsets[k++]);
        put32(out, uint32_t(f.data.size()));
        put16(out, f.type);
        put16(out, 0);
    }
    for (const BiffTilesetRecord& t : tilesets) {
        put32(out, 0xFEEDu);
        put32(out, offsets[k++]);
        put32(out, t.tile_count);
        put32(out, t.tile_size);
        put16(out, 0x03EB);
        put16(out, 0);
    }
    return out;
}

// block_size must be above zero because the loop advances by it; archive_bytes returns before this
// call when it is 0. Ten bytes with a size of 4 give blocks of 4, 4 and 2, and empty input gives
// none.
std::vector<BifcBlock> split_blocks(std::string_view plain, size_t block_size) {
    std::vector<BifcBlock> blocks;
    for (size_t at = 0; at < plain.size(); at += block_size)
        blocks.push_back({std::string(plain.substr(at, block_size))});
    return blocks;
}

std::string bifc_block_bytes(std::string_view plain) {
    // compressBound gives the worst-case size for the buffer. compress2 then replaces length with
    // the size really used, and the string is cut to it so that no spare zeros reach the file.
    uLongf length = compressBound(uLong(plain.size()));
    std::string data(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(data.data()), &length,
                  reinterpret_cast<const Bytef*>(plain.data()), uLong(plain.size()), 9) != Z_OK)
        throw std::runtime_error("fixture: compress2 failed");
    data.resize(length);
    std::string out;
    put32(out, uint32_t(plain.size()));
    put32(out, uint32_t(data.size()));
    return out + data;
}

std::string bif_v1_file_bytes(std::string_view plain, std::string_view name) {
    std::string out = "BIF V1.0";
    put32(out, uint32_t(name.size() + 1));
    out += name;
    out += '\0';
    return out + bifc_block_bytes(plain);
}

// The header carries the sum of the uncompressed sizes; each block then brings its own two sizes.
std::string bifc_file_bytes(const std::vector<BifcBlock>& blocks) {
    uint32_t total = 0;
    for (const BifcBlock& b : blocks) total += uint32_t(b.plain.size());
    std::string out = "BIFCV1.0";
    put32(out, total);
    for (const BifcBlock& b : blocks) out += bifc_block_bytes(b.plain);
    return out;
}

std::string archive_bytes(const GameArchive& archive) {
    std::vector<BiffFileRecord> files;
    std::vector<BiffTilesetRecord> tilesets;
    for (const GameResource& r : archive.resources) {
        uint16_t type = fixture_type_code(r.extension);
        // Tilesets go to a separate table with a tile count, by default 5120 bytes a tile: 10240
        // bytes make 2 tiles. The division drops a remainder, and tile_size must not be zero.
        if (type == 0x03EB)
            tilesets.push_back({uint32_t(r.content.size() / r.tile_size), r.tile_size, r.content});
        else
            files.push_back({type, r.content});
    }
    std::string plain = biff_file_bytes(files, tilesets);
    if (archive.block_size == 0) return plain;
    return bifc_file_bytes(split_blocks(plain, archive.block_size));
}

void write_game(const TempDir& dir, const std::vector<GameArchive>& archives,
                const std::string& folder) {
    const std::string prefix = folder.empty() ? "" : folder + "/";
    std::vector<KeyBiffRecord> biffs;
    std::vector<KeyResourceRecord> resources;
    for (uint32_t b = 0; b < archives.size(); ++b) {
        const GameArchive& a = archives[b];
        std::string bytes = archive_bytes(a);
        std::string path = a.key_name;
        for (char& c : path)
            if (c == '\\') c = '/';
        dir.write(prefix + path, bytes);
        // The recorded length is that of the file as written, so for a compressed archive it is
        // the compressed size. The stored name keeps its backslashes; only the path on disk is
        // converted.
        biffs.push_back({a.key_name, uint32_t(bytes.size()), a.location});
        // Both counters restart for each archive and advance separately, matching the separate
        // tables made by archive_bytes. An item, a tileset and another item get file 0, tileset 1
        // and file 1.
        uint32_t file = 0;
        uint32_t tileset = 1;  // the KEY counts tilesets from 1
        for (const GameResource& r : a.resources) {
            uint16_t type = fixture_type_code(r.extension);
            if (type == 0x03EB)
                resources.push_back({r.name, type, b, tileset++, 0});
            else
                resources.push_back({r.name, type, b, 0, file++});
        }
    }
    // Written last, since its BIFF entries need the final size of each archive.
    dir.write(prefix + "chitin.key", key_file_bytes(biffs, resources));
}

}  // namespace mirel::testing

namespace mirel::testing {

std::string scrambled_bytes(std::string_view plain) {
    static const unsigned char key[64] = {
        0x88, 0xa8, 0x8f, 0xba, 0x8a, 0xd3, 0xb9, 0xf5, 0xed, 0xb1, 0xcf, 0xea, 0xaa,
        0xe4, 0xb5, 0xfb, 0xeb, 0x82, 0xf9, 0x90, 0xca, 0xc9, 0xb5, 0xe7, 0xdc, 0x8e,
        0xb7, 0xac, 0xee, 0xf7, 0xe0, 0xca, 0x8e, 0xea, 0xca, 0x80, 0xce, 0xc5, 0xad,
        0xb7, 0xc4, 0xd0, 0x84, 0x93, 0xd5, 0xf0, 0xeb, 0xc8, 0xb4, 0x9d, 0xcc, 0xaf,
        0xa5, 0x95, 0xba, 0x99, 0x87, 0xd2, 0x9d, 0xe3, 0x91, 0xba, 0x90, 0xca};
    std::string out = "\xFF\xFF";
    // The key position counts from the first byte after the two-byte marker and wraps every 64
    // bytes. Exclusive-or undoes itself, so the same step with the same key restores the text.
    for (size_t i = 0; i < plain.size(); ++i)
        out.push_back(static_cast<char>(static_cast<unsigned char>(plain[i]) ^ key[i % 64]));
    return out;
}

}  // namespace mirel::testing
