// The limb loops for processors with AVX2 and BMI2 (x86-64-v3): four limbs at a time.
#include <algorithm>
#include <cstring>

#include "trilib/limbs.hpp"
#include "trilib/three_digits.hpp"
#include "trilib/x86/intrinsics.hpp"

#if TRILIB_SIMD
#define TRILIB_AVX2 TRILIB_TARGET("avx2,bmi2")
#define TRILIB_LANES TRILIB_AVX2
#include "trilib/x86/digit_lanes.hpp"
#endif

namespace trilib::limbs {

#if TRILIB_SIMD

namespace {

constexpr std::size_t kLanes = 4;

// Lane i of kOnes[bits] is bit i of `bits`: 0 or 1.
struct OnesTable {
  alignas(32) std::uint64_t lanes[16][kLanes];
  constexpr OnesTable() : lanes() {
    for (unsigned bits = 0; bits < 16; ++bits) {
      for (unsigned i = 0; i < kLanes; ++i) lanes[bits][i] = (bits >> i) & 1;
    }
  }
};
constexpr OnesTable kOnes;

// The register width of the digit steps in digit_lanes.hpp.
struct Avx2 {
  using V = __m256i;
  TRILIB_AVX2 static V MulEven32(V a, V b) noexcept { return _mm256_mul_epu32(a, b); }
  TRILIB_AVX2 static V MulHigh16(V a, V b) noexcept { return _mm256_mulhi_epu16(a, b); }
};

// Lanes of all ones where a < b as unsigned numbers: AVX2 compares signed ones only, so both
// are shifted by 2^63 first.
TRILIB_AVX2 __m256i Below(__m256i a, __m256i b) noexcept {
  const __m256i flip = _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{1} << 63));
  return _mm256_cmpgt_epi64(_mm256_xor_si256(b, flip), _mm256_xor_si256(a, flip));
}

// Bit i is the top bit of lane i.
TRILIB_AVX2 unsigned Bits(__m256i lanes) noexcept {
  return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(lanes)));
}

// A 1 in each lane whose bit is set in the low four bits of `lanes`, 0 in the others.
TRILIB_AVX2 __m256i Ones(unsigned lanes) noexcept {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(kOnes.lanes[lanes & 0xF]));
}

// Writes the four limbs of a + b to sum and returns the carry out of the top one, taking
// `carry` into the lowest. Each lane adds on its own; a lane then generates a carry where its
// word addition wrapped or its sum reached the base, and passes one on where its sum is
// base - 1. As four bits each, with g the lanes that a carry reaches directly (the one above
// each generating lane, and the lowest for the carry in) and p the passing lanes: where no lane
// in g is in p, as in all but about one lane in 10^19, each lane in g takes its 1 and keeps
// below the base, and the carry out is g's bit above the top lane, which the carry in does not
// reach, so that a number's blocks of four do not wait on one another. Otherwise the masks
// ripple in one integer addition: (g + p) ^ p carries through every run of passing lanes and
// leaves the lanes that a carry reaches, and its bit above the top lane is the carry out.
TRILIB_AVX2 unsigned AddFour(std::uint64_t* sum, __m256i a, __m256i b, unsigned carry) noexcept {
  const __m256i base = _mm256_set1_epi64x(static_cast<long long>(kBase));
  const __m256i top = _mm256_set1_epi64x(static_cast<long long>(kBase - 1));
  __m256i s = _mm256_add_epi64(a, b);
  // A carry where the word addition wrapped or the sum reached the base.
  const __m256i generate = _mm256_or_si256(Below(s, a), Below(top, s));
  s = _mm256_sub_epi64(s, _mm256_and_si256(base, generate));
  const unsigned propagate = Bits(_mm256_cmpeq_epi64(s, top));
  const unsigned direct = Bits(generate) << 1 | carry;
  if ((direct & propagate) == 0) [[likely]] {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum), _mm256_add_epi64(s, Ones(direct)));
    return direct >> kLanes;
  }
  const unsigned receive = (direct + propagate) ^ propagate;
  s = _mm256_add_epi64(s, Ones(receive));
  // base - 1 plus a carry is the base itself, which stands as 0 with the carry passed on.
  s = _mm256_sub_epi64(s, _mm256_and_si256(base, _mm256_cmpeq_epi64(s, base)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum), s);
  return receive >> kLanes;
}

