// ITM, SPL, EFF, CRE, STO and ARE files for tests, laid out byte by byte from the formats' field
// tables. Only the fields that hold talk-table references and effects are filled in; the rest of
// each header is zero.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirel::testing {

struct FeatureBlock {
    uint16_t opcode = 0;
    uint8_t target = 0;
    int32_t param1 = 0;
    int32_t param2 = 0;
    uint8_t resistance = 0;
};

// An item or spell: a 114-byte header, its extended headers, then its feature blocks.
struct ItemFile {
    std::string signature = "ITM V1  ";  // "SPL V1  " for a spell
    int32_t name = -1;                   // offset 8
    int32_t identified_name = -1;        // 12
    int32_t unidentified_desc = -1;      // 80
    int32_t desc = -1;                   // 84 (items only)
    // Extended headers (56 bytes each) lie between the header and the feature blocks; they are
    // filled with 0xEE so that a reader that ignores the feature offset reads nonsense.
    int extended_headers = 0;
    std::vector<FeatureBlock> features{};
    std::optional<uint32_t> feature_offset{};  // recorded instead of the real one
};
std::string item_file_bytes(const ItemFile& file);

// An EFF V2.0 file of 272 bytes.
std::string eff_file_bytes(int32_t opcode, int32_t target, int32_t param1, int32_t param2,
                           const std::string& signature = "EFF V2.0");

// A CRE V1.0 header (724 bytes): names at 8 and 12, sound-set slot i at 164 + 4 * i.
std::string creature_file_bytes(int32_t name, int32_t identified_name,
                                const std::map<int, int32_t>& sounds = {});

// A STOR V1.0 header (156 bytes) with its name at 12.
std::string store_file_bytes(int32_t name);

// An area: a 284-byte AREAV1.0 header (a 300-byte header for AREAV9.1, with its count and offset
// fields 16 bytes later), then one 196-byte region per text, its strref at +100.
std::string area_file_bytes(const std::string& signature, const std::vector<int32_t>& region_texts);

}  // namespace mirel::testing
