#include "cli/dialogue_steps.h"

#include <string>

#include "dialogue/d_compile.h"
#include "base/failure.h"
#include "base/output.h"

namespace mirel {

void hand_game_to_dialogue_compiler(DriverState& s) {
    dialogue::hand_game_to_d_compiler(*s.game);
}

// Every D file is read before anything is compiled, so that the files of the command line form
// one batch; the game is withdrawn once they are read.
void compile_d_files(DriverState& s) {
    try {
        for (const std::string& file : s.options.d_files) dialogue::add_d_file(file);
    } catch (const Failure& failure) {
        log_and_print("ERROR: problem processing D files: %s\n", failure.what());
        throw;
    }
    dialogue::withdraw_game_from_d_compiler();
    // The compiler reports its own failures.
    dialogue::compile_d_batch(*s.game, s.output_directory);
}

}  // namespace mirel
