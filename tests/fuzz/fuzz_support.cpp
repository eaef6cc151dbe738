#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/temp_dir.h"

namespace mirel::fuzz {

namespace {

struct FuzzState {
    std::string scratch;  // absolute path of the scratch folder
};
FuzzState state;

void remove_scratch() {
    std::error_code ec;
    if (!state.scratch.empty()) std::filesystem::remove_all(state.scratch, ec);
}

}  // namespace

void begin_input() {
    testing::reset_program_state();
}

bool accepted(const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const Failure&) {
        return false;
    } catch (const ExitRequest&) {
        return false;
    }
}

const std::string& scratch_dir() {
    return state.scratch;
}

std::string scratch_path(const std::string& name) {
    return state.scratch + "/" + name;
}

void write_scratch(const std::string& name, std::string_view bytes) {
    std::string path = scratch_path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fclose(f);
}

std::string channel_bytes(const std::function<void(Channel&)>& write) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    if (!f) std::abort();
    try {
        Channel channel(f, false, "<memory>");
        write(channel);
    } catch (...) {
        std::free(data);
        throw;
    }
    std::string bytes(data, size);
    std::free(data);
    return bytes;
}

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

}  // namespace mirel::fuzz

// Runs once before the first input, under libFuzzer and under the replay driver alike.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using mirel::fuzz::state;
    // The readers report on standard output; printing every report would slow fuzzing down
    // and bury libFuzzer's own lines. MIREL_FUZZ_VERBOSE keeps them.
    if (!std::getenv("MIREL_FUZZ_VERBOSE") && !std::freopen("/dev/null", "w", stdout)) std::abort();
    // Every input is written to a file here: memory-backed when the system has such a folder,
    // since a disk-backed one costs more than the readers do.
    std::error_code ec;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "mirel-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    state.scratch = pattern;
    std::atexit(mirel::fuzz::remove_scratch);
    return 0;
}
