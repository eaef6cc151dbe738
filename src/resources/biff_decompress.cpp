#include <zlib.h>

#include <cstdio>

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
    return out;
}

}  // namespace mirel::resources
