#pragma once
// Every benchmark program counts the heap allocations of the code it times:
// AllocationCounter.cpp, linked into each of them, replaces the global
// operator new and delete with counting ones.
//
//   const long before = bench::Allocations();
//   ... steady-state frames ...
//   state.counters["allocs_per_frame"] = (bench::Allocations() - before) / frames;
#include <cstddef>

namespace bench {

// Allocations through operator new (and new[]) and CountedAlloc so far.
long Allocations();

// malloc and free that count like operator new, for libraries with their own
// allocation hooks (Bullet's btAlignedAllocSetCustom).
void* CountedAlloc(std::size_t n);
void CountedFree(void* p);

}  // namespace bench
