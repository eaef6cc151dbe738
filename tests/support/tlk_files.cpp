/*
 * Builds a talk table as an 18-byte header, one 26-byte record per entry and a block of joined
 * texts.
 */
#include "support/tlk_files.h"

namespace mirel::testing {

namespace {
void put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
}  // namespace

std::string tlk_file_bytes(const TlkFile& file) {
    const auto n = static_cast<uint32_t>(file.entries.size());
    std::string header = "TLK V1  ";
    put(header, file.language, 2);
    put(header, file.count.value_or(n), 4);
    // Three entries give 18 + 26 * 3 = 96. An overridden count leaves this sum alone.
    put(header, file.block_offset.value_or(18 + 26 * n), 4);

    // Kept apart so that texts.size() is the next text's offset within its block: "String 0" gets
    // 0, "String 1" gets 8.
    std::string table, texts;
    for (const TlkFileEntry& e : file.entries) {
        put(table, e.flags, 2);
        // Cut to eight bytes, then padded with zeros, so every record keeps its length.
        std::string sound = e.sound.substr(0, 8);
        sound.resize(8, '\0');
        table += sound;
        put(table, static_cast<uint32_t>(e.volume), 4);
        put(table, static_cast<uint32_t>(e.pitch), 4);
        put(table, static_cast<uint32_t>(e.text_offset.value_or(int32_t(texts.size()))), 4);
        put(table, static_cast<uint32_t>(e.text_length.value_or(int32_t(e.text.size()))), 4);
        texts += e.text;
    }
    return header + table + texts;
}

TlkFile numbered_tlk(int count, const std::string& prefix) {
    TlkFile file;
    for (int i = 0; i < count; ++i) file.entries.push_back({.text = prefix + std::to_string(i)});
    return file;
}

}  // namespace mirel::testing
