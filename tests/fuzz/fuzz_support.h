// What every fuzz target shares: a clean program state per input, a scratch folder for the
// readers that take a path, the program's own rejection of bad input as a pass, and a loud stop
// for any result that shows a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/channel.h"
#include "base/failure.h"

namespace mirel::fuzz {

// The bytes of one input.
inline std::string_view input_bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Resets every module's process-wide state, so that no input sees what an earlier one left.
void begin_input();

// Runs f; a Failure or an ExitRequest is the program turning the input down, which is a pass.
// Returns whether f ran to its end.
bool accepted(const std::function<void()>& f);

// The absolute path of `name` in this process's scratch folder (created at start-up, removed at
// exit).
std::string scratch_path(const std::string& name);
// Writes bytes to scratch_path(name), replacing what was there.
void write_scratch(const std::string& name, std::string_view bytes);
// The scratch folder; the installation log is read from the working directory.
const std::string& scratch_dir();

// The bytes that write(channel) sends to a binary channel, collected in memory.
std::string channel_bytes(const std::function<void(Channel&)>& write);

// The readers take a file whose entries share their data more than this many times as damaged,
// so what they hold stays within this multiple of the file's size.
inline constexpr size_t kMaxReuse = 16;

// Stops the process with a message when a property of the reader or writer does not hold:
// such an input is a finding like a crash.
void require(bool holds, const char* what);

}  // namespace mirel::fuzz
