/*
 * Tests the HANDLE_TILESETS action, which reads the TIZ files of a folder and writes a TIS file
 * for each into override. The helpers build TIZ files with zlib, and the test first provokes
 * failures with unsupported tiles, then reads the files that were written.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "installer/library/builtin.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/temp_dir.h"

namespace mirel::installer::library {
namespace {

using scripts::baf_testing::capturing;

// High byte first, the order used in TIZ files: 5120 is 0x1400 and gives 14 00. The value must fit
// in 16 bits.
std::string be16(uint32_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
}
// Low byte first, the order of the numbers in the expected TIS header.
std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

// A TIZ file of the tiles, each compressed with zlib.
std::string tiz(const std::vector<std::string>& tiles) {
    std::string out = "TIZ0" + be16(static_cast<uint32_t>(tiles.size())) + "xx";
    for (const std::string& t : tiles) {
        uLongf size = compressBound(t.size());
        std::string packed(size, '\0');
        // size goes in as the room available and comes back as the length really used, so the
        // resize has to follow the call.
        compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                 reinterpret_cast<const Bytef*>(t.data()), t.size());
        packed.resize(size);
        out += "TIL0" + be16(static_cast<uint32_t>(size)) + packed;
    }
    return out;
}

void run(const std::map<std::string, std::string>& strs) {
    resources::GameContext game = resources::empty_game();
    // An action has no file to patch, so the bytes pointer is null and the file name is empty.
    BuiltinCall call{game, {}, strs, nullptr, "", nullptr};
    std::string screen;
    capturing(&screen, [&] { (*find_builtin(FunctionKind::Action, "HANDLE_TILESETS"))(call); });
}

TEST(HandleTilesets, ExpandsEachTizIntoATis) {
    testing::TempDir dir;
    const std::string a(5120, 'a'), b(5120, 'b');
    dir.write("mod/tiz/AR01.TIZ", tiz({a, b}));
    dir.write("mod/tiz/bad.tiz", tiz({std::string(100, 'c')}));
    dir.write("mod/tiz/jpeg.tiz", "TIZ0" + be16(1) + "xxTIL1" + be16(2) + "zz");
    // Makes sure the override folder is there to take the output.
    dir.write("override/.keep", "");
    for (const char* bad : {"bad", "jpeg"}) {
        SCOPED_TRACE(bad);  // a tile of the wrong size, then a tile of the JPEG form
        try {
            run({{"tiz_path", "mod/tiz"}});
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(
                std::string(failure.what()),
                "HANDLE_TILESETS: unsupported tile in [mod/tiz/" + std::string(bad) + ".tiz]");
        }
        // Replaces the first faulty file with a valid one of no tiles, so that the second run gets
        // past it and fails on jpeg.tiz instead.
        dir.write("mod/tiz/bad.tiz", tiz({}));
    }
    // Both runs ended in a failure, yet this file is there: output written before the failure is
    // kept. The name keeps its letter case and only the extension changes.
    EXPECT_EQ(dir.read("override/AR01.tis"),
              "TIS V1  " + le32(2) + le32(5120) + le32(24) + le32(64) + a + b);
    // A set without tiles still gives a file, consisting of the 24 header bytes with a count of 0.
    EXPECT_EQ(dir.read("override/bad.tis"),
              "TIS V1  " + le32(0) + le32(5120) + le32(24) + le32(64));
}

}  // namespace
}  // namespace mirel::installer::library
