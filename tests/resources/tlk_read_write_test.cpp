/*
 * Loads and saves TLK string tables and compares entries, file bytes and printed messages with
 * exact expectations. tlk_file_bytes turns a TlkFile built in memory into input for load_tlk; the
 * result is checked or changed, then save_tlk writes it to a real file, whose bytes must equal
 * those of a second, expected TlkFile. load_capturing and save_capturing work on plain entry
 * vectors, while save_table takes the TlkTable as load_tlk returned it, with any changes made
 * since. The helpers capture stdout because the messages are part of what is tested, and each
 * capture has to end before the next begins.
 */
#include <gtest/gtest.h>

#include "base/failure.h"
#include "base/files.h"
#include "resources/tlk.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::resources {
namespace {

using mirel::testing::TempDir;
using mirel::testing::tlk_file_bytes;
using mirel::testing::TlkFile;
using mirel::testing::TlkFileEntry;

// What one load gave back and what it printed, kept together so that a test can check both.
struct Loaded {
    std::vector<TlkEntry> entries;
    std::string output;
};

Loaded load_capturing(const std::string& name, const std::string& bytes) {
    ::testing::internal::CaptureStdout();
    std::vector<TlkEntry> entries;
    // A load that throws must still end the capture: gtest allows one stdout capture at a time, so
    // the next CaptureStdout would abort the whole run.
    try {
        entries = load_tlk(name, bytes).entries();
    } catch (...) {
        ::testing::internal::GetCapturedStdout();
        throw;
    }
    return {entries, ::testing::internal::GetCapturedStdout()};
}

// Saves through a real file channel; returns (file bytes, printed output).
std::pair<std::string, std::string> save_capturing(const TempDir& dir,
                                                   const std::vector<TlkEntry>& entries) {
    // Opened before the capture starts, so the printed text holds only what save_tlk itself
    // writes.
    Channel out = open_without_backup("out.tlk", true);
    ::testing::internal::CaptureStdout();
    save_tlk("out.tlk", entries, out);
    std::string printed = ::testing::internal::GetCapturedStdout();
    // The channel is still in scope here, so save_tlk must have brought all the bytes to the file
    // by the time it returns.
    return {dir.read("out.tlk"), printed};
}

TEST(TlkFormat, RoundTripIsByteExactAndClearsTheLanguage) {
    TempDir dir;
    TlkFile file;
    // The entries probe the edges: a sound name of eight letters, negative and largest numbers, an
    // empty text. The length 18 passed with the second text is needed, because without it the
    // string would end at its embedded zero, after "with".
    file.entries = {
        {.flags = 1, .sound = "GREET01", .volume = 5, .pitch = -3, .text = "Hello"},
        {.flags = 0xFFFF,
         .sound = "EIGHTCHR",
         .volume = -1,
         .pitch = 0x7FFFFFFF,
         .text = std::string("with\0zero\r\n~tilde~", 18)},
        {.flags = 7, .text = ""},
        {.text = "last"},
    };
    // Taken before the language is set, so these are the bytes of the same table with the default
    // language. The saved file has to match them, which shows that 0x1234 is dropped on the way.
    const std::string packed = tlk_file_bytes(file);
    file.language = 0x1234;

    Loaded loaded = load_capturing("dialog.tlk", tlk_file_bytes(file));
    EXPECT_EQ(loaded.output, "[dialog.tlk] 4 string entries\n");
    std::vector<TlkEntry> expected = {
        {1, "GREET01", 5, -3, "Hello"},
        {0xFFFF, "EIGHTCHR", -1, 0x7FFFFFFF, std::string("with\0zero\r\n~tilde~", 18)},
        {7, "", 0, 0, ""},
        {0, "", 0, 0, "last"},
    };
    EXPECT_EQ(loaded.entries, expected);

    auto [bytes, printed] = save_capturing(dir, loaded.entries);
    EXPECT_EQ(bytes, packed);
    EXPECT_EQ(printed, "[out.tlk] created, 4 string entries\n");
}

TEST(TlkFormat, ReaderFollowsRecordedOffsetsAndWriterPacks) {
    TempDir dir;
    // The third entry shares the first one's text; the writer gives it a copy of its own.
    TlkFile shared;
    // The text block is "alphabeta", and the third entry names its first five bytes. After saving,
    // the block is "alphabetaalpha", 14 bytes where 9 were enough before.
    shared.entries = {{.text = "alpha"}, {.text = "beta"}, {.text_offset = 0, .text_length = 5}};
    TlkFile packed;
    packed.entries = {{.text = "alpha"}, {.text = "beta"}, {.text = "alpha"}};

    Loaded loaded = load_capturing("shared.tlk", tlk_file_bytes(shared));
    ASSERT_EQ(loaded.entries.size(), 3u);
    EXPECT_EQ(loaded.entries[2].text, "alpha");
    EXPECT_EQ(save_capturing(dir, loaded.entries).first, tlk_file_bytes(packed));
}

// Even an empty file yields one entry, so strref 0 can be displayed after loading. The added entry
// is an ordinary one: saving writes it out and counts it.
TEST(TlkFormat, TableWithoutEntriesGetsTheDefaultEntry) {
    TempDir dir;
    Loaded loaded = load_capturing("empty.tlk", tlk_file_bytes(TlkFile{}));
    EXPECT_EQ(loaded.output,
              "[empty.tlk] 0 string entries\n[empty.tlk] creating default entry #0\n");
    ASSERT_EQ(loaded.entries.size(), 1u);
    EXPECT_EQ(display_entry(loaded.entries, 0), "~<NO TEXT>~");

    TlkFile one;
    one.entries = {{.text = "<NO TEXT>"}};
    auto [bytes, printed] = save_capturing(dir, loaded.entries);
    EXPECT_EQ(bytes, tlk_file_bytes(one));
    EXPECT_EQ(printed, "[out.tlk] created, 1 string entries\n");
}

TEST(TlkFormat, TextsOutsideTheFileBecomeEmptyAndReadingGoesOn) {
    TlkFile file;
    file.entries = {
        {.text = "ok"},
        {.text_offset = 99999, .text_length = 0},  // no text, whatever the offset says
        {.text_offset = 99999, .text_length = 3},
        {.text_offset = 0, .text_length = -1},
        {.text_offset = -300, .text_length = 2},
        {.text_offset = 2, .text_length = 100},  // runs past the end
        {.sound = "AFTER", .text = "fine"},
    };
    const std::string bytes = tlk_file_bytes(file);
    const int size = int(bytes.size());
    // The header takes 18 bytes and each of the 7 entries 26, so the text block starts at 200.
    // With "ok" and "fine" in it the file is 206 bytes long. Entry 5 would end at 200 + 2 + 100 =
    // 302, and entry 4 would start at 200 - 300, ahead of the file.
    const int block = 18 + 26 * 7;

    Loaded loaded = load_capturing("bad.tlk", bytes);
    std::string expected;
    // Entry 1 is left out on purpose: its length is 0, so its offset of 99999 draws no message.
    for (auto [i, offset, length] :
         {std::tuple{2, 99999, 3}, {3, 0, -1}, {4, -300, 2}, {5, 2, 100}})
        expected += format("[bad.tlk] error with string entry %d: %d + %d %d %d\n", i, block,
                           offset, length, size);
    // The count line comes last, since the errors are printed while the entries are being read.
    expected += "[bad.tlk] 7 string entries\n";
    EXPECT_EQ(loaded.output, expected);

    ASSERT_EQ(loaded.entries.size(), 7u);
    EXPECT_EQ(loaded.entries[0].text, "ok");
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(loaded.entries[i].text, "") << i;
    EXPECT_EQ(loaded.entries[6], (TlkEntry{0, "AFTER", 0, 0, "fine"}));
}

TEST(TlkTable, ChangesToATableReadFromAFile) {
    TlkFile file = mirel::testing::numbered_tlk(4, "Text ");
    file.entries[1].sound = "SND1";
    file.entries[1].volume = 5;
    file.entries[1].pitch = -2;
    TlkTable table = load_tlk("t.tlk", tlk_file_bytes(file));
    EXPECT_EQ(table[1], (TlkEntry{0, "SND1", 5, -2, "Text 1"}));

    // edit changes one field and keeps the rest as read from the file, here SND1, 5 and -2,
    // whereas set replaces the whole entry.
    table.edit(1).text = "Edited";
    table.set(2, {3, "S", 0, 0, "Set"});
    table.push_back({7, "", 0, 0, "Added"});
    EXPECT_EQ(table.entries(),
              (std::vector<TlkEntry>{{0, "", 0, 0, "Text 0"},
                                     {0, "SND1", 5, -2, "Edited"},
                                     {3, "S", 0, 0, "Set"},
                                     {0, "", 0, 0, "Text 3"},
                                     {7, "", 0, 0, "Added"}}));
    EXPECT_EQ(table.view(1).sound, "SND1");

    // Cut back into the file's entries and grown again: the changes beyond the cut are gone.
    table.resize(2);
    table.resize(3);
    // The regrown entry 2 is blank: it brings back neither "Set" nor the file's own "Text 2".
    EXPECT_EQ(table.entries(), (std::vector<TlkEntry>{{0, "", 0, 0, "Text 0"},
                                                      {0, "SND1", 5, -2, "Edited"},
                                                      {}}));
}

// The same in a table of many entries: a damaged entry far in, and texts shared so often that
// they add up to more than the file could describe.
TEST(TlkFormat, LargeTablesReportTheEntryThatIsWrong) {
    TlkFile file = mirel::testing::numbered_tlk(400);
    // An offset of 1 << 30 lies far past the end of the file. The entry becomes empty, and its
    // neighbour 151 must still get its own text.
    file.entries[150] = {.text_offset = 1 << 30, .text_length = 4};
    const std::string bytes = tlk_file_bytes(file);
    Loaded loaded = load_capturing("big.tlk", bytes);
    EXPECT_EQ(loaded.output, format("[big.tlk] error with string entry 150: %d + %d 4 %d\n"
                                    "[big.tlk] 400 string entries\n",
                                    18 + 26 * 400, 1 << 30, int(bytes.size())));
    EXPECT_EQ(loaded.entries[150].text, "");
    EXPECT_EQ(loaded.entries[151].text, "String 151");

    TlkFile shared;
    shared.entries.assign(400, {.text_offset = 0, .text_length = 1000});
    shared.entries[0] = {.text = std::string(1000, 'x')};
    const std::string shared_bytes = tlk_file_bytes(shared);
    // The file has 18 + 26 * 400 + 1000 = 11418 bytes, so the limit is 182688. Entries 0 to 181
    // add up to 182000, which still fits; entry 182 brings the sum to 183000 and is the one named,
    // as 182688 / 1000 gives 182.
    const uint64_t limit = 16 * shared_bytes.size();
    try {
        load_capturing("shared.tlk", shared_bytes);
        FAIL();
    } catch (const Failure& e) {
        EXPECT_EQ(std::string(e.what()),
                  format("[shared.tlk]: the texts up to string entry %d add up to more than 16 "
                         "times the size of the file",
                         int(limit / 1000)));
    }
}

// Saves a table read from file bytes, as the game's tables are, with the changes made to it.
std::string save_table(const TempDir& dir, const TlkTable& table) {
    Channel out = open_without_backup("out.tlk", true);
    ::testing::internal::CaptureStdout();
    // Passes the table itself. Going through entries(), as load_capturing does, would hand over a
    // plain vector and miss the writing of entries still held as the file had them.
    save_tlk("out.tlk", table, out);
    ::testing::internal::GetCapturedStdout();
    return dir.read("out.tlk");
}

TEST(TlkFormat, TableReadFromAFileIsWrittenPackedWithItsChanges) {
    TempDir dir;
    TlkFile file;
    // The block begins "firstsecond", so offset 5 with length 3 reads "sec". The first sound has a
    // zero after "AB", and the letters behind it must not reach the written file.
    file.entries = {
        {.flags = 3, .sound = std::string("AB\0XYZ", 6), .volume = -1, .pitch = 9, .text = "first"},
        {.flags = 1, .text_offset = 77, .text_length = 0},
        {.text = "second"},
        {.sound = "SHARED", .text_offset = 0, .text_length = 5},
        {.text_offset = 5, .text_length = 3},
        {.flags = 2, .sound = "DAMAGED", .text_offset = 9999, .text_length = 4},
        {.text = "to change"},
        {.text = "tail"},
    };
    ::testing::internal::CaptureStdout();
    TlkTable table = load_tlk("in.tlk", tlk_file_bytes(file));
    ::testing::internal::GetCapturedStdout();
    table.set(6, {1, "SND", 2, 3, "changed"});
    table.push_back({5, "LONGSOUND9", 0, 0, "added"});

    TlkFile packed;
    // Each entry now has a text of its own, and the damaged one an empty text with its flags and
    // sound kept. LONGSOUND9 is cut to the eight letters that the sound field holds.
    packed.entries = {
        {.flags = 3, .sound = "AB", .volume = -1, .pitch = 9, .text = "first"},
        {.flags = 1},
        {.text = "second"},
        {.sound = "SHARED", .text = "first"},
        {.text = "sec"},
        {.flags = 2, .sound = "DAMAGED"},
        {.flags = 1, .sound = "SND", .volume = 2, .pitch = 3, .text = "changed"},
        {.text = "tail"},
        {.flags = 5, .sound = "LONGSOUN", .text = "added"},
    };
    EXPECT_EQ(save_table(dir, table), tlk_file_bytes(packed));

    // Cuts away the changed and the added entry, leaving three that come straight from the file.
    table.resize(3);
    packed.entries.resize(3);
    EXPECT_EQ(save_table(dir, table), tlk_file_bytes(packed));
}

TEST(TlkFormat, LargeTablesAreWrittenWhole) {
    // More entries than one piece of the writer holds, and texts running past a piece.
    TempDir dir;
    TlkFile file = mirel::testing::numbered_tlk(45000);
    file.entries[100].text = std::string(1500000, 'x');
    file.entries[101].text = std::string(700000, 'y');
    ::testing::internal::CaptureStdout();
    TlkTable table = load_tlk("in.tlk", tlk_file_bytes(file));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(save_table(dir, table), tlk_file_bytes(file));

    // "String 30000" has 12 letters and "changed" 7, so the offsets of the later entries all move
    // down by 5 although those entries were not touched.
    table.edit(30000).text = "changed";
    file.entries[30000].text = "changed";
    EXPECT_EQ(save_table(dir, table), tlk_file_bytes(file));
}

TEST(TlkFormat, BadHeadersFailWithAMessageNamingTheFile) {
    TlkFile two;
    two.entries = {{.text = ""}, {.text = ""}};
    // Entries before the cut are still read, with their messages, before the failure.
    TlkFile claims_three = two;
    claims_three.entries[1] = {.text_offset = 99999, .text_length = 3};
    claims_three.count = 3;
    // 18 + 26 * 2 = 70 is where the two real entries end, and also the size of the file. That is
    // why the expected message shows 70 both first and last.
    claims_three.block_offset = 18 + 26 * 2;
    TlkFile claims_huge = two;
    claims_huge.count = 0xFFFFFFFF;
    const std::string valid = tlk_file_bytes(two);

    struct Case {
        const char* what;
        std::string bytes;
        // Separates two kinds of failure: a wrong signature prints nothing and does not name the
        // file, while the others do both.
        bool wrong_signature;
        std::string before = "";  // printed ahead of the failure line
    };
    // The header is 18 bytes: 8 of signature and version, 2 of language, 4 of count and 4 of block
    // offset. Cutting at 12 therefore ends inside the count, and cutting at 17 loses the last byte
    // of the offset.
    for (const Case& c : {
             Case{"shorter than the signature", "TLK", true},
             Case{"other signature", "TLK V2  " + std::string(10, '\0'), true},
             Case{"header cut before the count", valid.substr(0, 12), false},
             Case{"header cut before the text block offset", valid.substr(0, 17), false},
             Case{"entry table shorter than the count", tlk_file_bytes(claims_three), false,
                  "[bad.tlk] error with string entry 1: 70 + 99999 3 70\n"},
             Case{"count far beyond the file", tlk_file_bytes(claims_huge), false},
         }) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStdout();
        // Stays empty if load_tlk does not throw, and then the checks below fail for either kind
        // of case.
        std::string message;
        try {
            load_tlk("bad.tlk", c.bytes);
        } catch (const Failure& f) {
            message = f.what();
        }
        std::string printed = ::testing::internal::GetCapturedStdout();
        if (c.wrong_signature) {
            EXPECT_EQ(message, "not a valid TLK file (wrong sig)");
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_NE(message.find("[bad.tlk]"), std::string::npos) << message;
            EXPECT_EQ(printed, c.before + "ERROR unmarshaling TLK file [bad.tlk]");
        }
    }
}

}  // namespace
}  // namespace mirel::resources
