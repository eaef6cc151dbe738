/*
 * Reads resources back from plain and block-compressed archives built in memory by the support
 * helpers. open_archive loads the entry tables, then extract_file, extract_tileset and copy_out
 * fetch data by table index. The tests compare contents, printed text and failure messages. They
 * also cover damage found at opening, such as bad headers, tables or blocks, and damage found only
 * when an entry is read.
 */
#include <gtest/gtest.h>

#include "base/failure.h"
#include "base/files.h"
#include "resources/biff_archive.h"
#include "support/game_files.h"
#include "support/temp_dir.h"

namespace mirel::resources {
namespace {

using testing::GameArchive;
using testing::GameResource;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Makes repeatable test data whose letters depend on position and seed. The i / 13 term stretches
// the repeat to 169 bytes (7 * 169 + 13 = 46 * 26), so data read from a wrong offset, for example
// one block of 1000 bytes too far, does not match by accident.
std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 13 + seed) % 26);
    return s;
}

// Data lies in archive order right after the 20-byte header: A at 20..120, C at 120..1120,
// B at 1120..21120, T at 21120..21312; the tables follow.
GameArchive sample_archive(size_t block_size) {
    // A block size of 0 gives a plain archive, other sizes a compressed one. The last field of T
    // is its tile size: 192 bytes in tiles of 64 make 3 tiles. T comes last, so files 0 to 2 have
    // the same index in resources as in the archive.
    return GameArchive{"data\\S.BIF",
                       {{"A", "ITM", pattern(100, 1)},
                        {"C", "SPL", pattern(1000, 2)},
                        {"B", "DLG", pattern(20000, 3)},
                        {"T", "TIS", pattern(192, 4), 64}},
                       block_size};
}

// Runs copy_out into a file and returns what was written, so that it can be compared with the
// extracted string. The inner braces end the life of the channel before the file is read back.
std::string copied(BiffArchive& archive, int index, bool tileset) {
    {
        Channel out = open_without_backup("copy.out", true);
        copy_out(archive, index, tileset, out);
    }
    return load_file("copy.out");
}

