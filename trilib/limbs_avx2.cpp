// The limb loops for processors with AVX2 and BMI2 (x86-64-v3): four limbs at a time.
#include <algorithm>
#include <cstring>

#include "trilib/intrinsics.hpp"
#include "trilib/limbs.hpp"
#include "trilib/three_digits.hpp"

#if TRILIB_SIMD
#define TRILIB_AVX2 TRILIB_TARGET("avx2,bmi2")
#endif

namespace trilib::limbs {

#if TRILIB_SIMD

namespace {

constexpr std::size_t kBlock = kDigits;  // bytes of text per limb
constexpr std::size_t kLanes = 4;

// Lane i is bit i of `bits`: 0 or 1.
TRILIB_AVX2 __m256i Ones(unsigned bits) noexcept {
  const __m256i shifts = _mm256_setr_epi64x(0, 1, 2, 3);
  return _mm256_and_si256(_mm256_srlv_epi64(_mm256_set1_epi64x(bits), shifts),
                          _mm256_set1_epi64x(1));
}

// Lane i is all ones where bit i of `bits` is set, else zero.
TRILIB_AVX2 __m256i Lanes(unsigned bits) noexcept {
  return _mm256_sub_epi64(_mm256_setzero_si256(), Ones(bits));
}

// Bit i tells whether lane i of a is below lane i of b, as unsigned numbers: AVX2 compares
// signed ones only, so both are shifted by 2^63 first.
TRILIB_AVX2 unsigned Below(__m256i a, __m256i b) noexcept {
  const __m256i flip = _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{1} << 63));
  const __m256i below = _mm256_cmpgt_epi64(_mm256_xor_si256(b, flip), _mm256_xor_si256(a, flip));
  return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(below)));
}

// Writes the four limbs of a + b to sum and returns the carry out of the top one, taking
// `carry` into the lowest: the scheme of the AVX-512 loop (see AddEight there) on four lanes,
// with the lane masks kept as the low four bits of an integer.
TRILIB_AVX2 unsigned AddFour(std::uint64_t* sum, __m256i a, __m256i b, unsigned carry) noexcept {
  const __m256i base = _mm256_set1_epi64x(static_cast<long long>(kBase));
  __m256i s = _mm256_add_epi64(a, b);
  const unsigned generate = (Below(s, a) | (~Below(s, base) & 0xF));
  s = _mm256_sub_epi64(s, _mm256_and_si256(base, Lanes(generate)));
  const unsigned propagate = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(
      _mm256_cmpeq_epi64(s, _mm256_set1_epi64x(static_cast<long long>(kBase - 1))))));
  const unsigned receive = ((generate << 1 | carry) + propagate) ^ propagate;
  s = _mm256_add_epi64(s, Ones(receive & 0xF));
  // base - 1 plus a carry is the base itself, which stands as 0 with the carry passed on.
  s = _mm256_andnot_si256(Lanes(receive & propagate), s);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum), s);
  return receive >> kLanes;
}

TRILIB_AVX2 __m256i Load(const std::uint64_t* limbs) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(limbs));
}

// Up to four limbs from `limbs`, the lanes past `count` zero; reads nothing past them.
TRILIB_AVX2 __m256i LoadSome(const std::uint64_t* limbs, std::size_t count) noexcept {
  std::uint64_t some[kLanes] = {};
  if (count > 0) std::memcpy(some, limbs, count * sizeof(std::uint64_t));
  return Load(some);
}

// Each 64-bit lane below 10^8 becomes its eight digits, zero-padded, first digit in the lowest
// byte: the steps of WriteSixteenDigits, four numbers at a time.
TRILIB_AVX2 __m256i EightDigitsEach(__m256i v) noexcept {
  // v / 10^4 == (v * 0xD1B71759) >> 45 for every 32-bit v.
  const __m256i q = _mm256_srli_epi64(_mm256_mul_epu32(v, _mm256_set1_epi64x(0xD1B71759)), 45);
  const __m256i r = _mm256_sub_epi64(v, _mm256_mul_epu32(q, _mm256_set1_epi64x(10000)));
  __m256i x = _mm256_or_si256(q, _mm256_slli_epi64(r, 32));  // four digits per 32-bit lane
  // y / 100 == (y * 5243) >> 19 for every y below 10^4.
  const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(5243)), 3);
  x = _mm256_or_si256(
      hundreds, _mm256_slli_epi32(
                    _mm256_sub_epi16(x, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100))), 16));
  // z / 10 == (z * 6554) >> 16 for every z below 100.
  const __m256i tens = _mm256_mulhi_epu16(x, _mm256_set1_epi16(6554));
  x = _mm256_or_si256(
      tens,
      _mm256_slli_epi16(_mm256_sub_epi16(x, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10))), 8));
  return _mm256_add_epi8(x, _mm256_set1_epi8('0'));
}

