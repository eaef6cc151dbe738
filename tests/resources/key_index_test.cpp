/*
 * Checks the index read from a chitin.key file: decoding, lookup by name and type, locating the
 * archive, writing the index back and listing it. Most tests start from sample_key, whose bytes go
 * through read_key into a KeyIndex that the other functions take. Lookups return references into
 * its resource table, and written bytes are read again to show that nothing is lost. Damaged files
 * must end in a Failure that names the part that is wrong.
 */
#include "resources/key_index.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "base/files.h"
#include "support/game_files.h"
#include "support/temp_dir.h"

namespace mirel::resources {
namespace {

using testing::key_file_bytes;
using testing::KeyBiffRecord;
using testing::KeyResourceRecord;

// A small index with the cases that matter for lookups: a lower-case name, an unknown type
// code, and two entries with the same name and type.
std::string sample_key() {
    // An archive row is name, length and location; a resource row is name, type code, archive
    // index, tileset index and file index. The tests rely on these row positions, so add new rows
    // at the end.
    return key_file_bytes({{"data\\ITEMS.BIF", 5000, 1},
                           {"CD2:\\data\\AREA000A.bif", 70000, 4},
                           {"data\\misc.bif", 9, 2},
                           {"data\\X.BIF", 1, 1}},
                          {{"SW1H01", 1005, 0, 0, 7},
                           {"lower", 1005, 0, 0, 8},
                           {"ODD", 2000, 1, 0, 2},
                           {"AR0100", 1003, 1, 2, 0},
                           {"DUP", 1011, 0, 0, 1},
                           {"DUP", 1011, 2, 0, 3},
                           {"LOC", 1007, 3, 1, 5}});
}

TEST(KeyRead, DecodesEntriesAndLocators) {
    // Inside mirel::resources, plain testing means mirel::testing. GoogleTest's own namespace
    // therefore needs the leading colons.
    testing::TempDir dir;
    ::testing::internal::CaptureStdout();
    KeyIndex key = read_key("chitin.key", sample_key());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[chitin.key] 4 BIFFs, 7 resources\n");

    ASSERT_EQ(key.biffs.size(), 4u);
    EXPECT_EQ(key.biffs[1].name, "CD2:\\data\\AREA000A.bif");
    EXPECT_EQ(key.biffs[1].length, 70000u);
    EXPECT_EQ(key.biffs[1].location, 4);
    ASSERT_EQ(key.resources.size(), 7u);
    EXPECT_EQ(key.resources[1].name, "lower");
    // 3 * 2^20 + 1 * 2^14 + 5 = 0x00304005
    const ResourceEntry& loc = key.resources[6];
    // The locator packs three numbers: the archive index from bit 20, the tileset index in the 6
    // bits from bit 14, and the file index in the low 14 bits.
    EXPECT_EQ(loc.biff_index, 3u);
    EXPECT_EQ(loc.tileset_index, 1u);
    EXPECT_EQ(loc.file_index, 5u);
}

// Each case twice: the first lookups after a load scan the entries, later ones use the built
// table, and both answer alike.
TEST(KeyLookup, ExactThenUpperCased) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        const char* ext;
        int found;  // position in the resource table, -1 for not found
    };
    // A name is tried as given, then in upper case. So sw1h01.itm finds SW1H01.ITM, but lower.itm
    // fails, since neither lower.itm nor LOWER.ITM is in the table. An upper-cased 0x7d0 becomes
    // 0X7D0 and misses too. Of the two DUP.DLG entries the later one, at position 5, wins, and a
    // name with its extension inside is not split.
    for (const Case& c :
         {Case{"sw1h01", "itm", 0}, Case{"SW1H01", "ITM", 0}, Case{"lower", "ITM", 1},
          Case{"lower", "itm", -1}, Case{"LOWER", "ITM", -1}, Case{"ODD", "0x7D0", 2}, Case{"ODD", "0x7d0", -1},
          Case{"ODD", "0x07D0", -1},
          Case{"DUP", "DLG", 5}, Case{"SW1H01", "SPL", -1}, Case{"SW1H01.ITM", "", -1}}) {
        SCOPED_TRACE(std::string(c.name) + "." + c.ext);
        ::testing::internal::CaptureStdout();
        // A fresh index for each case, so that round 0 starts before any table has been built.
        KeyIndex key = read_key("chitin.key", sample_key());
        ::testing::internal::GetCapturedStdout();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            if (c.found < 0)
                EXPECT_THROW(find_resource(key, c.name, c.ext), NotFound);
            else
                EXPECT_EQ(&find_resource(key, c.name, c.ext), &key.resources[c.found]);
            // These misses add lookups so that round 1 comes after the switch to the table.
            // find_resource_entry does not throw on a miss, unlike find_resource.
            for (int i = 0; i < 4; ++i) find_resource_entry(key, "NONE", "ITM");
        }
    }
}

