// A Natural's arithmetic: the sum of two values, as a value of its own.
#include <cstdint>

#include "trilib/natural.hpp"
#include "trilib/sum.hpp"
#include "trilib/trilib.hpp"

namespace trilib {

using detail::LongerFirst;
using detail::NaturalAccess;
using detail::SumLimbs;
using detail::WriteSum;

Natural operator+(const Natural& a, const Natural& b) {
  auto [x, y] = LongerFirst(a, b);
  if (y.empty()) return NaturalAccess::FromLimbs(x);
  std::uint64_t* sum = nullptr;
  Natural ret = NaturalAccess::Own(NaturalAccess::Allocate(SumLimbs(x, y), sum));
  WriteSum(sum, x, y);
  return ret;
}

}  // namespace trilib
