#include "resources/tlk.h"

namespace mirel::resources {

namespace {
size_t text_hash(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}
}  // namespace

void TextIndex::build(const TlkTable& entries) const {
    pending_ = false;
    size_t capacity = 16;
    while (capacity < 2 * entries.size()) capacity *= 2;
    slots_.assign(capacity, Slot{});
    older_.assign(entries.size(), -1);
    size_t mask = capacity - 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t hash = text_hash(entries.text(i));
        size_t at = hash & mask;
        while (slots_[at].newest >= 0 && slots_[at].hash != hash) at = (at + 1) & mask;
        older_[i] = slots_[at].newest;
        slots_[at] = Slot{hash, Strref(i)};
    }
}

Strref TextIndex::newest(std::string_view text) const {
    if (slots_.empty()) return -1;
    size_t hash = text_hash(text);
    size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask; slots_[at].newest >= 0; at = (at + 1) & mask)
        if (slots_[at].hash == hash) return slots_[at].newest;
    return -1;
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
