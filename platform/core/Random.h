#pragma once
// One seedable generator for the whole game, so that a run with a given seed and
// input repeats exactly. The mapping from bits to ranges is our own (the standard
// distributions differ between library versions).
#include <cstdint>

namespace eng {

class Random {
public:
    static void InitState(uint64_t seed);
    static uint64_t Seed();
    // Integer in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
    static int32_t Range(int32_t minInclusive, int32_t maxExclusive);
    // Float in [min, max], both bounds included.
    static float Range(float min, float max);
    // Float in [0, 1].
    static float Value();
    static uint64_t NextBits();
};

}  // namespace eng
