/*
 * Renders a talk table entry as ~text~, followed by [sound] where it has one, and splits a
 * two-gender string into its main and female entries.
 */
#include "base/channel.h"
#include "resources/tlk.h"

namespace mirel::resources {

std::string display_entry(const TlkTable& entries, Strref n) {
    if (n < 0 || size_t(n) >= entries.size()) return format("<Invalid Strref %d>", n);
    TlkEntryView e = entries.view(size_t(n));
    std::string out;
    // The 5 covers the two tildes, the space and both brackets.
    out.reserve(e.text.size() + e.sound.size() + 5);
    out += '~';
    out += e.text;
    out += '~';
    if (!e.sound.empty()) {
        out += " [";
        out += e.sound;
        out += ']';
    }
    return out;
}

std::string display_entry_one_line(const TlkTable& entries, Strref n) {
    std::string out = display_entry(entries, n);
    std::erase_if(out, [](char c) { return c == '\r' || c == '\n'; });
    return out;
}

std::string display_female_entry(const std::optional<TlkTable>& female, Strref n) {
    // Without a female table the result is empty, while a strref outside an existing one gives the
    // invalid-strref message.
    return female ? display_entry(*female, n) : std::string();
}

std::pair<TlkEntry, TlkEntry> entries_of_local_string(const LocalString& s) {
    return {TlkEntry{7, s.sound, 0, 0, s.text}, TlkEntry{7, s.female_sound, 0, 0, s.female_text}};
}

}  // namespace mirel::resources
