// Writes the seed corpora of the binary readers, built by the test fixture builders from small
// descriptions: make_seeds <corpus folder>. The text seeds are written by hand.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/dlg_files.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

using namespace mirel::testing;

namespace {

// Set once by main before the seed functions run; seed builds every path from it.
std::filesystem::path corpus;

// Each target gets its own subfolder, created on demand. A seed of the same name is overwritten,
// so running the tool again refreshes the corpus.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(corpus / target);
    // Binary mode keeps the bytes as built, with no newline translation. The temporary stream
    // closes the file at the end of this statement.
    std::ofstream(corpus / target / name, std::ios::binary) << bytes;
}

void tlk_seeds() {
    seed("tlk", "numbered", tlk_file_bytes(numbered_tlk(4)));
    seed("tlk", "empty", tlk_file_bytes(TlkFile{}));
    TlkFile sounds;
    sounds.entries = {{1, "SOUND1", 10, 20, "Hello"},
                      {3, "12345678", -1, -2, ""},
                      {0, "", 0, 0, "A text\r\nwith two lines"}};
    seed("tlk", "sounds", tlk_file_bytes(sounds));
    TlkFile odd = numbered_tlk(3);
    odd.entries[1].text_offset = 2;  // texts that overlap
    odd.entries[2].text_length = 1000;
    odd.block_offset = 40;
    seed("tlk", "overlapping", tlk_file_bytes(odd));
}

// Three states with three, one and no transitions. The transitions of the first mix flags on
// purpose: one sets kDlgSolved and kDlgUnsolved together, and two add a bare bit (32, 512) to the
// named ones.
void dlg_seeds() {
    DlgBytes d;
    d.flags = 3;
    d.state_triggers = {"True()", "Global(\"x\",\"GLOBAL\",1)"};
    d.transition_triggers = {"See(Player1)\r\nTrue()"};
    d.actions = {"SetGlobal(\"x\",\"GLOBAL\",1)  \r\n\tEscapeArea()"};
    d.states.push_back(
        {100,
         1,
         {
             {kDlgReply | kDlgTrigger | kDlgAction | kDlgJournal, 5, 6, 0, 0, "foo", 1},
             {kDlgExit | kDlgJournal | kDlgSolved | 32, 0, 7, 0, 0, "", 0},
             {kDlgJournal | kDlgUnsolved | kDlgSolved | 512, 0, 8, 0, 0, "ABCDEFGH", 1},
         }});
    d.states.push_back({101, 0, {{kDlgReply | kDlgExit, 9, 0, 0, 0, "", 0}}});
    d.states.push_back({102, -1, {}});
    seed("dlg", "states", build_dlg(d));
    seed("dlg", "empty", build_dlg(DlgBytes{}));
}

// block_size applies to both archives: 0 gives the plain form, any other value used here the
// compressed one. With 64, the 300 bytes of SHIELD cannot fit in one block, while AR0100 holds two
// tiles of 16 bytes.
std::vector<GameArchive> sample_game(size_t block_size) {
    return {
        GameArchive{"data\\ITEMS.BIF",
                    {{"SWORD", "ITM", "sword bytes"},
                     {"SHIELD", "ITM", std::string(300, 's')},
                     {"AR0100", "TIS", std::string(2 * 16, 't'), 16},
                     {"HELLO", "DLG", "DLG V1.0"}},
                    block_size},
        GameArchive{"data\\SCRIPTS.BIF", {{"BALDUR", "BCS", "SC\nSC\n"}}, block_size},
    };
}

// The entries mirror sample_game: archive 0 is ITEMS.BIF and archive 1 is SCRIPTS.BIF. The last
// entry repeats SWORD in lower case with the same type but in the other archive, giving a
// duplicate that differs only in case.
void key_seeds() {
    seed("key", "game",
         key_file_bytes({{"data\\ITEMS.BIF", 1000}, {"data\\SCRIPTS.BIF", 200, 2}},
                        {{"SWORD", 1005, 0, 0, 0},
                         {"SHIELD", 1005, 0, 0, 1},
                         {"AR0100", 1003, 0, 1, 0},
                         {"BALDUR", 1007, 1, 0, 0},
                         {"sword", 1005, 1, 0, 0}}));
    seed("key", "empty", key_file_bytes({}, {}));
}

void biff_seeds() {
    std::vector<GameArchive> plain = sample_game(0);
    seed("biff", "plain", archive_bytes(plain[0]));
    seed("biff", "plain_small", archive_bytes(plain[1]));
    std::vector<GameArchive> compressed = sample_game(64);
    seed("biff", "compressed", archive_bytes(compressed[0]));
    // A block size of 1000 is far above the six bytes of BALDUR, the opposite case to the 64-byte
    // blocks of the previous seed.
    seed("biff", "compressed_small", archive_bytes(sample_game(1000)[1]));
    seed("biff", "empty", biff_file_bytes({}, {}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    corpus = argv[1];
    tlk_seeds();
    dlg_seeds();
    key_seeds();
    biff_seeds();
    return 0;
}
