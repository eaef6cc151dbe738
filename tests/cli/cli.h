// Shared helpers of the whole-program tests: every run happens in a fresh temporary directory
// with TERM=xterm (no paging) unless a test says otherwise.
#pragma once

#include <string>
#include <vector>

#include "support/run_mirel.h"
#include "support/temp_dir.h"

namespace mirel::testing {

inline MirelResult run_in(const TempDir& dir, std::vector<std::string> args, std::string input = "",
                          std::string term = "xterm") {
    MirelRun run;
    run.argv0 = "mirel";
    run.args = std::move(args);
    run.directory = dir.path();
    run.input = std::move(input);
    run.environment["TERM"] = term;
    return run_mirel(run);
}

inline constexpr const char* kUsageHeader =
    "\t\tMirel (version 133: \"quil's happy-rom\")\n\nusage: Mirel [options] "
    "BAF,BCS,D,DLG,TRA,TP,TP2-files\n\nGeneral Input Options:\n\n";

inline constexpr const char* kUsageEnd =
    "   \nHelp Options:\n\n  -help\t\tdisplay this list of options\n"
    "  --help\tdisplay this list of options\n";

inline int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1))
        ++n;
    return n;
}

}  // namespace mirel::testing
