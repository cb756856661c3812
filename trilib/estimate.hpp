// The ways EstimateTriangleBytes reckons the triangle's memory, shared with the tests that
// hold one against the other; not installed.
#ifndef TRILIB_ESTIMATE_HPP
#define TRILIB_ESTIMATE_HPP

#include <cstddef>
#include <cstdint>
#include <span>

namespace trilib::estimate {

// The bytes that Triangle<Natural> asks for, as it asks for them: each row's list, the list of
// rows, and the row blocks with their headers; no allocator's bookkeeping, which differs from
// one C library to the next and comes to a few bytes an allocation.

// Up to this depth the sum goes entry by entry; beyond it, row by row, which takes less time
// there and is as close as EstimateTriangleBytes promises well before it (but not in the first
// two thousand rows or so, where the entries' rounding to limbs is far from its average).
inline constexpr std::int64_t kEntryByEntry = 1 << 12;
// Beyond this depth (a triangle of more than 60 TiB) it is a polynomial in the depth.
inline constexpr std::int64_t kRowByRow = 1 << 17;

// The entries of the bytes table that EntryByEntry needs for `depth` rows: one for each number
// of digits that an entry can have (C(k, j) is below 2^k, so it has fewer than 0.302 k + 1), and
// one to spare.
constexpr std::size_t TableOfBytes(std::int64_t depth) noexcept {
  return static_cast<std::size_t>(depth > 0 ? depth : 0) * 302 / 1000 + 2;
}

// Every entry's limbs and every row's storage, as Triangle<Natural> allocates them, for a depth
// of at least 1, with the caller's tables: `logFactorial` of at least `depth` entries and `bytes`
// of TableOfBytes(depth); 0 where either is shorter. Its time grows as depth^2.
double EntryByEntry(std::int64_t depth, std::span<double> logFactorial,
                    std::span<std::uint32_t> bytes) noexcept;

// The same for a depth from 1 to kEntryByEntry, with tables of that size on the stack: it
// allocates nothing. (A depth outside that range is taken as the nearer end of it, so that the
// tables are never overrun; it is no caller's to give.)
double EntryByEntry(std::int64_t depth) noexcept;

// The same sum with the entries of each row taken together: their digits in closed form, their
// rounding to limbs on average, and the smallest entries of each row one by one. Its time grows
// as the depth.
double RowByRow(std::int64_t depth) noexcept;

// The leading terms of RowByRow as a polynomial in the depth, for any depth.
double Polynomial(std::int64_t depth) noexcept;

}  // namespace trilib::estimate

#endif
