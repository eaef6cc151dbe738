#include "resources/tlk.h"

namespace mirel::resources {

namespace {
size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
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

std::vector<Strref> TextIndex::lookup(const std::vector<TlkEntry>& entries,
                                      std::string_view text) const {
    std::vector<Strref> found;
    auto it = newest_.find(text_hash(text));
    if (it == newest_.end()) return found;
    // The chain holds every strref of this hash at the last build; the table may since have
    // been changed in place or replaced by a shorter one.
    for (Strref i = it->second; i >= 0; i = older_[size_t(i)])
        if (size_t(i) < entries.size() && entries[size_t(i)].text == text) found.push_back(i);
    return found;
}

std::optional<Strref> find_equal_entry(const LocalString& s, const std::vector<TlkEntry>& main,
                                       const std::optional<std::vector<TlkEntry>>& female,
                                       const TextIndex& index) {
    for (Strref i : index.lookup(main, s.text)) {
        if (main[size_t(i)].sound != s.sound) continue;
        if (female) {
            if (size_t(i) >= female->size()) continue;
            const TlkEntry& f = (*female)[size_t(i)];
            if (f.text != s.female_text || f.sound != s.female_sound) continue;
        }
        return i;
    }
    return std::nullopt;
}

std::vector<Strref> strrefs_of_text(const TalkTables& tables, std::string_view text) {
    return tables.text_index.lookup(tables.main_entries, text);
}

void rebuild_text_index(TalkTables& tables) { tables.text_index.rebuild(tables.main_entries); }

}  // namespace mirel::resources
