/*
 * Tests the built-in action that decodes a folder of Ogg files into WAV files in override. The
 * inputs are generated tones of known channels, rate and length, so each field of the written
 * header can be checked against them. A missing folder must only warn, while a stream that cannot
 * be decoded must fail.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/failure.h"
#include "base/files.h"
#include "installer/library/builtin.h"
#include "resources/game_context.h"
#include "scripts/baf_fixture.h"
#include "support/dlg_files.h"
#include "support/ogg_files.h"
#include "support/temp_dir.h"

namespace mirel::installer::library {
namespace {

using scripts::baf_testing::capturing;

// An action works on files, not on bytes handed to it, so the call carries a null pointer and an
// empty file name. The paths are relative, so a test creates its TempDir first.
std::string run_audio(const std::map<std::string, std::string>& strs) {
    resources::GameContext game = resources::empty_game();
    BuiltinCall call{game, {}, strs, nullptr, "", nullptr};
    std::string screen;
    capturing(&screen, [&] { (*find_builtin(FunctionKind::Action, "HANDLE_AUDIO"))(call); });
    return screen;
}

// Reads a little-endian number by going from the highest byte down: the bytes 22 56 give 0x5622,
// which is 22050. The width may be at most 4, and at() throws beyond the end.
uint32_t field(const std::string& bytes, size_t offset, int width) {
    uint32_t v = 0;
    for (int i = width; i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

TEST(HandleAudio, DecodesEachOggFileOfTheFolderIntoAWav) {
    testing::TempDir dir;
    struct Tone {
        const char* name;
        int channels;
        long rate;
        long frames;
    };
    // One mono and one stereo tone; the capital extension checks that the folder is searched
    // without regard to case.
    const Tone tones[] = {{"mm01.OGG", 1, 22050, 22050}, {"mm02.ogg", 2, 44100, 10000}};
    for (const Tone& t : tones)
        dir.write(std::string("mod/audio/") + t.name,
                  testing::ogg_tone(t.channels, t.rate, t.frames));
    dir.write("mod/audio/keep.wav", "not decoded");
    dir.write("mod/audio/sub/mm03.ogg", "not looked at");
    // Only mm02 has an earlier file, so exactly one backup line is expected on the screen.
    dir.write("override/mm02.wav", "an earlier file");
    dir.write("bk/3/.keep", "");
    set_backup_dir("bk", 3);
    std::string screen = run_audio({{"audio_path", "mod/audio"}});
    // The backup folder is set for the whole process, so it is cleared before the checks and
    // cannot reach later tests.
    clear_backup_dir();
    EXPECT_EQ(screen,
              "Decoding 2 audio file(s) ...\n[override/mm02.wav] backed up to [bk/3/mm02.wav]\n");
    // Written with backup, so that uninstalling restores the earlier file.
    EXPECT_EQ(dir.read("bk/3/mm02.wav"), "an earlier file");
    for (const Tone& t : tones) {
        SCOPED_TRACE(t.name);
        const std::string base = std::string(t.name).substr(0, 4);
        const std::string wav = dir.read("override/" + base + ".wav");
        // Stops here if the 44-byte header is incomplete, since the reads below use fixed offsets
        // within it.
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        // The RIFF size leaves out the first 8 bytes, the tag and the size itself.
        EXPECT_EQ(field(wav, 4, 4), wav.size() - 8);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(field(wav, 16, 4), 16u);
        EXPECT_EQ(field(wav, 20, 2), 1u);
        EXPECT_EQ(field(wav, 22, 2), static_cast<uint32_t>(t.channels));
        EXPECT_EQ(field(wav, 24, 4), static_cast<uint32_t>(t.rate));
        EXPECT_EQ(field(wav, 28, 4), static_cast<uint32_t>(t.rate * t.channels * 2));
        EXPECT_EQ(field(wav, 32, 2), static_cast<uint32_t>(t.channels * 2));
        EXPECT_EQ(field(wav, 34, 2), 16u);
        EXPECT_EQ(wav.substr(36, 4), "data");
        // Every frame the encoder was given comes back, two bytes per sample.
        EXPECT_EQ(field(wav, 40, 4), static_cast<uint32_t>(t.frames * t.channels * 2));
        // For mm01 this is 44 + 22050 * 1 * 2 = 44144 bytes, for mm02 44 + 10000 * 2 * 2 = 40044.
        EXPECT_EQ(wav.size(), 44u + t.frames * t.channels * 2);
    }
    EXPECT_FALSE(dir.exists("override/keep.wav"));
    EXPECT_FALSE(dir.exists("override/mm03.wav"));
}

TEST(HandleAudio, BadStreamsFailAndMissingFoldersWarn) {
    testing::TempDir dir;
    EXPECT_EQ(run_audio({{"audio_path", "nowhere"}}),
              "WARNING: HANDLE_AUDIO: [nowhere] not found\n");
    std::string ogg = testing::ogg_tone(1, 8000, 4000);
    // One stream begins properly and breaks off after 40 bytes; the other is no Ogg data at all.
    dir.write("a/cut.ogg", ogg.substr(0, 40));
    dir.write("b/noise.ogg", std::string(5000, 'x'));
    for (const char* folder : {"a", "b"}) {
        SCOPED_TRACE(folder);
        try {
            run_audio({{"audio_path", folder}});
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            // rfind with position 0 matches only at the start, so the file name and whatever
            // follows it are left open.
            EXPECT_EQ(std::string(failure.what()).rfind("HANDLE_AUDIO: cannot decode [", 0), 0u)
                << failure.what();
        }
    }
    EXPECT_FALSE(dir.exists("override/cut.wav"));
}

}  // namespace
}  // namespace mirel::installer::library
