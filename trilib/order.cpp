// A Natural's order: equality limb by limb, and the three-way comparison.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <span>

#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace trilib {

bool Natural::SameDigits(const Natural& a, const Natural& b) noexcept {
  return std::ranges::equal(Limbs(a), Limbs(b));
}

std::strong_ordering operator<=>(const Natural& a, const Natural& b) noexcept {
  // No top limb is zero, so the one with more limbs is the larger.
  std::span<const std::uint64_t> x = Limbs(a);
  std::span<const std::uint64_t> y = Limbs(b);
  if (x.size() != y.size()) return x.size() <=> y.size();
  return std::lexicographical_compare_three_way(x.rbegin(), x.rend(), y.rbegin(), y.rend());
}

}  // namespace trilib