TEST(BiffRead, PlainArchive) {
    testing::TempDir dir;
    GameArchive game = sample_archive(0);
    std::string bytes = testing::archive_bytes(game);
    dir.write("data/S.BIF", bytes);
    CaptureStdout();
    // The name is given with a backslash although the file was written with "/". It must be found
    // all the same, and the message repeats the name as given.
    BiffArchive archive = open_archive("data\\S.BIF");
    EXPECT_EQ(GetCapturedStdout(),
              "[data\\S.BIF] " + std::to_string(bytes.size()) + " bytes, 3 files, 1 tilesets\n");
    EXPECT_FALSE(archive.compressed);
    ASSERT_EQ(archive.files.size(), 3u);
    EXPECT_EQ(archive.files[2].type, 1011);
    // B follows the 20-byte header, the 100 bytes of A and the 1000 of C.
    EXPECT_EQ(archive.files[2].offset, 1120u);
    ASSERT_EQ(archive.tilesets.size(), 1u);
    EXPECT_EQ(archive.tilesets[0].tile_count, 3u);
    EXPECT_EQ(archive.tilesets[0].tile_size, 64u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(extract_file(archive, i), game.resources[i].content) << i;
    EXPECT_EQ(extract_tileset(archive, 0), game.resources[3].content);
    EXPECT_EQ(copied(archive, 2, false), game.resources[2].content);  // more than one piece
    EXPECT_EQ(copied(archive, 0, true), game.resources[3].content);
}

TEST(BiffRead, CompressedArchiveReadsAcrossBlocks) {
    testing::TempDir dir;
    GameArchive game = sample_archive(1000);
    std::string bytes = testing::archive_bytes(game);
    dir.write("data/S.BIF", bytes);
    CaptureStdout();
    BiffArchive archive = open_archive("data/S.BIF");
    EXPECT_EQ(GetCapturedStdout(), "[data/S.BIF] " + std::to_string(bytes.size()) +
                                       " bytes (compressed), 3 files, 1 tilesets\n");
    EXPECT_TRUE(archive.compressed);
    // A lies inside the first block, C spans the first two, B many, T the last ones.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(extract_file(archive, i), game.resources[i].content) << i;
    // T lies at 21120..21312 of the unpacked archive, which is inside block 21 (21000 up to
    // 22000).
    EXPECT_EQ(extract_tileset(archive, 0), game.resources[3].content);
    EXPECT_EQ(copied(archive, 2, false), game.resources[2].content);
    EXPECT_EQ(copied(archive, 1, false), game.resources[1].content);
}

// The file position of block k's zlib data in a compressed archive.
size_t block_data(const std::string& bifc, int k) {
    // The blocks start after a 12-byte file header. Each has an 8-byte header, with the compressed
    // size in its second half, followed by the zlib data. The archive must have more than k
    // blocks.
    size_t at = 12;
    for (int i = 0; i < k; ++i) {
        // The casts to uint8_t keep bytes from 0x80 up from turning negative, and the top byte is
        // widened to unsigned before it is shifted by 24.
        uint32_t c = uint8_t(bifc[at + 4]) | uint8_t(bifc[at + 5]) << 8 |
                     uint8_t(bifc[at + 6]) << 16 | uint32_t(uint8_t(bifc[at + 7])) << 24;
        // Steps over the block header and its compressed data to the header of the next block.
        at += 8 + c;
    }
    return at + 8;
}

TEST(BiffRead, CompressedReadTouchesOnlyOverlappingBlocks) {
    testing::TempDir dir;
    GameArchive game = sample_archive(1000);
    std::string bytes = testing::archive_bytes(game);
    // Blocks 3 and 8 cannot be decompressed; B covers them, C (blocks 0 and 1) does not.
    for (int k : {3, 8}) bytes.replace(block_data(bytes, k), 6, "\x78\x9c\xff\xff\xff\xff");
    dir.write("data/S.BIF", bytes);
    CaptureStdout();
    BiffArchive archive = open_archive("data/S.BIF");
    GetCapturedStdout();

    CaptureStdout();
    EXPECT_EQ(extract_file(archive, 1), game.resources[1].content);
    EXPECT_EQ(extract_tileset(archive, 0), game.resources[3].content);
    // No output means that blocks 3 and 8 were not decompressed for C or T, as each would have
    // printed a warning.
    EXPECT_EQ(GetCapturedStdout(), "");

    CaptureStdout();
    std::string b = extract_file(archive, 2);
    EXPECT_EQ(GetCapturedStdout(),
              "Mirel: ZLIB: Warning! Problem decompressing block.\n"
              "Mirel: ZLIB: Warning! Problem decompressing block.\n");
    ASSERT_EQ(b.size(), game.resources[2].content.size());
    // B starts at 1120 and the first damaged block at 3000, so the first 1880 bytes come from good
    // blocks.
    EXPECT_EQ(b.substr(0, 1880), game.resources[2].content.substr(0, 1880));  // blocks 1 and 2

    // Reading again, in another order, gives the same bytes, and a damaged block is reported
    // each time it is read.
    CaptureStdout();
    // Must give the same bytes as the first read, including those that stand for the damaged
    // blocks. The two warnings expected below come from this read alone; the three after it need
    // only blocks 0 and 1.
    EXPECT_EQ(extract_file(archive, 2), b);
    EXPECT_EQ(extract_file(archive, 1), game.resources[1].content);
    EXPECT_EQ(extract_file(archive, 0), game.resources[0].content);
    EXPECT_EQ(extract_file(archive, 1), game.resources[1].content);
    EXPECT_EQ(GetCapturedStdout(),
              "Mirel: ZLIB: Warning! Problem decompressing block.\n"
              "Mirel: ZLIB: Warning! Problem decompressing block.\n");
}

TEST(BiffRead, EntryOutsideTheTables) {
    testing::TempDir dir;
    GameArchive game{"data\\F.BIF", {}, 0};
    // Five files and one tileset give the ranges 0--4 and 0--0 that the error messages name.
    for (int i = 0; i < 5; ++i) game.resources.push_back({"R", "ITM", pattern(10, i)});
    game.resources.push_back({"T", "TIS", pattern(64, 9), 64});
    dir.write("data/F.BIF", testing::archive_bytes(game));
    CaptureStdout();
    BiffArchive archive = open_archive("data/F.BIF");
    GetCapturedStdout();

    struct Case {
        const char* what;
        std::function<void()> call;
        const char* printed;
        const char* failure;
    };
    // The last case captures this channel by reference, so it has to exist before the loop and
    // outlive it.
    Channel sink = open_without_backup("sink", true);
    // Each call uses an index just outside or well outside its table, including -1. copy_out
    // prints the same text as extract_file, and the message is compared whole.
    for (const Case& c : {
             Case{"file", [&] { extract_file(archive, 7); },
                  "ERROR: BIFF [data/F.BIF] has file entries 0--4, cannot extract file at entry 7 "
                  "(this BIFF and your KEY file don't match)\n",
                  "invalid biff file entry"},
             Case{"negative", [&] { extract_file(archive, -1); },
                  "ERROR: BIFF [data/F.BIF] has file entries 0--4, cannot extract file at entry -1 "
                  "(this BIFF and your KEY file don't match)\n",
                  "invalid biff file entry"},
             Case{"tileset", [&] { extract_tileset(archive, 1); },
                  "ERROR: BIFF [data/F.BIF] has tileset entries 0--0, cannot extract tileset at "
                  "entry 1 (this BIFF and your KEY file don't match)\n",
                  "invalid biff tileset entry"},
             Case{"copy", [&] { copy_out(archive, 5, false, sink); },
                  "ERROR: BIFF [data/F.BIF] has file entries 0--4, cannot extract file at entry 5 "
                  "(this BIFF and your KEY file don't match)\n",
                  "invalid biff file entry"},
         }) {
        SCOPED_TRACE(c.what);
        CaptureStdout();
        try {
            c.call();
            ADD_FAILURE() << "extracted";
        } catch (const Failure& e) {
            EXPECT_STREQ(e.what(), c.failure);
        }
        EXPECT_EQ(GetCapturedStdout(), c.printed);
    }
}

// Overwrites four bytes at the given position, lowest byte first. at() throws if the position runs
// past the end, so a wrong offset in a test shows at once.
void set32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = char(v >> (8 * i));
}

