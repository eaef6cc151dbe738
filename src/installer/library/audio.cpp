// HANDLE_AUDIO: a mod's Ogg Vorbis files decoded into PCM WAV files with libvorbisfile.

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"
#include "installer/library/library_support.h"

namespace mirel::installer::library {

namespace {

// The decoder's functions. The library is loaded when the first file is decoded, not by every
// run of the program.
struct Library {
    // decltype takes just the types from the header and does not use the functions, so these
    // pointers need no link-time reference to the library.
    decltype(&ov_open_callbacks) open = nullptr;
    decltype(&ov_info) info = nullptr;
    decltype(&ov_read) read = nullptr;
    decltype(&ov_clear) clear = nullptr;
};

template <typename Function>
void find(Function& f, const char* name) {
    platform::find_library_function(f, MIREL_VORBISFILE, name, "cannot load the Ogg Vorbis decoder");
}

// clear is looked up last, so once it is set the other three are too. If a lookup throws before
// that, the next call starts again. Keep the order when adding a function.
const Library& library() {
    static Library vorbis;
    if (vorbis.clear) return vorbis;
    find(vorbis.open, "ov_open_callbacks");
    find(vorbis.info, "ov_info");
    find(vorbis.read, "ov_read");
    find(vorbis.clear, "ov_clear");
    return vorbis;
}

// The encoded file in memory, read by the decoder through these callbacks.
struct Source {
    // Not owned: the string has to outlive the stream that reads from it.
    const std::string* bytes;
    // Never beyond the size of the bytes; read_source relies on this when it subtracts.
    size_t pos = 0;
};

// Follows fread: it returns whole items, not bytes, and gives fewer at the end of the data and
// zero once nothing is left.
size_t read_source(void* into, size_t size, size_t count, void* data) {
    auto& s = *static_cast<Source*>(data);
    const size_t wanted = size * count;
    const size_t n = std::min(wanted, s.bytes->size() - s.pos);
    std::memcpy(into, s.bytes->data() + s.pos, n);
    s.pos += n;
    return size == 0 ? 0 : n / size;
}

int seek_source(void* data, ogg_int64_t offset, int whence) {
    auto& s = *static_cast<Source*>(data);
    const auto size = static_cast<ogg_int64_t>(s.bytes->size());
    ogg_int64_t to = whence == SEEK_SET   ? offset
                     : whence == SEEK_CUR ? static_cast<ogg_int64_t>(s.pos) + offset
                                          : size + offset;
    // A refused seek leaves the position as it was. The position just past the last byte is
    // allowed, because the decoder seeks to the end to learn the length.
    if (to < 0 || to > size) return -1;
    s.pos = static_cast<size_t>(to);
    return 0;
}

long tell_source(void* data) {
    return static_cast<long>(static_cast<Source*>(data)->pos);
}

// Writes the lowest byte first, as RIFF requires, whatever the machine's own order: 0x1234 with
// width 2 becomes 34 12.
void add(std::string& out, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A RIFF WAVE file of 16-bit PCM samples.
std::string wav_file(int channels, long rate, const std::string& samples) {
    std::string out = "RIFF";
    // The size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk and 8 for
    // the data chunk's header make 36, plus the samples.
    add(out, static_cast<uint32_t>(36 + samples.size()), 4);
    out += "WAVEfmt ";
    add(out, 16, 4);
    add(out, 1, 2);
    add(out, static_cast<uint32_t>(channels), 2);
    add(out, static_cast<uint32_t>(rate), 4);
    // Bytes per second, with two bytes a sample: 44100 Hz in stereo gives 44100 * 2 * 2 = 176400.
    add(out, static_cast<uint32_t>(rate * channels * 2), 4);
    add(out, static_cast<uint32_t>(channels * 2), 2);
    add(out, 16, 2);
    out += "data";
    add(out, static_cast<uint32_t>(samples.size()), 4);
    return out + samples;
}

std::string decoded_wav(const std::string& file) {
    const std::string bytes = load_file(file);
    const Library& vorbis = library();
    Source source{&bytes};
    OggVorbis_File stream;
    // There is no close callback because the data is a string that this function owns and frees
    // itself.
    const ov_callbacks callbacks{read_source, seek_source, nullptr, tell_source};
    const Failure bad("HANDLE_AUDIO: cannot decode [" + file + "]");
    if (vorbis.open(&source, &stream, nullptr, 0, callbacks) != 0) throw bad;
    // Releases the decoder on the normal return and on the throws below. It is created only after
    // a successful open, and being declared after source and stream it is destroyed before them.
    struct Clear {
        const Library& vorbis;
        OggVorbis_File* stream;
        ~Clear() { vorbis.clear(stream); }
    } clear{vorbis, &stream};
    const vorbis_info* info = vorbis.info(&stream, -1);
    if (!info || info->channels < 1) throw bad;
    std::string samples;
    char chunk[8192];
    int section = 0;
    for (;;) {
        // Asks for little-endian, 16-bit, signed samples, the form that wav_file declares. A call
        // may deliver less than a full chunk, so the returned length counts.
        const long n = vorbis.read(&stream, chunk, sizeof chunk, 0, 2, 1, &section);
        if (n == 0) break;
        if (n == OV_HOLE) continue;  // a gap in the data: decoding goes on after it
        if (n < 0) throw bad;
        samples.append(chunk, static_cast<size_t>(n));
    }
    return wav_file(info->channels, info->rate, samples);
}

}  // namespace

BuiltinResult handle_audio(BuiltinCall& call) {
    std::string audio_path = str_param(call, "audio_path", "");
    // Whether the parameter was given decides, not its value. Without it the folder comes from the
    // caller's MOD_FOLDER, and having no caller counts as the variable not being set.
    if (!has_param(call, "audio_path")) {
        std::optional<std::string> folder =
            call.caller ? call.caller->variable("MOD_FOLDER") : std::nullopt;
        if (!folder) throw Failure("HANDLE_AUDIO: the variable MOD_FOLDER is not set");
        audio_path = *folder + "/audio";
    }
    const std::string output_path = str_param(call, "output_path", "override");
    std::optional<std::vector<std::string>> entries = platform::read_directory(audio_path);
    if (!entries) {
        log_and_print("WARNING: HANDLE_AUDIO: [%s] not found\n", audio_path.c_str());
        return {};
    }
    std::vector<std::string> names;
    for (const std::string& name : *entries) {
        if (!ascii_lower(name).ends_with(".ogg")) continue;
        // Drops directories and other entries whose name merely ends in .ogg.
        auto found = platform::status(audio_path + "/" + name);
        if (found && found->is_regular) names.push_back(name);
    }
    // Makes the order independent of how the directory is listed. Upper case sorts first, so of
    // a.OGG and a.ogg, which share one target, a.ogg is written last.
    std::sort(names.begin(), names.end());
    log_and_print("Decoding %d audio file(s) ...\n", static_cast<int>(names.size()));
    for (const std::string& name : names) {
        const std::string source = audio_path + "/" + name;
        // Decoded completely before the target is opened, so a file that cannot be decoded does
        // not touch its target. The Failure ends the run, and files written earlier remain.
        const std::string wav = decoded_wav(source);
        const std::string target = output_path + "/" + split_ext(name).first + ".wav";
        Channel out = open_for_writing(target, true);
        out.write(wav);
        out.close();
        log_only("Decoded [%s] to [%s]\n", source.c_str(), target.c_str());
    }
    return {};
}

}  // namespace mirel::installer::library
