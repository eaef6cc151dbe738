// A fixed set of words looked up by exact spelling, as the lexers do for every word they read:
// one open-addressing table over a cheap hash, built once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace mirel::dialogue {

class WordTable {
  public:
    // Word i of `words` gets the number i + 1; a word written twice keeps its first number.
    explicit WordTable(std::span<const std::string_view> words) : words_(words.begin(), words.end()) {
        size_t size = 16;
        while (size < words.size() * 4) size *= 2;
        mask_ = size - 1;
        slots_.assign(size, 0);
        for (size_t i = 0; i < words.size(); ++i) {
            if (find(words[i]) != 0) continue;
            size_t slot = hash(words[i]) & mask_;
            while (slots_[slot] != 0) slot = (slot + 1) & mask_;
            slots_[slot] = static_cast<uint16_t>(i + 1);
        }
    }

    // The word's number, 0 when it is not in the table.
    uint16_t find(std::string_view word) const {
        for (size_t slot = hash(word) & mask_;; slot = (slot + 1) & mask_) {
            const uint16_t number = slots_[slot];
            if (number == 0 || words_[number - 1] == word) return number;
        }
    }

    // The spelling of number n (from 1).
    std::string_view spelling(uint16_t n) const { return words_[n - 1]; }

  private:
    static size_t hash(std::string_view word) {
        uint32_t h = 2166136261u;
        for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h ^ (h >> 15);
    }

    std::vector<std::string_view> words_;
    std::vector<uint16_t> slots_;
    size_t mask_ = 0;
};

}  // namespace mirel::dialogue