TEST(BiffRead, DataOutsideTheArchive) {
    testing::TempDir dir;
    std::string plain = testing::biff_file_bytes({{1005, "abcdef"}}, {});
    // The file table is the last thing in this archive. Its 16-byte entry holds the size in bytes
    // 8 to 11, which is 8 bytes before the end. The claimed 4000 bytes are far more than the
    // archive has.
    set32(plain, plain.size() - 8, 4000);  // the size of file 0
    dir.write("data/P.BIF", plain);
    // The same bytes in blocks of 16, so the plain and the compressed reader must both refuse the
    // entry with the same text.
    dir.write("data/C.BIF", testing::bifc_file_bytes(testing::split_blocks(plain, 16)));
    for (const char* name : {"data/P.BIF", "data/C.BIF"}) {
        SCOPED_TRACE(name);
        CaptureStdout();
        // Opening succeeds, because the tables are complete; the wrong size matters only when the
        // entry is read.
        BiffArchive archive = open_archive(name);
        GetCapturedStdout();
        CaptureStdout();
        EXPECT_THROW(extract_file(archive, 0), Failure);
        EXPECT_EQ(GetCapturedStdout(),
                  "ERROR: BIFF [" + std::string(name) + "]: unable to extract file 0\n");
        Channel sink = open_without_backup("sink", true);
        CaptureStdout();
        try {
            copy_out(archive, 0, false, sink);
            ADD_FAILURE();
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find("file 0 (4000 bytes at offset 20) lies outside"),
                      std::string::npos)
                << e.what();
        }
        // The copy reports "extract-copy" where the extraction above reports "extract", so the
        // output shows which call failed.
        EXPECT_EQ(GetCapturedStdout(),
                  "ERROR: BIFF [" + std::string(name) + "]: unable to extract-copy file 0\n");
    }
}

