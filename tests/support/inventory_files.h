// Creatures with items and stores with items for sale, laid out byte by byte from the public
// CRE V1.0 and STOR V1.0 tables (never through the program's writers).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirel::testing {

struct InventoryItem {
    std::string resref;
    uint16_t charges = 0;
    uint32_t flags = 0;
};

// A CRE V1.0 file: the 0x2d4-byte header, the items, then the slot table (38 shorts, 0xffff for
// an empty slot, then the selected weapon and ability), then `tail` (say, an effect list's bytes,
// which the effects offset points at). Spell lists are empty and point at the items.
std::string creature_with_items(const std::vector<InventoryItem>& items,
                                const std::map<int, uint16_t>& slots, const std::string& tail = "");

struct KnownSpell {
    std::string resref;
    uint16_t level = 0;  // the spell level minus 1
    uint16_t type = 0;   // 0 priest, 1 wizard, 2 innate
};
struct MemorizationInfo {
    uint16_t level = 0, slots = 0, slots_after_effects = 0, type = 0;
    uint32_t first = 0, count = 0;
};
struct CreatureSpells {
    std::vector<KnownSpell> known;
    std::vector<MemorizationInfo> info;
    std::vector<std::string> memorized;  // resrefs, each marked memorized
};

// A CRE V1.0 file: the header, the known spells, the memorization info, the memorized spells,
// an empty item list, the slot table (every slot empty), then `tail`, where the effects offset
// points.
std::string creature_with_spells(const CreatureSpells& spells, const std::string& tail = "");

// A STOR V1.0 file: the 0x9c-byte header, the items for sale (0x1c bytes each: resref, duration,
// three charges, flags, stock, unlimited), then `tail`, which the purchased, drinks and cures
// offsets point at with zero counts.
std::string store_with_items(const std::vector<InventoryItem>& items, const std::string& tail = "");

}  // namespace mirel::testing
