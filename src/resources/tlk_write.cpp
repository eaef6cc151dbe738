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
    const size_t count = entries.size();
    // Entries [i, run_end) are the file's own and unchanged: their records are used as read.
    auto for_each_run = [&](auto&& as_read, auto&& other) {
        for (size_t i = 0; i < count;) {
            size_t run_end = entries.as_read_until(i);
            for (; i < run_end; ++i) as_read(entries.record(i));
            if (i < count) other(i++);
        }
    };
    std::string header;
    stats::time("marshal TLK", [&] {
        uint64_t text_size = 0;
        for_each_run([&](const char* r) { text_size += load_u32(r + 22); },
                     [&](size_t i) { text_size += entries.text(i).size(); });
        if (text_size > std::numeric_limits<uint32_t>::max() ||
            count > (std::numeric_limits<uint32_t>::max() - 18) / 26)
            throw Failure(
                format("[%s]: a talk table of %zu entries and %llu text bytes does not fit "
                       "the file format",
                       file_name.c_str(), count, (unsigned long long)text_size));
        header.reserve(18);
        header += "TLK V1  ";
        append16(header, 0);
        append32(header, static_cast<uint32_t>(count));
        append32(header, static_cast<uint32_t>(18 + 26 * count));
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
        // The disk's work on each piece goes on while the next is made.
        auto flush_if_full = [&] {
            if (used < kTextPiece) return;
            channel.write(std::string_view(piece.get(), used));
            channel.start_writeback();
            used = 0;
        };
        uint32_t offset = 0;
        for_each_run(
            [&](const char* r) {
                char* at = piece.get() + used;
                std::memcpy(at, r, 26);
                // A sound name ends at its first zero byte; whatever follows it is not written.
                uint64_t sound;
                std::memcpy(&sound, at + 2, 8);
                uint64_t zeros = (sound - 0x0101010101010101) & ~sound & 0x8080808080808080;
                if (zeros != 0) {
                    sound &= (uint64_t(1) << (std::countr_zero(zeros) & ~7)) - 1;
                    std::memcpy(at + 2, &sound, 8);
                }
                store_u32(at + 18, offset);
                offset += load_u32(at + 22);
                used += 26;
                flush_if_full();
            },
            [&](size_t i) {
                TlkEntryView e = entries.view(i);
                char* at = piece.get() + used;
                std::memset(at, 0, 26);
                store_u16(at, e.flags);
                std::memcpy(at + 2, e.sound.data(), std::min<size_t>(e.sound.size(), 8));
                store_u32(at + 10, static_cast<uint32_t>(e.volume));
                store_u32(at + 14, static_cast<uint32_t>(e.pitch));
                store_u32(at + 18, offset);
                store_u32(at + 22, static_cast<uint32_t>(e.text.size()));
                offset += static_cast<uint32_t>(e.text.size());
                used += 26;
                flush_if_full();
            });
        // The run of text bytes not yet written, and where it lies.
        const char* run = nullptr;
        size_t run_size = 0;
        auto write_run = [&] {
            if (run_size >= kTextPiece) {
                channel.write(std::string_view(piece.get(), used));
                used = 0;
                channel.write(std::string_view(run, run_size));
                channel.start_writeback();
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
        auto add_text = [&](const char* text, size_t size) {
            if (size == 0) return;
            if (text == run + run_size && run_size != 0) {
                run_size += size;
                return;
            }
            write_run();
            run = text;
            run_size = size;
        };
        const char* file_bytes = entries.bytes_.data();
        for_each_run(
            [&](const char* r) {
                uint32_t length = load_u32(r + 22);
                // load_tlk checked that a text lies inside the file; an empty one may point
                // anywhere.
                if (length != 0)
                    add_text(file_bytes + (entries.text_block_ + int32_t(load_u32(r + 18))),
                             length);
            },
            [&](size_t i) {
                std::string_view text = entries.text(i);
                add_text(text.data(), text.size());
            });
        write_run();
        refuse_if_cut_short(file_name, entries);
        channel.write(std::string_view(piece.get(), used));
        channel.close();
    });
    log_and_print("[%s] created, %d string entries\n", file_name.c_str(), int(count));
}

}  // namespace mirel::resources