TEST(BiffRead, DamagedArchivesAreNotLoaded) {
    testing::TempDir dir;
    std::string plain = testing::biff_file_bytes({{1005, "abcdef"}}, {{1, 4, "tile"}});
    std::string bifc = testing::bifc_file_bytes(testing::split_blocks(plain, 16));
    // Takes the archive by value, so each case changes its own copy and the original stays whole
    // for the next one.
    auto with32 = [](std::string b, size_t at, uint32_t v) {
        set32(b, at, v);
        return b;
    };
    // The other signature is also 8 bytes long, so the offsets in the header still fit. The whole
    // inner archive is stored as one block.
    std::string other_inside =
        "BIFCV1.0" + std::string(4, '\0') + testing::bifc_block_bytes("BIFFV2  " + plain.substr(8));
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;  // a part of the failure text
    };
    // In the plain header the file count is at 8 and the table offset at 16. A count of 0x40000000
    // entries of 16 bytes is 2^34 bytes, which would be 0 in 32 bits, so the size check needs
    // wider arithmetic. In the compressed file the first block header starts at 12 with the
    // unpacked size, and the compressed size is at 16. Cutting at 16 leaves only half of that
    // header.
    for (const Case& c : {
             Case{"signature", "BIFFV2  " + plain.substr(8),
                  "BIFF file signature unsupported: BIFFV2  "},
             Case{"tiny", "BIF", "BIFF file signature unsupported: BIF"},
             Case{"header cut", plain.substr(0, 12),
                  "the header (20 bytes at offset 0) lies outside"},
             Case{"table offset", with32(plain, 16, 0xFFFFFF00),
                  "the entry tables of 1 files and 1 tilesets"},
             Case{"file count", with32(plain, 8, 0x40000000),
                  "the entry tables of 1073741824 files"},
             Case{"tables cut", plain.substr(0, plain.size() - 3), "the entry tables"},
             Case{"no blocks", "BIFCV1.0" + std::string(4, '\0'),
                  "the header (20 bytes at offset 0)"},
             Case{"block past the end", with32(bifc, 16, 100000), "has 100000 compressed bytes"},
             Case{"block header cut", bifc.substr(0, 16), "truncated block header at offset 12"},
             Case{"block too large", with32(bifc, 12, 0xFFFFFFF0), "claims 4294967280 bytes"},
         }) {
        SCOPED_TRACE(c.what);
        dir.write("bad.bif", c.bytes);
        CaptureStdout();
        try {
            open_archive("bad.bif");
            ADD_FAILURE() << "opened";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        std::string printed = GetCapturedStdout();
        // rfind with start 0 can match only at the very beginning, so this tests that the output
        // starts with the message.
        EXPECT_EQ(printed.rfind("ERROR: BIFF [bad.bif] cannot be loaded: ", 0), 0u) << printed;
    }
    // Inside a compressed archive only the counts and offsets of the header matter.
    dir.write("other.bif", other_inside);
    CaptureStdout();
    BiffArchive other = open_archive("other.bif");
    GetCapturedStdout();
    EXPECT_EQ(extract_file(other, 0), "abcdef");
    EXPECT_EQ(extract_tileset(other, 0), "tile");

    CaptureStdout();
    // A missing archive throws like a damaged one, and the printed reason is the system's own
    // error text.
    EXPECT_THROW(open_archive("missing.bif"), Failure);
    EXPECT_EQ(GetCapturedStdout(),
              "ERROR: BIFF [missing.bif] cannot be loaded: No such file or directory\n");
}

}  // namespace
}  // namespace mirel::resources
