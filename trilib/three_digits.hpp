// The top three digits of a limb, which every version of the decimal conversion writes alike.
#ifndef TRILIB_THREE_DIGITS_HPP
#define TRILIB_THREE_DIGITS_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "trilib/limbs.hpp"

namespace trilib {

// The parts of a limb (below 10^19) in decimal: limb == (top * 10^8 + high) * 10^8 + low.
struct LimbParts {
  std::uint64_t top;   // below 1000
  std::uint64_t high;  // below 10^8
  std::uint64_t low;   // below 10^8
};

// q / 10^8 for every q below 2^37, with a multiplication that stays within 64 bits: q / 10^8 is
// (q / 2^8) / 390625, and x / 390625 == (x * kM) >> 48 for every x below 2^29, since kM exceeds
// 2^48 / 390625 by less than 1, so x * kM / 2^48 exceeds x / 390625 by less than
// 2^29 / 2^48 = 2^-19, which is less than 1 / 390625: too little to reach the next integer.
inline constexpr std::uint64_t kTopThreeMultiplier = 720'575'941;  // ceil(2^48 / 390625)
constexpr std::uint64_t TopThreeOfEleven(std::uint64_t q) noexcept {
  return ((q >> 8) * kTopThreeMultiplier) >> 48;
}

// Splits `limb` with one division that needs a 128-bit product (by 10^8, for its top eleven
// digits) where splitting at 10^16 first takes three (by 10^16 for the top three, again for the
// rest, and by 10^8): x86-64 has one unit for those, and it bounds the digit writer.
constexpr LimbParts SplitLimb(std::uint64_t limb) noexcept {
  constexpr std::uint64_t k1e8 = 100'000'000;
  const std::uint64_t q = limb / k1e8;  // the top eleven digits, below 10^11 < 2^37
  const std::uint64_t top = TopThreeOfEleven(q);
  return {top, q - top * k1e8, limb - q * k1e8};
}

// The three digits of every number below 1000, each padded to four bytes for a single load.
struct ThreeDigitTable {
  char digits[1000][4];
  constexpr ThreeDigitTable() : digits() {
    for (int i = 0; i < 1000; ++i) {
      digits[i][0] = static_cast<char>('0' + i / 100);
      digits[i][1] = static_cast<char>('0' + i / 10 % 10);
      digits[i][2] = static_cast<char>('0' + i % 10);
    }
  }
};
inline constexpr ThreeDigitTable kThreeDigits;

// Writes `top` (below 1000) as three digits to out[0..3), and a byte of no meaning to out[3],
// which the sixteen digits after them then overwrite: one load and one store.
inline void WriteTopThreeDigits(char* out, std::uint64_t top) noexcept {
  std::memcpy(out, kThreeDigits.digits[top], 4);
}

// The scalar half of the vector writers, for the kLanes limbs at `limbs`: each limb's top eleven
// digits, q = limb / 10^8, by the processor's own division, which needs a 128-bit product, kept
// in `elevens` for the vector lanes, and its top three digits written from the table to the
// start of its block of `out`; the top limb (the last) first, as the blocks go out.
template <std::size_t kLanes>
inline void WriteTopDigitsOfEach(char* out, const std::uint64_t* limbs,
                                 long long (&elevens)[kLanes]) noexcept {
  constexpr std::uint64_t k1e8 = 100'000'000;
  for (std::size_t j = 0; j < kLanes; ++j) {
    const std::uint64_t q = limbs[kLanes - 1 - j] / k1e8;
    elevens[j] = static_cast<long long>(q);
    WriteTopThreeDigits(out + limbs::kDigits * j, TopThreeOfEleven(q));
  }
}

}  // namespace trilib

#endif
