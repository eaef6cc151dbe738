// Talk tables: what load_tlk accepts holds no more text than a fixed multiple of the file, save_tlk
// writes it back, and reading that again gives the same entries.
#include "fuzz/fuzz_support.h"
#include "resources/tlk.h"

using namespace mirel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::begin_input();
    std::vector<resources::TlkEntry> entries;
    if (!fuzz::accepted(
            [&] { entries = resources::load_tlk("fuzz.tlk", fuzz::input_bytes(data, size)); }))
        return 0;
    size_t text_bytes = 0;
    for (const resources::TlkEntry& e : entries) text_bytes += e.text.size();
    fuzz::require(text_bytes <= fuzz::kMaxReuse * size, "the texts outgrow the file");
    std::string saved = fuzz::channel_bytes(
        [&](Channel& channel) { resources::save_tlk("fuzz.tlk", entries, channel); });
    std::vector<resources::TlkEntry> again;
    fuzz::require(fuzz::accepted([&] { again = resources::load_tlk("saved.tlk", saved); }),
                  "a saved talk table cannot be read");
    fuzz::require(again == entries, "a saved talk table reads back different");
    return 0;
}
