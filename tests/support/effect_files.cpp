/*
 * Turns plain descriptions of effects, items and creatures into file images held in strings.
 * Fixed-size parts start as zero-filled buffers and get their fields written at absolute offsets,
 * so a byte that no field covers stays zero. The two effect builders are the leaves: build_item
 * and build_creature append their blocks into an effect section, then work out section offsets
 * from the lengths of the strings built so far. No state is kept between calls.
 */
#include "support/effect_files.h"

namespace mirel::testing {

namespace {

// Overwrites `width` bytes in place, lowest byte first: 0x0123 with width 2 becomes 23 01. Higher
// bits are dropped, and the range must already lie inside the string, since indexing does not grow
// it.
void put(std::string& out, size_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) out[offset + i] = static_cast<char>(value >> (8 * i));
}

// A name over 8 bytes is cut. A shorter one leaves the rest of the field untouched, which is zero
// padding in the fresh buffers used here.
void put_name(std::string& out, size_t offset, const std::string& name) {
    for (size_t i = 0; i < 8 && i < name.size(); ++i) out[offset + i] = name[i];
}

}  // namespace

// parameter3 and signature have no place in this 0x30-byte block and are ignored.
std::string fx_v1_bytes(const FxBytes& fx) {
    std::string b(0x30, '\0');
    put(b, 0x00, fx.opcode, 2);
    put(b, 0x02, fx.target, 1);
    put(b, 0x03, fx.power, 1);
    put(b, 0x04, fx.parameter1, 4);
    put(b, 0x08, fx.parameter2, 4);
    put(b, 0x0c, fx.timing, 1);
    put(b, 0x0d, fx.resist_dispel, 1);
    put(b, 0x0e, fx.duration, 4);
    put(b, 0x12, fx.probability1, 1);
    put(b, 0x13, fx.probability2, 1);
    put_name(b, 0x14, fx.resource);
    put(b, 0x1c, fx.dicenumber, 4);
    put(b, 0x20, fx.dicesize, 4);
    put(b, 0x24, fx.savingthrow, 4);
    put(b, 0x28, fx.savebonus, 4);
    put(b, 0x2c, fx.special, 4);
    return b;
}

// Several fields are wider than in V1, so a value can survive here that V1 cuts: a probability1 of
// 300 is stored as 300 in two bytes, but as 44 in V1's single byte.
std::string fx_v2_bytes(const FxBytes& fx) {
    std::string b(0x108, '\0');
    put_name(b, 0x00, fx.signature);
    put(b, 0x08, fx.opcode, 4);
    put(b, 0x0c, fx.target, 4);
    put(b, 0x10, fx.power, 4);
    put(b, 0x14, fx.parameter1, 4);
    put(b, 0x18, fx.parameter2, 4);
    put(b, 0x1c, fx.timing, 2);
    put(b, 0x20, fx.duration, 4);
    put(b, 0x24, fx.probability1, 2);
    put(b, 0x26, fx.probability2, 2);
    put_name(b, 0x28, fx.resource);
    put(b, 0x30, fx.dicenumber, 4);
    put(b, 0x34, fx.dicesize, 4);
    put(b, 0x38, fx.savingthrow, 4);
    put(b, 0x3c, fx.savebonus, 4);
    put(b, 0x40, fx.special, 4);
    put(b, 0x54, fx.resist_dispel, 4);
    put(b, 0x58, fx.parameter3, 4);
    return b;
}

std::string build_item(const ItemBytes& item) {
    const size_t ability_size = item.spell ? 0x28 : 0x38;
    std::string header(0x72, '\0');
    header.replace(0, 8, item.spell ? "SPL V1  " : "ITM V1  ");
    std::string abilities(ability_size * item.abilities.size(), '\0');
    std::string effects;
    uint32_t index = 0;
    // Appends a list to the shared effect table and returns the index of its first block. Call
    // order therefore fixes the table order: a global list of 2 and headers with 1 and 3 effects
    // start at 0, 2 and 3. An empty list gets the current index and takes no room.
    auto add_list = [&](const std::vector<FxBytes>& list) {
        const uint32_t first = index;
        for (const FxBytes& fx : list) effects += fx_v1_bytes(fx);
        index += static_cast<uint32_t>(list.size());
        return first;
    };
    uint32_t global_first = item.global_last ? 0 : add_list(item.global);
    for (size_t i = 0; i < item.abilities.size(); ++i) {
        const size_t at = i * ability_size;
        abilities[at] = static_cast<char>(item.abilities[i].type);
        put(abilities, at + 0x1e, static_cast<uint32_t>(item.abilities[i].effects.size()), 2);
        put(abilities, at + 0x20, add_list(item.abilities[i].effects), 2);
    }
    // This has to wait until the loop has added the header lists; in the example above they then
    // start at 0 and 1, and the global list at 4.
    if (item.global_last) global_first = add_list(item.global);
    const uint32_t first_section = 0x72;
    // The second section starts where the first one ends. With one ITM header placed first, that
    // is 0x72 + 0x38 = 0xaa.
    const uint32_t second_section =
        first_section +
        static_cast<uint32_t>(item.effects_first ? effects.size() : abilities.size());
    put(header, 0x64, item.effects_first ? second_section : first_section, 4);
    put(header, 0x68, static_cast<uint32_t>(item.abilities.size()), 2);
    put(header, 0x6a, item.effects_first ? first_section : second_section, 4);
    put(header, 0x6e, global_first, 2);
    put(header, 0x70, static_cast<uint32_t>(item.global.size()), 2);
    return header + (item.effects_first ? effects + abilities : abilities + effects);
}

std::string build_creature(const CreatureBytes& c) {
    // The V9.0 header is 0x68 bytes longer, and each field from 0x2a0 on moves by that much. The
    // byte at 0x33 lies before the shift and stays put.
    const size_t shift = c.v9 ? 0x68 : 0;
    std::string header(0x2d4 + shift, '\0');
    header.replace(0, 8, c.v9 ? "CRE V9.0" : "CRE V1.0");
    header[0x33] = c.v2_effects ? 1 : 0;
    std::string effects;
    for (const FxBytes& fx : c.effects) effects += c.v2_effects ? fx_v2_bytes(fx) : fx_v1_bytes(fx);
    // Three spell sections share 0x10 bytes before the effects; the item slots end the file.
    const auto end = static_cast<uint32_t>(header.size());
    put(header, 0x2a0 + shift, end, 4);
    put(header, 0x2a8 + shift, end + 4, 4);
    put(header, 0x2b0 + shift, end + 8, 4);
    const uint32_t effects_at = end + 0x10;
    put(header, 0x2c4 + shift, effects_at, 4);
    put(header, 0x2c8 + shift, static_cast<uint32_t>(c.effects.size()), 4);
    // Effect blocks differ in size by version, so the items' place comes from the built string.
    // With two V1 effects in a V1.0 file, effects start at 0x2e4, items at 0x344 and, after two
    // items, slots at 0x36c.
    const uint32_t items_at = effects_at + static_cast<uint32_t>(effects.size());
    put(header, 0x2bc + shift, items_at, 4);
    put(header, 0x2b8 + shift, items_at + 0x14 * c.items, 4);
    std::string items;
    for (int i = 0; i < c.items; ++i) {
        std::string entry(0x14, '\0');
        put_name(entry, 0, "ITEM" + std::to_string(i));
        items += entry;
    }
    return header + std::string(0x10, '\0') + effects + items + std::string(4, '\0');
}

}  // namespace mirel::testing
