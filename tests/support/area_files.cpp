/*
 * Assembles an area file from ready-made records, driven by one table that gives each list's
 * record size and header fields. Both build_area and area_list_offset walk that table in the same
 * order and allow for the same four bitmask bytes, so a test can find a record in the file it
 * built. A change to the layout in one has to be made in the other.
 */
#include "support/area_files.h"

#include <stdexcept>

namespace mirel::testing {

namespace {

struct ListField {
    const char* type;
    size_t size;
    size_t offset_field;
    size_t count_field;
    // Some counts have only two bytes: the region count at 0x5a ends where its offset at 0x5c
    // begins, so a four-byte write would destroy half of that offset.
    int count_width;
};

// In file order. The explored bitmask (4 bytes) lies between the variables and the doors.
const ListField lists[] = {
    {"actor", 0x110, 0x54, 0x58, 2},    {"region", 0xc4, 0x5c, 0x5a, 2},
    {"spawn", 0xc8, 0x60, 0x64, 4},     {"entrance", 0x68, 0x68, 0x6c, 4},
    {"container", 0xc0, 0x70, 0x74, 2}, {"itm", 0x14, 0x78, 0x76, 2},
    {"vertex", 4, 0x7c, 0x80, 2},       {"ambient", 0xd4, 0x84, 0x82, 2},
    {"variable", 0x54, 0x88, 0x8c, 4},  {"door", 0xc8, 0xa8, 0xa4, 4},
    {"animation", 0x4c, 0xb0, 0xac, 4}, {"tiled", 0x6c, 0xb8, 0xb4, 4},
    {"mapnote", 0x34, 0xc4, 0xc8, 4},   {"projtrap", 0x1c, 0xcc, 0xd0, 4},
};

// Stores the low `width` bytes, lowest first, so 0x11c in two bytes becomes 1c 01. The width must
// not exceed 4, the size of the value.
void put(std::string& out, size_t offset, uint32_t value, int width) {
    if (offset + width > out.size()) throw std::out_of_range("field outside the record");
    for (int i = 0; i < width; ++i) out[offset + i] = static_cast<char>(value >> (8 * i));
}

const std::vector<std::string>& records(const AreaBytes& area, const std::string& type) {
    static const std::vector<std::string> none;
    auto it = area.lists.find(type);
    return it == area.lists.end() ? none : it->second;
}

}  // namespace

std::string record(size_t size, const std::vector<FieldValue>& fields,
                   const std::map<size_t, std::string>& texts) {
    std::string out(size, '\0');
    for (const FieldValue& f : fields) put(out, f.offset, f.value, f.width);
    // Texts go in after the numbers and win where they overlap. One that runs past the end
    // lengthens the record, which build_area then refuses.
    for (const auto& [offset, text] : texts) out.replace(offset, text.size(), text);
    return out;
}

size_t area_list_offset(const AreaBytes& area, const std::string& type) {
    size_t at = 0x11c;
    for (const ListField& list : lists) {
        if (type == list.type) return at;
        for (const std::string& r : records(area, list.type)) at += r.size();
        if (std::string(list.type) == "variable") at += 4;
    }
    throw std::invalid_argument("no area list " + type);
}

std::string build_area(const AreaBytes& area) {
    std::string header(0x11c, '\0');
    header.replace(0, 8, "AREAV1.0");
    std::string body;
    for (const ListField& list : lists) {
        const std::vector<std::string>& rs = records(area, list.type);
        put(header, list.offset_field, static_cast<uint32_t>(0x11c + body.size()), 4);
        put(header, list.count_field, static_cast<uint32_t>(rs.size()), list.count_width);
        for (const std::string& r : rs) {
            if (r.size() != list.size) throw std::invalid_argument("record of the wrong size");
            body += r;
        }
        if (std::string(list.type) == "variable") {
            put(header, 0xa0, static_cast<uint32_t>(0x11c + body.size()), 4);
            body += "\x0f\x0f\x0f\x0f";
        }
    }
    const auto tail = static_cast<uint32_t>(0x11c + body.size());
    // With no records at all this is 0x120: the header and the bitmask.
    put(header, 0xbc, tail, 4);
    put(header, 0xc0, tail, 4);
    return header + body + area.tail;
}

}  // namespace mirel::testing
