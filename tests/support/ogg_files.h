// Ogg Vorbis bytes for tests, encoded with libvorbisenc from samples the test chooses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirel::testing {

// An Ogg Vorbis stream of `frames` frames of a sine tone, `channels` interleaved channels.
std::string ogg_tone(int channels, long rate, long frames);

}  // namespace mirel::testing
