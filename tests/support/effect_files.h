// ITM, SPL and CRE bytes for tests, laid out by hand from the format tables: headers, extended
// headers and effect blocks, with every count, index and offset computed here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirel::testing {

// One effect block's fields (V1 widths in V1 blocks, V2 widths in V2 blocks).
struct FxBytes {
    uint32_t opcode = 0;
    uint32_t target = 0;
    uint32_t power = 0;
    uint32_t parameter1 = 0;
    uint32_t parameter2 = 0;
    uint32_t timing = 0;
    uint32_t resist_dispel = 0;
    uint32_t duration = 0;
    uint32_t probability1 = 0;
    uint32_t probability2 = 0;
    std::string resource;
    uint32_t dicenumber = 0;
    uint32_t dicesize = 0;
    uint32_t savingthrow = 0;
    uint32_t savebonus = 0;
    uint32_t special = 0;
    uint32_t parameter3 = 0;  // V2 only
    std::string signature;    // V2 only: the block's first 8 bytes
};

std::string fx_v1_bytes(const FxBytes& fx);
std::string fx_v2_bytes(const FxBytes& fx);

struct AbilityBytes {
    uint8_t type = 1;  // byte 0x00: ITM attack type, SPL form
    std::vector<FxBytes> effects;
};

// An ITM ("ITM V1  ") or SPL ("SPL V1  ") file: the 0x72-byte header, the extended headers and
// the effect table, which holds the global list first and then each header's list in order.
struct ItemBytes {
    bool spell = false;
    std::vector<FxBytes> global;
    std::vector<AbilityBytes> abilities;
    // The effect table before the extended headers (so that it moves their offset).
    bool effects_first = false;
    // The global list after the header lists in the table.
    bool global_last = false;
};
std::string build_item(const ItemBytes& item);

// A CRE V1.0 or V9.0 file: the header, 0x10 bytes of spell sections, the effect list, `items`
// item entries of 0x14 bytes, and 4 bytes of item slots.
struct CreatureBytes {
    bool v9 = false;
    bool v2_effects = false;
    std::vector<FxBytes> effects;
    int items = 2;
};
std::string build_creature(const CreatureBytes& creature);

}  // namespace mirel::testing
