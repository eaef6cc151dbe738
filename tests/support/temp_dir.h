// A fresh temporary directory that a test works in; the previous working directory and the
// program's process-wide state are restored when it goes away.
#pragma once

#include <string>

namespace mirel::testing {

class TempDir {
public:
    // Creates the directory and, when `enter`, makes it the working directory.
    explicit TempDir(bool enter = true);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Writes a file (relative to the directory) with the given bytes, creating parent folders.
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::string path_;
    std::string previous_;
    bool entered_;
};

// Resets every module's process-wide state.
void reset_program_state();

}  // namespace mirel::testing
