#include "base/platform_map.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/platform.h"

namespace mirel::platform {

namespace {

// Files smaller than this are read into memory: a mapping costs more than copying them.
constexpr size_t kMapThreshold = 256 * 1024;

// A live mapping. Kept in a fixed table so that the fault handler can read it at any moment.
struct Mapping {
    bool used = false;
    char* address = nullptr;
    size_t length = 0;  // of the mapping, whole pages
    dev_t device = 0;
    ino_t inode = 0;
    bool private_copy = false;  // replaced by a copy in memory
    volatile sig_atomic_t cut = 0;
    std::string name;
};
std::array<Mapping, 64> mappings;
struct sigaction previous_bus_action;
bool handler_installed = false;

size_t page_size() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

void say(const char* text) {
    ssize_t ignored = ::write(2, text, std::strlen(text));
    (void)ignored;
}

// A page of a mapping beyond the end of its file, after another program cut the file short: the
// rest of the mapping is replaced by zeros and the access is repeated.
void on_bus_error(int signal, siginfo_t* info, void* context) {
    auto* at = static_cast<char*>(info->si_addr);
    for (Mapping& m : mappings) {
        if (!m.used || at < m.address || at >= m.address + m.length) continue;
        char* page = m.address + (static_cast<size_t>(at - m.address) & ~(page_size() - 1));
        void* zeros = ::mmap(page, static_cast<size_t>(m.address + m.length - page), PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) break;
        if (!m.cut) {
            say("ERROR: [");
            say(m.name.c_str());
            say("] was cut short by another program while Mirel was reading it\n");
        }
        m.cut = 1;
        return;
    }
    // Not a fault of a mapped file: the default action ends the program.
    ::sigaction(SIGBUS, &previous_bus_action, nullptr);
    (void)signal;
    (void)context;
}

void install_handler() {
    if (handler_installed) return;
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous_bus_action);
    handler_installed = true;
}

void keep_bytes(Mapping& m) {
    if (m.private_copy) return;
    // The pages of a private mapping of a file still follow the file where the program has not
    // written them, and even written ones go when the file is cut short: the mapping is replaced
    // by a copy in memory at the same address.
    void* copy = ::mmap(nullptr, m.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return;
    std::memcpy(copy, m.address, m.length);
    ::mprotect(copy, m.length, PROT_READ);
    if (::mremap(copy, m.length, m.length, MREMAP_MAYMOVE | MREMAP_FIXED, m.address) == MAP_FAILED) {
        ::munmap(copy, m.length);
        return;
    }
    m.private_copy = true;
}

// The text of err, for a caller that asked for it.
void error_of(int err, std::string* error) {
    if (error) *error = error_text(err);
}

}  // namespace

FileBytes::FileBytes(std::string bytes) : owned_(std::move(bytes)) {
    data_ = owned_.data();
    size_ = owned_.size();
}

FileBytes::~FileBytes() {
    if (mapping_ < 0) return;
    Mapping& m = mappings[size_t(mapping_)];
    ::munmap(m.address, m.length);
    m.used = false;
    m.name.clear();
}

bool FileBytes::cut_short() const {
    return mapping_ >= 0 && mappings[size_t(mapping_)].cut;
}

std::shared_ptr<const FileBytes> map_file(std::string_view path, std::string* error) {
    std::string host = host_path(path);
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error_of(errno, error), nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return error_of(err, error), nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return error_of(EINVAL, error), nullptr;
    }
    auto size = static_cast<size_t>(st.st_size);
    Mapping* slot = nullptr;
    for (Mapping& m : mappings)
        if (!m.used) {
            slot = &m;
            break;
        }
    if (size < kMapThreshold || !slot) {
        std::string bytes(size, '\0');
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::read(fd, bytes.data() + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int err = n < 0 ? errno : EIO;
                ::close(fd);
                return error_of(err, error), nullptr;
            }
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        return std::make_shared<FileBytes>(std::move(bytes));
    }
    install_handler();
    size_t length = (size + page_size() - 1) & ~(page_size() - 1);
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    int err = errno;
    ::close(fd);
    if (address == MAP_FAILED) return error_of(err, error), nullptr;
    *slot = Mapping{};
    slot->address = static_cast<char*>(address);
    slot->length = length;
    slot->device = st.st_dev;
    slot->inode = st.st_ino;
    slot->name = std::string(path);
    slot->used = true;
    std::shared_ptr<FileBytes> bytes(new FileBytes());
    bytes->data_ = slot->address;
    bytes->size_ = size;
    bytes->mapping_ = static_cast<int>(slot - mappings.data());
    return bytes;
}

void keep_mapped_bytes_of(const std::string& host) {
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return;
    for (Mapping& m : mappings)
        if (m.used && m.device == st.st_dev && m.inode == st.st_ino) keep_bytes(m);
}

void keep_all_mapped_bytes() {
    for (Mapping& m : mappings)
        if (m.used) keep_bytes(m);
}

}  // namespace mirel::platform
