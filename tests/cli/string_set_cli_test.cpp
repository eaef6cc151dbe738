// STRING_SET from the command line: what a run of them prints and logs, and the tables they
// leave behind.

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "support/game_files.h"
#include "support/tlk_files.h"

namespace mirel::testing {
namespace {

// A run of STRING_SETs reports each string in turn, in order with what is printed between them
// and before the message of the one that fails, on the screen and in the log alike.
TEST(StringSetCli, LinesOfARunKeepTheirOrderWithOtherMessages) {
    TempDir dir;
    write_game(dir, {});
    dir.write("dialog.tlk", tlk_file_bytes(numbered_tlk(3)));
    dir.write("mod/backup/.keep", "");
    dir.write("mod.tp2",
              "BACKUP ~mod/backup~ AUTHOR ~me~\n"
              "BEGIN ~Good~\n"
              "STRING_SET 0 ~Zero~ PRINT ~between~ STRING_SET 1 ~One~ STRING_SET ~String 2~ ~Two~\n"
              "BEGIN ~Bad~\n"
              "STRING_SET 1 ~Uno~ STRING_SET 7 ~Seven~ STRING_SET 2 ~Due~\n");

    MirelResult r =
        run_in(dir, {"--yes", "--tlkout", "dialog.tlk", "--log", "mod.debug", "mod.tp2"}, "\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string good =
        "\nInstalling [Good]\nChanging string #0\n\nbetween\nChanging string #1\n"
        "Changing string #2\n\n\n";
    const std::string bad =
        "\nInstalling [Bad]\nChanging string #1\nChanging string #7\n"
        "SET_STRING 7 out of range 0 -- 3\n"
        "\nERROR Installing [Bad], rolling back to previous state\n";
    EXPECT_NE(r.out.find(good), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(bad), std::string::npos) << r.out;
    auto crlf = [](std::string text) {
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
            text.replace(at, 1, "\r\n");
        return text;
    };
    const std::string log = dir.read("mod.debug");
    EXPECT_NE(log.find(crlf(good)), std::string::npos) << log;
    EXPECT_NE(log.find(crlf(bad)), std::string::npos) << log;

    // The failed component took its changes back; the first kept its own.
    TlkFile expected = numbered_tlk(3);
    expected.entries[0].text = "Zero";
    expected.entries[1].text = "One";
    expected.entries[2].text = "Two";
    for (TlkFileEntry& e : expected.entries) e.flags = 7;
    EXPECT_EQ(dir.read("dialog.tlk"), tlk_file_bytes(expected));
}

}  // namespace
}  // namespace mirel::testing
