// DECOMPRESS_INTO_VAR, DECOMPRESS_REPLACE_FILE and COMPRESS_REPLACE_FILE: one zlib stream.
#include <zlib.h>

#include <string>

#include "base/failure.h"
#include "base/files.h"
#include "installer/language/tp2_eval.h"
#include "installer/language/tp2_variables.h"
#include "installer/patches/game_format_patches.h"

namespace mirel::installer {

namespace {

// The `length` bytes at offset, checked against the buffer.
std::string_view span_of(const char* patch, const std::string& buffer, int32_t offset,
                         int32_t length) {
    if (offset < 0 || length < 0 ||
        static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > buffer.size())
        throw Failure(format("%s at offset %d is outside the buffer of %zu bytes", patch, offset,
                             buffer.size()));
    return std::string_view(buffer).substr(static_cast<size_t>(offset), static_cast<size_t>(length));
}

// Inflates one zlib stream into exactly `size` bytes. The output grows as the stream yields it,
// so that a size the data does not bear out allocates nothing in advance.
std::string inflate_exactly(std::string_view input, int32_t size, int32_t offset) {
    const Failure failed(format("decompression failed at %d", offset));
    if (size < 0) throw failed;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw failed;
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        // One byte more than the size may hold, so that a longer result shows.
        const size_t room = std::min<size_t>(static_cast<size_t>(size) + 1 - out.size(), 1 << 20);
        if (room == 0) break;
        const size_t had = out.size();
        out.resize(had + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(had + room - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the input ended inside the stream
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END || out.size() != static_cast<size_t>(size)) throw failed;
    return out;
}

}  // namespace

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::Decompress& p) {
    const char* patch = p.into.empty() ? "DECOMPRESS_REPLACE_FILE" : "DECOMPRESS_INTO_VAR";
    const int32_t offset = eval_expr(p.offset), length = eval_expr(p.length);
    const int32_t size = eval_expr(p.size);
    std::string result = inflate_exactly(span_of(patch, buffer, offset, length), size, offset);
    if (p.into.empty())
        buffer = std::move(result);
    else
        tp2_set_var(target_variable(p.into[0]), result);
}

void run_patch(resources::GameContext&, std::string& buffer, const Tp2Patch::CompressReplace& p) {
    const int32_t offset = eval_expr(p.offset), length = eval_expr(p.length);
    const int32_t level = eval_expr(p.level);
    if (level < 0 || level > 9)
        throw Failure(format("COMPRESS_REPLACE_FILE: level %d is not between 0 and 9", level));
    const std::string_view input = span_of("COMPRESS_REPLACE_FILE", buffer, offset, length);
    uLongf out_length = compressBound(static_cast<uLong>(input.size()));
    if (out_length > static_cast<uLongf>(kMaxFileSize))
        throw Failure(format("COMPRESS_REPLACE_FILE: %d bytes are too many", length));
    std::string out(out_length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &out_length,
                  reinterpret_cast<const Bytef*>(input.data()), static_cast<uLong>(input.size()),
                  level) != Z_OK)
        throw Failure(format("COMPRESS_REPLACE_FILE: compression failed at %d", offset));
    out.resize(out_length);
    buffer = std::move(out);
}

}  // namespace mirel::installer