TRILIB_AVX2 __m256i Load(const std::uint64_t* limbs) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(limbs));
}

// The first `count` (at most four) limbs from `limbs`, the other lanes zero; the masked load
// reads no memory past them.
TRILIB_AVX2 __m256i LoadSome(const std::uint64_t* limbs, std::size_t count) noexcept {
  const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(count)),
                                          _mm256_setr_epi64x(0, 1, 2, 3));
  return _mm256_maskload_epi64(reinterpret_cast<const long long*>(limbs), mask);
}

// Writes limbs[3], ..., limbs[0] as nineteen-digit blocks to out[0 .. 76). The one division
// that needs a 128-bit product, each limb's top eleven digits q = limb / 10^8, is the
// processor's own, and the top three digits, q / 10^8 (see TopThreeOfEleven), are found from q
// there too for the table; the rest is done four lanes at a time: the top three again, the two
// eight-digit halves q - top * 10^8 and limb - q * 10^8, and their digits.
TRILIB_AVX2 void WriteFourBlocks(char* out, const std::uint64_t* limbs) noexcept {
  long long elevens[kLanes];  // the top limb's first
  WriteTopDigitsOfEach(out, limbs, elevens);
  const __m256i q = _mm256_setr_epi64x(elevens[0], elevens[1], elevens[2], elevens[3]);
  const __m256i limb = _mm256_permute4x64_epi64(Load(limbs), 0x1B);  // the top limb's first
  const SixteenDigits<Avx2> digits = DigitsAfterTopThree<Avx2>(q, limb);
  // The sixteen digits of limbs 3 and 1, and of limbs 2 and 0, side by side.
  const __m256i even = _mm256_unpacklo_epi64(digits.high, digits.low);
  const __m256i odd = _mm256_unpackhi_epi64(digits.high, digits.low);
  const __m128i sixteen[kLanes] = {_mm256_castsi256_si128(even), _mm256_castsi256_si128(odd),
                                   _mm256_extracti128_si256(even, 1),
                                   _mm256_extracti128_si256(odd, 1)};
  for (std::size_t j = 0; j < kLanes; ++j) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kDigits * j + 3), sixteen[j]);
  }
}

// Writes limbs[1] and limbs[0] as nineteen-digit blocks to out[0 .. 38): the four eight-digit
// halves of two limbs in the lanes of one register.
TRILIB_AVX2 void WriteTwoBlocks(char* out, const std::uint64_t* limbs) noexcept {
  const LimbParts first = SplitLimb(limbs[1]);
  const LimbParts second = SplitLimb(limbs[0]);
  WriteTopThreeDigits(out, first.top);
  WriteTopThreeDigits(out + kDigits, second.top);
  const __m256i digits = EightDigitsEach<Avx2>(
      _mm256_setr_epi64x(static_cast<long long>(first.high), static_cast<long long>(first.low),
                         static_cast<long long>(second.high), static_cast<long long>(second.low)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3), _mm256_castsi256_si128(digits));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kDigits + 3),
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
    const __m256i b = i < y.size() ? LoadSome(&y[i], y.size() - i) : _mm256_setzero_si256();
    carry = AddFour(sum + i, Load(&x[i]), b, carry);
  }
  // The last few limbs one at a time, which costs less than a block of four made up for them.
  return AddCarrying(sum + i, x.subspan(i), y.subspan(std::min(i, y.size())), carry);
}

TRILIB_AVX2 void WriteBlocksAvx2(char* out, std::span<const std::uint64_t> limbs) noexcept {
  // Four limbs at a time from the top, then two, then the last one (the lowest) on its own.
  std::size_t i = limbs.size();
  for (; i >= kLanes; i -= kLanes, out += kLanes * kDigits)
    WriteFourBlocks(out, &limbs[i - kLanes]);
  if (i >= 2) {
    i -= 2;
    WriteTwoBlocks(out, &limbs[i]);
    out += 2 * kDigits;
  }
  WriteBlocksPortable(out, limbs.first(i));
}

#endif

}  // namespace trilib::limbs
