/*
 * Formats messages and routes them to standard output, the log or both, according to one shared
 * state. The routing helpers write and flush at once while no batch is open; otherwise they append
 * to the held texts, which go out when the outermost batch ends, when one grows too large, or when
 * the log is opened or closed.
 */
#include "base/output.h"

#include <cstdarg>
#include <cstdio>

#include "base/failure.h"
#include "base/platform.h"

namespace mirel {

namespace {
OutputState state;

// A batch writes out what it holds once it passes this many bytes.
constexpr size_t kMostHeldBytes = 32 * 1024;

void write_to_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void write_to_log(std::string_view text) {
    try {
        state.log->write(text);
        state.log->flush();
    } catch (const Failure&) {
        // A log that can no longer be written is not worth stopping the run for.
    }
}

void to_stdout(const std::string& text) {
    if (state.batches == 0) return write_to_stdout(text);
    state.held_screen += text;
    // Checked after appending, so a message is never split and the held text can pass the limit by
    // one message.
    if (state.held_screen.size() > kMostHeldBytes) write_held_messages();
}

void to_log(const std::string& text) {
    if (state.batches == 0) return write_to_log(text);
    state.held_log += text;
    if (state.held_log.size() > kMostHeldBytes) write_held_messages();
}
}  // namespace

MessageBatch::~MessageBatch() {
    // Batches nest: an inner one ending only lowers the count.
    if (--state.batches == 0) write_held_messages();
}

// Order is kept within each destination, not between the two. Held log text is dropped when no log
// is open.
void write_held_messages() {
    if (!state.held_screen.empty()) write_to_stdout(state.held_screen);
    if (!state.held_log.empty() && state.log) write_to_log(state.held_log);
    state.held_screen.clear();
    state.held_log.clear();
}

void OutputState::reset() {
    log.reset();
    log_file_name.clear();
    arguments.clear();
    screen_off = 0;
    messages = 0;
    // No MessageBatch may be alive here, or its destructor would take the count below zero.
    batches = 0;
    held_screen.clear();
    held_log.clear();
}

OutputState& output_state() { return state; }

void log_and_print(const char* fmt, ...) {
    ++state.messages;
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    if (state.screen_off == 0) to_stdout(text);
    if (state.log) to_log(text);
}

void log_or_print(const char* fmt, ...) {
    ++state.messages;
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    if (state.log)
        to_log(text);
    else if (state.screen_off == 0)
        to_stdout(text);
}

void log_only(const char* fmt, ...) {
    ++state.messages;
    if (!state.log) return;
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    to_log(text);
}

void open_log(const std::string& name) {
    // Must come before the log is replaced, so that messages held for the former log still reach
    // it.
    write_held_messages();
    std::string error;
    std::FILE* f = platform::open_file(name, platform::OpenMode::Write, &error);
    if (!f) {
        to_stdout(format("WARNING: unable to open log file [%s]: %s", name.c_str(), error.c_str()));
        return;
    }
    state.log.emplace(f, true, name);
    state.log_file_name = name;
    // The header goes through log_only, which needs the log already set, and so counts as
    // messages: three arguments add five.
    log_only("Mirel v %s Log\n\n", kVersion);
    for (const auto& arg : state.arguments) log_only(" %s", arg.c_str());
    log_only("\n");
}

void close_log() {
    // Held log text has to go out while the channel still exists.
    write_held_messages();
    if (!state.log) return;
    try {
        state.log->close();
    } catch (const Failure&) {
    }
    state.log.reset();
}

}  // namespace mirel
