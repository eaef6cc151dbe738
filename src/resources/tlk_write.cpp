#include <algorithm>
#include <cstring>
#include <limits>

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
        for (size_t i = 0; i < entries.size(); ++i) text_size += entries.text(i).size();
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
        // thousand entries and megabytes of text.
        std::string piece;
        piece.reserve(kTextPiece + 26);
        auto flush_if_full = [&] {
            if (piece.size() < kTextPiece) return;
            channel.write(piece);
            piece.clear();
        };
        uint32_t offset = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            TlkEntryView e = entries.view(i);
            size_t start = piece.size();
            piece.resize(start + 26);
            char* at = piece.data() + start;
            store_u16(at, e.flags);
            std::memcpy(at + 2, e.sound.data(), std::min<size_t>(e.sound.size(), 8));
            store_u32(at + 10, static_cast<uint32_t>(e.volume));
            store_u32(at + 14, static_cast<uint32_t>(e.pitch));
            store_u32(at + 18, offset);
            store_u32(at + 22, static_cast<uint32_t>(e.text.size()));
            offset += static_cast<uint32_t>(e.text.size());
            flush_if_full();
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            piece += entries.text(i);
            flush_if_full();
        }
        refuse_if_cut_short(file_name, entries);
        channel.write(piece);
        channel.close();
    });
    log_and_print("[%s] created, %d string entries\n", file_name.c_str(), int(entries.size()));
}

}  // namespace mirel::resources
