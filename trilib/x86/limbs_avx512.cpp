// The decimal writer for processors with AVX-512 (F, BW and VBMI) besides AVX2 and BMI2: eight
// limbs at a time, as the AVX2 writer does four. The addition is the AVX2 one: the wider
// registers do not make it faster.
#include <cstdint>

#include "trilib/limbs.hpp"
#include "trilib/three_digits.hpp"

// GCC 12's AVX-512 intrinsics start their results from a vector initialized with itself, and
// GCC then warns, once they are inlined, that it is used uninitialized, pointing into its own
// header; the warnings are off for that header alone.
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
#define TRILIB_LANES TRILIB_AVX512
#include "trilib/x86/digit_lanes.hpp"
#endif

namespace trilib::limbs {

#if TRILIB_SIMD

namespace {

constexpr std::size_t kLanes = 8;

// The register width of the digit steps in digit_lanes.hpp.
struct Avx512 {
  using V = __m512i;
  TRILIB_AVX512 static V MulEven32(V a, V b) noexcept { return _mm512_mul_epu32(a, b); }
  TRILIB_AVX512 static V MulHigh16(V a, V b) noexcept { return _mm512_mulhi_epu16(a, b); }
};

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
// no store forwards to a load that spans eight. The division stays scalar: the vector units
// bound the writer, and the scalar unit works beside them.
TRILIB_AVX512 void WriteEightBlocks(char* out, const std::uint64_t* limbs) noexcept {
  long long elevens[kLanes];  // the top limb's first
  WriteTopDigitsOfEach(out, limbs, elevens);
  const __m512i q = _mm512_inserti64x4(
      _mm512_castsi256_si512(_mm256_setr_epi64x(elevens[0], elevens[1], elevens[2], elevens[3])),
      _mm256_setr_epi64x(elevens[4], elevens[5], elevens[6], elevens[7]), 1);
  const __m512i limb = _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0),
                                                _mm512_loadu_si512(limbs));
  const SixteenDigits<Avx512> digits = DigitsAfterTopThree<Avx512>(q, limb);
  // Each table store above wrote a byte of no meaning after its three digits, which these
  // stores write over; they leave the digits themselves as they are.
  for (std::size_t part = 0; part < kTextParts; ++part) {
    const TextBytes::Part& bytes = kTextBytes.parts[part];
    _mm512_mask_storeu_epi8(
        out + 64 * part, bytes.digits,
        _mm512_permutex2var_epi8(digits.high, _mm512_loadu_si512(bytes.from), digits.low));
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
