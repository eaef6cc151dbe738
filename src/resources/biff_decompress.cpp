/*
 * Inflates zlib data already in memory, as a single block or a whole archive. decompress_block
 * tolerates corrupt data, which it reports by a warning and the damaged flag, but throws when the
 * sizes disagree. inflated bounds the recorded size first and turns that flag into a Failure.
 * decompressed_archive picks the layout by signature and joins what inflated returns.
 */
#include <zlib.h>

#include <cstdio>

#include "base/bytes.h"
#include "base/channel.h"
#include "base/failure.h"
#include "resources/biff_archive.h"

namespace mirel::resources {

namespace {
void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}
}  // namespace

std::string decompress_block(std::string_view bytes, int64_t position, int64_t length,
                             int64_t expected_size, bool* damaged) {
    if (damaged) *damaged = false;
    // The sign tests come first because the casts would turn negative values into huge ones, and
    // position is compared before the subtraction so that it cannot wrap. With 12 bytes, position
    // 10 and length 5, 5 > 2 throws.
    if (position < 0 || length < 0 || expected_size < 0 || uint64_t(position) > bytes.size() ||
        uint64_t(length) > bytes.size() - uint64_t(position))
        throw Failure("Gz.uncompress");
    // Bytes a damaged block does not deliver stay zero.
    std::string out(size_t(expected_size), '\0');
    uLongf out_length = uLongf(expected_size);
    int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &out_length,
                        reinterpret_cast<const Bytef*>(bytes.data() + position), uLong(length));
    if (rc == Z_OK) {
        if (out_length != uLongf(expected_size)) throw Failure("wrong uncompressed size");
        return out;
    }
    // zlib ran out of room, as when the data hold more than expected_size bytes; fewer bytes are
    // caught by the check above.
    if (rc == Z_BUF_ERROR) {
        say("uncompress 1\n");
        throw Failure("uncompress");
    }
    if (rc == Z_MEM_ERROR) {
        say("uncompress 3\n");
        throw Failure("out of memory");
    }
    // Corrupt data: use what came out, as far as it goes.
    if (damaged) *damaged = true;
    say("Mirel: ZLIB: Warning! Problem decompressing block.\n");
    // Still expected_size bytes long, so a caller can cut its range out by offset as usual.
    return out;
}

namespace {

// zlib cannot expand data by more than about a thousand to one: a larger recorded size is a
// damaged header, refused before anything is allocated for it.
constexpr uint64_t kMaxExpansion = 1032;

std::string inflated(std::string_view bytes, uint64_t position, uint64_t length, uint64_t size,
                     const std::string& name) {
    // For length 10 the limit is 10384 bytes.
    if (size > kMaxExpansion * length + 64)
        throw Failure(format("[%s]: a block of %llu bytes cannot hold %llu bytes", name.c_str(),
                             static_cast<unsigned long long>(length),
                             static_cast<unsigned long long>(size)));
    bool damaged = false;
    std::string out = decompress_block(bytes, int64_t(position), int64_t(length), int64_t(size),
                                       &damaged);
    if (damaged)
        throw Failure(format("[%s]: damaged compressed data at offset %llu", name.c_str(),
                             static_cast<unsigned long long>(position)));
    return out;
}

}  // namespace

std::optional<std::string> decompressed_archive(std::string_view bytes, const std::string& name) {
    ByteReader r(bytes, name);
    const std::string_view signature = bytes.substr(0, 8);
    std::string plain;
    if (signature == "BIFCV1.0") {
        for (uint64_t at = 12; at < bytes.size();) {
            const uint32_t size = r.u32(at), length = r.u32(at + 4);
            r.require(at + 8, length, "compressed block");
            plain += inflated(bytes, at + 8, length, size, name);
            // With 500 compressed bytes at offset 12, the data start at 20 and the next header at
            // 520. Each step is at least 8, so empty blocks cannot stall the loop.
            at += 8 + uint64_t(length);
        }
    } else if (signature == "BIF V1.0") {
        const uint64_t name_length = r.u32(8);
        r.require(12, name_length, "archive name");
        // A 15-byte name puts the two lengths at 27 and 31 and the data at 35.
        const uint64_t at = 12 + name_length;
        const uint32_t size = r.u32(at), length = r.u32(at + 4);
        r.require(at + 8, length, "compressed data");
        plain = inflated(bytes, at + 8, length, size, name);
    } else {
        return std::nullopt;
    }
    // This also refuses a file without blocks, for which plain is still empty.
    if (plain.compare(0, 8, "BIFFV1  ") != 0)
        throw Failure(format("[%s]: the decompressed data are not a BIFF archive", name.c_str()));
    return plain;
}

}  // namespace mirel::resources
