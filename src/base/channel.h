// An output channel: standard output, standard error or a file. A file opened in text mode gets
// the CR LF line ends of the platform the program's files are made for; binary mode is byte-exact.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace mirel {

class Channel {
public:
    Channel() = default;
    // Takes ownership of an open file.
    Channel(std::FILE* file, bool text_mode, std::string name)
        : file_(file), text_(text_mode), owned_(true), name_(std::move(name)) {}
    // A file written under a temporary name: close() runs `commit` (which puts it in place) with
    // the number of bytes written once every byte is out; a channel given up without close(), or
    // whose closing fails, runs `discard` instead, so that a failed write never stands in for
    // the file it was to replace.
    static Channel replacing(std::FILE* file, bool text_mode, std::string name,
                             std::function<void(int64_t)> commit, std::function<void()> discard) {
        Channel c(file, text_mode, std::move(name));
        c.commit_ = std::move(commit);
        c.discard_ = std::move(discard);
        return c;
    }
    static Channel standard_output() { return Channel(stdout, false, false, "<stdout>"); }
    static Channel standard_error() { return Channel(stderr, false, false, "<stderr>"); }

    Channel(Channel&& other) noexcept { *this = std::move(other); }
    Channel& operator=(Channel&& other) noexcept;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel();

    bool is_open() const { return file_ != nullptr; }
    const std::string& name() const { return name_; }

    // Writes all of data, failing with "write %d of %d bytes from [%s]: reason" when the system
    // refuses.
    void write(std::string_view data);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void flush();
    // flush, failing with the system's reason when the bytes cannot be written out.
    void flush_or_fail();
    // Asks the system to start putting what was written on the disk, for a large file that is
    // made durable when it is closed: the sync then waits for less.
    void start_writeback();
    // Closes the file (never standard output or error); failing when buffered data cannot be
    // written out.
    void close();

private:
    Channel(std::FILE* file, bool text_mode, bool owned, std::string name)
        : file_(file), text_(text_mode), owned_(owned), name_(std::move(name)) {}
    void write_raw(const char* data, size_t size);
    // Closes without putting a replacing channel's file in place.
    void abandon() noexcept;

    std::FILE* file_ = nullptr;
    bool text_ = false;
    bool owned_ = false;
    std::string name_;
    std::function<void(int64_t)> commit_;
    std::function<void()> discard_;
    int64_t written_ = 0;
};

// printf into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);

}  // namespace mirel
