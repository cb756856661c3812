// Fixed-width decimal blocks, the inner loop of printing a Natural.
#ifndef TRILIB_DIGITS_HPP
#define TRILIB_DIGITS_HPP

#include <cstdint>
#include <cstring>

#include "trilib/three_digits.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Writes `value` (below 10^16) as exactly sixteen digits, zero-padded, to out[0..16).
inline void WriteSixteenDigits(char* out, std::uint64_t value) noexcept {
  constexpr std::uint64_t k1e8 = 100'000'000;
#if defined(__SSE2__)
  // The same steps as WriteEightDigits, on both 8-digit halves at once, in 16-bit lanes.
  __m128i halves =
      _mm_set_epi64x(static_cast<long long>(value % k1e8), static_cast<long long>(value / k1e8));
  // h / 10^4 == (h * 0xD1B71759) >> 45 for every 32-bit h.
  __m128i q = _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(-0x2E48E8A7)), 45);
  __m128i r = _mm_sub_epi64(halves, _mm_mul_epu32(q, _mm_set1_epi32(10000)));
  __m128i x = _mm_or_si128(q, _mm_slli_epi64(r, 32));  // four digits in each 32-bit lane
  // y / 100 == (y * 5243) >> 19 for every y below 10^4.
  __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(5243)), 3);
  x = _mm_or_si128(
      hundreds,
      _mm_slli_epi32(_mm_sub_epi16(x, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100))), 16));
  // z / 10 == (z * 6554) >> 16 for every z below 100.
  __m128i tens = _mm_mulhi_epu16(x, _mm_set1_epi16(6554));
  x = _mm_or_si128(tens,
                   _mm_slli_epi16(_mm_sub_epi16(x, _mm_mullo_epi16(tens, _mm_set1_epi16(10))), 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(x, _mm_set1_epi8('0')));
#else
  WriteEightDigits(out, static_cast<std::uint32_t>(value / k1e8));
  WriteEightDigits(out + 8, static_cast<std::uint32_t>(value % k1e8));
#endif
}

// Writes `value` (below 10^19) as exactly nineteen digits, zero-padded, to out[0..19).
inline void WriteNineteenDigits(char* out, std::uint64_t value) noexcept {
  constexpr std::uint64_t k1e16 = 10'000'000'000'000'000;
  // Four bytes go out for the top three digits; the sixteen after them overwrite the fourth.
  std::memcpy(out, kThreeDigits.digits[value / k1e16], 4);
  WriteSixteenDigits(out + 3, value % k1e16);
}

}  // namespace trilib

#endif
