// Resource indexes: what read_key accepts holds no more name bytes than a fixed multiple of the
// file, is listed, written back, and reading and writing the
// written bytes gives the same bytes.
#include "fuzz/fuzz_support.h"
#include "resources/key_index.h"

using namespace mirel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::begin_input();
    resources::KeyIndex key;
    if (!fuzz::accepted(
            [&] { key = resources::read_key("fuzz.key", fuzz::input_bytes(data, size)); }))
        return 0;
    size_t name_bytes = 0;
    for (const resources::BiffEntry& b : key.biffs) name_bytes += b.name.size();
    fuzz::require(name_bytes <= fuzz::kMaxReuse * size, "the archive names outgrow the file");
    fuzz::channel_bytes([&](Channel& channel) {
        resources::list_biffs(key, channel);
        resources::list_files(key, channel);
    });
    std::string first;
    if (!fuzz::accepted([&] { first = resources::key_bytes(key); })) return 0;
    resources::KeyIndex reread;
    fuzz::require(fuzz::accepted([&] { reread = resources::read_key("saved.key", first); }),
                  "a written index cannot be read");
    fuzz::require(
        reread.resources.size() == key.resources.size() && reread.biffs.size() == key.biffs.size(),
        "a written index reads back with other counts");
    std::string second;
    fuzz::require(fuzz::accepted([&] { second = resources::key_bytes(reread); }),
                  "a written and reread index cannot be written");
    fuzz::require(second == first, "writing a written index again changes its bytes");
    return 0;
}