TEST(KeyLookup, LocateNamesTheArchiveWithSlashes) {
    testing::TempDir dir;
    KeyIndex key = read_key("chitin.key", sample_key());
    ResourceLocation area = locate_resource(key, "ar0100", "tis");
    // The colon and the backslash after CD2 each become a slash, which gives the double slash.
    EXPECT_EQ(area.archive_path, "CD2//data/AREA000A.bif");
    EXPECT_EQ(area.tileset_index, 2u);
    ResourceLocation item = locate_resource(key, "SW1H01", "ITM");
    EXPECT_EQ(item.archive_path, "data/ITEMS.BIF");
    EXPECT_EQ(item.file_index, 7u);

    // Index 9 is outside the four archives. This has to raise a plain Failure, because a caller
    // that handles NotFound would treat the damaged KEY as a missing resource.
    key.resources[0].biff_index = 9;  // a KEY pointing past its own archive list
    try {
        locate_resource(key, "SW1H01", "ITM");
        FAIL();
    } catch (const NotFound&) {
        FAIL() << "a damaged entry is not a missing one";
    } catch (const Failure& e) {
        EXPECT_STREQ(e.what(), "resource [SW1H01.ITM] lies in BIFF 9, but the KEY lists 4 BIFFs");
    }
}

TEST(KeyWrite, RoundTripKeepsEntriesAndDuplicates) {
    testing::TempDir dir;
    KeyIndex key = read_key("chitin.key", sample_key());
    std::string written = key_bytes(key);
    KeyIndex again = read_key("again", written);
    ASSERT_EQ(again.resources.size(), key.resources.size());
    for (size_t i = 0; i < key.resources.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again.resources[i].name, key.resources[i].name);
        EXPECT_EQ(again.resources[i].type, key.resources[i].type);
        EXPECT_EQ(again.resources[i].file_index, key.resources[i].file_index);
        EXPECT_EQ(again.resources[i].tileset_index, key.resources[i].tileset_index);
        EXPECT_EQ(again.resources[i].biff_index, key.resources[i].biff_index);
    }
    ASSERT_EQ(again.biffs.size(), key.biffs.size());
    for (size_t i = 0; i < key.biffs.size(); ++i) {
        EXPECT_EQ(again.biffs[i].name, key.biffs[i].name);
        EXPECT_EQ(again.biffs[i].length, key.biffs[i].length);
        EXPECT_EQ(again.biffs[i].location, key.biffs[i].location);
    }
    // The later duplicate must still win after writing, which needs the entries to keep their
    // order.
    EXPECT_EQ(find_resource(again, "DUP", "DLG").biff_index, 2u);
    // The written layout: BIFF table at 24, names right after it, then the resources.
    EXPECT_EQ(written.substr(16, 4), std::string("\x18\0\0\0", 4));
    // The header takes 24 bytes and the four archive entries 12 each, so the names start at 72.
    // With their closing zeros they take 15 + 23 + 14 + 11 = 63 bytes, and seven resources of 14
    // bytes bring the file to 72 + 63 + 98 = 233.
    size_t names = 24 + 12 * 4;
    EXPECT_EQ(written.substr(names, 15), std::string("data\\ITEMS.BIF\0", 15));
    EXPECT_EQ(written.size(), names + 15 + 23 + 14 + 11 + 14 * 7);
    // Writing what was read back must give the same bytes, so the layout does not drift over
    // repeated saves.
    EXPECT_EQ(key_bytes(again), written);
}

