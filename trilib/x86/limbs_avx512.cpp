// The decimal writer for processors with AVX-512 (F, BW and VBMI) besides AVX2 and BMI2: eight
// limbs at a time, as the AVX2 writer does four. The addition stays the AVX2 one, which the wider
// registers did not make faster.
#include <algorithm>
#include <cstdint>

#include "trilib/limbs.hpp"
#include "trilib/three_digits.hpp"

// GCC 12's AVX-512 intrinsics start their results from a vector initialized with itself, and
// GCC then warns, once they are inlined, that it is used uninitialized, pointing into its own
// header (GCC 13 no longer does); the warnings are off for that header alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "trilib/x86/intrinsics.hpp"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#if TRILIB_SIMD
#define TRILIB_AVX512 TRILIB_TARGET("avx2,bmi2,avx512f,avx512bw,avx512vbmi")
#endif

namespace trilib::limbs {

#if TRILIB_SIMD

namespace {

constexpr std::size_t kLanes = 8;

// Each 64-bit lane below 10^8 becomes its eight digits, first digit in the lowest byte, by the
// steps of the AVX2 writer's EightDigitsEach, eight numbers at a time.
TRILIB_AVX512 __m512i EightDigitsEach(__m512i v) noexcept {
  // v / 10^4 == (v * 0xD1B71759) >> 45 for every 32-bit v.
  const __m512i q = _mm512_srli_epi64(_mm512_mul_epu32(v, _mm512_set1_epi64(0xD1B71759)), 45);
  const __m512i r = _mm512_sub_epi64(v, _mm512_mul_epu32(q, _mm512_set1_epi64(10000)));
  __m512i x = _mm512_or_si512(q, _mm512_slli_epi64(r, 32));  // four digits per 32-bit lane
  // y / 100 == (y * 5243) >> 19 below 10^4; the two-digit halves are (y << 16) + h * (1 - 100 *
  // 2^16) for the hundreds h.
  const __m512i hundreds = _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(5243)), 3);
  x = _mm512_add_epi32(_mm512_slli_epi32(x, 16),
                       _mm512_mullo_epi32(hundreds, _mm512_set1_epi32(1 - 100 * 65536)));
  // z / 10 == (z * 6554) >> 16 below 100, and ten times the low half of that product, >> 16,
  // is z % 10.
  const __m512i k = _mm512_set1_epi16(6554);
  const __m512i tens = _mm512_mulhi_epu16(x, k);
  const __m512i ones = _mm512_mulhi_epu16(_mm512_mullo_epi16(x, k), _mm512_set1_epi16(10));
  x = _mm512_or_si512(tens, _mm512_slli_epi16(ones, 8));
  return _mm512_add_epi8(x, _mm512_set1_epi8('0'));
}

