// How trirows readies the heap for a deep triangle before it builds it: the allocator's
// settings, and most of the triangle's memory faulted in ahead, in one call.
#ifndef TRIROWS_HEAP_HPP
#define TRIROWS_HEAP_HPP

namespace trirows {

// The share of the triangle's estimated bytes that PrepareHeap faults in ahead, and the
// benchmark of fresh memory with it: a little less than the triangle, so that every page it
// faults in is one the triangle touches anyway.
inline constexpr double kFaultedShare = 0.95;

// Sets glibc's allocator up for a triangle of `bytes` and faults most of them in (see heap.cpp).
void PrepareHeap(double bytes);

}  // namespace trirows

#endif
