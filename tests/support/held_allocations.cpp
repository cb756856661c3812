// The counting operator new and delete of held_allocations.hpp. The array and nothrow forms
// reach these through the standard library's own; the aligned ones, which the library does not
// use, are not counted.
#include "tests/support/held_allocations.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> heldAllocations{0};
std::atomic<long> allocationsLeft{-1};  // before one fails; -1: none does

}  // namespace

void* operator new(std::size_t size) {
  long left = allocationsLeft.load(std::memory_order_relaxed);
  while (left > 0 && !allocationsLeft.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) throw std::bad_alloc();
  void* ret = std::malloc(size == 0 ? 1 : size);
  if (ret == nullptr) throw std::bad_alloc();
  heldAllocations.fetch_add(1, std::memory_order_relaxed);
  return ret;
}

void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  heldAllocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace held {

long Allocations() noexcept { return heldAllocations.load(); }

long FailAfter(long count) noexcept { return allocationsLeft.exchange(count); }

}  // namespace held
