// ARE V1.0 bytes for tests, laid out by hand from the format table: the header, then every list
// in a fixed order, with each offset and count computed here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirel::testing {

// The records of each list by type: actor, region, spawn, entrance, container, itm, vertex,
// ambient, variable, door, animation, tiled, mapnote, projtrap. Lists not named are empty.
struct AreaBytes {
    std::map<std::string, std::vector<std::string>> lists;
    // Bytes after the lists, where the song and rest sections point (an embedded creature, say).
    std::string tail;
};
std::string build_area(const AreaBytes& area);

// Offset of the first byte after the header and the lists before `type`.
size_t area_list_offset(const AreaBytes& area, const std::string& type);

// A record of `size` zero bytes with little-endian fields set: (offset, width, value).
struct FieldValue {
    size_t offset;
    int width;
    uint32_t value;
};
std::string record(size_t size, const std::vector<FieldValue>& fields,
                   const std::map<size_t, std::string>& texts = {});

}  // namespace mirel::testing
