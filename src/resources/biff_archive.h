// BIFF archives: plain ("BIFFV1  ") and block-compressed ("BIFCV1.0"), opened once and kept open,
// and the building of a new plain archive from the files of a folder.
//
// Plain archive (all integers little-endian):
//
//   header (20 bytes)
//     0   8  signature "BIFFV1  "
//     8   4  number of file entries
//    12   4  number of tileset entries
//    16   4  offset of the file entry table; the tileset table follows it directly
//
//   file entry (16 bytes)              tileset entry (20 bytes)
//     0   4  locator (not used)          0   4  locator (not used)
//     4   4  data offset                 4   4  data offset
//     8   4  data size                   8   4  number of tiles
//    12   2  resource type              12   4  bytes per tile
//    14   2  unused (zero)              16   2  resource type
//                                       18   2  unused (zero)
//
// Compressed archive:
//
//     0   8  signature "BIFCV1.0"
//     8   4  uncompressed length (not used)
//    12      blocks up to the end of the file, each:
//              0  4  decompressed size
//              4  4  compressed size
//              8     that many bytes of zlib data
//
// The decompressed blocks, one after the other, form a plain archive; every offset of its tables
// refers to that stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "resources/key_index.h"

namespace mirel::resources {

// Sizes of the layout above.
inline constexpr uint64_t kBiffHeaderSize = 20;
inline constexpr uint64_t kBiffFileEntrySize = 16;
inline constexpr uint64_t kBiffTilesetEntrySize = 20;
// Archives are copied in pieces of this many bytes.
inline constexpr size_t kBiffPieceSize = 10240;

struct FileEntry {
    uint32_t locator = 0;
    uint32_t offset = 0;  // in the (uncompressed) archive
    uint32_t size = 0;
    uint16_t type = 0;
};

struct TilesetEntry {
    uint32_t locator = 0;
    uint32_t offset = 0;
    uint32_t tile_count = 0;
    uint32_t tile_size = 0;  // bytes per tile
    uint16_t type = 0;
    uint64_t size() const { return uint64_t(tile_count) * tile_size; }
};

// One block of a compressed archive.
struct CompressedBlock {
    uint64_t start = 0;          // position of its first byte in the uncompressed stream
    uint32_t size = 0;           // decompressed size
    uint64_t data_position = 0;  // file position of its zlib data
    uint32_t compressed_size = 0;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct BiffArchive {
    std::unique_ptr<std::FILE, FileCloser> handle;  // open until the archive goes away
    std::vector<FileEntry> files;
    std::vector<TilesetEntry> tilesets;
    std::string name;  // the path it was opened with
    bool compressed = false;
    int64_t file_size = 0;     // bytes of the file on disk
    uint64_t stream_size = 0;  // bytes of the (uncompressed) archive that can be read
    // Compressed archives: the block list, read once when opening.
    std::vector<CompressedBlock> blocks;
    // Why the block list ends before the end of the file (empty when it does not).
    std::string damaged_tail;
    // The two blocks decompressed last, kept because neighbouring resources share blocks and
    // are often read one after the other, in either direction: a resource that straddles two
    // blocks is followed by one in either of them.
    size_t cached_block[2] = {SIZE_MAX, SIZE_MAX};
    std::string cached_plain[2];
    int cached_last = 0;  // the slot used last
};

// Opens an archive and reads its tables; on failure prints an ERROR line and passes it on.
BiffArchive open_archive(const std::string& path);

std::string extract_file(BiffArchive& archive, int64_t index);
std::string extract_tileset(BiffArchive& archive, int64_t index);
// Writes file (or tileset) entry `index` to channel piece by piece.
void copy_out(BiffArchive& archive, int64_t index, bool is_tileset, Channel& channel);

// zlib decompression of bytes[position, position + length) into exactly expected_size bytes.
// A block whose data are corrupt gives a warning and what came out; *damaged (when given) tells
// whether that happened.
std::string decompress_block(std::string_view bytes, int64_t position, int64_t length,
                             int64_t expected_size, bool* damaged = nullptr);

// The plain archive a compressed one holds: the blocks of "BIFCV1.0", or the single zlib stream
// of a "BIF V1.0" file (signature, name length, name, uncompressed and compressed lengths, then
// the data). Nothing for any other file. Truncated or damaged data fails, naming `name`.
std::optional<std::string> decompressed_archive(std::string_view bytes, const std::string& name);

// Writes a plain archive at archive_path from the listed files and returns key extended by it,
// newest resources first. Files that are missing, empty, directories, of unknown type or with an
// unsafe name are left out with a message.
KeyIndex make_archive(const KeyIndex& key, const std::string& archive_path,
                      const std::vector<std::string>& file_paths);
// --make-biff: builds data\<folder>.bif from every entry of folder (reverse directory order),
// writes the extended index to "CHITIN.KEY" and returns it. key is the game's index (or the empty
// one) and is not changed.
KeyIndex make_biff(const std::string& folder, const KeyIndex& key);

}  // namespace mirel::resources
