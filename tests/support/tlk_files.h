// Talk-table files built from a plain description, byte by byte from the file layout, so that
// the program's reader and writer are checked against something they did not make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirel::testing {

struct TlkFileEntry {
    uint16_t flags = 0;
    std::string sound{};  // written zero-padded to 8 bytes
    int32_t volume = 0;
    int32_t pitch = 0;
    std::string text{};
    // Recorded instead of the text's real place in the text block, to describe damaged or
    // unusually laid-out files. The text itself is still appended.
    std::optional<int32_t> text_offset{};
    std::optional<int32_t> text_length{};
};

struct TlkFile {
    std::vector<TlkFileEntry> entries;
    uint16_t language = 0;
    std::optional<uint32_t> count;         // recorded instead of the number of entries
    std::optional<uint32_t> block_offset;  // recorded instead of 18 + 26 * n
};

// The bytes of the file: header, entries, then the texts in entry order.
std::string tlk_file_bytes(const TlkFile& file);

// A table of `count` entries with the texts "String 0", "String 1", ...
TlkFile numbered_tlk(int count, const std::string& prefix = "String ");

}  // namespace mirel::testing
