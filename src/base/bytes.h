// Little-endian field access for the binary game formats. Every read is checked against the
// buffer; a read outside it fails with a message naming the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace mirel {

// Unchecked little-endian reads, for bytes already known to be there.
inline uint32_t load_u32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline uint16_t load_u16(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
// Unchecked little-endian writes, into bytes already there.
inline void store_u32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
inline void store_u16(char* p, uint16_t v) {
    p[0] = static_cast<char>(v);
    p[1] = static_cast<char>(v >> 8);
}

class ByteReader {
public:
    ByteReader(std::string_view data, std::string name) : data_(data), name_(std::move(name)) {}

    size_t size() const { return data_.size(); }
    std::string_view data() const { return data_; }
    const std::string& name() const { return name_; }
    // True when [offset, offset + length) lies inside the buffer.
    bool has(uint64_t offset, uint64_t length) const {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    // Fails unless [offset, offset + length) lies inside the buffer.
    void require(uint64_t offset, uint64_t length, const char* what = "field") const;

    // The 4 bytes as a signed number (0xFFFFFFFF reads as -1).
    int32_t i32(uint64_t offset) const { return static_cast<int32_t>(u32(offset)); }
    uint32_t u32(uint64_t offset) const {
        require(offset, 4);
        return load_u32(data_.data() + offset);
    }
    uint16_t u16(uint64_t offset) const {
        require(offset, 2);
        return load_u16(data_.data() + offset);
    }
    uint8_t u8(uint64_t offset) const {
        require(offset, 1);
        return bytes(offset)[0];
    }
    int8_t s8(uint64_t offset) const { return static_cast<int8_t>(u8(offset)); }
    // The field's bytes up to the first zero byte (the whole field when it has none).
    std::string text(uint64_t offset, uint64_t length) const;
    std::string_view slice(uint64_t offset, uint64_t length) const {
        require(offset, length);
        return data_.substr(offset, length);
    }

private:
    const unsigned char* bytes(uint64_t offset) const {
        return reinterpret_cast<const unsigned char*>(data_.data()) + offset;
    }
    std::string_view data_;
    std::string name_;
};

// 128..255 as -128..-1.
inline int signed_byte(uint8_t v) { return static_cast<int8_t>(v); }

// Little-endian encodings.
std::string le32(uint32_t v);
std::string le16(uint16_t v);
// A field of exactly width bytes: text truncated to width, padded with zero bytes.
std::string padded(std::string_view text, size_t width);

// Writers into a buffer at an offset; the buffer must already hold the field.
void put32(std::string& buf, size_t offset, uint32_t v);
void put16(std::string& buf, size_t offset, uint16_t v);
void put8(std::string& buf, size_t offset, uint8_t v);
void put_name8(std::string& buf, size_t offset, std::string_view name);

// Appending writers.
inline void append32(std::string& buf, uint32_t v) { buf += le32(v); }
inline void append16(std::string& buf, uint16_t v) { buf += le16(v); }
inline void append8(std::string& buf, uint8_t v) { buf.push_back(static_cast<char>(v)); }

}  // namespace mirel
