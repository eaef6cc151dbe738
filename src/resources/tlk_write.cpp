#include <limits>

#include "frontend/bytes.h"
#include "frontend/failure.h"
#include "frontend/output.h"
#include "resources/tlk.h"
#include "stats.h"

namespace mirel::resources {

namespace {
// The texts are written in pieces of about this size, so that a large table is never copied
// whole into fresh memory.
constexpr size_t kTextPiece = 1 << 20;

void refuse_if_cut_short(const std::string& file_name, const TlkTable& entries) {
    if (entries.cut_short())
        throw Failure(format("[%s] not written: the talk table it was to be made from was cut "
                             "short by another program",
                             file_name.c_str()));
}
}  // namespace

void save_tlk(const std::string& file_name, const TlkTable& entries, Channel& channel) {
    std::string header, table;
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
        table.reserve(26 * size_t(count));

        header += "TLK V1  ";
        append16(header, 0);
        append32(header, count);
        append32(header, 18 + 26 * count);
        uint32_t offset = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            TlkEntryView e = entries.view(i);
            append16(table, e.flags);
            table += padded(e.sound, 8);
            append32(table, static_cast<uint32_t>(e.volume));
            append32(table, static_cast<uint32_t>(e.pitch));
            append32(table, offset);
            append32(table, static_cast<uint32_t>(e.text.size()));
            offset += static_cast<uint32_t>(e.text.size());
        }
        refuse_if_cut_short(file_name, entries);
    });
    stats::time("saving files", [&] {
        channel.write(header);
        channel.write(table);
        std::string piece;
        piece.reserve(kTextPiece);
        for (size_t i = 0; i < entries.size(); ++i) {
            piece += entries.text(i);
            if (piece.size() >= kTextPiece) {
                channel.write(piece);
                piece.clear();
            }
        }
        refuse_if_cut_short(file_name, entries);
        channel.write(piece);
        channel.close();
    });
    log_and_print("[%s] created, %d string entries\n", file_name.c_str(), int(entries.size()));
}

}  // namespace mirel::resources
