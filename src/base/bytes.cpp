/*
 * Supplies the bounds failure and text extraction of ByteReader, and the writers that place
 * integers and names in a string. The le functions size a string and let the put functions fill it
 * low byte first.
 */
#include "base/bytes.h"

#include "base/channel.h"

namespace mirel {

// has compares length with what remains after offset instead of adding the two, so a huge offset
// cannot wrap round and pass.
void ByteReader::require(uint64_t offset, uint64_t length, const char* what) const {
    if (!has(offset, length))
        throw Failure(format("[%s]: %s of %llu bytes at offset %llu lies outside the %zu-byte file",
                             name_.c_str(), what, (unsigned long long)length,
                             (unsigned long long)offset, data_.size()));
}

std::string ByteReader::text(uint64_t offset, uint64_t length) const {
    std::string_view field = slice(offset, length);
    size_t zero = field.find('\0');
    return std::string(zero == std::string_view::npos ? field : field.substr(0, zero));
}

std::string le32(uint32_t v) {
    std::string out(4, '\0');
    put32(out, 0, v);
    return out;
}

std::string le16(uint16_t v) {
    std::string out(2, '\0');
    put16(out, 0, v);
    return out;
}

// Text that fills the width gets no closing zero: ten letters at width 8 keep their first eight.
std::string padded(std::string_view text, size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, '\0');
    return out;
}

// 0x01020304 is stored as 04 03 02 01. at() throws beyond the end instead of growing the buffer.
void put32(std::string& buf, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) buf.at(offset + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put16(std::string& buf, size_t offset, uint16_t v) {
    buf.at(offset) = static_cast<char>(v & 0xFF);
    buf.at(offset + 1) = static_cast<char>(v >> 8);
}

void put8(std::string& buf, size_t offset, uint8_t v) { buf.at(offset) = static_cast<char>(v); }

void put_name8(std::string& buf, size_t offset, std::string_view name) {
    std::string field = padded(name, 8);
    buf.replace(offset, 8, field);
    if (buf.size() < offset + 8) buf.resize(offset + 8, '\0');
}

}  // namespace mirel
