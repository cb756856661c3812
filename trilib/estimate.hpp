// The ways EstimateTriangleBytes reckons the triangle's memory, shared with the tests that
// hold one against the other; not installed.
#ifndef TRILIB_ESTIMATE_HPP
#define TRILIB_ESTIMATE_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace trilib::estimate {

// The size of the block that the allocator hands out for a request of `bytes`, bookkeeping
// included, by glibc's rule: a header of one size_t, steps of its alignment (two size_t, or
// that of std::max_align_t where that is more), and four size_t at least, rounded up to a step.
// That is 8, 16 and 32 bytes on 64-bit processors, 4, 16 and 16 on i386 and 4, 8 and 16 on
// 32-bit Arm; other allocators come close to it. trirows reckons its own buffers by it too.
inline constexpr std::size_t kStep = std::max(2 * sizeof(std::size_t), alignof(std::max_align_t));
inline constexpr double kBlockHeader = sizeof(std::size_t);
inline constexpr double kBlockStep = kStep;
inline constexpr double kLeastBlock = (4 * sizeof(std::size_t) + kStep - 1) / kStep * kStep;
inline double Block(double bytes) noexcept {
  return std::max(kLeastBlock, std::ceil((bytes + kBlockHeader) / kBlockStep) * kBlockStep);
}

// Up to this depth the sum goes entry by entry; beyond it, row by row.
inline constexpr std::int64_t kEntryByEntry = 1 << 13;
// Beyond this depth (a triangle of more than 60 TiB) it is a polynomial in the depth.
inline constexpr std::int64_t kRowByRow = 1 << 17;

// Every entry's block and every row's storage, as Triangle<Natural> allocates them, for a depth
// of at least 1. Its time grows as depth^2.
double EntryByEntry(std::int64_t depth) noexcept;

// The same sum with the entries of each row taken together: their digits in closed form, their
// rounding to limbs and blocks on average, and the smallest entries of each row one by one. Its
// time grows as the depth.
double RowByRow(std::int64_t depth) noexcept;

// The leading terms of RowByRow as a polynomial in the depth, for any depth.
double Polynomial(std::int64_t depth) noexcept;

}  // namespace trilib::estimate

#endif
