/*
 * Prints the program name and version, then an error, and returns exit code 1.
 */
#include "frontend/driver.h"

#include "frontend/output.h"

namespace mirel {

int run_program(int argc, char** argv) {
    log_and_print("[%s] Mirel version %s\n", argc > 0 ? argv[0] : "mirel", kVersion);
    log_and_print("ERROR: the command-line driver is not built yet\n");
    return 1;
}

}  // namespace mirel
