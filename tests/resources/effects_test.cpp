/*
 * Feeds item, spell and effect files built in memory to read_effects and compares the decoded
 * effects, including the file offset kept in the last field. Item and spell bytes that cannot be
 * read give an empty list and a printed report, while a bad EFF file raises Failure for the
 * caller. The last test checks effect_name at opcodes inside and just outside its table.
 */
#include "resources/effects.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "support/resource_files.h"

namespace mirel::resources {
namespace {

using mirel::testing::FeatureBlock;
using mirel::testing::item_file_bytes;
using mirel::testing::ItemFile;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr const char* kProblem = "ERROR: Problem Listing Effects (perhaps not a BG2 resource?)\n";

// Both signatures are read under the "ITM" extension, so the signature found in the bytes may
// differ from the extension passed in.
TEST(ReadEffects, FeatureBlocksAfterTheExtendedHeaders) {
    for (const char* signature : {"ITM V1  ", "SPL V1  "}) {
        SCOPED_TRACE(signature);
        ItemFile item;
        item.signature = signature;
        item.extended_headers = 2;
        // With two extended headers the first block starts at 114 + 2 * 56 = 226, and the 48-byte
        // blocks put the next two at 274 and 322. The values reach past signed ranges on purpose:
        // 0xFFFE must stay positive while -5 and -1 must keep their sign.
        item.features = {{139, 2, 1234, 0, 0}, {0xFFFE, 255, -5, -1, 200}, {101, 1, 0, 25, 3}};
        std::string bytes = item_file_bytes(item);
        CaptureStdout();
        std::vector<Effect> effects = read_effects("x", bytes, "ITM");
        EXPECT_EQ(GetCapturedStdout(), "");
        // The header is 114 bytes and each extended header 56.
        EXPECT_EQ(effects, (std::vector<Effect>{{139, 2, 1234, 0, 0, 226},
                                                {0xFFFE, 255, -5, -1, 200, 274},
                                                {101, 1, 0, 25, 3, 322}}));
    }
}

TEST(ReadEffects, BlocksRunToTheEndOfTheFile) {
    ItemFile item;
    item.features = {{12, 0, 1, 2, 0}, {13, 0, 3, 4, 0}};
    std::string bytes = item_file_bytes(item);
    struct Case {
        const char* what;
        std::string bytes;
        size_t effects;
    };
    // The four bytes at 106 hold the little-endian offset of the first block. Setting the lowest
    // to FF and the highest to 7F moves it far beyond the file, yet keeps it positive as a signed
    // number.
    std::string past_end = bytes;
    past_end[106] = '\xFF';
    past_end[109] = '\x7F';
    // Two blocks after the 114-byte header make 210 bytes. Cutting one byte leaves 95 for blocks,
    // which is one whole block of 48, and 47 extra bytes are one short of a third.
    const Case cases[] = {
        {"a cut last block is not read", bytes.substr(0, bytes.size() - 1), 1},
        {"trailing bytes short of a block", bytes + std::string(47, 'x'), 2},
        {"offset at the end", bytes.substr(0, 114), 0},
        {"offset past the end", past_end, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureStdout();
        EXPECT_EQ(read_effects("x", c.bytes, "SPL").size(), c.effects);
        EXPECT_EQ(GetCapturedStdout(), "");
    }
}

TEST(ReadEffects, DamagedItemsAreReportedAndHaveNoEffects) {
    std::string good = item_file_bytes({.features = {{12, 0, 1, 2, 0}}});
    struct Case {
        std::string bytes;
        std::string error;
    };
    // The three-byte case is shorter than a signature and must fail as a wrong one. The 108-byte
    // case has a good signature but ends inside the offset field, which covers bytes 106 to 109.
    const Case cases[] = {
        {"ITM V1.1" + good.substr(8), "not a valid SPL/ITM file (wrong sig)"},
        {"ITM", "not a valid SPL/ITM file (wrong sig)"},
        {good.substr(0, 108),
         "[sw.itm]: field of 4 bytes at offset 106 lies outside the 108-byte file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CaptureStdout();
        EXPECT_TRUE(read_effects("sw.itm", c.bytes, "ITM").empty());
        // The specific reason is printed first and the general line second, and the call still
        // returns normally.
        EXPECT_EQ(GetCapturedStdout(), "ERROR: " + c.error + "\n" + kProblem);
    }
}

TEST(ReadEffects, EffFileHoldsOneEffect) {
    // 40000 does not fit a signed 16-bit number, so a reader that narrowed this field would fail
    // here.
    std::string bytes = mirel::testing::eff_file_bytes(139, 2, -7, 40000);
    EXPECT_EQ(read_effects("x.eff", bytes, "EFF"),
              (std::vector<Effect>{{139, 2, -7, 40000, 0, 0}}));

    // The failure's text, or "" when the bytes were read.
    auto failure_of = [](const std::string& eff) -> std::string {
        try {
            read_effects("x.eff", eff, "EFF");
        } catch (const Failure& f) {
            return f.what();
        }
        return "";
    };
    CaptureStdout();
    EXPECT_EQ(failure_of(mirel::testing::eff_file_bytes(1, 2, 3, 4, "EFF V1.0")),
              "not a valid EFF v2.0 file (wrong sig)");
    EXPECT_EQ(failure_of("EFF"), "not a valid EFF v2.0 file (wrong sig)");
    // A field at offset 28 needs bytes 28 to 31, so a 30-byte file passes the signature check and
    // then fails on this read.
    EXPECT_EQ(failure_of(bytes.substr(0, 30)),
              "[x.eff]: field of 4 bytes at offset 28 lies outside the 30-byte file");
    // Unlike items and spells, a bad EFF file is the caller's to report.
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(EffectNames, ByOpcodeAndOutsideTheTable) {
    EXPECT_EQ(effect_name(0), "Bonus to AC");
    EXPECT_EQ(effect_name(101), "Immunity to effect");
    EXPECT_EQ(effect_name(139), "Display string");
    EXPECT_EQ(effect_name(209), "Power word: Kill");
    // 319 is the last opcode in the table and is shown in hex: 256 + 3 * 16 + 15 = 0x13F. One step
    // further, or below zero, raises Failure instead of giving a placeholder name.
    EXPECT_EQ(effect_name(319), "Unknown (13F)");
    EXPECT_THROW(effect_name(320), Failure);
    EXPECT_THROW(effect_name(-1), Failure);
}

}  // namespace
}  // namespace mirel::resources
