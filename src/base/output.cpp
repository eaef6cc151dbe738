#include "base/output.h"

#include <cstdarg>
#include <cstdio>

#include "base/failure.h"
#include "base/platform.h"

namespace mirel {

namespace {
OutputState state;

void to_stdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void to_log(const std::string& text) {
    try {
        state.log->write(text);
        state.log->flush();
    } catch (const Failure&) {
        // A log that can no longer be written is not worth stopping the run for.
    }
}
}  // namespace

void OutputState::reset() {
    log.reset();
    log_file_name.clear();
    arguments.clear();
    screen_off = 0;
    messages = 0;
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
    std::string error;
    std::FILE* f = platform::open_file(name, platform::OpenMode::Write, &error);
    if (!f) {
        to_stdout(format("WARNING: unable to open log file [%s]: %s", name.c_str(), error.c_str()));
        return;
    }
    state.log.emplace(f, true, name);
    state.log_file_name = name;
    log_only("Mirel v %s Log\n\n", kVersion);
    for (const auto& arg : state.arguments) log_only(" %s", arg.c_str());
    log_only("\n");
}

void close_log() {
    if (!state.log) return;
    try {
        state.log->close();
    } catch (const Failure&) {
    }
    state.log.reset();
}

}  // namespace mirel
