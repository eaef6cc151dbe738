/*
 * Turns a KeyIndex back into the bytes of a KEY file and saves them. key_bytes collects the BIFF
 * table and the name area side by side, because each table entry records where its name will land,
 * and then joins header, BIFF table, names and resource table in that order. Values too large for
 * their fields raise a Failure.
 */
#include "base/bytes.h"
#include "base/failure.h"
#include "base/output.h"
#include "resources/key_index.h"
#include "base/stats.h"

namespace mirel::resources {

namespace {

// A locator that does not fit its bits would silently point at another resource.
uint32_t locator_of(const ResourceEntry& e) {
    if (e.file_index > 0x3FFF || e.tileset_index > 0x3F || e.biff_index > 0xFFF)
        throw Failure(
            format("resource [%s.%s] cannot be indexed: file %u, tileset %u, BIFF %u "
                   "exceed the KEY's limits (16383, 63, 4095)",
                   e.name.c_str(), extension_of_type(e.type).c_str(), e.file_index, e.tileset_index,
                   e.biff_index));
    // File 3, tileset 1 and BIFF 5 give 0x00504003.
    return e.file_index | e.tileset_index << 14 | e.biff_index << 20;
}

}  // namespace

std::string key_bytes(const KeyIndex& key) {
    uint64_t names_start = 24 + 12 * uint64_t(key.biffs.size());
    std::string biff_table;
    std::string names;
    for (const BiffEntry& b : key.biffs) {
        // The recorded length counts the terminating zero, so the longest name has 65534
        // characters.
        if (b.name.size() + 1 > 0xFFFF)
            throw Failure("BIFF name too long for a KEY file: " + b.name.substr(0, 64) + "...");
        // With two BIFFs the names start at 24 + 24 = 48; a first name of 10 characters takes 11
        // bytes, so the second starts at 59.
        uint64_t offset = names_start + names.size();
        if (offset > 0xFFFFFFFFu) throw Failure("too many BIFF names for a KEY file");
        append32(biff_table, b.length);
        append32(biff_table, uint32_t(offset));
        append16(biff_table, uint16_t(b.name.size() + 1));
        append16(biff_table, b.location);
        names += b.name;
        names.push_back('\0');
    }
    uint64_t resource_table = names_start + names.size();
    if (resource_table + 14 * uint64_t(key.resources.size()) > 0xFFFFFFFFu)
        throw Failure("too many resources for a KEY file");

    std::string out = "KEY V1  ";
    append32(out, uint32_t(key.biffs.size()));
    append32(out, uint32_t(key.resources.size()));
    append32(out, 24);
    append32(out, uint32_t(resource_table));
    out.reserve(resource_table + 14 * key.resources.size());
    out += biff_table;
    out += names;
    for (const ResourceEntry& e : key.resources) {
        out += padded(e.name, 8);
        append16(out, e.type);
        append32(out, locator_of(e));
    }
    return out;
}

void write_key(const KeyIndex& key, Channel& channel) {
    // The bytes are complete before the channel is touched, so an index that cannot be encoded
    // writes nothing to it.
    std::string bytes = stats::time("marshal KEY", [&] { return key_bytes(key); });
    stats::time("saving files", [&] {
        channel.write(bytes);
        channel.close();
    });
    log_or_print("KEY saved (%d biffs, %d resources)\n", int(key.biffs.size()),
                 int(key.resources.size()));
}

}  // namespace mirel::resources
