// The zlib patches on small buffers.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "installer/language/tp2_variables.h"
#include "installer/patches/patches.h"
#include "installer/tp2_test_support.h"
#include "resources/game_context.h"
#include "support/temp_dir.h"

namespace mirel::installer {
namespace {

// compressBound gives the worst-case size for the output. compress2 then stores the real size in
// length, and the string is cut to it, so no zero padding follows the stream.
std::string deflated(const std::string& text, int level) {
    uLongf length = compressBound(text.size());
    std::string out(length, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                        reinterpret_cast<const Bytef*>(text.data()), text.size(), level),
              Z_OK);
    out.resize(length);
    return out;
}

class CompressionPatchTest : public ::testing::Test {
  protected:
    // The parser is given whole actions, so the patches ride on a COPY and are taken out of its
    // node. The COPY itself is not run, so the files a and b need not exist.
    std::string run(const std::string& buffer, const std::string& text) {
        std::vector<Tp2Action> actions = tp2_test::parse_actions("COPY ~a~ ~b~ " + text);
        return apply_patches(game_, buffer, std::get<Tp2Action::Copy>(actions.at(0).node).patches);
    }
    // Gives the message of a Failure, or "no failure" if the patches ran through. Other exceptions
    // pass on to the test framework.
    std::string failure_of(const std::string& buffer, const std::string& text) {
        try {
            run(buffer, text);
        } catch (const Failure& f) {
            return f.what();
        }
        return "no failure";
    }

    mirel::testing::TempDir dir_;
    resources::GameContext game_;
};

TEST_F(CompressionPatchTest, InflateAndDeflate) {
    const std::string text = "hello world, hello world";
    // The stream starts at offset 4, after HEAD; taking 8 from the size removes HEAD and TAIL.
    const std::string packed = "HEAD" + deflated(text, 6) + "TAIL";
    const std::string length = std::to_string(packed.size() - 8);
    variable_state().reset();
    EXPECT_EQ(run(packed, "DECOMPRESS_INTO_VAR 4 " + length + " 24 v"), packed);
    EXPECT_EQ(variable_state().variables["v"], text);
    // The whole buffer is replaced, so HEAD and TAIL vanish with the compressed bytes.
    EXPECT_EQ(run(packed, "DECOMPRESS_REPLACE_FILE 4 " + length + " 24"), text);
    EXPECT_EQ(run("xx" + text, "COMPRESS_REPLACE_FILE 2 24 9"), deflated(text, 9));
    // BUFFER_LENGTH has to follow the current buffer: level 0 stores the 24 bytes with zlib
    // framing around them, so the second patch must read more than 24.
    EXPECT_EQ(run(text, "COMPRESS_REPLACE_FILE 0 BUFFER_LENGTH 0 "
                        "DECOMPRESS_REPLACE_FILE 0 BUFFER_LENGTH 24"),
              text);

    std::string damaged = packed;
    damaged[6] ^= 0x55;
    // The stated size must match exactly: 23 and 25 both fail for a text of 24 bytes. A length of
    // 5 cuts the stream short, while 100 runs past the buffer and is reported as a range error.
    const struct {
        std::string buffer;
        std::string patches;
        const char* failure;
    } failures[] = {
        {packed, "DECOMPRESS_INTO_VAR 4 " + length + " 23 v", "decompression failed at 4"},
        {packed, "DECOMPRESS_INTO_VAR 4 " + length + " 25 v", "decompression failed at 4"},
        // A size the data does not bear out, however large, only fails.
        {packed, "DECOMPRESS_REPLACE_FILE 4 " + length + " 2000000000", "decompression failed at 4"},
        {packed, "DECOMPRESS_REPLACE_FILE 4 5 24", "decompression failed at 4"},
        {damaged, "DECOMPRESS_REPLACE_FILE 4 " + length + " 24", "decompression failed at 4"},
        {packed, "DECOMPRESS_INTO_VAR 4 100 24 v",
         "DECOMPRESS_INTO_VAR at offset 4 is outside the buffer of 31 bytes"},
        {text, "COMPRESS_REPLACE_FILE 0 24 10", "COMPRESS_REPLACE_FILE: level 10 is not between 0 and 9"},
        {text, "COMPRESS_REPLACE_FILE 0 - 1 2 1",
         "COMPRESS_REPLACE_FILE at offset -1 is outside the buffer of 24 bytes"},
    };
    // The expected range message names 31 bytes, so the compressed length is pinned before the
    // cases run.
    ASSERT_EQ(packed.size(), 31u);
    for (const auto& c : failures) EXPECT_EQ(failure_of(c.buffer, c.patches), c.failure) << c.patches;
}

}  // namespace
}  // namespace mirel::installer