TEST(KeyWrite, EmptyIndexIsTheBareHeader) {
    testing::TempDir dir;
    {
        // The inner block ends the channel's life before the file is read below, so that nothing
        // is still buffered.
        Channel out = open_without_backup("CHITIN.KEY", true);
        ::testing::internal::CaptureStdout();
        write_key(empty_key(), out);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "KEY saved (0 biffs, 0 resources)\n");
    }
    std::string bytes = dir.read("CHITIN.KEY");
    // Both counts are zero and both table offsets are 24 (0x18), the end of the header. The
    // explicit length is needed because the text contains zero bytes.
    EXPECT_EQ(bytes, std::string("KEY V1  \0\0\0\0\0\0\0\0\x18\0\0\0\x18\0\0\0", 24));
    KeyIndex key = read_key("CHITIN.KEY", bytes);
    EXPECT_TRUE(key.biffs.empty());
    EXPECT_TRUE(key.resources.empty());
}

TEST(KeyWrite, RefusesLocatorsThatDoNotFit) {
    KeyIndex key;
    key.biffs.push_back({1, "data\\A.BIF", 1});
    // 16384 is 2^14, one more than a 14-bit file index can hold. The tileset index 64 below is
    // 2^6, one more than fits in 6 bits. Writing must refuse both, since the extra bit would spill
    // into the neighbouring field.
    key.resources.push_back({"BIG", 1005, 16384, 0, 0});
    EXPECT_THROW(key_bytes(key), Failure);
    key.resources[0] = {"BIG", 1003, 0, 64, 0};
    EXPECT_THROW(key_bytes(key), Failure);
}

