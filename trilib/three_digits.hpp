// The table of three-digit groups that every version of the decimal conversion shares.
#ifndef TRILIB_THREE_DIGITS_HPP
#define TRILIB_THREE_DIGITS_HPP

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

}  // namespace trilib

#endif
