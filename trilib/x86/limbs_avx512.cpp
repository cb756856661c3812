// The decimal writer for processors with AVX-512 (F, BW and VBMI) besides AVX2 and BMI2: eight
// limbs at a time, as the AVX2 writer does four. The addition stays the AVX2 one, which the wider
// registers did not make faster.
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

// Where the sixteen digits of each of eight blocks go in their text, and which bytes of it they
// are: byte 19 j + k of the text, for 3 <= k < 19, is byte 8 j + k - 3 of the high halves'
// digits for k < 11 and byte 8 j + k - 11 of the low halves' after that, where a two-source byte
// permutation takes the high halves' bytes as its first 64 and the low halves' as the other 64.
// The text's 152 bytes come in three stores, of 64, 64 and 24 bytes.
constexpr std::size_t kTextParts = 3;
static_assert(kLanes * kDigits == 64 * (kTextParts - 1) + 24);
struct TextBytes {
  struct Part {
    std::uint8_t from[64] = {};  // where each byte of the part comes from, where it is a digit's
    std::uint64_t digits = 0;    // the part's bytes that hold those digits, a bit each
  };
  Part parts[kTextParts];
  constexpr TextBytes() {
    for (std::size_t at = 0; at < kLanes * kDigits; ++at) {
      const std::size_t j = at / kDigits;
      const std::size_t k = at % kDigits;
      if (k < 3) continue;  // the top three digits, from the table
      Part& part = parts[at / 64];
      part.from[at % 64] = static_cast<std::uint8_t>(k < 11 ? 8 * j + k - 3 : 64 + 8 * j + k - 11);
      part.digits |= std::uint64_t{1} << (at % 64);
    }
  }
};
constexpr TextBytes kTextBytes;

// Writes limbs[7], ..., limbs[0] as nineteen-digit blocks to out[0 .. 152), as the AVX2 writer's
// WriteFourBlocks writes four: each limb's top eleven digits q by the processor's own division,
// its top three digits from the table, and the rest eight lanes at a time; byte permutations
// then put each block's sixteen other digits in their places in the text, so that they go out
// in three stores rather than eight. The quotients go into the vector from registers: stored as
// eight words and loaded as one vector, they would wait for the stores to reach the cache, since
// no store forwards to a load that spans eight. (Found in the vector as well, from products of
// 32-bit halves, they made the writer slower: its vector units are its bound, and the scalar
// unit works beside them.)
TRILIB_AVX512 void WriteEightBlocks(char* out, const std::uint64_t* limbs) noexcept {
  constexpr std::uint64_t k1e8 = 100'000'000;
  long long elevens[kLanes];  // the top limb's first
  WriteTopDigitsOfEach(out, limbs, elevens);
  const __m512i q = _mm512_inserti64x4(
      _mm512_castsi256_si512(_mm256_setr_epi64x(elevens[0], elevens[1], elevens[2], elevens[3])),
      _mm256_setr_epi64x(elevens[4], elevens[5], elevens[6], elevens[7]), 1);
  const __m512i limb = _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0),
                                                _mm512_loadu_si512(limbs));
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
  const __m512i highDigits = EightDigitsEach(high);
  const __m512i lowDigits = EightDigitsEach(low);
  // Each table store above wrote a byte of no meaning after its three digits, which these
  // stores write over; they leave the digits themselves as they are.
  for (std::size_t part = 0; part < kTextParts; ++part) {
    const TextBytes::Part& bytes = kTextBytes.parts[part];
    _mm512_mask_storeu_epi8(
        out + 64 * part, bytes.digits,
        _mm512_permutex2var_epi8(highDigits, _mm512_loadu_si512(bytes.from), lowDigits));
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
