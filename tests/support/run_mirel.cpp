/*
 * Starts the program with fork and execve, waits for it by polling, and turns its wait status into
 * an exit code. run_mirel does this in one call with a file as standard input, while MirelProcess
 * keeps a pipe open so that a test can take turns with the program. In both, the outputs go to
 * temporary files, so the child can't stall on a full output pipe and the test can read them at
 * any moment.
 */
#include "support/run_mirel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace mirel::testing {

namespace {

namespace fs = std::filesystem;

// A temporary file that is removed again when the run is over.
struct ScratchFile {
    std::string path;
    explicit ScratchFile(const std::string& content) {
        std::string pattern = (fs::temp_directory_path() / "mirel-run-XXXXXX").string();
        // mkstemp creates the file and writes its unique name over the X's in pattern.
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        ::close(fd);
        path = pattern;
        std::ofstream(path, std::ios::binary) << content;
    }
    ~ScratchFile() { ::unlink(path.c_str()); }
    // Opens the file anew on each call, so it also returns what a running child has written so
    // far.
    std::string read() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

std::vector<std::string> environment_for(const MirelRun& run) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Only the first equals sign splits the entry: "A=b=c" gives the name A and the value
        // "b=c".
        size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : run.environment) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// The result points into texts, which must outlive it unchanged. The closing null ends the array,
// as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Starts the program with in_fd as standard input and the two files as its outputs.
pid_t spawn(const MirelRun& run, int in_fd, int close_in_child, const std::string& out_path,
            const std::string& err_path) {
    // Made absolute before the child changes directory, or a relative path would be looked up in
    // run.directory.
    std::string program = fs::absolute(run.program).string();
    std::vector<std::string> argv_texts{run.argv0.empty() ? run.program : run.argv0};
    argv_texts.insert(argv_texts.end(), run.args.begin(), run.args.end());
    // Built before the fork, so that the child has only system calls left to make.
    std::vector<std::string> env_texts = environment_for(run);
    std::vector<char*> argv = pointers(argv_texts), envp = pointers(env_texts);

    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // If the child kept its copy of the pipe's write end, its standard input would never reach
        // the end.
        if (close_in_child >= 0) ::close(close_in_child);
        // Without O_CREAT the output files must already exist; the ScratchFile objects have
        // created them.
        int fd_out = ::open(out_path.c_str(), O_WRONLY | O_TRUNC);
        int fd_err = ::open(err_path.c_str(), O_WRONLY | O_TRUNC);
        // A failed set-up shows up as exit code 126 and a failed execve as 127.
        if (fd_out < 0 || fd_err < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(fd_out, 1) < 0 ||
            ::dup2(fd_err, 2) < 0 || ::chdir(run.directory.c_str()) != 0)
            ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Waits up to `limit` for the process; true when it ended, with its status.
bool wait_until(pid_t pid, std::chrono::steady_clock::time_point limit, int& status) {
    while (true) {
        // WNOHANG returns 0 while the child still runs. The status is asked for before the clock,
        // so even a limit already past gets one check.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A process killed by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

MirelResult run_mirel(const MirelRun& run) {
    ScratchFile in(run.input), out(""), err("");
    int in_fd = ::open(in.path.c_str(), O_RDONLY);
    if (in_fd < 0) throw std::runtime_error("cannot open the input file");
    pid_t pid = spawn(run, in_fd, -1, out.path, err.path);
    ::close(in_fd);

    MirelResult result;
    int status = 0;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
    // After the kill, a blocking waitpid reaps the child and fills in status for the exit code
    // below.
    if (!wait_until(pid, limit, status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        result.timed_out = true;
    }
    result.exit_code = exit_code_of(status);
    result.out = out.read();
    result.err = err.read();
    return result;
}

struct MirelProcess::Files {
    ScratchFile out{""};
    ScratchFile err{""};
};

MirelProcess::MirelProcess(const MirelRun& run)
    : files_(std::make_unique<Files>()), timeout_seconds_(run.timeout_seconds) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // The child reads from fds[0]; fds[1], the write end, stays with the test.
    pid_ = spawn(run, fds[0], fds[1], files_->out.path, files_->err.path);
    ::close(fds[0]);
    input_fd_ = fds[1];
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, writing to a child that has already ended fails with an error instead
    // of ending the test program.
    write_input(run.input);
}

// After finish() there is nothing left to close or kill; otherwise the child is killed and reaped
// here.
MirelProcess::~MirelProcess() {
    close_input();
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
}

// A write may take only part of the text, hence the loop. On an error, such as a closed pipe, the
// rest is dropped silently.
void MirelProcess::write_input(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(input_fd_, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void MirelProcess::close_input() {
    if (input_fd_ >= 0) ::close(input_fd_);
    input_fd_ = -1;
}

// A reaped process can't be waited for again, so ended_ remembers the result and status_ keeps its
// status for finish().
bool MirelProcess::ended_within(int milliseconds) {
    if (!ended_)
        ended_ = wait_until(
            pid_, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds),
            status_);
    return ended_;
}

std::string MirelProcess::output_so_far() const {
    return files_->out.read();
}

MirelResult MirelProcess::finish() {
    // Closed before the wait, so that a program still reading sees the end of its input instead of
    // running into the time limit.
    close_input();
    MirelResult result;
    // The time limit counts from this call, not from the start of the process.
    if (!ended_within(timeout_seconds_ * 1000)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        ended_ = true;
        result.timed_out = true;
    }
    result.exit_code = exit_code_of(status_);
    result.out = files_->out.read();
    result.err = files_->err.read();
    return result;
}

}  // namespace mirel::testing
