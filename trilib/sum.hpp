// A sum's limb count and its writing, shared by operator+ and the rows of the triangle, which
// lay out a row's limbs before they write them. Internal to the library.
#ifndef TRILIB_SUM_HPP
#define TRILIB_SUM_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "trilib/limbs.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace trilib::detail {

// Whether a + b, for limb lists with a.size() >= b.size(), has one limb more than a: scans down
// from the top to the first limb position whose sum decides it (almost always the top one).
inline bool CarriesOut(std::span<const std::uint64_t> a,
                       std::span<const std::uint64_t> b) noexcept {
  for (std::size_t i = a.size(); i-- > 0;) {
    std::uint64_t room = limbs::kBase - 1 - (i < b.size() ? b[i] : 0);
    if (a[i] != room) return a[i] > room;
  }
  return false;
}

// The limbs of a and b, the longer first, as the sum's loop takes them.
inline std::pair<std::span<const std::uint64_t>, std::span<const std::uint64_t>> LongerFirst(
    const Natural& a, const Natural& b) noexcept {
  std::span<const std::uint64_t> x = Limbs(a);
  std::span<const std::uint64_t> y = Limbs(b);
  if (x.size() < y.size()) return {y, x};
  return {x, y};
}

// The limb count of x + y, for x at least as long as y.
inline std::size_t SumLimbs(std::span<const std::uint64_t> x,
                            std::span<const std::uint64_t> y) noexcept {
  return x.size() + (CarriesOut(x, y) ? 1 : 0);
}

// Writes x + y, for x at least as long as y, to `out`, which has room for SumLimbs(x, y), with
// `add` (limbs::ChosenAdd(), which a caller with many sums asks for once).
inline void WriteSum(std::uint64_t* out, std::span<const std::uint64_t> x,
                     std::span<const std::uint64_t> y,
                     limbs::AddFunction add = limbs::ChosenAdd()) noexcept {
  if (add(out, x, y) != 0) out[x.size()] = 1;
}

}  // namespace trilib::detail

#endif
