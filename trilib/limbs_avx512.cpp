// The limb loops for processors with AVX-512 (F, BW and DQ): eight limbs at a time.
#include <algorithm>
#include <cstring>

#include "trilib/intrinsics.hpp"
#include "trilib/limbs.hpp"
#include "trilib/three_digits.hpp"

#if TRILIB_SIMD
#define TRILIB_AVX512 TRILIB_TARGET("avx512f,avx512bw,avx512dq")
#endif

namespace trilib::limbs {

#if TRILIB_SIMD

namespace {

constexpr std::size_t kBlock = kDigits;  // bytes of text per limb

// Writes up to eight limbs of x + y, from these positions on: the lanes in `xMask`, which are
// the lowest ones, with y's lanes outside `yMask` read as zero. Takes the carry into the lowest
// lane and returns the carry out of the highest one written. Every lane adds at once; the
// carries between lanes follow from two bit masks: the lanes whose own sum reached the base
// (they generate a carry) and the lanes whose sum is base - 1 (they pass on a carry that comes
// in). With generate g (shifted up one lane, plus the incoming carry) and propagate p, the
// lanes that receive a carry are ((g << 1 | carry) + p) ^ p, the ripple done by one integer
// addition. No lane both generates and propagates, as a reduced sum of two limbs is at most
// base - 2.
TRILIB_AVX512 unsigned AddEight(std::uint64_t* sum, const std::uint64_t* x, const std::uint64_t* y,
                                __mmask8 xMask, __mmask8 yMask, unsigned carry) noexcept {
  const __m512i base = _mm512_set1_epi64(static_cast<long long>(kBase));
  const __m512i a = _mm512_maskz_loadu_epi64(xMask, x);
  const __m512i b = _mm512_maskz_loadu_epi64(yMask, y);
  __m512i s = _mm512_add_epi64(a, b);
  const __mmask8 generate = _mm512_cmplt_epu64_mask(s, a) | _mm512_cmpge_epu64_mask(s, base);
  s = _mm512_mask_sub_epi64(s, generate, s, base);
  const unsigned propagate =
      _mm512_cmpeq_epu64_mask(s, _mm512_set1_epi64(static_cast<long long>(kBase - 1)));
  const unsigned receive = ((static_cast<unsigned>(generate) << 1 | carry) + propagate) ^ propagate;
  s = _mm512_mask_add_epi64(s, static_cast<__mmask8>(receive), s, _mm512_set1_epi64(1));
  // base - 1 plus a carry is the base itself, which stands as 0 with the carry passed on.
  s = _mm512_maskz_mov_epi64(static_cast<__mmask8>(~(receive & propagate)), s);
  _mm512_mask_storeu_epi64(sum, xMask, s);
  return receive >> __builtin_popcount(xMask);
}

// Each 64-bit lane below 10^8 becomes its eight digits, zero-padded, first digit in the lowest
// byte: the steps of WriteSixteenDigits, eight numbers at a time.
TRILIB_AVX512 __m512i EightDigitsEach(__m512i v) noexcept {
  // v / 10^4 == (v * 0xD1B71759) >> 45 for every 32-bit v.
  const __m512i q = _mm512_srli_epi64(_mm512_mul_epu32(v, _mm512_set1_epi64(0xD1B71759)), 45);
  const __m512i r = _mm512_sub_epi64(v, _mm512_mul_epu32(q, _mm512_set1_epi64(10000)));
  __m512i x = _mm512_or_si512(q, _mm512_slli_epi64(r, 32));  // four digits per 32-bit lane
  // y / 100 == (y * 5243) >> 19 for every y below 10^4.
  const __m512i hundreds = _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(5243)), 3);
  x = _mm512_or_si512(
      hundreds, _mm512_slli_epi32(
                    _mm512_sub_epi16(x, _mm512_mullo_epi16(hundreds, _mm512_set1_epi16(100))), 16));
  // z / 10 == (z * 6554) >> 16 for every z below 100.
  const __m512i tens = _mm512_mulhi_epu16(x, _mm512_set1_epi16(6554));
  x = _mm512_or_si512(
      tens,
      _mm512_slli_epi16(_mm512_sub_epi16(x, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10))), 8));
  return _mm512_add_epi8(x, _mm512_set1_epi8('0'));
}