// The high 64 bits of each lane's product with `m`: from the four products of their 32-bit
// halves, since AVX-512 F multiplies no wider. Neither partial sum can wrap: a product of two
// 32-bit halves plus a 32-bit carry stays below 2^64.
TRILIB_AVX512 __m512i MultiplyHigh(__m512i n, std::uint64_t m) noexcept {
  const __m512i mLow = _mm512_set1_epi64(static_cast<long long>(m & 0xFFFF'FFFF));
  const __m512i mHigh = _mm512_set1_epi64(static_cast<long long>(m >> 32));
  const __m512i nHigh = _mm512_srli_epi64(n, 32);
  const __m512i lowLow = _mm512_srli_epi64(_mm512_mul_epu32(n, mLow), 32);
  const __m512i t = _mm512_add_epi64(_mm512_mul_epu32(nHigh, mLow), lowLow);
  const __m512i u = _mm512_add_epi64(_mm512_mul_epu32(n, mHigh),
                                     _mm512_and_si512(t, _mm512_set1_epi64(0xFFFF'FFFF)));
  return _mm512_add_epi64(_mm512_mul_epu32(nHigh, mHigh),
                          _mm512_add_epi64(_mm512_srli_epi64(t, 32), _mm512_srli_epi64(u, 32)));
}

// Each lane below 1000 as its three digits in its three lowest bytes, the first digit lowest:
// y / 100 == (y * 5243) >> 19 below 10^4 and z / 10 == (z * 6554) >> 16 below 100, as in
// EightDigitsEach.
TRILIB_AVX512 __m512i ThreeDigitsEach(__m512i v) noexcept {
  const __m512i hundreds = _mm512_srli_epi64(_mm512_mul_epu32(v, _mm512_set1_epi64(5243)), 19);
  const __m512i r = _mm512_sub_epi64(v, _mm512_mul_epu32(hundreds, _mm512_set1_epi64(100)));
  const __m512i tens = _mm512_srli_epi64(_mm512_mul_epu32(r, _mm512_set1_epi64(6554)), 16);
  const __m512i ones = _mm512_sub_epi64(r, _mm512_mul_epu32(tens, _mm512_set1_epi64(10)));
  const __m512i digits = _mm512_or_si512(
      hundreds, _mm512_or_si512(_mm512_slli_epi64(tens, 8), _mm512_slli_epi64(ones, 16)));
  return _mm512_add_epi64(digits, _mm512_set1_epi64(0x30'30'30));  // '0' in each of the three
}

// Where each byte of the text of eight blocks comes from. Byte 19 j + k is digit k of block j:
// for k < 3 byte 8 j + k of the top three digits, for k < 11 byte 8 j + k - 3 of the high
// halves' digits, and byte 8 j + k - 11 of the low halves' after that, where the high halves'
// bytes are the first 64 of the two that a two-source permutation indexes and the low halves'
// the other 64.
constexpr std::size_t kTextParts = 3;
static_assert(kLanes * kDigits == 64 * (kTextParts - 1) + 24, "two whole vectors and 24 bytes");
struct TextBytes {
  struct Part {
    std::uint8_t halves[64] = {};  // into the high halves' digits and then the low halves'
    std::uint8_t top[64] = {};     // into the top three digits, where `tops` has the byte's bit
    std::uint64_t tops = 0;
  };
  Part parts[kTextParts];
  constexpr TextBytes() : parts() {
    for (std::size_t part = 0; part < kTextParts; ++part) {
      for (std::size_t b = 0; b < 64; ++b) {
        const std::size_t at = std::min(64 * part + b, kLanes * kDigits - 1);  // past the end: any
        const std::size_t j = at / kDigits;
        const std::size_t k = at % kDigits;
        Part& p = parts[part];
        if (k < 3) {
          p.top[b] = static_cast<std::uint8_t>(8 * j + k);
          p.tops |= std::uint64_t{1} << b;
        } else {
          p.halves[b] = static_cast<std::uint8_t>(k < 11 ? 8 * j + k - 3 : 64 + 8 * j + k - 11);
        }
      }
    }
  }
};
constexpr TextBytes kTextBytes;

// Writes limbs[7], ..., limbs[0] as nineteen-digit blocks to out[0 .. 152): the steps of the
// AVX2 writer's WriteFourBlocks, eight limbs at a time, and with them the two that it leaves to
// the processor's scalar units, which here cost more than the vector work: each limb's top eleven
// digits q = limb / 10^8, from the 128-bit product that the compiler's division by 10^8 takes,
// and its top three digits, from arithmetic rather than the table. The digits then go out in
// three stores rather than two for each block.
TRILIB_AVX512 void WriteEightBlocks(char* out, const std::uint64_t* limbs) noexcept {
  constexpr std::uint64_t k1e8 = 100'000'000;
  const __m512i limb = _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0),
                                                _mm512_loadu_si512(limbs));  // the top limb's first
  // limb / 10^8 == (limb * kM) >> 90 for every 64-bit limb, where kM = ceil(2^90 / 10^8).
  constexpr std::uint64_t kM = 0xABCC'7711'8461'CEFD;
  const __m512i q = _mm512_srli_epi64(MultiplyHigh(limb, kM), 26);
  const __m512i e8 = _mm512_set1_epi64(static_cast<long long>(k1e8));
  // q / 2^8 is below 2^32, and so is the multiplier; top * 10^8 is below 2^37.
  const __m512i top = _mm512_srli_epi64(
      _mm512_mul_epu32(_mm512_srli_epi64(q, 8),
                       _mm512_set1_epi64(static_cast<long long>(kTopThreeMultiplier))),
      48);
  const __m512i high = _mm512_sub_epi64(q, _mm512_mul_epu32(top, e8));
  // limb - q * 10^8 is below 2^32: the low halves of the product are all it needs.
  const __m512i low = _mm512_and_si512(_mm512_sub_epi64(limb, _mm512_mul_epu32(q, e8)),
                                       _mm512_set1_epi64(0xFFFF'FFFF));
  const __m512i threes = ThreeDigitsEach(top);
  const __m512i highDigits = EightDigitsEach(high);
  const __m512i lowDigits = EightDigitsEach(low);
  // The 152 bytes of text from the three, 64 at a time, each gathered by two byte permutations.
  for (std::size_t part = 0; part < kTextParts; ++part) {
    const TextBytes::Part& bytes = kTextBytes.parts[part];
    __m512i text =
        _mm512_permutex2var_epi8(highDigits, _mm512_loadu_si512(bytes.halves), lowDigits);
    text = _mm512_mask_permutexvar_epi8(text, bytes.tops, _mm512_loadu_si512(bytes.top), threes);
    char* at = out + 64 * part;
    if (part + 1 < kTextParts) {
      _mm512_storeu_si512(at, text);
    } else {  // the last 24 bytes
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm512_castsi512_si128(text));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), _mm512_extracti32x4_epi32(text, 1));
    }
  }
}

}  // namespace

TRILIB_AVX512 void WriteBlocksAvx512(char* out, std::span<const std::uint64_t> limbs) noexcept {
  // Eight limbs at a time from the top, then the AVX2 writer's way for the last few.
  std::size_t i = limbs.size();
  for (; i >= kLanes; i -= kLanes, out += kLanes * kDigits)
    WriteEightBlocks(out, &limbs[i - kLanes]);
  WriteBlocksAvx2(out, limbs.first(i));
}

#endif

}  // namespace trilib::limbs
