// The commands queued by the installer to run when the program ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirel {

struct ExitCommandState {
    std::vector<std::string> commands;  // run front to back; the most recently queued first
    void reset() { commands.clear(); }
};
ExitCommandState& exit_command_state();

// A leading "VIEW" (any letter case) becomes the system's document viewer.
std::string view_command(std::string_view text);

// Puts view_command(text) in front of the exit-time commands unless an equal one is queued.
void queue_exit_command(std::string_view text);

// Runs every queued command in list order through the command interpreter, ignoring results.
void run_exit_commands();

}  // namespace mirel
