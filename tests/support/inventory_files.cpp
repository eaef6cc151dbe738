/*
 * Builds creature and store images by growing one string: a zeroed header first, then the records
 * appended in file order. creature_with_items and store_with_items compute section offsets from
 * record counts before appending anything, while creature_with_spells reads each offset from the
 * string's current length. In both styles the header offsets hold only while records are appended
 * in the same order and at the same size. The caller's tail goes on last, unchanged.
 */
#include "support/inventory_files.h"

namespace mirel::testing {

namespace {

void put(std::string& b, size_t at, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Grows the string, whereas put overwrites bytes that must already exist. Both store the lowest
// byte first.
void append(std::string& b, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void append_resref(std::string& b, const std::string& name) {
    std::string field = name;
    field.resize(8, '\0');
    b += field;
}

}  // namespace

std::string creature_with_items(const std::vector<InventoryItem>& items,
                                const std::map<int, uint16_t>& slots, const std::string& tail) {
    std::string b(0x2d4, '\0');
    b.replace(0, 8, "CRE V1.0");
    const uint32_t items_at = 0x2d4;
    // An item takes 0x14 bytes and the slot table 38 * 2 + 4 = 0x50. Two items put the slots at
    // 0x2fc and the tail at 0x34c. A field added to the item loop must change the 0x14 too.
    const uint32_t slots_at = items_at + static_cast<uint32_t>(items.size()) * 0x14;
    const uint32_t tail_at = slots_at + 38 * 2 + 4;
    for (size_t field : {0x2a0, 0x2a8, 0x2b0}) put(b, field, items_at, 4);
    put(b, 0x2b8, slots_at, 4);
    put(b, 0x2bc, items_at, 4);
    put(b, 0x2c0, static_cast<uint32_t>(items.size()), 4);
    put(b, 0x2c4, tail_at, 4);
    for (const InventoryItem& item : items) {
        append_resref(b, item.resref);
        append(b, 0, 2);
        append(b, item.charges, 2);
        append(b, 0, 2);
        append(b, 0, 2);
        append(b, item.flags, 4);
    }
    // The map is sparse: a slot without an entry is written as 0xffff, and keys outside 0 to 37
    // are never looked up.
    for (int slot = 0; slot < 38; ++slot) {
        auto it = slots.find(slot);
        append(b, it == slots.end() ? 0xffff : it->second, 2);
    }
    append(b, 0, 2);
    append(b, 0, 2);
    return b + tail;
}

std::string creature_with_spells(const CreatureSpells& spells, const std::string& tail) {
    std::string b(0x2d4, '\0');
    b.replace(0, 8, "CRE V1.0");
    // Records the current end of the string as a section's start, so it must be called just before
    // that section's records are appended. One known spell of 12 bytes moves the next section from
    // 0x2d4 to 0x2e0.
    auto list = [&](size_t offset_field, size_t count_field, size_t count) {
        put(b, offset_field, static_cast<uint32_t>(b.size()), 4);
        put(b, count_field, static_cast<uint32_t>(count), 4);
    };
    list(0x2a0, 0x2a4, spells.known.size());
    for (const KnownSpell& s : spells.known) {
        append_resref(b, s.resref);
        append(b, s.level, 2);
        append(b, s.type, 2);
    }
    list(0x2a8, 0x2ac, spells.info.size());
    for (const MemorizationInfo& m : spells.info) {
        append(b, m.level, 2);
        append(b, m.slots, 2);
        append(b, m.slots_after_effects, 2);
        append(b, m.type, 2);
        // The range into the memorized list is written as the caller gave it, with no check
        // against that list, so a test may describe an inconsistent one.
        append(b, m.first, 4);
        append(b, m.count, 4);
    }
    list(0x2b0, 0x2b4, spells.memorized.size());
    for (const std::string& resref : spells.memorized) {
        append_resref(b, resref);
        append(b, 1, 4);
    }
    // With no items, the item list and the slot table share the same offset.
    list(0x2bc, 0x2c0, 0);
    put(b, 0x2b8, static_cast<uint32_t>(b.size()), 4);
    for (int slot = 0; slot < 38; ++slot) append(b, 0xffff, 2);
    append(b, 0, 4);
    put(b, 0x2c4, static_cast<uint32_t>(b.size()), 4);
    return b + tail;
}

std::string store_with_items(const std::vector<InventoryItem>& items, const std::string& tail) {
    std::string b(0x9c, '\0');
    b.replace(0, 8, "STORV1.0");
    const uint32_t sale_at = 0x9c;
    // Each entry is 0x1c bytes, the creature's item layout plus two 4-byte fields. Two entries put
    // the tail at 0x9c + 0x38 = 0xd4.
    const uint32_t tail_at = sale_at + static_cast<uint32_t>(items.size()) * 0x1c;
    put(b, 0x34, sale_at, 4);
    put(b, 0x38, static_cast<uint32_t>(items.size()), 4);
    for (size_t field : {0x2c, 0x4c, 0x70}) put(b, field, tail_at, 4);
    for (const InventoryItem& item : items) {
        append_resref(b, item.resref);
        append(b, 0, 2);
        append(b, item.charges, 2);
        append(b, 0, 2);
        append(b, 0, 2);
        append(b, item.flags, 4);
        // One piece in stock, followed by zero for not unlimited.
        append(b, 1, 4);
        append(b, 0, 4);
    }
    return b + tail;
}

}  // namespace mirel::testing
