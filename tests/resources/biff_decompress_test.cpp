/*
 * Checks how decompress_block treats one zlib block that lies somewhere in a larger buffer. It can
 * return the data, return data of the expected size after a printed warning, or throw a Failure.
 * The tests build real zlib streams with zlib_bytes, then damage them or pass a range or size that
 * does not fit.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "base/failure.h"
#include "resources/biff_archive.h"

namespace mirel::resources {
namespace {

// Compresses a string into a complete zlib stream. The buffer starts at the upper bound from
// compressBound; compress then sets length to the size really used, and the resize cuts off the
// unused rest.
std::string zlib_bytes(const std::string& plain) {
    uLongf length = compressBound(uLong(plain.size()));
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &length,
             reinterpret_cast<const Bytef*>(plain.data()), uLong(plain.size()));
    out.resize(length);
    return out;
}

TEST(DecompressBlock, EveryOutcome) {
    const std::string plain = "the quick brown fox jumps over the lazy dog, again and again";
    const std::string z = zlib_bytes(plain);
    const int64_t n = int64_t(plain.size());
    std::string bad_checksum = z;
    // A zlib stream ends with a 4-byte Adler-32 checksum. Changing its last byte leaves the
    // compressed data intact, so all the text comes out and only the final check fails.
    bad_checksum.back() ^= 0x55;
    const std::string warning = "Mirel: ZLIB: Warning! Problem decompressing block.\n";
    struct Case {
        const char* what;
        std::string bytes;
        int64_t position, length, expected;
        const char* failure;  // nullptr: returns
        std::string printed;
        std::string result;  // when it returns
    };
    // The text has 60 bytes, so asking for 65 gives "wrong uncompressed size" and asking for 59
    // stops in "uncompress". Cutting 3 bytes removes most of the checksum and counts as a failure,
    // while a wrong checksum only warns. Input that is not zlib gives the expected 4 bytes, all
    // zero. A range outside the buffer is refused even with length 0, if it starts past the end.
    for (const Case& c : {
             Case{"whole", z, 0, int64_t(z.size()), n, nullptr, "", plain},
             Case{"inside a larger buffer", "xyz" + z + "tail", 3, int64_t(z.size()), n, nullptr,
                  "", plain},
             Case{"empty block", zlib_bytes(""), 0, int64_t(zlib_bytes("").size()), 0, nullptr, "",
                  ""},
             Case{"shorter than expected", z, 0, int64_t(z.size()), n + 5,
                  "wrong uncompressed size", "", ""},
             Case{"longer than expected", z, 0, int64_t(z.size()), n - 1, "uncompress",
                  "uncompress 1\n", ""},
             Case{"trailer cut off", z, 0, int64_t(z.size()) - 3, n, "uncompress", "uncompress 1\n",
                  ""},
             Case{"bad checksum", bad_checksum, 0, int64_t(z.size()), n, nullptr, warning, plain},
             Case{"not zlib", "plain text, not compressed", 0, 26, 4, nullptr, warning,
                  std::string(4, '\0')},
             Case{"negative position", z, -1, 4, n, "Gz.uncompress", "", ""},
             Case{"negative length", z, 0, -4, n, "Gz.uncompress", "", ""},
             Case{"range past the end", z, 2, int64_t(z.size()), n, "Gz.uncompress", "", ""},
             Case{"position past the end", z, int64_t(z.size()) + 1, 0, n, "Gz.uncompress", "", ""},
         }) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStdout();
        try {
            std::string out = decompress_block(c.bytes, c.position, c.length, c.expected);
            // Reached only when the call returns, so a case that names a failure fails here.
            EXPECT_EQ(c.failure, nullptr) << "returned";
            EXPECT_EQ(out, c.result);
        } catch (const Failure& e) {
            // The text "(returns)" makes an unexpected throw show up as a readable mismatch in the
            // cases that should return.
            EXPECT_STREQ(e.what(), c.failure ? c.failure : "(returns)");
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    }
}

// A block whose data breaks off half-way keeps what was decompressed before the break.
TEST(DecompressBlock, DamagedDataKeepsItsGoodStart) {
    std::string plain(4000, '\0');
    // The values repeat every 251 bytes, so the data compresses well but has no equal neighbours
    // that could hide a shift.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = char(i * 31 % 251);
    std::string z = zlib_bytes(plain);
    // Keeps the first half of the stream and fills the rest with 0xFF, so the total length stays
    // the same and only the content is wrong.
    std::string damaged = z.substr(0, z.size() / 2) + std::string(z.size() - z.size() / 2, '\xff');
    ::testing::internal::CaptureStdout();
    std::string out = decompress_block(damaged, 0, int64_t(damaged.size()), 4000);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Mirel: ZLIB: Warning! Problem decompressing block.\n");
    ASSERT_EQ(out.size(), 4000u);
    // The result has the full 4000 bytes, but only the first 100 are compared, since the data is
    // good only up to the break.
    EXPECT_EQ(out.substr(0, 100), plain.substr(0, 100));
}

}  // namespace
}  // namespace mirel::resources
