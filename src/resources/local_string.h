// A literal text as a source writes it: the main (male) text with its sound, and the female form.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mirel::resources {

struct LocalString {
    std::string text;
    std::string sound;  // "" when none
    std::string female_text;
    std::string female_sound;  // "" when none

    bool operator==(const LocalString&) const = default;
};

// A text written once serves as both forms.
inline LocalString single_local_string(std::string text, std::string sound = "") {
    return LocalString{text, sound, text, sound};
}

// Over all four fields, for maps keyed by the whole literal.
struct LocalStringHash {
    size_t operator()(const LocalString& s) const {
        // Most strings have one text for both forms and no sound: the text is hashed once.
        std::hash<std::string_view> h;
        size_t seed = h(s.text);
        auto mix = [&seed](size_t v) { seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(s.sound.empty() ? 0 : h(s.sound));
        mix(s.female_text == s.text ? 1 : h(s.female_text));
        mix(s.female_sound.empty() ? 0 : h(s.female_sound));
        return seed;
    }
};

}  // namespace mirel::resources
