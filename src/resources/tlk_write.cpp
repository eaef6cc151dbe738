#include <limits>

#include "frontend/bytes.h"
#include "frontend/failure.h"
#include "frontend/output.h"
#include "resources/tlk.h"
#include "stats.h"

namespace mirel::resources {

void save_tlk(const std::string& file_name, const std::vector<TlkEntry>& entries,
              Channel& channel) {
    std::string header, table, texts;
    stats::time("marshal TLK", [&] {
        // Sized exactly before anything is copied: the texts are summed first.
        uint64_t text_size = 0;
        for (const TlkEntry& e : entries) text_size += e.text.size();
        if (text_size > std::numeric_limits<uint32_t>::max() ||
            entries.size() > (std::numeric_limits<uint32_t>::max() - 18) / 26)
            throw Failure(
                format("[%s]: a talk table of %zu entries and %llu text bytes does not fit "
                       "the file format",
                       file_name.c_str(), entries.size(), (unsigned long long)text_size));
        auto count = static_cast<uint32_t>(entries.size());
        header.reserve(18);
        table.reserve(26 * size_t(count));
        texts.reserve(text_size);

        header += "TLK V1  ";
        append16(header, 0);
        append32(header, count);
        append32(header, 18 + 26 * count);
        for (const TlkEntry& e : entries) {
            append16(table, e.flags);
            table += padded(e.sound, 8);
            append32(table, static_cast<uint32_t>(e.volume));
            append32(table, static_cast<uint32_t>(e.pitch));
            append32(table, static_cast<uint32_t>(texts.size()));
            append32(table, static_cast<uint32_t>(e.text.size()));
            texts += e.text;
        }
    });
    stats::time("saving files", [&] {
        channel.write(header);
        channel.write(table);
        channel.write(texts);
        channel.close();
    });
    log_and_print("[%s] created, %d string entries\n", file_name.c_str(), int(entries.size()));
}

}  // namespace mirel::resources
