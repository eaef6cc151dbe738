// The only code that touches the operating system. The program behaves as it would on a Windows
// file system: "\" and "/" both separate path components, and names are matched ignoring letter
// case when a path does not exist as written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::platform {

// The host path for a program path: separators turned into "/", and every component that does not
// exist as written matched against its directory ignoring case. Components that match nothing are
// kept as written (so a new file is created with the name as given).
std::string host_path(std::string_view path);

// The one key of a path however it is spelt: "\" as "/", no "." components, no doubled or
// trailing separators, letter case folded (the key of the cached directory listings).
std::string path_key(std::string_view path);

struct FileStatus {
    bool is_directory = false;
    bool is_regular = false;
    int64_t size = 0;
    double mtime = 0;  // seconds since the epoch
    unsigned mode = 0;  // the permission bits
};

// The status of path, or nothing (with the error text in *error when given).
std::optional<FileStatus> status(std::string_view path, std::string* error = nullptr);

// Entry names of a directory, "." and ".." first, the rest in ascending order ignoring case (the
// order a Windows file system returns them). Nothing when the directory cannot be opened.
std::optional<std::vector<std::string>> read_directory(std::string_view path,
                                                       std::string* error = nullptr);

// Each returns true on success and leaves the error text in *error otherwise.
bool make_directory(std::string_view path, unsigned mode, std::string* error = nullptr);
bool remove_file(std::string_view path, std::string* error = nullptr);
bool remove_directory(std::string_view path, std::string* error = nullptr);
bool rename_file(std::string_view from, std::string_view to, std::string* error = nullptr);
// rename_file for a regular file this program created beside `to` (in the same folder), as a
// replacement of it is put in place: what it is needs no second look.
bool put_in_place(std::string_view temp, std::string_view to, std::string* error = nullptr);
// A second name `to` for the existing file `from` (a hard link).
bool link_file(std::string_view from, std::string_view to, std::string* error = nullptr);
bool change_mode(std::string_view path, unsigned mode, std::string* error = nullptr);
bool set_times(std::string_view path, double atime, double mtime, std::string* error = nullptr);
bool is_writable(std::string_view path);
// The permission bits of an existing file.
std::optional<unsigned> file_mode(std::string_view path);
// Makes the bytes of a closed file, or the entries of a folder, durable.
bool sync_file(std::string_view path, std::string* error = nullptr);
// Asks the system to start putting what was written to an open file on the disk, without
// waiting for it: a sync that follows finds less to wait for. Only a hint; it makes nothing
// durable.
void start_writeback(std::FILE* file);
// Makes everything written to the file system of the current directory durable.
bool sync_file_system(std::string* error = nullptr);

enum class OpenMode { Read, Write, Append, CreateNew };
// Opens a file (fopen-like, always byte-exact; text-mode line ends are handled by the callers).
// Nothing on failure, with the error text in *error. Append creates with permission 0777;
// CreateNew only creates (never opens an existing name, nor follows a symbolic link).
std::FILE* open_file(std::string_view path, OpenMode mode, std::string* error = nullptr);
// open_file with CreateNew, the file getting permission bits `mode` exactly when given (else
// 0666 less the umask); *exists is set when the name was taken already.
std::FILE* create_file(std::string_view path, std::optional<unsigned> mode, bool* exists,
                       std::string* error = nullptr);

// Reads n bytes at `offset` of an open file with as few system calls as the system allows,
// bypassing the stream's buffer and leaving its position. Returns the count read, which is less
// than n at the end of the file or on an error (then with its text in *error).
size_t read_at(std::FILE* file, uint64_t offset, char* out, size_t n, std::string* error = nullptr);

// The bytes of a whole file, read-only. A large file is mapped into memory, so that only the pages
// the program uses are ever read, and its bytes stay as they were when it was opened: before this
// program writes the file or runs another program, the mapping is given its own copy. Only another
// program cutting the file short while it is mapped can still take bytes away; those then read as
// zeros, cut_short() turns true and an error is printed.
class FileBytes {
  public:
    // Bytes held in memory (for tests, and for files too small to be worth a mapping).
    explicit FileBytes(std::string bytes);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::string_view view() const { return {data_, size_}; }
    bool cut_short() const;

  private:
    friend std::shared_ptr<const FileBytes> map_file(std::string_view, std::string*);
    FileBytes() = default;
    std::string owned_;
    const char* data_ = nullptr;
    size_t size_ = 0;
    int mapping_ = -1;  // the registration of a mapping, -1 for bytes in memory
};

// The whole of a regular file; nothing on failure, with the error text in *error.
std::shared_ptr<const FileBytes> map_file(std::string_view path, std::string* error = nullptr);

// The address of a function of a shared library, loaded the first time it is asked for (libraries
// only a few commands need are not loaded by every run); nothing on failure, with the error text
// in *error.
void* library_function(const char* library, const char* name, std::string* error = nullptr);

// The same, typed, for code that cannot go on without it: fails with "<what>: <error text>".
void* required_library_function(const char* library, const char* name, const char* what);
template <typename Function>
void find_library_function(Function& f, const char* library, const char* name, const char* what) {
    f = reinterpret_cast<Function>(required_library_function(library, name, what));
}

// Runs a command line through the system's command interpreter (/bin/sh -c) and returns its
// exit status.
int run_command(const std::string& command);

// True when path names a symbolic link itself (not followed).
bool is_symbolic_link(std::string_view path);

// The full path of the running program's executable file.
std::string executable_path();

// The user CPU time of the process, in seconds.
double user_cpu_time();

// The text of an errno value.
std::string error_text(int err);

// Forgets every cached directory listing (tests that change files behind the program's back).
void reset_directory_cache();

}  // namespace mirel::platform
