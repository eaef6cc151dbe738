/*
 * Encodes a 440 Hz sine wave into an Ogg Vorbis stream held in memory. Samples pass through
 * libvorbis analysis into packets, the packets into one Ogg stream, and its pages are appended to
 * the result as they come out. The three header packets go first, and the encoder is told of the
 * end before the last drain and flush.
 */
#include "support/ogg_files.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace mirel::testing {

namespace {

void append(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

}  // namespace

std::string ogg_tone(int channels, long rate, long frames) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0)
        throw std::runtime_error("vorbis_encode_init_vbr failed");
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    std::string out;
    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    // A flush, unlike a pageout, gives up a page that isn't full, so the audio starts on a fresh
    // page as Vorbis requires.
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) append(out, page);

    // Takes out whatever blocks the encoder has ready; pageout leaves a partly filled page in the
    // stream for the final flush.
    auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) append(out, page);
            }
        }
    };
    const long step = 1024;
    for (long at = 0; at < frames; at += step) {
        // The last chunk may be shorter: 2500 frames are written as 1024, 1024 and 452.
        const long n = std::min(step, frames - at);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
        for (int c = 0; c < channels; ++c)
            for (long i = 0; i < n; ++i)
                buffer[c][i] =
                    0.5f * std::sin(2 * 3.14159265f * 440.0f * static_cast<float>(at + i) /
                                    static_cast<float>(rate));
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        drain();
    }
    // Zero samples mark the end of the input, which lets the encoder release its last blocks and
    // flag the final packet.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0) append(out, page);

    // Cleared in the reverse order of set-up, because the block refers to the dsp state and that
    // refers to info.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace mirel::testing
