// Writes the manual page and the bash completion from the driver's option table and the README's
// examples: make_manual README MAN_PAGE COMPLETION
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/failure.h"
#include "cli/manual.h"
#include "cli/run_options.h"

namespace {

// The stream buffers its output, so an error such as a full disk may show only when the last bytes
// are flushed. Closing before the check catches that too.
void write_file(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw mirel::Failure("cannot write [" + name + "]");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_manual README MAN_PAGE COMPLETION\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        std::stringstream readme;
        readme << in.rdbuf();
        // A README that cannot be opened leaves in failed. An empty one passes: inserting no
        // characters marks readme as failed, not in.
        if (!in) throw mirel::Failure(std::string("cannot read [") + argv[1] + "]");
        mirel::DriverState& state = mirel::driver_state();
        // Both outputs are made from this one list, so an option added to the table reaches both.
        auto options = mirel::documented_options(mirel::option_table(state), mirel::usage_header());
        write_file(argv[2], mirel::manual_page(options, mirel::readme_examples(readme.str())));
        write_file(argv[3], mirel::bash_completion(options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_manual: %s\n", e.what());
        return 1;
    }
    return 0;
}
