// The top three digits of a limb, which every version of the decimal conversion writes alike.
#ifndef TRILIB_THREE_DIGITS_HPP
#define TRILIB_THREE_DIGITS_HPP

#include <cstdint>
#include <cstring>

namespace trilib {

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

// Writes the top three of a limb's nineteen digits to out[0..3), and a byte of no meaning to
// out[3], which the sixteen digits after them then overwrite: one load and one store.
inline void WriteTopThreeDigits(char* out, std::uint64_t limb) noexcept {
  std::memcpy(out, kThreeDigits.digits[limb / 10'000'000'000'000'000], 4);
}

}  // namespace trilib

#endif
