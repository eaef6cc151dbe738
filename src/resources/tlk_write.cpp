#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include "base/bytes.h"
#include "base/failure.h"
#include "base/output.h"
#include "resources/tlk.h"
#include "base/stats.h"

namespace mirel::resources {

namespace {
// A table is written in pieces of about this size, so that it is never copied whole into fresh
// memory.
constexpr size_t kTextPiece = 1 << 20;

void refuse_if_cut_short(const std::string& file_name, const TlkTable& entries) {
    if (entries.cut_short())
        throw Failure(format("[%s] not written: the talk table it was to be made from was cut "
                             "short by another program",
                             file_name.c_str()));
}
}  // namespace

void save_tlk(const std::string& file_name, const TlkTable& entries, Channel& channel) {
    std::string header;
    stats::time("marshal TLK", [&] {
        uint64_t text_size = 0;
        for (size_t i = 0; i < entries.size(); ++i)
            text_size += entries.as_read(i) ? load_u32(entries.record(i) + 22)
                                            : entries.text(i).size();
        if (text_size > std::numeric_limits<uint32_t>::max() ||
            entries.size() > (std::numeric_limits<uint32_t>::max() - 18) / 26)
            throw Failure(
                format("[%s]: a talk table of %zu entries and %llu text bytes does not fit "
                       "the file format",
                       file_name.c_str(), entries.size(), (unsigned long long)text_size));
        auto count = static_cast<uint32_t>(entries.size());
        header.reserve(18);
        header += "TLK V1  ";
        append16(header, 0);
        append32(header, count);
        append32(header, 18 + 26 * count);
        refuse_if_cut_short(file_name, entries);
    });
    stats::time("saving files", [&] {
        channel.write(header);
        // The entries, then the texts, go out through one piece of memory: a table has a hundred
        // thousand entries and megabytes of text. Entries as read from the file keep their
        // record but for the text's new place; their texts mostly lie back to back in the file
        // and go out in long runs.
        std::unique_ptr<char[]> piece(new char[kTextPiece + 26]);
        size_t used = 0;
        auto flush_if_full = [&] {
            if (used < kTextPiece) return;
            channel.write(std::string_view(piece.get(), used));
            used = 0;
        };
        uint32_t offset = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            char* at = piece.get() + used;
            used += 26;
            uint32_t length;
            if (entries.as_read(i)) {
                std::memcpy(at, entries.record(i), 26);
                // A sound name ends at its first zero byte; whatever follows it is not written.
                uint64_t sound;
                std::memcpy(&sound, at + 2, 8);
                uint64_t zeros = (sound - 0x0101010101010101) & ~sound & 0x8080808080808080;
                if (zeros != 0) {
                    sound &= (uint64_t(1) << (std::countr_zero(zeros) & ~7)) - 1;
                    std::memcpy(at + 2, &sound, 8);
                }
                length = load_u32(at + 22);
            } else {
                TlkEntryView e = entries.view(i);
                std::memset(at, 0, 26);
                store_u16(at, e.flags);
                std::memcpy(at + 2, e.sound.data(), std::min<size_t>(e.sound.size(), 8));
                store_u32(at + 10, static_cast<uint32_t>(e.volume));
                store_u32(at + 14, static_cast<uint32_t>(e.pitch));
                length = static_cast<uint32_t>(e.text.size());
                store_u32(at + 22, length);
            }
            store_u32(at + 18, offset);
            offset += length;
            flush_if_full();
        }
        // The run of text bytes not yet written, and where it lies.
        const char* run = nullptr;
        size_t run_size = 0;
        auto write_run = [&] {
            if (run_size >= kTextPiece) {
                channel.write(std::string_view(piece.get(), used));
                used = 0;
                channel.write(std::string_view(run, run_size));
                return;
            }
            while (run_size > 0) {
                size_t n = std::min(run_size, kTextPiece - used);
                std::memcpy(piece.get() + used, run, n);
                used += n;
                run += n;
                run_size -= n;
                flush_if_full();
            }
        };
        const char* file_bytes = entries.bytes_.data();
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string_view text;
            if (entries.as_read(i)) {
                const char* r = entries.record(i);
                uint32_t length = load_u32(r + 22);
                if (length == 0) continue;
                // load_tlk checked that the text lies inside the file.
                text = {file_bytes + (entries.text_block_ + int32_t(load_u32(r + 18))), length};
            } else {
                text = entries.text(i);
                if (text.empty()) continue;
            }
            if (run_size != 0 && text.data() == run + run_size) {
                run_size += text.size();
                continue;
            }
            write_run();
            run = text.data();
            run_size = text.size();
        }
        write_run();
        refuse_if_cut_short(file_name, entries);
        channel.write(std::string_view(piece.get(), used));
        channel.close();
    });
    log_and_print("[%s] created, %d string entries\n", file_name.c_str(), int(entries.size()));
}

}  // namespace mirel::resources
