/*
 * Builds small game resource files as byte strings. Each builder starts from a zeroed header that
 * begins with the signature, overwrites fields at fixed offsets, and appends any variable-length
 * records behind it. Offsets in a record count from the record's own start, because it is filled
 * in a separate string first.
 */
#include "support/resource_files.h"

namespace mirel::testing {

namespace {

// Writes the lowest byte first, so 284 in four bytes becomes 1C 01 00 00. It overwrites in place:
// the field must already lie inside out.
void set(std::string& out, size_t offset, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[offset + size_t(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string header(const std::string& signature, size_t size) {
    std::string out(size, '\0');
    out.replace(0, signature.size(), signature);
    return out;
}

}  // namespace

std::string item_file_bytes(const ItemFile& file) {
    std::string out = header(file.signature, 114);
    set(out, 8, uint32_t(file.name), 4);
    set(out, 12, uint32_t(file.identified_name), 4);
    set(out, 80, uint32_t(file.unidentified_desc), 4);
    set(out, 84, uint32_t(file.desc), 4);
    set(out, 100, 114, 4);  // extended headers
    set(out, 104, uint32_t(file.extended_headers), 2);
    // Two extended headers put the blocks at 114 + 56 * 2 = 226. A given feature_offset changes
    // only the recorded number; the blocks are still appended at the real place.
    uint32_t features = 114 + 56 * uint32_t(file.extended_headers);
    set(out, 106, file.feature_offset.value_or(features), 4);
    set(out, 112, uint32_t(file.features.size()), 2);
    out += std::string(56 * size_t(file.extended_headers), '\xEE');
    for (const FeatureBlock& b : file.features) {
        std::string block(48, '\0');
        set(block, 0, b.opcode, 2);
        set(block, 2, b.target, 1);
        set(block, 3, 1, 1);  // power
        set(block, 4, uint32_t(b.param1), 4);
        set(block, 8, uint32_t(b.param2), 4);
        set(block, 12, 1, 1);  // timing
        set(block, 13, b.resistance, 1);
        set(block, 14, 60, 4);  // duration
        out += block;
    }
    return out;
}

std::string eff_file_bytes(int32_t opcode, int32_t target, int32_t param1, int32_t param2,
                           const std::string& signature) {
    std::string out = header(signature, 272);
    // This second tag stays the same whatever signature is passed.
    out.replace(8, 8, "EFF V2.0");
    set(out, 16, uint32_t(opcode), 4);
    set(out, 20, uint32_t(target), 4);
    set(out, 24, 3, 4);  // power
    set(out, 28, uint32_t(param1), 4);
    set(out, 32, uint32_t(param2), 4);
    return out;
}

std::string creature_file_bytes(int32_t name, int32_t identified_name,
                                const std::map<int, int32_t>& sounds) {
    std::string out = header("CRE V1.0", 724);
    set(out, 8, uint32_t(name), 4);
    set(out, 12, uint32_t(identified_name), 4);
    // Slot 3 lands at 164 + 12 = 176. Slots 0 to 139 fit, the last one ending exactly at 724.
    for (const auto& [slot, strref] : sounds) set(out, 164 + 4 * size_t(slot), uint32_t(strref), 4);
    return out;
}

std::string store_file_bytes(int32_t name) {
    std::string out = header("STORV1.0", 156);
    set(out, 12, uint32_t(name), 4);
    return out;
}

std::string area_file_bytes(const std::string& signature,
                            const std::vector<int32_t>& region_texts) {
    bool iwd2 = signature == "AREAV9.1";
    // The header size is also recorded as the regions' offset, since they follow the header
    // directly.
    size_t size = iwd2 ? 300 : 284;
    std::string out = header(signature, size);
    set(out, iwd2 ? 106 : 90, region_texts.size(), 2);
    set(out, iwd2 ? 108 : 92, size, 4);
    for (int32_t text : region_texts) {
        std::string region(196, '\0');
        region.replace(0, 6, "Region");
        set(region, 100, uint32_t(text), 4);
        out += region;
    }
    return out;
}

}  // namespace mirel::testing
