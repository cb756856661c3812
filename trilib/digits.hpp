// Fixed-width decimal blocks, the inner loop of printing a Natural.
#ifndef TRILIB_DIGITS_HPP
#define TRILIB_DIGITS_HPP

#include <cstdint>
#include <cstring>

namespace trilib {

// Writes `value` (below 10^8) as exactly eight digits, zero-padded, to out[0..8).
// All eight digits are found at once, two or four to a lane of one 64-bit word: the word is
// split into 4-digit halves, each half into 2-digit quarters, each quarter into digits, with
// the divisions done as multiply-and-shift (exact for these ranges).
inline void WriteEightDigits(char* out, std::uint32_t value) noexcept {
  std::uint64_t x = value;
  // Lanes of 32 bits: the upper four digits in the low lane, the lower four in the high one.
  x = x / 10000 | (x % 10000) << 32;
  // y / 100 == (y * 10486) >> 20 for every y below 10^4.
  std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000'007F'0000'007Full;
  x = hundreds | (x - hundreds * 100) << 16;
  // z / 10 == (z * 103) >> 10 for every z below 100.
  std::uint64_t tens = ((x * 103) >> 10) & 0x000F'000F'000F'000Full;
  x = tens | (x - tens * 10) << 8;
  x += 0x3030'3030'3030'3030ull;  // '0' in every byte; the first digit is the lowest byte
  std::memcpy(out, &x, sizeof x);
}

// Writes `value` (below 10^19) as exactly nineteen digits, zero-padded, to out[0..19).
inline void WriteNineteenDigits(char* out, std::uint64_t value) noexcept {
  constexpr std::uint64_t k1e8 = 100'000'000;
  constexpr std::uint64_t k1e16 = k1e8 * k1e8;
  auto top = static_cast<std::uint32_t>(value / k1e16);  // below 1000
  std::uint64_t rest = value % k1e16;
  out[0] = static_cast<char>('0' + top / 100);
  out[1] = static_cast<char>('0' + top / 10 % 10);
  out[2] = static_cast<char>('0' + top % 10);
  WriteEightDigits(out + 3, static_cast<std::uint32_t>(rest / k1e8));
  WriteEightDigits(out + 11, static_cast<std::uint32_t>(rest % k1e8));
}

}  // namespace trilib

#endif
