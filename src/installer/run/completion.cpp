/*
 * Keeps the end-of-run messages in one process-wide list: installations append to it, and printing
 * walks it backwards without emptying it.
 */
#include "installer/run/completion.h"

#include <utility>

#include "base/output.h"

namespace mirel::installer {

namespace {
CompletionState state;
}  // namespace

CompletionState& completion_state() {
    return state;
}

void queue_completion_message(std::string text) {
    state.messages.push_back(std::move(text));
}

void print_completion_messages() {
    for (auto it = state.messages.rbegin(); it != state.messages.rend(); ++it)
        log_and_print("%s", it->c_str());
}

}  // namespace mirel::installer
