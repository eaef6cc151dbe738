// The program's entry point: reads the command line, runs setup mode when the program file is
// named like a setup copy, then runs the fixed order of steps and ends the run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/run_options.h"

namespace mirel {

// Runs one whole program run and returns the exit code.
int run_program(int argc, char** argv);

// The program file's last path component, upper-cased, without the text after its last ".":
// C:\Games\Setup-MyMod.exe gives SETUP-MYMOD.
std::string program_base_name(const std::string& argument_zero);

// Setup mode of a program file named like setup-mymod.exe: talk-table defaults, the log named
// after the program, the self-update of sibling setup copies, and the mod's TP2 file queued.
void run_setup_mode(const std::vector<std::string>& args, DriverState& state);

// One step of the run order: it runs when `present` says its options were given.
struct Step {
    int number;
    const char* name;
    bool (*present)(const DriverState&);
    std::function<void(DriverState&)> run;
};

// The run order, first step first.
const std::vector<Step>& run_steps();

}  // namespace mirel