TEST(KeyRead, RejectsDamagedFiles) {
    testing::TempDir dir;
    std::string good = key_file_bytes({{"data\\A.BIF", 10, 1}}, {{"X", 1005, 0, 0, 0}});
    // Returns a copy of the good file with one little-endian 32-bit field replaced, so each case
    // has a single fault.
    auto with32 = [&](size_t at, uint32_t v) {
        std::string b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
        return b;
    };
    // The fixture puts its one 14-byte resource entry right after the header, so the archive entry
    // starts at 38. This is the reverse of the order key_bytes writes, and a reader has to follow
    // the offsets in the header.
    const size_t biff_entry = 24 + 14;
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;  // a part of the failure text
    };
    // The resource count 0xFFFFFFFF tests the size arithmetic: 24 + 14 * 0xFFFFFFFF wraps to 10 in
    // 32 bits and would look as if it fitted. The 45-byte cut keeps the resource entry, which ends
    // at 38, but not the archive entry, which needs bytes up to 50.
    for (const Case& c : {
             Case{"empty", "", "not a valid KEY file (wrong sig)"},
             Case{"other signature", "KEY V2  " + good.substr(8),
                  "not a valid KEY file (wrong sig)"},
             Case{"header cut", good.substr(0, 20), "[bad.key]: KEY header"},
             Case{"resource count", with32(12, 0xFFFFFFFF), "[bad.key]: resource entry table"},
             Case{"biff table offset", with32(16, 0x7FFFFFF0), "[bad.key]: BIFF entry table"},
             Case{"tables cut", good.substr(0, 45), "[bad.key]: BIFF entry table"},
             Case{"name offset", with32(biff_entry + 4, 4000), "the name of BIFF entry 0"},
         }) {
        SCOPED_TRACE(c.what);
        try {
            read_key("bad.key", c.bytes);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << "read";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(KeyTypes, TableBothWays) {
    testing::TempDir dir;
    for (const auto& [code, ext] : testing::fixture_type_table()) {
        SCOPED_TRACE(ext);
        EXPECT_EQ(extension_of_type(code), ext);
        EXPECT_EQ(type_of_extension(ext), code);
    }
    EXPECT_EQ(type_of_extension("itm"), 1005);
    // A code outside the table becomes upper-case hex without padding: 7 * 256 + 13 * 16 = 2000
    // gives 0x7D0. This is the form the lookup test passes as an extension.
    EXPECT_EQ(extension_of_type(2000), "0x7D0");
    EXPECT_EQ(extension_of_type(0), "0x0");
    EXPECT_EQ(extension_of_type(0xABCD), "0xABCD");
    ::testing::internal::CaptureStdout();
    // The reverse direction has no such fallback for an unknown extension, and the message shows
    // it in upper case.
    EXPECT_THROW(type_of_extension("xyz"), Failure);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "ERROR: unknown resource extension [XYZ]\n");
}

TEST(KeyNames, SafeResourceNames) {
    // Single dots, punctuation and even the empty name are accepted.
    for (const char* name : {"SW1H01", "r#alcut", "bb!hal", "A.B", ""})
        EXPECT_TRUE(is_safe_resource_name(name)) << name;
    // Slashes, a colon and two dots in a row could lead a file name out of its directory. The dots
    // are refused even in the middle of a name, as in x..y.
    for (const char* name : {"..", "..\\X", "a/b", "a\\b", "C:X", "x..y"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_safe_resource_name(name));
        EXPECT_THROW(require_safe_resource_name(name, "chitin.key"), Failure);
    }
}

class KeyListing : public ::testing::Test {
  protected:
    // Runs a listing function on a channel to out.txt and returns the file's text. The channel's
    // inner scope ends before the read, so the whole output is on disk by then.
    template <typename F>
    std::string listing(F&& list) {
        {
            Channel out = open_without_backup("out.txt", true);
            list(out);
        }
        return dir_.read("out.txt");
    }
    testing::TempDir dir_;
};

TEST_F(KeyListing, Biffs) {
    KeyIndex key = read_key("chitin.key", sample_key());
    // Lengths are right-aligned in nine columns and the location value in three.
    EXPECT_EQ(listing([&](Channel& c) { list_biffs(key, c); }),
              "[data\\ITEMS.BIF]\t     5000 bytes,   1 locations\n"
              "[CD2:\\data\\AREA000A.bif]\t    70000 bytes,   4 locations\n"
              "[data\\misc.bif]\t        9 bytes,   2 locations\n"
              "[data\\X.BIF]\t        1 bytes,   1 locations\n");
}

TEST_F(KeyListing, Files) {
    KeyIndex key = read_key("chitin.key", sample_key());
    EXPECT_EQ(listing([&](Channel& c) { list_files(key, c); }),
              "SW1H01.ITM\nlower.ITM\nODD.0x7D0\nAR0100.TIS\nDUP.DLG\nDUP.DLG\nLOC.BCS\n");
    // The list keeps KEY order and both DUP.DLG entries; duplicates are not merged.
    EXPECT_EQ(all_resource_names(key),
              (std::vector<std::string>{"SW1H01.ITM", "lower.ITM", "ODD.0x7D0", "AR0100.TIS",
                                        "DUP.DLG", "DUP.DLG", "LOC.BCS"}));
}

TEST_F(KeyListing, BiffContentsMatchWholeNamesIgnoringCase) {
    KeyIndex key = read_key("chitin.key", sample_key());
    key.resources.push_back({"STRAY", 1005, 0, 0, 99});  // no such archive
    // Index 40 lies past the archive list. The listing has to skip such an entry instead of
    // failing or reading out of bounds.
    key.resources.back().biff_index = 40;
    // Output follows the KEY's order, not the order of the requested names. MISC.BIF matches
    // nothing because the KEY holds data\misc.bif, so the second DUP is left out. AR0100 shows its
    // tileset index 2, as its file index is 0, and names are right-aligned in eight columns.
    EXPECT_EQ(
        listing([&](Channel& c) {
            list_biff_contents(key, c, {"CD2:\\DATA\\AREA000A.BIF", "DATA\\ITEMS.BIF", "MISC.BIF"});
        }),
        "[data\\ITEMS.BIF] contains   SW1H01.ITM at index 7\n"
        "[data\\ITEMS.BIF] contains    lower.ITM at index 8\n"
        "[CD2:\\data\\AREA000A.bif] contains      ODD.0x7D0 at index 2\n"
        "[CD2:\\data\\AREA000A.bif] contains   AR0100.TIS at index 2\n"
        "[data\\ITEMS.BIF] contains      DUP.DLG at index 1\n");
}

}  // namespace
}  // namespace mirel::resources
