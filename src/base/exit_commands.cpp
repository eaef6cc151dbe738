/*
 * Keeps one shared list of commands: queueing rewrites a text, drops duplicates and inserts at the
 * front, and running walks the list without emptying it.
 */
#include "base/exit_commands.h"

#include <algorithm>

#include "base/output.h"
#include "base/platform.h"
#include "base/text.h"

namespace mirel {

namespace {
ExitCommandState state;
constexpr std::string_view viewer = "xdg-open";
}  // namespace

ExitCommandState& exit_command_state() {
    return state;
}

std::string view_command(std::string_view text) {
    if (!starts_with_ignoring_case(text, "VIEW")) return std::string(text);
    // Cuts just the four letters, so the blank after them still separates the words: "view a.txt"
    // gives "xdg-open a.txt".
    return std::string(viewer) + std::string(text.substr(4));
}

void queue_exit_command(std::string_view text) {
    std::string command = view_command(text);
    // Compared after rewriting, so "VIEW a.txt" and "view a.txt" count as equal; the earlier entry
    // keeps its place.
    if (std::find(state.commands.begin(), state.commands.end(), command) != state.commands.end())
        return;
    state.commands.insert(state.commands.begin(), std::move(command));
}

void run_exit_commands() {
    for (const std::string& command : state.commands) {
        log_or_print("Executing: [%s]\n", command.c_str());
        platform::run_command(command);
    }
}

}  // namespace mirel
