/*
 * Presents a talk table as the bytes of its file plus the differences made since. Entries below
 * file_count_ are read from the bytes on demand unless changed_ holds a replacement, and later
 * ones live in added_. set and edit create replacements, and restore_as_read drops them to uncover
 * the file's own entry.
 */
#include <cstring>

#include "resources/tlk.h"

namespace mirel::resources {


// bytes_ is taken from file_ because the parameter has been moved from by then, so file_ must be
// initialized first.
TlkTable::TlkTable(std::shared_ptr<const platform::FileBytes> file, uint32_t count,
                   int64_t text_block)
    : file_(std::move(file)), bytes_(file_->view()), file_count_(count), text_block_(text_block) {}

TlkEntryView TlkTable::view(size_t i) const {
    auto of = [](const TlkEntry& e) {
        return TlkEntryView{e.flags, e.sound, e.volume, e.pitch, e.text};
    };
    // With 100 entries from the file, index 103 is added_[3].
    if (i >= file_count_) return of(added_[i - file_count_]);
    if (const TlkEntry* e = changed(i)) return of(*e);
    const char* r = record(i);
    return TlkEntryView{load_u16(r), sound(i), int32_t(load_u32(r + 10)), int32_t(load_u32(r + 14)),
                        text(i)};
}

const TlkEntry TlkTable::operator[](size_t i) const {
    TlkEntryView v = view(i);
    return TlkEntry{v.flags, std::string(v.sound), v.volume, v.pitch, std::string(v.text)};
}

void TlkTable::set(size_t i, TlkEntry e) {
    if (i >= file_count_) {
        added_[i - file_count_] = std::move(e);
        return;
    }
    mark_changed(i);
    changed_[i] = std::move(e);
}

void TlkTable::restore_as_read(size_t i) {
    if (i >= file_count_ || changed_.erase(i) == 0) return;
    // Entry 70 is bit 6 of word 1.
    changed_bits_[i / 64] &= ~(uint64_t(1) << (i % 64));
}

void TlkTable::resize(size_t n) {
    if (n >= file_count_) {
        added_.resize(n - file_count_);
        return;
    }
    added_.clear();
    // The file's entries from n on are given up for good: growing again adds blank ones.
    file_count_ = n;
    std::erase_if(changed_, [n](const auto& item) { return item.first >= n; });
}

TlkEntry& TlkTable::edit(size_t i) {
    if (i >= file_count_) return added_[i - file_count_];
    if (auto it = changed_.find(i); it != changed_.end()) return it->second;
    // Copied before the entry is marked changed, while view still reads it from the file.
    TlkEntry e = (*this)[i];
    mark_changed(i);
    return changed_.emplace(i, std::move(e)).first->second;
}

std::vector<TlkEntry> TlkTable::entries() const {
    std::vector<TlkEntry> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
    return out;
}

bool TlkTable::operator==(const TlkTable& other) const {
    if (size() != other.size()) return false;
    // Compares values, so a replacement equal to the file's entry makes no difference.
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i] != other[i]) return false;
    return true;
}

}  // namespace mirel::resources
