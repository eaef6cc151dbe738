// Archives, plain and block-compressed alike (the signature decides): the bytes are written to a
// file, opened with open_archive, and every file and tileset entry is extracted, both whole and
// piece by piece.
#include "fuzz/fuzz_support.h"
#include "resources/biff_archive.h"

using namespace mirel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::begin_input();
    fuzz::write_scratch("fuzz.bif", fuzz::input_bytes(data, size));
    resources::BiffArchive archive;
    if (!fuzz::accepted([&] { archive = resources::open_archive(fuzz::scratch_path("fuzz.bif")); }))
        return 0;
    for (bool tileset : {false, true}) {
        int64_t count = int64_t(tileset ? archive.tilesets.size() : archive.files.size());
        for (int64_t i = 0; i < count; ++i) {
            std::string whole;
            bool read = fuzz::accepted([&] {
                whole = tileset ? resources::extract_tileset(archive, i)
                                : resources::extract_file(archive, i);
            });
            std::string pieces;
            bool copied = fuzz::accepted([&] {
                pieces = fuzz::channel_bytes([&](Channel& channel) {
                    resources::copy_out(archive, i, tileset, channel);
                    channel.close();
                });
            });
            fuzz::require(read == copied, "an entry is extracted whole but not piece by piece");
            fuzz::require(!read || whole == pieces, "extracting piece by piece gives other bytes");
        }
    }
    return 0;
}
