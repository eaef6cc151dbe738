// A literal text as a source writes it: the main (male) text with its sound, and the female form.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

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
        std::hash<std::string> h;
        size_t seed = h(s.text);
        for (const std::string* part : {&s.sound, &s.female_text, &s.female_sound})
            seed ^= h(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

}  // namespace mirel::resources
