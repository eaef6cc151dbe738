#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "cli/driver.h"

int main(int argc, char** argv) {
    // Whole files are read into memory and dropped once parsed; keeping their memory in the heap
    // lets the next file and the parsed tables reuse it instead of asking the system for fresh
    // pages each time.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    int code = mirel::run_program(argc, argv);
    // The run is over and its files are closed. Ending here spares it the freeing, one by one, of
    // the loaded game's hundreds of thousands of allocations, which takes longer than loading
    // them; the system takes the memory back at once.
    std::fflush(nullptr);
    std::_Exit(code);
}
