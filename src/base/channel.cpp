#include "base/channel.h"

#include <cstdarg>
#include <vector>

#include "base/failure.h"

namespace mirel {

Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        try {
            close();
        } catch (const Failure&) {
        }
        file_ = other.file_;
        text_ = other.text_;
        owned_ = other.owned_;
        name_ = std::move(other.name_);
        other.file_ = nullptr;
        other.owned_ = false;
    }
    return *this;
}

Channel::~Channel() {
    try {
        close();
    } catch (const Failure&) {
    }
}

void Channel::write_raw(const char* data, size_t size) {
    size_t done = std::fwrite(data, 1, size, file_);
    if (done != size)
        throw Failure(format("write %zu of %zu bytes from [%s]", done, size, name_.c_str()));
}

void Channel::write(std::string_view data) {
    if (!file_) throw Failure("write to a closed channel [" + name_ + "]");
    if (!text_) {
        write_raw(data.data(), data.size());
        return;
    }
    size_t start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\n') continue;
        write_raw(data.data() + start, i - start);
        write_raw("\r\n", 2);
        start = i + 1;
    }
    write_raw(data.data() + start, data.size() - start);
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

void Channel::close() {
    if (!file_) return;
    std::FILE* f = file_;
    file_ = nullptr;
    if (!owned_) {
        std::fflush(f);
        return;
    }
    if (std::fclose(f) != 0) throw Failure("unable to close [" + name_ + "]");
}

std::string vformat(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return std::string();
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
