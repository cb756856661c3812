// The ways EstimateTriangleBytes reckons the triangle's memory, shared with the tests that
// hold one against the other; not installed.
#ifndef TRILIB_ESTIMATE_HPP
#define TRILIB_ESTIMATE_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace trilib::estimate {

// The size of the block that the allocator hands out for a request of `bytes`, bookkeeping
// included: glibc's rule on 64-bit machines (an 8-byte header, 16-byte steps, 32 bytes at least),
// which other allocators come close to. trirows reckons its own buffers by it too.
inline double Block(double bytes) noexcept {
  return std::max(32.0, std::ceil((bytes + 8) / 16) * 16);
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