// Splits every lane n (below 2^64) into n / 10^8 and n % 10^8. The quotient is first taken in
// double precision, where n * 10^-8 is off by far less than one (three roundings of 2^-53 each
// on a quotient below 2^38), so truncating it gives the true quotient or one of its neighbours;
// the remainder then tells which, and one step mends it.
TRILIB_AVX512 __m512i DivideBy1e8(__m512i n, __m512i& remainder) noexcept {
  const __m512i divisor = _mm512_set1_epi64(100'000'000);
  __m512i q = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(n), _mm512_set1_pd(1e-8)));
  __m512i r = _mm512_sub_epi64(n, _mm512_mullo_epi64(q, divisor));  // in (-10^8, 2 * 10^8)
  const __mmask8 under = _mm512_cmplt_epi64_mask(r, _mm512_setzero_si512());
  q = _mm512_mask_sub_epi64(q, under, q, _mm512_set1_epi64(1));
  r = _mm512_mask_add_epi64(r, under, r, divisor);
  const __mmask8 over = _mm512_cmpge_epi64_mask(r, divisor);
  q = _mm512_mask_add_epi64(q, over, q, _mm512_set1_epi64(1));
  remainder = _mm512_mask_sub_epi64(r, over, r, divisor);
  return q;
}

// Writes limbs[7], ..., limbs[0] as nineteen-digit blocks to out[0 .. 152).
TRILIB_AVX512 void WriteEightBlocks(char* out, const std::uint64_t* limbs) noexcept {
  __m512i low;
  __m512i high;
  alignas(64) std::uint64_t tops[8];  // below 1000, written from the table below
  _mm512_store_si512(tops, DivideBy1e8(DivideBy1e8(_mm512_loadu_si512(limbs), low), high));
  const __m512i lowDigits = EightDigitsEach(low);
  const __m512i highDigits = EightDigitsEach(high);
  // The sixteen low digits of limbs 0, 2, 4, 6 in the four 128-bit lanes of `even`, of 1, 3,
  // 5, 7 in those of `odd`.
  const __m512i even = _mm512_unpacklo_epi64(highDigits, lowDigits);
  const __m512i odd = _mm512_unpackhi_epi64(highDigits, lowDigits);
  const __m128i sixteen[8] = {
      _mm512_castsi512_si128(even),       _mm512_castsi512_si128(odd),
      _mm512_extracti32x4_epi32(even, 1), _mm512_extracti32x4_epi32(odd, 1),
      _mm512_extracti32x4_epi32(even, 2), _mm512_extracti32x4_epi32(odd, 2),
      _mm512_extracti32x4_epi32(even, 3), _mm512_extracti32x4_epi32(odd, 3)};
  for (int j = 7; j >= 0; --j) {
    char* block = out + kBlock * static_cast<std::size_t>(7 - j);
    // Four bytes for the top three digits, the fourth then overwritten by the sixteen.
    std::memcpy(block, kThreeDigits.digits[tops[j]], 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 3), sixteen[j]);
  }
}

}  // namespace

TRILIB_AVX512 std::uint64_t AddAvx512(std::uint64_t* sum, std::span<const std::uint64_t> x,
                                      std::span<const std::uint64_t> y) noexcept {
  auto lanes = [](std::size_t from, std::size_t size) {
    std::size_t left = size > from ? size - from : 0;
    return static_cast<__mmask8>(left >= 8 ? 0xFF : (1u << left) - 1);
  };
  unsigned carry = 0;
  for (std::size_t i = 0; i < x.size(); i += 8) {
    // Past its end y reads as zeros; the masked loads touch no memory there.
    const std::uint64_t* yFrom = y.data() + std::min(i, y.size());
    carry = AddEight(sum + i, &x[i], yFrom, lanes(i, x.size()), lanes(i, y.size()), carry);
  }
  return carry;
}

TRILIB_AVX512 void WriteBlocksAvx512(char* out, std::span<const std::uint64_t> limbs) noexcept {
  const std::size_t n = limbs.size();
  if (n < 8) return WriteBlocksPortable(out, limbs);
  // Eight limbs at a time from the top; the last few are done as the lowest eight, writing
  // some blocks a second time with the same digits.
  for (std::size_t i = n; i >= 8; i -= 8) WriteEightBlocks(out + kBlock * (n - i), &limbs[i - 8]);
  if (n % 8 != 0) WriteEightBlocks(out + kBlock * (n - 8), limbs.data());
}

#else

std::uint64_t AddAvx512(std::uint64_t* sum, std::span<const std::uint64_t> x,
                        std::span<const std::uint64_t> y) noexcept {
  return AddPortable(sum, x, y);
}

void WriteBlocksAvx512(char* out, std::span<const std::uint64_t> limbs) noexcept {
  WriteBlocksPortable(out, limbs);
}

#endif

}  // namespace trilib::limbs