// Writes the blocks of two limbs, `high` first, to out[0 .. 38). The divisions are the
// processor's own multiply-high ones; the sixteen low digits of both limbs are then found in
// one register.
TRILIB_AVX2 void WriteTwoBlocks(char* out, std::uint64_t high, std::uint64_t low) noexcept {
  constexpr std::uint64_t k1e16 = 10'000'000'000'000'000;
  constexpr std::uint64_t k1e8 = 100'000'000;
  const std::uint64_t highRest = high % k1e16;
  const std::uint64_t lowRest = low % k1e16;
  const __m256i digits = EightDigitsEach(_mm256_setr_epi64x(
      static_cast<long long>(highRest / k1e8), static_cast<long long>(highRest % k1e8),
      static_cast<long long>(lowRest / k1e8), static_cast<long long>(lowRest % k1e8)));
  // Four bytes for the top three digits, the fourth then overwritten by the sixteen.
  std::memcpy(out, kThreeDigits.digits[high / k1e16], 4);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3), _mm256_castsi256_si128(digits));
  std::memcpy(out + kBlock, kThreeDigits.digits[low / k1e16], 4);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kBlock + 3),
                   _mm256_extracti128_si256(digits, 1));
}

}  // namespace

TRILIB_AVX2 std::uint64_t AddAvx2(std::uint64_t* sum, std::span<const std::uint64_t> x,
                                  std::span<const std::uint64_t> y) noexcept {
  unsigned carry = 0;
  std::size_t i = 0;
  for (; i + kLanes <= y.size(); i += kLanes) {
    carry = AddFour(sum + i, Load(&x[i]), Load(&y[i]), carry);
  }
  // Past its end y reads as zeros.
  for (; i + kLanes <= x.size(); i += kLanes) {
    __m256i b = LoadSome(y.data() + std::min(i, y.size()), y.size() > i ? y.size() - i : 0);
    carry = AddFour(sum + i, Load(&x[i]), b, carry);
  }
  if (i < x.size()) {  // the last few limbs, through a block of four on the stack
    std::size_t left = x.size() - i;
    std::uint64_t tail[kLanes];
    __m256i b = LoadSome(y.data() + std::min(i, y.size()), y.size() > i ? y.size() - i : 0);
    AddFour(tail, LoadSome(&x[i], left), b, carry);
    std::memcpy(sum + i, tail, left * sizeof(std::uint64_t));
    // The carry out of the top limb went on into the next lane, zero on both sides, as a 1.
    carry = static_cast<unsigned>(tail[left]);
  }
  return carry;
}

TRILIB_AVX2 void WriteBlocksAvx2(char* out, std::span<const std::uint64_t> limbs) noexcept {
  const std::size_t n = limbs.size();
  if (n < 2) return WriteBlocksPortable(out, limbs);
  // Two limbs at a time from the top; with an odd count the last pair is the lowest two,
  // writing one block a second time with the same digits.
  for (std::size_t i = n; i >= 2; i -= 2) {
    WriteTwoBlocks(out + kBlock * (n - i), limbs[i - 1], limbs[i - 2]);
  }
  if (n % 2 != 0) WriteTwoBlocks(out + kBlock * (n - 2), limbs[1], limbs[0]);
}

#else

std::uint64_t AddAvx2(std::uint64_t* sum, std::span<const std::uint64_t> x,
                      std::span<const std::uint64_t> y) noexcept {
  return AddPortable(sum, x, y);
}

void WriteBlocksAvx2(char* out, std::span<const std::uint64_t> limbs) noexcept {
  WriteBlocksPortable(out, limbs);
}

#endif

}  // namespace trilib::limbs
