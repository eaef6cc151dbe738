#include <algorithm>

#include "base/bytes.h"
#include "base/output.h"
#include "resources/tlk.h"
#include "base/stats.h"

namespace mirel::resources {

namespace {

constexpr std::string_view tlk_signature = "TLK V1  ";
constexpr uint64_t header_size = 18;
constexpr uint64_t entry_size = 26;
// Entries may share their texts, so a small file could describe a table of any size; one whose
// texts add up to more than this many times the file is taken as damaged.
constexpr uint64_t max_reuse = 16;

TlkTable unmarshal(const std::string& file_name, std::shared_ptr<const platform::FileBytes> file) {
    std::string_view bytes = file->view();
    ByteReader in(bytes, file_name);
    uint32_t count = in.u32(10);
    int32_t block = in.i32(14);
    // Every entry is checked here, so that the table can later read its texts straight from the
    // bytes. Entries are checked one by one, so a table cut short reports the entries before the
    // cut.
    std::vector<std::pair<uint32_t, TlkEntry>> damaged;
    uint64_t text_bytes_left = max_reuse * bytes.size();
    // Entries wholly inside the file are read without a check per field; the reader's own check
    // reports the first one that is not.
    uint64_t whole = bytes.size() >= header_size ? (bytes.size() - header_size) / entry_size : 0;
    auto field = [&](uint32_t i, uint64_t at) {
        return i < whole ? int32_t(load_u32(bytes.data() + at)) : in.i32(at);
    };
    auto check_entry = [&](uint32_t i) {
        uint64_t at = header_size + entry_size * i;
        int32_t offset = field(i, at + 18);
        int32_t length = field(i, at + 22);
        if (length == 0) return;
        int64_t start = int64_t(block) + offset;
        if (length > 0 && start >= 0 && uint64_t(start) + uint64_t(length) <= bytes.size()) {
            if (uint64_t(length) > text_bytes_left)
                throw Failure(
                    format("[%s]: the texts up to string entry %d add up to more "
                           "than %d times the size of the file",
                           file_name.c_str(), int(i), int(max_reuse)));
            text_bytes_left -= uint64_t(length);
        } else {
            log_or_print("[%s] error with string entry %d: %d + %d %d %d\n", file_name.c_str(),
                         int(i), block, offset, length, int(bytes.size()));
            // The entry keeps everything but its text.
            damaged.emplace_back(i, TlkEntry{in.u16(at), in.text(at + 2, 8), in.i32(at + 10),
                                             in.i32(at + 14), ""});
        }
    };
    // Blocks of entries wholly inside the file are checked at once, without a branch per entry;
    // a block that fails is checked again entry by entry, for the messages.
    constexpr uint32_t kBlock = 64;
    for (uint32_t first = 0; first < count; first += kBlock) {
        const uint32_t last = uint32_t(std::min<uint64_t>(count, uint64_t(first) + kBlock));
        if (last <= whole) {
            bool good = true;
            uint64_t block_bytes = 0;
            for (uint32_t i = first; i < last; ++i) {
                const char* r = bytes.data() + header_size + entry_size * i;
                int64_t offset = int32_t(load_u32(r + 18));
                int64_t length = int32_t(load_u32(r + 22));
                int64_t start = block + offset;
                good &= (length == 0) | ((length > 0) & (start >= 0) &
                                         (start + length <= int64_t(bytes.size())));
                block_bytes += uint64_t(length);
            }
            if (good && block_bytes <= text_bytes_left) {
                text_bytes_left -= block_bytes;
                continue;
            }
        }
        for (uint32_t i = first; i < last; ++i) check_entry(i);
    }
    log_or_print("[%s] %d string entries\n", file_name.c_str(), int(count));
    TlkTable table(std::move(file), count, block);
    for (auto& [i, e] : damaged) table.set(i, std::move(e));
    if (count == 0) {
        log_or_print("[%s] creating default entry #0\n", file_name.c_str());
        table.push_back(default_entry());
    }
    return table;
}

}  // namespace

TlkEntry default_entry() {
    return TlkEntry{0, "", 0, 0, "<NO TEXT>"};
}

TlkTable load_tlk(const std::string& file_name, std::string bytes) {
    return load_tlk(file_name, std::make_shared<const platform::FileBytes>(std::move(bytes)));
}

TlkTable load_tlk(const std::string& file_name, std::shared_ptr<const platform::FileBytes> file) {
    return stats::time("unmarshal TLK", [&] {
        std::string_view bytes = file->view();
        if (bytes.size() < tlk_signature.size() ||
            bytes.substr(0, tlk_signature.size()) != tlk_signature)
            throw Failure("not a valid TLK file (wrong sig)");
        try {
            return unmarshal(file_name, std::move(file));
        } catch (const Failure&) {
            log_and_print("ERROR unmarshaling TLK file [%s]", file_name.c_str());
            throw;
        }
    });
}

}  // namespace mirel::resources
