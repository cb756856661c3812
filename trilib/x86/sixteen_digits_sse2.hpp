// Sixteen decimal digits in the lanes of one SSE2 register, which every x86-64 processor has.
#ifndef TRILIB_X86_SIXTEEN_DIGITS_SSE2_HPP
#define TRILIB_X86_SIXTEEN_DIGITS_SSE2_HPP

#include <emmintrin.h>

#include <cstdint>

namespace trilib {

// Writes `high` and `low` (each below 10^8) as eight digits each, zero-padded, to out[0..16).
// Both are split at once, each into 4-digit halves, each of those into 2-digit quarters, and
// each quarter into digits, with the divisions done as multiply-and-shift (exact for these
// ranges).
inline void WriteEightDigitPairSse2(char* out, std::uint64_t high, std::uint64_t low) noexcept {
  __m128i halves = _mm_set_epi64x(static_cast<long long>(low), static_cast<long long>(high));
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
}

// Writes `value` (below 10^16) as exactly sixteen digits, zero-padded, to out[0..16).
inline void WriteSixteenDigitsSse2(char* out, std::uint64_t value) noexcept {
  constexpr std::uint64_t k1e8 = 100'000'000;
  WriteEightDigitPairSse2(out, value / k1e8, value % k1e8);
}

}  // namespace trilib

#endif
