#include <cstring>

#include "resources/tlk.h"

namespace mirel::resources {

namespace {
uint64_t word_at(const char* p, size_t n) {
    uint64_t w = 0;
    // An empty text may have no storage at all.
    if (n != 0) std::memcpy(&w, p, n);
    return w;
}

uint64_t mix(uint64_t h, uint64_t w, uint64_t k) {
    h = (h ^ w) * k;
    return h ^ (h >> 29);
}

// A hash of a text's length and of its first and last 16 bytes (all of a text up to 32 bytes):
// every text of a table is hashed on each build, and texts that agree in all of that but differ
// in the middle are rare. Equal hashes are only candidates; texts are compared in full.
uint64_t text_hash(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t a = 0x9E3779B97F4A7C15ull ^ n;
    uint64_t b = 0xC2B2AE3D27D4EB4Full;
    if (n >= 16) {
        a = mix(a, word_at(p, 8), 0xBF58476D1CE4E5B9ull);
        b = mix(b, word_at(p + 8, 8), 0x94D049BB133111EBull);
        // The last 16 bytes, overlapping the first where the text is shorter than 32.
        size_t tail = n - 16;
        if (n > 16) {
            a = mix(a, word_at(p + tail, 8), 0xBF58476D1CE4E5B9ull);
            b = mix(b, word_at(p + tail + 8, 8), 0x94D049BB133111EBull);
        }
    } else if (n > 8) {
        a = mix(a, word_at(p, 8), 0xBF58476D1CE4E5B9ull);
        b = mix(b, word_at(p + 8, n - 8), 0x94D049BB133111EBull);
    } else {
        b = mix(b, word_at(p, n), 0x94D049BB133111EBull);
    }
    return mix(a, b, 0xFF51AFD7ED558CCDull);
}

uint32_t stored_hash(uint64_t hash) {
    return static_cast<uint32_t>(hash >> 32);
}
}  // namespace

size_t TextIndex::slot_of(uint64_t hash) const {
    uint32_t stored = stored_hash(hash);
    size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    while (slots_[at].newest >= 0 && slots_[at].hash != stored) at = (at + 1) & mask;
    return at;
}

void TextIndex::build(const TlkTable& entries) const {
    pending_ = false;
    size_t capacity = 16;
    while (capacity < entries.size() + entries.size() / 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    older_.assign(entries.size(), -1);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint64_t hash = text_hash(entries.text(i));
        Slot& slot = slots_[slot_of(hash)];
        older_[i] = slot.newest;
        slot = Slot{stored_hash(hash), Strref(i)};
    }
    // entries may be that copy.
    if (as_rebuilt_) as_rebuilt_.reset();
}

Strref TextIndex::newest(std::string_view text) const {
    if (slots_.empty()) return -1;
    return slots_[slot_of(text_hash(text))].newest;
}

std::vector<Strref> TextIndex::lookup(const TlkTable& entries, std::string_view text) const {
    std::vector<Strref> found;
    find(entries, text, [&](Strref i) {
        found.push_back(i);
        return false;
    });
    return found;
}

std::optional<Strref> find_equal_entry(const LocalString& s, const TlkTable& main,
                                       const std::optional<TlkTable>& female,
                                       const TextIndex& index) {
    Strref found = index.find(main, s.text, [&](Strref i) {
        if (main.sound(size_t(i)) != s.sound) return false;
        if (!female) return true;
        if (size_t(i) >= female->size()) return false;
        return female->text(size_t(i)) == s.female_text &&
               female->sound(size_t(i)) == s.female_sound;
    });
    if (found < 0) return std::nullopt;
    return found;
}

std::vector<Strref> strrefs_of_text(const TalkTables& tables, std::string_view text) {
    return tables.text_index.lookup(tables.main_entries, text);
}

void rebuild_text_index(TalkTables& tables) {
    tables.text_index.rebuild();
}

}  // namespace mirel::resources
