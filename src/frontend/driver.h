// The program's entry point: reads the command line and runs the fixed order of steps.
#pragma once

namespace mirel {

// Runs one whole program run and returns the exit code.
int run_program(int argc, char** argv);

}  // namespace mirel
