#pragma once

// Heap allocations of the whole program, counted by the replaced global operator new of
// AllocationCount.cpp (linked into the programs that include this).

#include <cstdint>

namespace Test {

uint64_t allocationCount();

} // namespace Test
