// Fixed-width decimal blocks, the inner loop of printing a Natural: a portable version in plain
// C++, and where the compiler targets SSE2 (every x86-64 processor), one in its registers.
#ifndef TRILIB_DIGITS_HPP
#define TRILIB_DIGITS_HPP

#include <bit>
#include <cstdint>
#include <cstring>

#include "trilib/three_digits.hpp"

#if defined(__SSE2__)
#include "trilib/x86/sixteen_digits_sse2.hpp"
#endif

namespace trilib {

// Writes `value` (below 10^8) as its eight digits, zero-padded, to out[0..8). The number is
// split in the lanes of one 64-bit word, as the SSE2 version does in a register: into 4-digit
// halves (32-bit lanes), 2-digit quarters (16-bit lanes) and digits (bytes), the first digit in
// the lowest byte, each division a multiply-and-shift that is exact for its range and whose
// spill into the lane above is masked off. The lowest byte goes first in memory on a
// little-endian processor; on a big-endian one the word is reversed before it is stored.
inline void WriteEightDigitsPortable(char* out, std::uint64_t value) noexcept {
  std::uint64_t q = value / 10'000;
  std::uint64_t x = q | (value - q * 10'000) << 32;
  // y / 100 == (y * 10486) >> 20 for every y below 10^4.
  std::uint64_t hundreds = (x * 10'486) >> 20 & 0x0000'007F'0000'007F;
  x = hundreds | (x - hundreds * 100) << 16;
  // z / 10 == (z * 103) >> 10 for every z below 100.
  std::uint64_t tens = (x * 103) >> 10 & 0x000F'000F'000F'000F;
  x = tens | (x - tens * 10) << 8;
  x += 0x3030'3030'3030'3030;  // '0' in every byte
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t reversed = 0;
    for (int i = 0; i < 8; ++i, x >>= 8) reversed = reversed << 8 | (x & 0xFF);
    x = reversed;
  }
  std::memcpy(out, &x, sizeof x);
}

// Writes `high` and `low` (each below 10^8) as eight digits each, zero-padded, to out[0..16).
inline void WriteEightDigitPair(char* out, std::uint64_t high, std::uint64_t low) noexcept {
#if defined(__SSE2__)
  WriteEightDigitPairSse2(out, high, low);
#else
  WriteEightDigitsPortable(out, high);
  WriteEightDigitsPortable(out + 8, low);
#endif
}

// Writes `value` (below 10^16) as exactly sixteen digits, zero-padded, to out[0..16).
inline void WriteSixteenDigitsPortable(char* out, std::uint64_t value) noexcept {
  constexpr std::uint64_t k1e8 = 100'000'000;
  WriteEightDigitsPortable(out, value / k1e8);
  WriteEightDigitsPortable(out + 8, value % k1e8);
}

inline void WriteSixteenDigits(char* out, std::uint64_t value) noexcept {
  constexpr std::uint64_t k1e8 = 100'000'000;
  WriteEightDigitPair(out, value / k1e8, value % k1e8);
}

// Writes `value` (below 10^19) as exactly nineteen digits, zero-padded, to out[0..19).
inline void WriteNineteenDigits(char* out, std::uint64_t value) noexcept {
  const LimbParts parts = SplitLimb(value);
  WriteTopThreeDigits(out, parts.top);
  WriteEightDigitPair(out + 3, parts.high, parts.low);
}

}  // namespace trilib

#endif
