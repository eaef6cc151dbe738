// The messages the installer leaves for the end of the run ("SUCCESSFULLY INSTALLED ..."), which
// the driver prints after the talk tables are written, so that they are the last thing seen.
#pragma once

#include <string>
#include <vector>

namespace mirel::installer {

struct CompletionState {
    std::vector<std::string> messages;  // in the order queued
    void reset() { messages.clear(); }
};
CompletionState& completion_state();

void queue_completion_message(std::string text);

// Prints every queued message unchanged with log_and_print, the most recent first.
void print_completion_messages();

}  // namespace mirel::installer
