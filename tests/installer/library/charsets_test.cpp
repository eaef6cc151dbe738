/*
 * Tests the built-in action that converts a mod's translation files between a language's legacy
 * charset and UTF-8. Each test lays out a game and some translation files in a temporary folder,
 * supplies the caller's variables and arrays through FakeCaller, and compares the bytes of the
 * files afterwards. The kind of game decides whether anything is converted and in which direction,
 * so fixture_game() has to run before the action. The last test converts a corpus of real
 * translations, if there is one, and has the program parse each result.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "installer/library/builtin.h"
#include "language/translation.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/run_mirel.h"
#include "support/temp_dir.h"

namespace mirel::installer::library {
namespace {

namespace fs = std::filesystem;
using scripts::baf_testing::capturing;
using Params = std::map<std::string, std::string>;

// Whether iconv reads the whole text as UTF-8.
bool is_utf8(std::string text) {
    // iconv returns -1 for an invalid or incomplete sequence. The output has four bytes for each
    // input byte, and no UTF-8 byte yields more than one character, so a failure cannot come from
    // a full buffer. The text is a copy because iconv wants a non-const pointer.
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    std::string out(text.size() * 4 + 4, '\0');
    char* in = text.data();
    size_t in_left = text.size();
    char* to = out.data();
    size_t to_left = out.size();
    const bool ok = iconv(cd, &in, &in_left, &to, &to_left) != static_cast<size_t>(-1);
    iconv_close(cd);
    return ok && in_left == 0;
}

// Stands in for the script that calls the action. An unset variable gives nullopt and an unset
// array an empty list. The call holds only a pointer to it, so it must outlive the call.
class FakeCaller : public CallerState {
  public:
    std::map<std::string, std::string> variables;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> arrays;
    std::optional<std::string> variable(const std::string& name) const override {
        auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::pair<std::string, std::string>> array(const std::string& name) const override {
        auto it = arrays.find(name);
        return it == arrays.end() ? std::vector<std::pair<std::string, std::string>>{} : it->second;
    }
};

// A game in the working directory: an enhanced edition (bg2ee) or the classic game (soa).
resources::GameContext fixture_game(const testing::TempDir& dir, bool ee) {
    // The two kinds of game are told apart by which files exist; the contents are dummies.
    dir.write(ee ? "override/AR6200.ARE" : "override/AERIEJ.DLG", "marker");
    if (ee) dir.write("engine.lua", "-- engine");
    resources::GameContext game = resources::empty_game();
    game.game_dir = ".";
    game.search_dirs = {"override"};
    return game;
}

std::string run_charsets(resources::GameContext& game, const FakeCaller& caller, const Params& ints,
                         const Params& strs) {
    BuiltinCall call{game, ints, strs, nullptr, "", &caller};
    std::string screen;
    capturing(&screen, [&] { (*find_builtin(FunctionKind::Action, "HANDLE_CHARSETS"))(call); });
    return screen;
}

TEST(HandleCharsets, ConvertsTheChosenAndTheDefaultLanguage) {
    testing::TempDir dir;
    resources::GameContext game = fixture_game(dir, true);
    dir.write("mod/lang/polish/a.tra", "@1 = ~Za\xbf\xf3\xb3\xe6~\n");  // CP1250
    // Converting this file again would garble it, since its bytes are also readable as CP1250. It
    // must come out unchanged.
    dir.write("mod/lang/polish/b.TRA", "@1 = ~Za\xc5\xbc\xc3\xb3~\n");  // already UTF-8
    dir.write("mod/lang/polish/keep.tra", "@1 = ~\xbf~\n");             // not to convert
    dir.write("mod/lang/polish/setup.tra", "@7 = ~\xbf~\n");
    dir.write("mod/lang/polish/notes.txt", "\xbf");
    dir.write("mod/lang/english/e.tra", "@1 = ~caf\xe9~\n");  // CP1252
    dir.write("mod/lang/klingon/k.tra", "@1 = ~\xe9~\n");
    FakeCaller caller;
    // No tra_path is given, so the files are found in mod/lang by way of MOD_FOLDER. Without an
    // out_path they are rewritten in place.
    caller.variables = {{"LANGUAGE", "polish"}, {"MOD_FOLDER", "mod"}};
    // The files to leave alone are listed as array values, without extension and in any case: KEEP
    // protects keep.tra.
    caller.arrays["keep"] = {{"0", "KEEP"}};
    // One name that exists and one that does not, which must warn without stopping the action.
    caller.arrays["again"] = {{"0", "setup"}, {"1", "missing"}};
    std::string screen = run_charsets(
        game, caller, {{"infer_charsets", "1"}},
        {{"default_language", "english"}, {"noconvert_array", "keep"}, {"reload_array", "again"}});
    EXPECT_EQ(dir.read("mod/lang/polish/a.tra"), "@1 = ~Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87~\n");
    EXPECT_EQ(dir.read("mod/lang/polish/b.TRA"), "@1 = ~Za\xc5\xbc\xc3\xb3~\n");
    EXPECT_EQ(dir.read("mod/lang/polish/keep.tra"), "@1 = ~\xbf~\n");
    EXPECT_EQ(dir.read("mod/lang/polish/notes.txt"), "\xbf");
    EXPECT_EQ(dir.read("mod/lang/english/e.tra"), "@1 = ~caf\xc3\xa9~\n");
    // Klingon is neither the chosen nor the default language here, so its folder is not touched.
    EXPECT_EQ(dir.read("mod/lang/klingon/k.tra"), "@1 = ~\xe9~\n");
    EXPECT_NE(screen.find("[mod/lang/polish/setup.tra] parsed\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("WARNING: HANDLE_CHARSETS: cannot reload [missing]\n"), std::string::npos)
        << screen;
    // The byte bf of setup.tra is found as c5 bc, so the file was loaded after its conversion, not
    // before.
    const dialogue::StringSource& reloaded = dialogue::find_translation(7);
    EXPECT_EQ(std::get<dialogue::Literal>(reloaded).value.text, "\xc5\xbc");

    // A second run finds everything converted; an unknown language is taken as CP1252.
    caller.variables["LANGUAGE"] = "klingon";
    screen = run_charsets(game, caller, {}, {});
    EXPECT_EQ(dir.read("mod/lang/klingon/k.tra"), "@1 = ~\xc3\xa9~\n");
    EXPECT_EQ(screen, "WARNING: HANDLE_CHARSETS: no charset known for [klingon], CP1252 assumed\n");
    // The bytes c3 a9 are valid UTF-8 and stay. Taken as CP1252 once more, they would grow to the
    // four bytes c3 83 c2 a9.
    run_charsets(game, caller, {}, {});
    EXPECT_EQ(dir.read("mod/lang/klingon/k.tra"), "@1 = ~\xc3\xa9~\n");
}

TEST(HandleCharsets, DirectionFollowsTheGame) {
    for (bool ee : {false, true})
        for (bool from_utf8 : {false, true}) {
            SCOPED_TRACE(std::to_string(ee) + std::to_string(from_utf8));
            testing::TempDir dir;
            resources::GameContext game = fixture_game(dir, ee);
            // CP1250 has the first character, as bf, but not the arrow, which is approximated as
            // "->".
            const std::string utf8 = "~\xc5\xbc\xe2\x86\x92~";  // z with dot above, right arrow
            dir.write("t/pl_PL/a.tra", utf8);
            FakeCaller caller;
            caller.variables = {{"LANGUAGE", "pl_PL"}};
            // With a separate out_path the source stays as it is, and a run that does nothing is
            // recognised by the missing output file.
            run_charsets(game, caller, {{"from_utf8", from_utf8 ? "1" : "0"}},
                         {{"tra_path", "t"}, {"out_path", "out"}});
            // A classic game asked for the legacy charset converts (approximating what it
            // lacks); an enhanced edition takes the text as it is; otherwise nothing is done.
            if (!ee && from_utf8)
                EXPECT_EQ(dir.read("out/pl_PL/a.tra"), "~\xbf->~");
            else if (ee && !from_utf8)
                EXPECT_EQ(dir.read("out/pl_PL/a.tra"), utf8);
            else
                EXPECT_FALSE(dir.exists("out/pl_PL/a.tra"));
        }
}

TEST(HandleCharsets, InvalidTextAndMissingVariablesFail) {
    testing::TempDir dir;
    resources::GameContext game = fixture_game(dir, true);
    dir.write("t/japanese/a.tra", "~\x81");  // a lead byte without its second byte
    FakeCaller caller;
    caller.variables = {{"LANGUAGE", "japanese"}};
    try {
        run_charsets(game, caller, {}, {{"tra_path", "t"}});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(),
                     "HANDLE_CHARSETS: cannot convert [t/japanese/a.tra] from CP932 to UTF-8");
    }
    // A failed conversion leaves the file as it was, with nothing partly written.
    EXPECT_EQ(dir.read("t/japanese/a.tra"), "~\x81");
    FakeCaller empty;
    // Without LANGUAGE there is no folder to choose, which is a failure and not a warning.
    EXPECT_THROW(run_charsets(game, empty, {}, {}), Failure);
}

// The real mods' translations: every language folder converts to UTF-8 that the program reads
// back as translations.
TEST(HandleCharsets, RealModTranslationsReadBackAfterConversion) {
    // The corpus lies beside the source tree and may be absent, in which case the test is skipped.
    const fs::path mods = fs::path(MIREL_SOURCE_DIR) / ".." / "shared" / "corpus" / "mods";
    if (!fs::is_directory(mods)) GTEST_SKIP() << "no corpus at " << mods;
    testing::TempDir dir;
    resources::GameContext game = fixture_game(dir, true);
    // The action wants the folder above the languages: a file x/tra/polish/a.tra is recorded as
    // language polish under x/tra.
    std::map<fs::path, std::vector<std::string>> folders;  // copied tra folder -> languages
    for (const auto& entry : fs::recursive_directory_iterator(mods)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes above 127 can have.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".tra") continue;
        // The action converts in place, so it works on copies that keep the folder structure, and
        // the corpus stays unchanged.
        const fs::path relative = entry.path().lexically_relative(mods);
        const fs::path copy = fs::path(dir.path()) / relative;
        fs::create_directories(copy.parent_path());
        fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
        std::vector<std::string>& languages = folders[copy.parent_path().parent_path()];
        const std::string language = copy.parent_path().filename().string();
        // A language folder usually has several files but must be listed once, or it would be
        // converted and checked repeatedly.
        if (std::find(languages.begin(), languages.end(), language) == languages.end())
            languages.push_back(language);
    }
    // A corpus without translations would otherwise pass with nothing tested.
    ASSERT_FALSE(folders.empty());
    int converted = 0;
    for (const auto& [root, languages] : folders)
        for (const std::string& language : languages) {
            SCOPED_TRACE(root.string() + " " + language);
            FakeCaller caller;
            caller.variables = {{"LANGUAGE", language}};
            run_charsets(game, caller, {}, {{"tra_path", root.string()}});
            for (const auto& file : fs::directory_iterator(root / language)) {
                EXPECT_TRUE(is_utf8(dir.read(file.path().lexically_relative(dir.path()).string())))
                    << file.path();
                // Valid UTF-8 alone does not show that the file still parses, so the program
                // itself reads each converted file, without a game.
                testing::MirelRun run;
                run.args = {"--nogame", "--testtrans", file.path().string()};
                run.directory = dir.path();
                testing::MirelResult result = testing::run_mirel(run);
                EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
                EXPECT_NE(result.out.find("] parsed"), std::string::npos) << result.out;
                ++converted;
            }
        }
    EXPECT_GT(converted, 0);
}

}  // namespace
}  // namespace mirel::installer::library
