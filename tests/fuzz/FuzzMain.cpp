// The libFuzzer entry points of one target, chosen by FUZZ_TARGET (Content,
// SavedData or Script) when the binary is built.
#include <cstddef>
#include <cstdint>
#include <random>

#include "FuzzGame.h"

#define FUZZ_JOIN2(a, b) a##b
#define FUZZ_JOIN(a, b) FUZZ_JOIN2(a, b)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::FUZZ_JOIN(FUZZ_JOIN(Run, FUZZ_TARGET), Input)(data, size);
}

#ifdef FUZZ_STRUCTURED
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// Mostly changes that keep the text readable; now and then libFuzzer's own
// byte changes, for the faults of text that does not parse.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    if (seed % 8 != 0) {
        const size_t n = fuzz::FUZZ_JOIN(FUZZ_JOIN(Mutate, FUZZ_TARGET), Input)(data, size, maxSize, seed);
        if (n > 0) return n;
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}
#endif
