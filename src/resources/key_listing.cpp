#include <unordered_set>

#include "base/text.h"
#include "resources/key_index.h"

namespace mirel::resources {

void list_biffs(const KeyIndex& key, Channel& channel) {
    for (const BiffEntry& b : key.biffs)
        channel.printf("[%s]\t%9d bytes, %3d locations\n", b.name.c_str(), int(b.length),
                       int(b.location));
    channel.flush();
}

void list_files(const KeyIndex& key, Channel& channel) {
    for (const ResourceEntry& e : key.resources)
        channel.printf("%s.%s\n", e.name.c_str(), extension_of_type(e.type).c_str());
    channel.flush();
}

void list_biff_contents(const KeyIndex& key, Channel& channel,
                        const std::vector<std::string>& names) {
    std::unordered_set<std::string> wanted;
    for (const std::string& n : names) wanted.insert(ascii_upper(n));
    // Whether each archive is wanted, decided once per archive rather than once per resource.
    std::vector<char> listed(key.biffs.size());
    for (size_t i = 0; i < key.biffs.size(); ++i)
        listed[i] = wanted.count(ascii_upper(key.biffs[i].name)) != 0;
    for (const ResourceEntry& e : key.resources) {
        // A damaged KEY may point past its archive list; such an entry belongs to no archive.
        if (e.biff_index >= key.biffs.size() || !listed[e.biff_index]) continue;
        std::string ext = extension_of_type(e.type);
        channel.printf("[%s] contains %8s.%3s at index %d\n", key.biffs[e.biff_index].name.c_str(),
                       e.name.c_str(), ext.c_str(),
                       int(e.type == kTilesetType ? e.tileset_index : e.file_index));
    }
    channel.flush();
}

}  // namespace mirel::resources
