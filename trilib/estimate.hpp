// The ways EstimateTriangleBytes reckons the triangle's memory, shared with the tests that
// hold one against the other; not installed.
#ifndef TRILIB_ESTIMATE_HPP
#define TRILIB_ESTIMATE_HPP

#include <cstdint>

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

// Every entry's limbs and every row's storage, as Triangle<Natural> allocates them, for a depth
// from 1 to kEntryByEntry, with tables of that size on the stack: it allocates nothing. A depth
// outside that range is taken as the nearer end of it. Its time grows as depth^2.
double EntryByEntry(std::int64_t depth) noexcept;

// The same sum with the entries of each row taken together: their digits in closed form, their
// rounding to limbs on average, and the smallest entries of each row one by one. Its time grows
// as the depth.
double RowByRow(std::int64_t depth) noexcept;

// The leading terms of RowByRow as a polynomial in the depth, for any depth.
double Polynomial(std::int64_t depth) noexcept;

}  // namespace trilib::estimate

#endif
