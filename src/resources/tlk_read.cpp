#include <algorithm>

#include "frontend/bytes.h"
#include "frontend/output.h"
#include "resources/tlk.h"
#include "stats.h"

namespace mirel::resources {

namespace {

constexpr std::string_view tlk_signature = "TLK V1  ";
constexpr uint64_t header_size = 18;
constexpr uint64_t entry_size = 26;
// Entries may share their texts, so a small file could describe a table of any size; one whose
// texts add up to more than this many times the file is taken as damaged.
constexpr uint64_t max_reuse = 16;

std::vector<TlkEntry> unmarshal(const std::string& file_name, std::string_view bytes) {
    ByteReader in(bytes, file_name);
    uint32_t count = in.u32(10);
    int32_t block = in.i32(14);
    // Entries are read one by one, so a table cut short reports the entries before the cut;
    // the reservation is bounded by the file, so a damaged count cannot ask for a huge table.
    std::vector<TlkEntry> entries;
    entries.reserve(std::min<uint64_t>(count, (bytes.size() - header_size) / entry_size));
    uint64_t text_bytes_left = max_reuse * bytes.size();
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t at = header_size + entry_size * i;
        TlkEntry& e = entries.emplace_back();
        int32_t offset = in.i32(at + 18);
        int32_t length = in.i32(at + 22);
        if (length != 0) {
            int64_t start = int64_t(block) + offset;
            if (length > 0 && start >= 0 && in.has(uint64_t(start), uint64_t(length))) {
                if (uint64_t(length) > text_bytes_left)
                    throw Failure(
                        format("[%s]: the texts up to string entry %d add up to more "
                               "than %d times the size of the file",
                               file_name.c_str(), int(i), int(max_reuse)));
                text_bytes_left -= uint64_t(length);
                e.text = std::string(in.slice(uint64_t(start), uint64_t(length)));
            } else
                log_or_print("[%s] error with string entry %d: %d + %d %d %d\n", file_name.c_str(),
                             int(i), block, offset, length, int(bytes.size()));
        }
        e.volume = in.i32(at + 10);
        e.pitch = in.i32(at + 14);
        e.sound = in.text(at + 2, 8);
        e.flags = in.u16(at);
    }
    log_or_print("[%s] %d string entries\n", file_name.c_str(), int(count));
    if (count == 0) {
        log_or_print("[%s] creating default entry #0\n", file_name.c_str());
        entries.push_back(default_entry());
    }
    return entries;
}

}  // namespace

TlkEntry default_entry() {
    return TlkEntry{0, "", 0, 0, "<NO TEXT>"};
}

std::vector<TlkEntry> load_tlk(const std::string& file_name, std::string_view bytes) {
    return stats::time("unmarshal TLK", [&] {
        if (bytes.size() < tlk_signature.size() ||
            bytes.substr(0, tlk_signature.size()) != tlk_signature)
            throw Failure("not a valid TLK file (wrong sig)");
        try {
            return unmarshal(file_name, bytes);
        } catch (const Failure&) {
            log_and_print("ERROR unmarshaling TLK file [%s]", file_name.c_str());
            throw;
        }
    });
}

}  // namespace mirel::resources
