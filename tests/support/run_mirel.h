// Runs the built program as a separate process, the way a user would start it, and captures
// what it wrote and how it ended.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirel::testing {

struct MirelRun {
    std::string program = MIREL_BINARY;  // the executable file to start
    std::string argv0;                   // argument zero; empty means `program`
    std::vector<std::string> args;       // the arguments after argument zero
    std::string directory = ".";         // working directory of the run
    std::string input;                   // everything standard input will deliver
    // Variables set (a value) or removed (nothing) on top of the test's own environment.
    std::map<std::string, std::optional<std::string>> environment;
    int timeout_seconds = 60;  // the process is killed after this
};

struct MirelResult {
    std::string out;     // standard output
    std::string err;     // standard error
    int exit_code = -1;  // the exit status, or 128 + signal number
    bool timed_out = false;
};

// Runs to the end with run.input as the whole standard input.
MirelResult run_mirel(const MirelRun& run);

// A run whose standard input is a pipe fed while it runs, for prompts and pauses. run.input is
// written at the start; the pipe stays open until close_input() or finish().
class MirelProcess {
  public:
    explicit MirelProcess(const MirelRun& run);
    ~MirelProcess();
    MirelProcess(const MirelProcess&) = delete;
    MirelProcess& operator=(const MirelProcess&) = delete;

    void write_input(const std::string& text);
    void close_input();
    // True when the process has ended within the given time.
    bool ended_within(int milliseconds);
    std::string output_so_far() const;
    // Closes the input, waits for the end (killing it after run.timeout_seconds) and collects.
    MirelResult finish();

  private:
    struct Files;
    std::unique_ptr<Files> files_;
    int pid_ = -1;
    int input_fd_ = -1;
    int status_ = 0;
    bool ended_ = false;
    int timeout_seconds_;
};

}  // namespace mirel::testing
