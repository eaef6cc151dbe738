// The three output operations and the log file. Every write is flushed at once, so the screen
// and the log are current even when the program is stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"

namespace mirel {

inline constexpr const char* kVersion = "133";

struct OutputState {
    std::optional<Channel> log;  // the open log, if any
    std::string log_file_name;   // the last log file opened
    std::vector<std::string> arguments;  // the command line, for the log header
    int screen_off = 0;  // while above 0, messages for the screen go to the log only
    uint64_t messages = 0;  // calls of the three output operations so far, written or not
    int batches = 0;           // open MessageBatch scopes
    std::string held_screen;   // what the open batch has for standard output, not yet written
    std::string held_log;      // and for the log
    void reset();
};
OutputState& output_state();

// To standard output, and to the log when one is open.
void log_and_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// To the log when one is open, otherwise to standard output.
void log_or_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// To the log when one is open, otherwise nowhere.
void log_only(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While one lives, the messages of the three operations are gathered, in order, and go out
// together when it ends (also through an exception) or when they pass a few kilobytes: for a
// long run of one-line messages that follow one another in a few milliseconds, where writing
// out each line alone would cost more than the work it reports. Nothing else may write to
// standard output while one lives.
class MessageBatch {
  public:
    MessageBatch() { ++output_state().batches; }
    ~MessageBatch();
    MessageBatch(const MessageBatch&) = delete;
    MessageBatch& operator=(const MessageBatch&) = delete;
};
// Writes out what an open batch holds.
void write_held_messages();

// Opens the log file name (created or truncated, text mode) and writes its header. When the file
// cannot be opened, only a warning is written to standard output.
void open_log(const std::string& name);
// Flushes and closes the log, if open.
void close_log();

}  // namespace mirel
