#include "resources/tlk.h"

namespace mirel::resources {

namespace {
size_t text_hash(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}
}  // namespace

void TextIndex::rebuild(const std::vector<TlkEntry>& entries) {
    newest_.clear();
    newest_.reserve(2 * entries.size());
    older_.assign(entries.size(), -1);
    for (size_t i = 0; i < entries.size(); ++i) {
        auto [it, inserted] = newest_.try_emplace(text_hash(entries[i].text), Strref(i));
        if (!inserted) {
            older_[i] = it->second;
            it->second = Strref(i);
        }
    }
}

Strref TextIndex::newest(std::string_view text) const {
    auto it = newest_.find(text_hash(text));
    return it == newest_.end() ? -1 : it->second;
}

std::vector<Strref> TextIndex::lookup(const std::vector<TlkEntry>& entries,
                                      std::string_view text) const {
    std::vector<Strref> found;
    find(entries, text, [&](Strref i) {
        found.push_back(i);
        return false;
    });
    return found;
}

std::optional<Strref> find_equal_entry(const LocalString& s, const std::vector<TlkEntry>& main,
                                       const std::optional<std::vector<TlkEntry>>& female,
                                       const TextIndex& index) {
    Strref found = index.find(main, s.text, [&](Strref i) {
        if (main[size_t(i)].sound != s.sound) return false;
        if (!female) return true;
        if (size_t(i) >= female->size()) return false;
        const TlkEntry& f = (*female)[size_t(i)];
        return f.text == s.female_text && f.sound == s.female_sound;
    });
    if (found < 0) return std::nullopt;
    return found;
}

std::vector<Strref> strrefs_of_text(const TalkTables& tables, std::string_view text) {
    return tables.text_index.lookup(tables.main_entries, text);
}

void rebuild_text_index(TalkTables& tables) {
    tables.text_index.rebuild(tables.main_entries);
}

}  // namespace mirel::resources
