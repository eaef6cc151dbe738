/*
 * Carries output from formatted text down to stdio and decides how a file ends. printf formats and
 * calls write, which converts line ends in text mode and passes the bytes to write_raw, where they
 * are counted for the commit callback. A channel ends through close, which flushes, closes and
 * then commits, or through abandon, which closes and discards. The destructor and move assignment
 * abandon a channel whose commit is still pending and close any other.
 */
#include "base/channel.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "base/failure.h"
#include "base/platform.h"
#include "base/platform_faults.h"

namespace mirel {

Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        if (commit_) {
            abandon();
        } else {
            try {
                close();
            } catch (const Failure&) {
            }
        }
        file_ = other.file_;
        text_ = other.text_;
        owned_ = other.owned_;
        name_ = std::move(other.name_);
        commit_ = std::move(other.commit_);
        discard_ = std::move(other.discard_);
        written_ = other.written_;
        // Without this, other's destructor would close the file a second time or discard a file
        // now held here. Moving from a std::function does not promise to empty it, so both
        // callbacks are cleared by hand.
        other.file_ = nullptr;
        other.owned_ = false;
        other.commit_ = nullptr;
        other.discard_ = nullptr;
    }
    return *this;
}

// A Failure from closing is swallowed here, since a destructor must not throw. Code that has to
// know whether its bytes were written calls close itself.
Channel::~Channel() {
    if (commit_) {
        abandon();
        return;
    }
    try {
        close();
    } catch (const Failure&) {
    }
}

void Channel::abandon() noexcept {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // The callback is moved out and the members cleared before it runs, so a repeated call finds
    // nothing left to discard.
    auto discard = std::move(discard_);
    commit_ = nullptr;
    discard_ = nullptr;
    if (discard) {
        try {
            discard();
        } catch (...) {
        }
    }
}

void Channel::write_raw(const char* data, size_t size) {
    size_t allowed = size;
    int refused = 0;
    if (owned_) {
        platform::before_change();
        allowed = platform::allowed_write(size);
        // errno is kept now because it is cleared before fwrite. The permitted part is still
        // written and counted before the failure is thrown.
        if (allowed < size) refused = errno;
    }
    errno = 0;
    size_t done = std::fwrite(data, 1, allowed, file_);
    written_ += static_cast<int64_t>(done);
    if (done != size) {
        // fwrite's own error comes first, then the saved refusal, then EIO. With 100 bytes asked,
        // 60 allowed and 60 written, the refusal is reported.
        int err = done < allowed && errno ? errno : refused ? refused : EIO;
        throw Failure(format("write %zu of %zu bytes from [%s]: %s", done, size, name_.c_str(),
                             std::strerror(err)));
    }
}

void Channel::write(std::string_view data) {
    if (!file_) throw Failure("write to a closed channel [" + name_ + "]");
    if (!text_) {
        write_raw(data.data(), data.size());
        return;
    }
    // Converted a piece at a time: a log gets many lines in one write.
    char piece[4096];
    size_t used = 0;
    for (size_t start = 0; start < data.size();) {
        const void* found = std::memchr(data.data() + start, '\n', data.size() - start);
        size_t end = found ? size_t(static_cast<const char*>(found) - data.data()) : data.size();
        size_t line = end - start;
        // The 2 keeps room for CR LF, so appending it below cannot overflow. With 4000 bytes used,
        // a 95-byte line needs 4097 and empties the piece first.
        if (used + line + 2 > sizeof piece) {
            write_raw(piece, used);
            used = 0;
        }
        // A line this long also met the test above, so the piece is already empty and writing
        // directly keeps the order.
        if (line + 2 > sizeof piece) {
            write_raw(data.data() + start, line);
        } else {
            std::memcpy(piece + used, data.data() + start, line);
            used += line;
        }
        // A last line without a line feed is written without CR LF.
        if (!found) break;
        std::memcpy(piece + used, "\r\n", 2);
        used += 2;
        start = end + 1;
    }
    write_raw(piece, used);
}

void Channel::printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    write(text);
}

void Channel::flush() {
    if (file_) std::fflush(file_);
}

void Channel::start_writeback() {
    if (file_ && owned_) platform::start_writeback(file_);
}

void Channel::flush_or_fail() {
    if (!file_) return;
    errno = 0;
    // ferror also reports an error left by an earlier write. errno may then still be 0, hence EIO.
    if (std::fflush(file_) != 0 || std::ferror(file_))
        throw Failure("unable to write [" + name_ + "]: " + std::strerror(errno ? errno : EIO));
}

void Channel::close() {
    if (!file_) return;
    std::FILE* f = file_;
    // A standard stream is only flushed and let go: it stays open for the rest of the program,
    // while this channel refuses further writes.
    if (!owned_) {
        file_ = nullptr;
        std::fflush(f);
        return;
    }
    platform::before_change();
    errno = 0;
    bool failed = std::fflush(f) != 0 || std::ferror(f);
    int err = errno ? errno : EIO;
    // fclose ends the FILE even when it fails, so the pointer is dropped first; otherwise abandon
    // would close it again.
    file_ = nullptr;
    if (std::fclose(f) != 0 && !failed) {
        failed = true;
        err = errno ? errno : EIO;
    }
    if (failed) {
        abandon();
        throw Failure("unable to close [" + name_ + "]: " + std::strerror(err));
    }
    if (!commit_) return;
    auto commit = std::move(commit_);
    // Emptied before the call, so neither a second close nor the destructor sees a commit still
    // pending. If the commit throws, abandon runs discard and the error goes on to the caller.
    commit_ = nullptr;
    try {
        commit(written_);
    } catch (...) {
        abandon();
        throw;
    }
    discard_ = nullptr;
}

namespace {
// Formats with the conversions most messages use, %d, %s and %%, as printf would; false, with
// out unfinished, at any other. vsnprintf's setting up costs more than a short line itself.
bool format_simply(const char* fmt, va_list args, std::string& out) {
    for (const char* p = fmt;;) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            out.append(p);
            return true;
        }
        out.append(p, size_t(percent - p));
        switch (percent[1]) {
            case 'd': {
                // The longest 32-bit value, -2147483648, takes 11 characters.
                char digits[16];
                auto end = std::to_chars(digits, digits + sizeof digits, va_arg(args, int)).ptr;
                out.append(digits, size_t(end - digits));
                break;
            }
            case 's': {
                const char* text = va_arg(args, const char*);
                out.append(text ? text : "(null)");
                break;
            }
            case '%':
                out += '%';
                break;
            default:
                // Widths, length modifiers such as %zu and a lone % at the end of fmt all arrive
                // here, and vformat starts over with vsnprintf.
                return false;
        }
        p = percent + 2;
    }
}
}  // namespace

std::string vformat(const char* fmt, va_list args) {
    {
        std::string out;
        va_list copy;
        // A va_list cannot be read twice, so each attempt but the last works on a copy and the
        // next one starts again at the first argument.
        va_copy(copy, args);
        bool done = format_simply(fmt, copy, out);
        va_end(copy);
        if (done) return out;
    }
    // Most messages are a line: formatted once into a buffer on the stack, and again only when
    // longer.
    char line[256];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(line, sizeof line, fmt, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    // n leaves out the closing zero: 255 characters fit the buffer, 256 need the second pass.
    if (size_t(n) < sizeof line) return std::string(line, size_t(n));
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    return out;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = vformat(fmt, args);
    va_end(args);
    return out;
}

}  // namespace mirel
