// Talk tables: what load_tlk accepts holds no more text than a fixed multiple of the file, save_tlk
// writes it back, and reading that again gives the same entries.
#include "fuzz/fuzz_support.h"
#include "resources/tlk.h"

using namespace mirel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::begin_input();
    resources::TlkTable entries;
    if (!fuzz::accepted([&] {
            entries = resources::load_tlk("fuzz.tlk", std::string(fuzz::input_bytes(data, size)));
        }))
        return 0;
    size_t text_bytes = 0;
    for (size_t i = 0; i < entries.size(); ++i) text_bytes += entries.text(i).size();
    fuzz::require(text_bytes <= fuzz::kMaxReuse * size, "the texts outgrow the file");
    std::string saved = fuzz::channel_bytes(
        [&](Channel& channel) { resources::save_tlk("fuzz.tlk", entries, channel); });
    resources::TlkTable again;
    fuzz::require(fuzz::accepted([&] { again = resources::load_tlk("saved.tlk", saved); }),
                  "a saved talk table cannot be read");
    fuzz::require(again == entries, "a saved talk table reads back different");
    return 0;
}
