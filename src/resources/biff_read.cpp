/*
 * Opens archives and reads ranges of their uncompressed stream, so that the same offsets work for
 * plain and compressed files. Opening checks the signature, lists the blocks of a compressed file
 * and then loads both entry tables. Extraction turns an index into an offset and size, checks that
 * range against stream_size and reads it, either directly from disk or through the blocks it
 * overlaps. Reading a compressed archive changes the two-block cache inside BiffArchive, so reads
 * of the same archive must not overlap in time.
 */
#include <algorithm>
#include <array>
#include <functional>

#include "base/bytes.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/platform.h"
#include "resources/biff_archive.h"
#include "base/stats.h"

namespace mirel::resources {

namespace {

constexpr uint64_t kFirstBlock = 12;
// deflate cannot expand its input by more than about 1032 times; a block that claims more is
// damaged, and believing it would mean allocating whatever its header says.
constexpr uint64_t kMaxExpansion = 1032;

using Consumer = std::function<void(std::string_view)>;

// One read of just the bytes asked for, not a seek and a buffer's worth: the resources of an
// archive are read in no particular order, and its block headers lie a block apart.
void read_at(const BiffArchive& a, uint64_t position, char* out, size_t n) {
    // A short read is a failure, so callers can rely on the whole buffer being filled. Zero bytes
    // need no platform call.
    size_t got = n == 0 ? 0 : platform::read_at(a.handle.get(), position, out, n);
    if (got != n)
        throw Failure(format("[%s]: read %zu of %zu bytes at offset %llu", a.name.c_str(), got, n,
                             (unsigned long long)position));
}

std::string read_string_at(const BiffArchive& a, uint64_t position, uint64_t n) {
    std::string out(n, '\0');
    read_at(a, position, out.data(), out.size());
    return out;
}

// Reads the block headers once, so that a range read can start at the right block directly.
void index_blocks(BiffArchive& a) {
    uint64_t size = uint64_t(a.file_size);
    uint64_t position = kFirstBlock;
    uint64_t u = 0;
    // Damage found in a header ends the list instead of failing: the blocks before it stay
    // readable, and damaged_tail keeps the reason for require_range to quote.
    while (position < size) {
        if (size - position < 8) {
            a.damaged_tail =
                format("truncated block header at offset %llu", (unsigned long long)position);
            break;
        }
        char header[8];
        read_at(a, position, header, 8);
        ByteReader r(std::string_view(header, 8), a.name);
        uint32_t decompressed = r.u32(0);
        uint32_t compressed = r.u32(4);
        if (compressed > size - position - 8) {
            a.damaged_tail = format(
                "the block at offset %llu has %u compressed bytes, but the "
                "file ends %llu bytes after its header",
                (unsigned long long)position, compressed,
                (unsigned long long)(size - position - 8));
            break;
        }
        // For 100 compressed bytes the limit is 104224.
        if (decompressed > kMaxExpansion * compressed + 1024) {
            a.damaged_tail = format(
                "the block at offset %llu claims %u bytes from %u compressed "
                "bytes",
                (unsigned long long)position, decompressed, compressed);
            break;
        }
        // u is the running start: blocks of 100 and 50 bytes get starts 0 and 100 and leave
        // stream_size at 150. The list is thus in stream order, which the binary search in
        // read_compressed_range relies on.
        a.blocks.push_back({u, decompressed, position + 8, compressed});
        u += decompressed;
        position += 8 + uint64_t(compressed);
    }
    a.stream_size = u;
}

// Fails unless [start, start + length) lies inside the readable archive.
void require_range(const BiffArchive& a, uint64_t start, uint64_t length, const char* what) {
    // Tested without forming start + length, which could wrap. An empty range may start exactly at
    // the end of the stream.
    if (start <= a.stream_size && length <= a.stream_size - start) return;
    std::string message = format(
        "[%s]: %s (%llu bytes at offset %llu) lies outside the %llu "
        "bytes of the archive",
        a.name.c_str(), what, (unsigned long long)length, (unsigned long long)start,
        (unsigned long long)a.stream_size);
    if (!a.damaged_tail.empty()) message += " that can be read (" + a.damaged_tail + ")";
    throw Failure(message);
}

// Decompresses only the blocks that overlap the range, handing each overlapping part to take.
// The decompressed bytes of block i; valid until the next call.
std::string_view plain_block(BiffArchive& a, size_t i) {
    // The slot used last is tried first. On a miss the other slot is refilled, so the block used
    // last survives.
    for (int slot : {a.cached_last, 1 - a.cached_last})
        if (a.cached_block[slot] == i) {
            a.cached_last = slot;
            return a.cached_plain[slot];
        }
    const CompressedBlock& b = a.blocks[i];
    int slot = 1 - a.cached_last;
    // Cleared before the refill: a damaged block overwrites the slot's bytes without claiming it,
    // and the old number would then stand for the wrong contents.
    a.cached_block[slot] = SIZE_MAX;
    std::string data = read_string_at(a, b.data_position, b.compressed_size);
    bool damaged = false;
    a.cached_plain[slot] = decompress_block(data, 0, int64_t(data.size()), b.size, &damaged);
    // A damaged block is decompressed (and reported) again each time it is read, and keeps
    // no block out of the other slot.
    if (!damaged) {
        a.cached_block[slot] = i;
        a.cached_last = slot;
    }
    return a.cached_plain[slot];
}

// Expects a range that has passed require_range; beyond the last block the loop would simply stop
// and deliver less than length.
void read_compressed_range(BiffArchive& a, uint64_t start, uint64_t length, const Consumer& take) {
    if (length == 0) return;
    uint64_t end = start + length;
    // Finds the first block that ends after start. With blocks of 100 and 50 bytes, start 100
    // fails 100 < 100 but passes 100 < 150, which gives the second block.
    auto block =
        std::upper_bound(a.blocks.begin(), a.blocks.end(), start,
                         [](uint64_t s, const CompressedBlock& b) { return s < b.start + b.size; });
    for (; block != a.blocks.end() && block->start < end; ++block) {
        // An empty block has nothing to give, so its read and decompression are spared.
        if (block->size == 0) continue;
        std::string_view plain = plain_block(a, size_t(block - a.blocks.begin()));
        // For the range 90 to 120 over those two blocks, the first gives its bytes 90 to 100 and
        // the second its bytes 0 to 20.
        uint64_t from = std::max(start, block->start) - block->start;
        uint64_t to = std::min(end, block->start + block->size) - block->start;
        // The piece points into a cache slot that a later block may overwrite, so take must use or
        // copy it before returning.
        take(plain.substr(from, to - from));
    }
}

void read_plain_range(const BiffArchive& a, uint64_t start, uint64_t length, const Consumer& take) {
    // The buffer is reused for each piece, so the same rule holds for take here. An entry of 25000
    // bytes arrives as 10240, 10240 and 4520.
    std::array<char, kBiffPieceSize> buffer;
    uint64_t done = 0;
    while (done < length) {
        size_t n = size_t(std::min<uint64_t>(kBiffPieceSize, length - done));
        read_at(a, start + done, buffer.data(), n);
        take(std::string_view(buffer.data(), n));
        done += n;
    }
}

void read_range(BiffArchive& a, uint64_t start, uint64_t length, const char* what,
                const Consumer& take) {
    require_range(a, start, length, what);
    if (a.compressed)
        read_compressed_range(a, start, length, take);
    else
        read_plain_range(a, start, length, take);
}

std::string read_range_bytes(BiffArchive& a, uint64_t start, uint64_t length, const char* what) {
    // Checked before the memory is set aside, so that an impossible size from a table is refused
    // without allocating for it.
    require_range(a, start, length, what);
    if (!a.compressed) return read_string_at(a, start, length);
    std::string out;
    out.reserve(length);
    read_compressed_range(a, start, length, [&](std::string_view piece) { out += piece; });
    return out;
}

// Reads the header at the start of the (uncompressed) archive and both entry tables.
void read_tables(BiffArchive& a) {
    // A plain archive's signature was checked on opening; the header inside a compressed one is
    // read for its counts and table offset only.
    std::string head = read_range_bytes(a, 0, kBiffHeaderSize, "the header");
    ByteReader h(head, a.name);
    uint32_t file_count = h.u32(8);
    uint32_t tileset_count = h.u32(12);
    uint32_t table = h.u32(16);
    // The 64-bit constants keep large counts from wrapping. Two files and one tileset with the
    // table at 20 end at 20 + 32 + 20 = 72.
    uint64_t tables_end =
        table + kBiffFileEntrySize * file_count + kBiffTilesetEntrySize * tileset_count;
    std::string what =
        format("the entry tables of %u files and %u tilesets", file_count, tileset_count);
    // Read from offset 0 rather than from table, so that archive offsets index bytes directly.
    // Counts too large for the archive fail here, before the reserve calls act on them.
    std::string bytes = read_range_bytes(a, 0, tables_end, what.c_str());
    ByteReader r(bytes, a.name);
    a.files.reserve(file_count);
    for (uint32_t i = 0; i < file_count; ++i) {
        uint64_t at = table + kBiffFileEntrySize * i;
        // The entry's own offset and size are not checked here. One that points outside the
        // archive fails in require_range when it is extracted, and the other entries stay usable.
        a.files.push_back({r.u32(at), r.u32(at + 4), r.u32(at + 8), r.u16(at + 12)});
    }
    a.tilesets.reserve(tileset_count);
    uint64_t tilesets_at = table + kBiffFileEntrySize * file_count;
    for (uint32_t i = 0; i < tileset_count; ++i) {
        uint64_t at = tilesets_at + kBiffTilesetEntrySize * i;
        a.tilesets.push_back(
            {r.u32(at), r.u32(at + 4), r.u32(at + 8), r.u32(at + 12), r.u16(at + 16)});
    }
}

BiffArchive open_untimed(const std::string& path) {
    std::string error;
    auto st = platform::status(path, &error);
    // The messages thrown here can do without the path, since open_archive prints it in front of
    // them.
    if (!st) throw Failure(error);
    if (st->is_directory) throw Failure("it is a directory");
    std::FILE* f = platform::open_file(path, platform::OpenMode::Read, &error);
    if (!f) throw Failure(error);
    BiffArchive a;
    // Owned from here on, so that any later throw closes the file.
    a.handle.reset(f);
    a.name = path;
    a.file_size = st->size;
    // A file shorter than the header gives a shorter head. Below 8 bytes no signature matches;
    // from 8 to 19 a matching one still fails when read_tables asks for the full header.
    std::string head = read_string_at(a, 0, std::min<uint64_t>(kBiffHeaderSize, a.file_size));
    std::string signature = head.substr(0, 8);
    if (signature == "BIFCV1.0") {
        a.compressed = true;
        stats::time("unmarshal compressed BIFF", [&] {
            // Must come first: read_tables finds its bytes through the block list and stream_size
            // set here.
            index_blocks(a);
            read_tables(a);
        });
        log_or_print("[%s] %d bytes (compressed), %d files, %d tilesets\n", path.c_str(),
                     int(a.file_size), int(a.files.size()), int(a.tilesets.size()));
    } else if (signature == "BIFFV1  ") {
        a.stream_size = uint64_t(a.file_size);
        stats::time("unmarshal BIFF", [&] { read_tables(a); });
        log_or_print("[%s] %d bytes, %d files, %d tilesets\n", path.c_str(), int(a.file_size),
                     int(a.files.size()), int(a.tilesets.size()));
    } else {
        throw Failure("BIFF file signature unsupported: " + signature);
    }
    return a;
}

// The entry's place in the archive, after the index check and its message.
std::pair<uint64_t, uint64_t> entry_range(const BiffArchive& a, int64_t index, bool tileset) {
    // Callers run this check outside their try blocks, so a bad index prints its own message and
    // not the general extraction error as well.
    int64_t count = int64_t(tileset ? a.tilesets.size() : a.files.size());
    if (index < 0 || index >= count) {
        if (tileset) {
            log_and_print(
                "ERROR: BIFF [%s] has tileset entries 0--%d, cannot extract tileset at "
                "entry %d (this BIFF and your KEY file don't match)\n",
                a.name.c_str(), int(count - 1), int(index));
            throw Failure("invalid biff tileset entry");
        }
        log_and_print(
            "ERROR: BIFF [%s] has file entries 0--%d, cannot extract file at entry %d "
            "(this BIFF and your KEY file don't match)\n",
            a.name.c_str(), int(count - 1), int(index));
        throw Failure("invalid biff file entry");
    }
    if (tileset) return {a.tilesets[index].offset, a.tilesets[index].size()};
    return {a.files[index].offset, a.files[index].size};
}

// Returns the whole entry as one string. Corrupt data in a block do not make it fail: the block
// gives a warning, and the bytes it did not deliver are zero.
std::string extract(BiffArchive& a, int64_t index, bool tileset) {
    auto [offset, size] = entry_range(a, index, tileset);
    try {
        std::string what = format("%s %d", tileset ? "tileset" : "file", int(index));
        return read_range_bytes(a, offset, size, what.c_str());
    } catch (const Failure&) {
        log_and_print("ERROR: BIFF [%s]: unable to extract %s %d\n", a.name.c_str(),
                      tileset ? "tileset" : "file", int(index));
        throw;
    }
}

}  // namespace

BiffArchive open_archive(const std::string& path) {
    try {
        return open_untimed(path);
    } catch (const Failure& e) {
        log_and_print("ERROR: BIFF [%s] cannot be loaded: %s\n", path.c_str(), e.what());
        throw;
    }
}

std::string extract_file(BiffArchive& archive, int64_t index) {
    return extract(archive, index, false);
}

std::string extract_tileset(BiffArchive& archive, int64_t index) {
    return extract(archive, index, true);
}

// Hands the entry on in pieces instead of building one string. Pieces written before a failure are
// not taken back, so the caller has to discard the partial output.
void copy_out(BiffArchive& archive, int64_t index, bool is_tileset, Channel& channel) {
    auto [offset, size] = entry_range(archive, index, is_tileset);
    try {
        std::string what = format("%s %d", is_tileset ? "tileset" : "file", int(index));
        read_range(archive, offset, size, what.c_str(),
                   [&](std::string_view piece) { channel.write(piece); });
    } catch (const Failure&) {
        log_and_print("ERROR: BIFF [%s]: unable to extract-copy file %d\n", archive.name.c_str(),
                      int(index));
        throw;
    }
}

}  // namespace mirel::resources
