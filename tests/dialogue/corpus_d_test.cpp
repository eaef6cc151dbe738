// The D files of the real mods in the shared corpus compile, each on a game that holds the
// dialogues it names. Skipped when the corpus is not beside the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/files.h"
#include "base/text.h"
#include "dialogue/d_compile.h"
#include "dialogue/d_fixture.h"
#include "language/translation.h"
#include "support/dlg_files.h"

namespace mirel::dialogue {
namespace {

namespace fs = std::filesystem;

const fs::path corpus_mods = fs::path(MIREL_SOURCE_DIR) / ".." / "shared" / "corpus" / "mods";

// A dialogue with more states than any mod refers to, each with two transitions, one of them
// with reply and action, so that copies carry something.
std::string stand_in_dialogue() {
    testing::DlgBytes d;
    d.actions = {"SetGlobal(\"a\",\"GLOBAL\",1)"};
    for (int32_t n = 0; n < 400; ++n)
        d.states.push_back(
            {0,
             -1,
             {{testing::kDlgExit | testing::kDlgReply | testing::kDlgAction, 1, 0, 0, 0, "", 0},
              {testing::kDlgExit, 0, 0, 0, 0, "", 0}}});
    return testing::build_dlg(d);
}

// The installer substitutes variables into these files before compiling them: stand-in values
// in their place (the banter dialogues of the one game that names them so get short names).
std::string substituted(const std::string& text) {
    std::string out =
        std::regex_replace(text, std::regex("%(tutu_var|tutu_scriptbg|eet_var)%"), "");
    out = std::regex_replace(out, std::regex("%([A-Za-z])[A-Za-z_#]*_BANTER%"), "B$1BANT");
    return std::regex_replace(out, std::regex("%[^%\n]*%"), "7");
}

using d_testing::capturing;

class CorpusD : public d_testing::LoadedGame {};

TEST_F(CorpusD, EveryModsDialogueFilesCompile) {
    if (!fs::is_directory(corpus_mods)) GTEST_SKIP() << "no corpus at " << corpus_mods;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus_mods))
        if (entry.is_regular_file() && ascii_lower(entry.path().extension().string()) == ".d")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    fs::create_directories(dir.path() + "/out");
    const std::string stand_in = stand_in_dialogue();
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const fs::path mod = *file.lexically_relative(corpus_mods).begin();
        push_translations();
        for (const auto& entry : fs::recursive_directory_iterator(corpus_mods / mod)) {
            const std::string path = ascii_lower(entry.path().string());
            if (path.ends_with(".tra") && path.find("english") != std::string::npos) {
                std::string ignored;
                capturing(&ignored, [&] { load_tra_file(entry.path().string()); });
            }
        }
        const std::string text = substituted(load_file(file.string()));
        std::string failure;
        // Each dialogue the batch cannot find is added to the game, and the file read again.
        for (int attempt = 0; attempt < 200; ++attempt) {
            std::string out;
            try {
                queue_d_actions(d_testing::parse_d_text(text, &out, file.filename().string()));
                capturing(&out, [&] { compile_d_batch(*game, "out"); });
                failure.clear();
                break;
            } catch (const NotFound& missing) {
                static const std::regex dlg("resource \\[(.*)\\.DLG\\] not found");
                std::smatch m;
                const std::string what = missing.what();
                if (!std::regex_search(what, m, dlg)) {
                    failure = what + "\n" + out;
                    break;
                }
                dir.write("override/" + m[1].str() + ".DLG", stand_in);
                failure = what;
            } catch (const Failure& f) {
                failure = std::string(f.what()) + "\n" + out;
                break;
            }
        }
        EXPECT_EQ(failure, "");
        pop_translations();
    }
}

}  // namespace
}  // namespace mirel::dialogue
