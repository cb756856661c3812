// How trirows readies the heap for a deep triangle before it builds it: the allocator's
// settings, and most of the triangle's memory faulted in ahead, by threads beside the one that
// builds the rows where the process may run on more than one processor.
#ifndef TRIROWS_HEAP_HPP
#define TRIROWS_HEAP_HPP

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace trirows {

// How many threads fault memory in beside the one that builds. One falls far behind it; two
// fault faster, though the building still catches up with them on the virtual machine
// measured, and four or six made whole runs no faster there.
inline constexpr unsigned kFaulters = 2;

// The share of the triangle's estimated bytes that PrepareHeap faults in ahead (the
// benchmarks fault in as much).
inline constexpr double kFaultedShare = 0.95;

// The stack each of them gets: the one call it makes needs next to nothing, and the stacks must
// fit in what the memory budget leaves beside the run's need.
inline constexpr std::size_t kFaulterStack = std::size_t{256} << 10;

// The part of [start, end) that one thread faults in: every kFaulters-th run of `chunk` bytes,
// counted from the multiple of `chunk` at or below `start`, from run `first` on.
struct Stripe {
  std::uintptr_t start;
  std::uintptr_t end;
  std::uintptr_t chunk;
  unsigned first;
};

// The threads that fault memory in, and what each takes; their stripes stay here while they
// run. Only the first `started` threads were started; Join waits for them.
struct Faulters {
  Stripe stripes[kFaulters];
  pthread_t threads[kFaulters];
  unsigned started = 0;
};

// Sets glibc's allocator up for a triangle of `bytes` and has most of them faulted in (see
// heap.cpp), by `faulters` where the process may run on more than one processor and `spare`, what
// the memory budget leaves beside the run's need, holds their stacks; by this thread otherwise.
void PrepareHeap(double bytes, double spare, Faulters& faulters);

// Waits until the threads that PrepareHeap started have done.
void Join(Faulters& faulters) noexcept;

}  // namespace trirows

#endif
