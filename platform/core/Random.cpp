/*
 * Draws numbers from one shared 64-bit state that each draw moves on by a fixed step. Results
 * therefore depend on the seed and on the number of earlier draws, whether integer or float.
 */
#include "Random.h"

namespace eng {
namespace {
struct RngState {
    uint64_t seed = 1;
    uint64_t state = 0x9E3779B97F4A7C15ull;
};
RngState& S() {
    static RngState s;
    return s;
}
}  // namespace

void Random::InitState(uint64_t seed) {
    S().seed = seed;
    S().state = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
}

uint64_t Random::Seed() { return S().seed; }

// splitmix64: small, fast and well distributed for game use.
uint64_t Random::NextBits() {
    uint64_t z = (S().state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int32_t Random::Range(int32_t minInclusive, int32_t maxExclusive) {
    // Returns without a draw, so an empty range leaves the sequence where it was.
    if (maxExclusive <= minInclusive) return minInclusive;
    // Widened before subtracting, as the span may not fit a signed 32-bit integer: -2147483648 to
    // 2147483647 gives 4294967295.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    return static_cast<int32_t>(minInclusive + static_cast<int64_t>(NextBits() % span));
}

float Random::Value() {
    // 24 random bits over 2^24 - 1 so that both 0 and 1 can come out.
    return static_cast<float>(NextBits() >> 40) / static_cast<float>((1u << 24) - 1);
}

float Random::Range(float min, float max) { return min + (max - min) * Value(); }

}  // namespace eng
