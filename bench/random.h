// The random numbers of the benchmark generators: the same on every platform, unlike the
// standard distributions, so a fixture is the same wherever it is made.
#pragma once

#include <cmath>
#include <cstdint>

// splitmix64.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + uint32_t(next() % (hi - lo + 1ull)); }
    bool chance(double p) { return double(next() >> 11) * 0x1.0p-53 < p; }
    // Skewed towards lo: most game files are small, a few are large.
    uint32_t skewed(uint32_t lo, uint32_t hi, int power = 3) {
        double u = double(next() >> 11) * 0x1.0p-53;
        return lo + uint32_t(double(hi - lo) * std::pow(u, power));
    }

  private:
    uint64_t state_;
};
