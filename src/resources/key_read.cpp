/*
 * Parses the bytes of a KEY file into a KeyIndex and answers questions about it: which entry has a
 * given name and type, which archive holds it, and how type codes and extensions map to each
 * other. Parsing only marks the lookup table as due; lookup_resource later scans key.resources or
 * builds the table from it. The find and locate functions go through lookup_resource, trying the
 * spelling as passed before the upper-cased one. Lookups change mutable fields of a const index,
 * so threads sharing one must take turns. After key.resources changes, rebuild_lookup has to be
 * called again.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/bytes.h"
#include "base/failure.h"
#include "base/output.h"
#include "base/text.h"
#include "resources/key_index.h"
#include "base/stats.h"

namespace mirel::resources {

namespace {

struct TypeName {
    uint16_t code;
    const char* extension;
};

// Sorted by code.
constexpr std::array<TypeName, 31> kTypes{{
    {1, "BMP"},    {2, "MVE"},    {4, "WAV"},    {5, "WFX"},    {6, "PLT"},    {1000, "BAM"},
    {1001, "WED"}, {1002, "CHU"}, {1003, "TIS"}, {1004, "MOS"}, {1005, "ITM"}, {1006, "SPL"},
    {1007, "BCS"}, {1008, "IDS"}, {1009, "CRE"}, {1010, "ARE"}, {1011, "DLG"}, {1012, "2DA"},
    {1013, "GAM"}, {1014, "STO"}, {1015, "WMP"}, {1016, "EFF"}, {1017, "BS"},  {1018, "CHR"},
    {1019, "VVC"}, {1020, "VEF"}, {1021, "PRO"}, {1022, "BIO"}, {1100, "BAH"}, {2050, "INI"},
    {2051, "SRC"},
}};

constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kBiffEntrySize = 12;
constexpr uint32_t kResourceEntrySize = 14;
// BIFF entries may share their names, so a small file could name archives of any total length;
// one whose names add up to more than this many times the file is taken as damaged.
constexpr uint64_t kMaxReuse = 16;

// The type seeds the hash, so entries that share a name but not a type start from different
// values. The last step folds upper bits into the lower ones, because lookup_slot keeps only the
// low bits.
size_t resource_hash(std::string_view name, uint16_t type) {
    uint64_t h = 0xcbf29ce484222325ull ^ type;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

// The code whose extension_of_type is exactly extension.
std::optional<uint16_t> type_of_exact_extension(std::string_view extension) {
    for (const TypeName& t : kTypes)
        if (extension == t.extension) return t.code;
    // One to four digits after the prefix are all a 16-bit code needs, and the limit keeps the sum
    // below from overflowing.
    if (extension.size() < 3 || extension.size() > 6 || extension.substr(0, 2) != "0x")
        return std::nullopt;
    unsigned code = 0;
    for (char c : extension.substr(2)) {
        if (c >= '0' && c <= '9')
            code = code * 16 + unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            code = code * 16 + unsigned(c - 'A' + 10);
        else
            return std::nullopt;
    }
    // Only the spelling extension_of_type gives is accepted: "0x41A" is 1050, but "0x041A" has a
    // needless zero and "0x3EB" is 1003, which is spelled TIS, so both are refused.
    if (code > 0xFFFF || extension_of_type(uint16_t(code)) != extension) return std::nullopt;
    return uint16_t(code);
}

KeyIndex read_key_untimed(const std::string& file_name, std::string_view bytes) {
    if (bytes.size() < 8 || bytes.substr(0, 8) != "KEY V1  ")
        throw Failure("not a valid KEY file (wrong sig)");
    ByteReader r(bytes, file_name);
    r.require(0, kHeaderSize, "KEY header");
    uint32_t biff_count = r.u32(8);
    uint32_t resource_count = r.u32(12);
    uint32_t biff_table = r.u32(16);
    uint32_t resource_table = r.u32(20);
    // The products are taken in 64 bits, as a damaged count could wrap in 32 bits and pass the
    // check with a small size.
    r.require(biff_table, uint64_t(kBiffEntrySize) * biff_count, "BIFF entry table");
    r.require(resource_table, uint64_t(kResourceEntrySize) * resource_count,
              "resource entry table");

    KeyIndex key;
    key.resources.reserve(resource_count);
    // The whole table was checked above: its fields are read directly.
    for (uint32_t i = 0; i < resource_count; ++i) {
        uint64_t at = resource_table + uint64_t(kResourceEntrySize) * i;
        ResourceEntry e;
        // A name of eight characters fills its field without a terminating zero, so the search for
        // one must stop there.
        e.name.assign(bytes.data() + at, strnlen(bytes.data() + at, 8));
        e.type = load_u16(bytes.data() + at + 8);
        // For example, 0x00504003 gives file index 3, tileset index 1 and BIFF index 5.
        uint32_t locator = load_u32(bytes.data() + at + 10);
        e.file_index = locator & 0x3FFF;
        e.tileset_index = (locator >> 14) & 0x3F;
        // Not compared with the number of BIFFs here; locate_resource and list_biff_contents do
        // that when they use it.
        e.biff_index = locator >> 20;
        key.resources.push_back(std::move(e));
    }
    rebuild_lookup(key);

    key.biffs.reserve(biff_count);
    // A file of 1000 bytes may yield at most 16000 bytes of names, however its entries overlap.
    uint64_t name_bytes_left = kMaxReuse * bytes.size();
    for (uint32_t i = 0; i < biff_count; ++i) {
        uint64_t at = biff_table + uint64_t(kBiffEntrySize) * i;
        BiffEntry b;
        b.length = r.u32(at);
        uint32_t name_offset = r.u32(at + 4);
        uint16_t name_length = r.u16(at + 8);
        b.location = r.u16(at + 10);
        if (!r.has(name_offset, name_length))
            throw Failure(
                format("[%s]: the name of BIFF entry %u (%u bytes at offset %u) lies "
                       "outside the %zu-byte file",
                       file_name.c_str(), i, name_length, name_offset, bytes.size()));
        b.name = r.text(name_offset, name_length);
        if (b.name.size() > name_bytes_left)
            throw Failure(
                format("[%s]: the names up to BIFF entry %u add up to more than %d "
                       "times the size of the file",
                       file_name.c_str(), i, int(kMaxReuse)));
        name_bytes_left -= b.name.size();
        key.biffs.push_back(std::move(b));
    }
    log_or_print("[%s] %d BIFFs, %d resources\n", file_name.c_str(), int(key.biffs.size()),
                 int(key.resources.size()));
    return key;
}

}  // namespace

KeyIndex read_key(const std::string& file_name, std::string_view bytes) {
    return stats::time("unmarshal KEY", [&] { return read_key_untimed(file_name, bytes); });
}

KeyIndex empty_key() {
    return KeyIndex{};
}

namespace {
// The slot of key.lookup that holds (name, type), or the free slot where it would go.
size_t lookup_slot(const KeyIndex& key, std::string_view name, uint16_t type) {
    size_t mask = key.lookup.size() - 1;
    size_t at = resource_hash(name, type) & mask;
    // The probe ends at a match or a free slot. There is always a free one, since build_lookup
    // makes the table at least twice as large as the number of entries.
    for (; key.lookup[at] >= 0; at = (at + 1) & mask) {
        const ResourceEntry& e = key.resources[size_t(key.lookup[at])];
        if (e.type == type && e.name == name) break;
    }
    return at;
}

void build_lookup(const KeyIndex& key) {
    key.lookup_pending = false;
    // A power of two, as the mask in lookup_slot requires. Nine entries need 18 slots, so 16
    // doubles to 32; with no entries the 16 free slots still end a probe at once.
    size_t capacity = 16;
    while (capacity < 2 * key.resources.size()) capacity *= 2;
    key.lookup.assign(capacity, -1);
    for (size_t i = 0; i < key.resources.size(); ++i) {
        const ResourceEntry& e = key.resources[i];
        // A repeated (name, type) finds the slot of its earlier entry and overwrites the position,
        // so the last entry wins, just as in the backward scan.
        key.lookup[lookup_slot(key, e.name, e.type)] = int32_t(i);
    }
}

// One call of find_resource_entry can use up two scans, when the spelling as passed misses.
constexpr int kScans = 4;
}  // namespace

void rebuild_lookup(KeyIndex& key) {
    key.lookup.clear();
    key.lookup_pending = true;
    key.scans_left = kScans;
}

int64_t lookup_resource(const KeyIndex& key, std::string_view name, uint16_t type) {
    if (key.lookup_pending) {
        if (key.scans_left > 0) {
            --key.scans_left;
            // From the last entry back, as a later entry hides an earlier one.
            for (size_t i = key.resources.size(); i-- > 0;) {
                const ResourceEntry& e = key.resources[i];
                if (e.type == type && e.name == name) return int64_t(i);
            }
            return -1;
        }
        build_lookup(key);
    }
    // An index that never went through rebuild_lookup, such as the one from empty_key, has no
    // table, and lookup_slot cannot probe one of size 0.
    if (key.lookup.empty()) return -1;
    // A free slot holds -1, which is also the answer for a missing entry.
    return key.lookup[lookup_slot(key, name, type)];
}

std::string extension_of_type(uint16_t code) {
    // The binary search relies on the order of kTypes. Code 1050 lands on the entry for 1100,
    // which differs, so the result is "0x41A".
    auto it = std::lower_bound(kTypes.begin(), kTypes.end(), code,
                               [](const TypeName& t, uint16_t c) { return t.code < c; });
    if (it != kTypes.end() && it->code == code) return it->extension;
    return format("0x%X", unsigned(code));
}

// Takes only the listed names: a spelling such as "0x41A", which find_resource_entry understands,
// fails here.
uint16_t type_of_extension(std::string_view extension) {
    std::string upper = ascii_upper(extension);
    for (const TypeName& t : kTypes)
        if (upper == t.extension) return t.code;
    log_and_print("ERROR: unknown resource extension [%s]\n", upper.c_str());
    throw Failure("unknown resource extension [" + upper + "]");
}

// The result points into key.resources, so it must not be kept across a change to that vector.
const ResourceEntry* find_resource_entry(const KeyIndex& key, std::string_view name,
                                         std::string_view extension) {
    auto find = [&](std::string_view n, std::string_view ext) -> int64_t {
        auto type = type_of_exact_extension(ext);
        return type ? lookup_resource(key, n, *type) : -1;
    };
    int64_t at = find(name, extension);
    if (at < 0) at = find(ascii_upper(name), ascii_upper(extension));
    return at < 0 ? nullptr : &key.resources.at(size_t(at));
}

const ResourceEntry& find_resource(const KeyIndex& key, std::string_view name,
                                   std::string_view extension) {
    const ResourceEntry* e = find_resource_entry(key, name, extension);
    if (!e)
        throw NotFound("resource [" + std::string(name) + "." + std::string(extension) +
                       "] not found in KEY");
    return *e;
}

ResourceLocation locate_resource(const KeyIndex& key, std::string_view name,
                                 std::string_view extension) {
    const ResourceEntry& e = find_resource(key, name, extension);
    if (e.biff_index >= key.biffs.size())
        throw Failure(format("resource [%s.%s] lies in BIFF %u, but the KEY lists %zu BIFFs",
                             e.name.c_str(), extension_of_type(e.type).c_str(), e.biff_index,
                             key.biffs.size()));
    // Works on a copy: the index keeps the stored separators, which the listings print and
    // key_bytes writes back.
    std::string path = key.biffs[e.biff_index].name;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::replace(path.begin(), path.end(), ':', '/');
    return {path, e.file_index, e.tileset_index};
}

std::vector<std::string> all_resource_names(const KeyIndex& key) {
    std::vector<std::string> names;
    names.reserve(key.resources.size());
    for (const ResourceEntry& e : key.resources)
        names.push_back(e.name + "." + extension_of_type(e.type));
    return names;
}

// Two dots are refused anywhere in the name, so "A..B" fails as well.
bool is_safe_resource_name(std::string_view name) {
    return name.find_first_of("/\\:") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

void require_safe_resource_name(std::string_view name, std::string_view origin) {
    if (!is_safe_resource_name(name))
        throw Failure("refusing the resource name [" + std::string(name) + "] from [" +
                      std::string(origin) + "]: it contains a path separator or \"..\"");
}

}  // namespace mirel::resources
