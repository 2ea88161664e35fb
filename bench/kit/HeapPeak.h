#pragma once

// Bytes the whole program holds through operator new, and the most it held since the last reset, as
// the replaced global operator new of HeapPeak.cpp counts them (link that file into the benchmark).

#include <cstddef>

namespace Bench {

std::size_t heapInUse();
std::size_t heapPeak();
// The peak starts again from what is in use now.
void resetHeapPeak();

} // namespace Bench
