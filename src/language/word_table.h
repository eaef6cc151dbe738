// A fixed set of words looked up by exact spelling, as the lexers do for every word they read:
// one open-addressing table over a cheap hash, built once.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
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
            if (words[i].empty()) continue;
            first_[static_cast<unsigned char>(words[i][0])] = true;
            if (find(words[i]) != 0) continue;
            size_t slot = hash(words[i]) & mask_;
            while (slots_[slot] != 0) slot = (slot + 1) & mask_;
            slots_[slot] = static_cast<uint16_t>(i + 1);
        }
    }

    // Whether a word of this first character may be in the table: most words are turned away
    // here, before any hashing.
    bool may_hold(std::string_view word) const {
        return !word.empty() && first_[static_cast<unsigned char>(word[0])];
    }

    // The word's number, 0 when it is not in the table; `h` is hash(word).
    uint16_t find(std::string_view word, size_t h) const {
        for (size_t slot = h & mask_;; slot = (slot + 1) & mask_) {
            const uint16_t number = slots_[slot];
            if (number == 0 || words_[number - 1] == word) return number;
        }
    }
    uint16_t find(std::string_view word) const { return may_hold(word) ? find(word, hash(word)) : 0; }

    // The spelling of number n (from 1).
    std::string_view spelling(uint16_t n) const { return words_[n - 1]; }

    // Mixes the length with the first and last eight bytes (or every byte of a shorter word).
    static size_t hash(std::string_view word) {
        constexpr uint64_t kMix = 0x9E3779B97F4A7C15u;
        uint64_t h = word.size();
        if (word.size() >= 8) {
            uint64_t head = 0;
            uint64_t tail = 0;
            std::memcpy(&head, word.data(), 8);
            std::memcpy(&tail, word.data() + word.size() - 8, 8);
            h = (h ^ head) * kMix;
            h = (h ^ tail) * kMix;
        } else {
            for (char c : word) h = (h << 8) | static_cast<unsigned char>(c);
            h *= kMix;
        }
        return static_cast<size_t>(h ^ (h >> 29));
    }

  private:
    std::vector<std::string_view> words_;
    std::vector<uint16_t> slots_;
    size_t mask_ = 0;
    std::array<bool, 256> first_{};
};

}  // namespace mirel::dialogue
