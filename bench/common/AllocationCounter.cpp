#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_Allocations{0};

void* CountingMalloc(std::size_t n) {
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
}  // namespace

namespace bench {
long Allocations() { return g_Allocations.load(std::memory_order_relaxed); }
void* CountedAlloc(std::size_t n) { return CountingMalloc(n); }
void CountedFree(void* p) { std::free(p); }
}  // namespace bench

// Kept out of line: inlined into callers, GCC pairs the malloc and free inside
// them with the new and delete expressions and warns of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t n) {
    if (void* p = CountingMalloc(n)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) {
    if (void* p = CountingMalloc(n)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
