// Runs a comparison command into a listing file (binary, so the bytes are what the command
// wrote) with standard output captured, and keeps the failure text when it fails.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "base/channel.h"
#include "base/failure.h"
#include "base/files.h"

namespace mirel::tools::compare_testing {

struct CompareRun {
    std::string listing;                 // what went to the output channel
    std::string printed;                 // what went to standard output
    std::optional<std::string> failure;  // the text of the failure it ended with
};

inline std::string file_text(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

template <typename F>
CompareRun run_compare(F&& f) {
    CompareRun run;
    ::testing::internal::CaptureStdout();
    {
        Channel out = open_without_backup("listing.txt", true);
        try {
            f(out);
        } catch (const Failure& failure) {
            run.failure = failure.what();
        }
        out.close();
    }
    run.printed = ::testing::internal::GetCapturedStdout();
    run.listing = file_text("listing.txt");
    return run;
}

}  // namespace mirel::tools::compare_testing
