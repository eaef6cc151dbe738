// A small loaded game for the dialogue tests that check script texts: the IDS files of the
// script tests in an archive and a five-entry talk table ("String 0" ... "String 4"), plus
// helpers that parse D text and read what went to the screen and the log.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialogue/d_parser.h"
#include "base/output.h"
#include "resources/game_context.h"
#include "resources/tlk.h"
#include "scripts/baf_fixture.h"
#include "support/game_files.h"
#include "support/temp_dir.h"
#include "support/tlk_files.h"

namespace mirel::dialogue::d_testing {

using scripts::baf_testing::capturing;

inline void write_dialogue_game(const testing::TempDir& dir) {
    std::vector<testing::GameResource> resources;
    for (const auto& [name, text] : scripts::baf_testing::FakeGame{}.ids)
        resources.push_back({name, "IDS", text});
    testing::write_game(dir, {testing::GameArchive{"data\\Scripts.bif", resources}});
    dir.write("dialog.tlk", testing::tlk_file_bytes(testing::numbered_tlk(5)));
}

// A fresh directory with the game loaded and made current, and a log open in run.log.
class LoadedGame : public ::testing::Test {
  protected:
    testing::TempDir dir;
    std::optional<resources::GameContext> game;

    void SetUp() override {
        write_dialogue_game(dir);
        resources::game_settings().candidate_dirs = {"."};
        std::string ignored;
        capturing(&ignored, [&] { game.emplace(resources::load_game()); });
        resources::game_settings().loaded = &*game;
        resources::set_next_strref(static_cast<resources::Strref>(game->tlk.main_entries.size()));
        open_log("run.log");
    }

    // The "WARNING: " lines of the log, with LF line ends. Closes the log.
    std::string log_warnings() {
        close_log();
        std::string text = dir.read("run.log");
        std::string kept;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(pos, end - pos);
            pos = end;
            if (line.ends_with("\r\n")) line.erase(line.size() - 2, 1);
            if (line.starts_with("WARNING: ")) kept += line;
        }
        return kept;
    }
};

// Parses text as the D file name, with the screen output in *out.
inline std::vector<DAction> parse_d_text(const std::string& text, std::string* out,
                                         const std::string& name = "test.d") {
    return capturing(out, [&] {
        auto buffer = start_from_text(name, text);
        struct Pop {
            ~Pop() { pop_context(); }
        } pop;
        return parse_d(buffer);
    });
}

}  // namespace mirel::dialogue::d_testing
