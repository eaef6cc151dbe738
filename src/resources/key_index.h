// The resource index of a game ("chitin.key"): the archives of the game and, for every resource,
// the archive it lives in and its place there.
//
// Byte layout (all integers little-endian):
//
//   header (24 bytes)
//     0   8  signature "KEY V1  "
//     8   4  number of BIFF entries
//    12   4  number of resource entries
//    16   4  offset of the BIFF entry table
//    20   4  offset of the resource entry table
//
//   BIFF entry (12 bytes, at BIFF table offset + 12 * index)
//     0   4  archive length in bytes
//     4   4  offset of the archive's name in the file
//     8   2  length of the name field, terminating zero byte included
//    10   2  location flags
//
//   resource entry (14 bytes, at resource table offset + 14 * index)
//     0   8  name, zero-padded
//     8   2  type code
//    10   4  locator: bits 0..13 file index, 14..19 tileset index, 20..31 BIFF index
//
// Written files put the name area directly after the BIFF table and the resource table after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/channel.h"

namespace mirel::resources {

inline constexpr uint16_t kTilesetType = 1003;  // "TIS"

struct BiffEntry {
    uint32_t length = 0;    // the archive's size as recorded
    std::string name;       // path relative to the game directory, as stored (data\AREA000A.bif)
    uint16_t location = 0;  // where the archive is stored; kept unchanged
};

struct ResourceEntry {
    std::string name;  // at most 8 characters, case as stored
    uint16_t type = 0;
    uint32_t file_index = 0;     // 0..16383
    uint32_t tileset_index = 0;  // 0..63; tilesets count from 1
    uint32_t biff_index = 0;     // 0..4095
};

struct KeyIndex {
    std::vector<BiffEntry> biffs;          // the position is the BIFF index of the locators
    std::vector<ResourceEntry> resources;  // in file order
    // (name, type) -> position in resources; a later entry hides an earlier one. Open
    // addressing over a power-of-two table of positions (-1 for a free slot), for tens of
    // thousands of resources. Built when it pays (see rebuild_lookup): many runs look up only
    // a resource or two, and a scan of the entries costs a twentieth of a build.
    mutable std::vector<int32_t> lookup;
    mutable bool lookup_pending = false;  // lookup is to be built from resources
    mutable int scans_left = 0;           // lookups to answer by a scan before building it
};

struct ResourceLocation {
    std::string archive_path;  // the archive's name with "/" separators
    uint32_t file_index = 0;
    uint32_t tileset_index = 0;
};

// Parses the bytes of a KEY file; file_name is only used in messages. Every count and offset is
// checked against the bytes.
KeyIndex read_key(const std::string& file_name, std::string_view bytes);
// No archives, no resources (no game loaded).
KeyIndex empty_key();
// Writes the index in the KEY format to channel and closes it.
void write_key(const KeyIndex& key, Channel& channel);
// The bytes write_key writes.
std::string key_bytes(const KeyIndex& key);

// Makes lookups answer from key.resources as they are now, later entries hiding earlier ones:
// the first few scan them, and the next builds key.lookup.
void rebuild_lookup(KeyIndex& key);
// The position of the entry named exactly name with that type code; -1 when there is none.
int64_t lookup_resource(const KeyIndex& key, std::string_view name, uint16_t type);

// The extension of a type code; an unknown code gives "0x" and its upper-case hex digits.
std::string extension_of_type(uint16_t code);
// The code of an extension (any letter case); an unknown one prints an ERROR line and fails.
uint16_t type_of_extension(std::string_view extension);

// (name, extension) as passed, then upper-cased; null when neither is listed.
const ResourceEntry* find_resource_entry(const KeyIndex& key, std::string_view name,
                                         std::string_view extension);
// (name, extension) as passed, then upper-cased; fails with NotFound when neither is listed.
const ResourceEntry& find_resource(const KeyIndex& key, std::string_view name,
                                   std::string_view extension);
// find_resource, with the name of its archive ("\" and ":" turned into "/").
ResourceLocation locate_resource(const KeyIndex& key, std::string_view name,
                                 std::string_view extension);
// NAME.EXT of every resource, in table order.
std::vector<std::string> all_resource_names(const KeyIndex& key);

// A resource name may only name a file inside the folder it is written to: no "/", "\" or ":"
// and no "..". Fails with a message naming `origin` (where the name came from) otherwise.
bool is_safe_resource_name(std::string_view name);
void require_safe_resource_name(std::string_view name, std::string_view origin);

// The listings of --list-biffs, --list-files and --biff.
void list_biffs(const KeyIndex& key, Channel& channel);
void list_files(const KeyIndex& key, Channel& channel);
// names: archive names as stored in the KEY, compared ignoring case (DATA\AREA000A.BIF).
void list_biff_contents(const KeyIndex& key, Channel& channel,
                        const std::vector<std::string>& names);

}  // namespace mirel::resources
