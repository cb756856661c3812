// The vector steps of the decimal writers, written once for registers of either width: templates
// over a Width, which names the register's type and the two multiplications that have no
// operator in GCC's vector extensions; the rest is written in those extensions, which compile
// to the instructions of the target that the functions are built for. A writer defines
// TRILIB_LANES, its functions' target, before it includes this file, and the unnamed namespace
// gives each writer a copy of its own, built for its own extensions, that the linker cannot
// take for another writer's.
#ifndef TRILIB_X86_DIGIT_LANES_HPP
#define TRILIB_X86_DIGIT_LANES_HPP

#include <cstddef>
#include <cstdint>

#include "trilib/three_digits.hpp"

#if !defined(TRILIB_LANES)
#error "a writer defines TRILIB_LANES, the target of its functions, before it includes this"
#endif

namespace trilib::limbs {
namespace {

// A register of Width in lanes of T.
template <class T, class Width>
using Lanes [[gnu::vector_size(sizeof(typename Width::Vector))]] = T;

// The same bits in other lanes.
template <class To, class From>
TRILIB_LANES To As(From v) noexcept {
  return __builtin_bit_cast(To, v);
}

// The low 32 bits of each 64-bit lane of `a` times `b`, a full 64-bit product a lane.
template <class Width>
TRILIB_LANES Lanes<std::uint64_t, Width> MulEven32(Lanes<std::uint64_t, Width> a,
                                                   std::uint32_t b) noexcept {
  using Vector = typename Width::Vector;
  return As<Lanes<std::uint64_t, Width>>(
      Width::MulEven32(As<Vector>(a), As<Vector>(Lanes<std::uint64_t, Width>{} + b)));
}

// The high 16 bits of the product of each 16-bit lane of `a` and `b`.
template <class Width>
TRILIB_LANES Lanes<std::uint16_t, Width> MulHigh16(Lanes<std::uint16_t, Width> a,
                                                   std::uint16_t b) noexcept {
  using Vector = typename Width::Vector;
  return As<Lanes<std::uint16_t, Width>>(
      Width::MulHigh16(As<Vector>(a), As<Vector>(Lanes<std::uint16_t, Width>{} + b)));
}

// Each 64-bit lane below 10^8 becomes its eight digits, zero-padded, first digit in the lowest
// byte: split as WriteEightDigitsPortable splits, into 4-digit halves, 2-digit quarters and
// digits, a lane's number at a time. The remainders of the last two steps come from a 32-bit
// multiplication and from the fraction that the 16-bit division leaves, rather than from
// multiplying the quotients back by 100 and 10, which the compiler turns into runs of shifts
// and adds on the ports that the writers keep busiest.
template <class Width>
TRILIB_LANES typename Width::Vector EightDigitsEach(typename Width::Vector numbers) noexcept {
  using U64 = Lanes<std::uint64_t, Width>;
  using U32 = Lanes<std::uint32_t, Width>;
  using U16 = Lanes<std::uint16_t, Width>;
  using U8 = Lanes<std::uint8_t, Width>;
  const U64 v = As<U64>(numbers);
  // v / 10^4 == (v * 0xD1B71759) >> 45 for every 32-bit v.
  const U64 q = MulEven32<Width>(v, 0xD1B7'1759) >> 45;
  const U64 r = v - MulEven32<Width>(q, 10'000);
  U64 x = q | r << 32;  // four digits per 32-bit lane
  // y / 100 == (y * 5243) >> 19 for every y below 10^4; the two-digit halves side by side are
  // then (y << 16) + h * (1 - 100 * 2^16), which is h + (y - 100 h) * 2^16.
  const U16 hundreds = MulHigh16<Width>(As<U16>(x), 5243) >> 3;
  x = As<U64>((As<U32>(x) << 16) + As<U32>(hundreds) * static_cast<std::uint32_t>(1 - 100 * 65536));
  // z / 10 == (z * 6554) >> 16 for every z below 100, and the low 16 bits of that product are
  // z % 10 / 10 with an error below 40 / 2^16, so that ten times it, >> 16, is z % 10.
  const U16 tens = MulHigh16<Width>(As<U16>(x), 6554);
  const U16 ones = MulHigh16<Width>(As<U16>(x) * std::uint16_t{6554}, 10);
  return As<typename Width::Vector>(As<U8>(tens | ones << 8) + std::uint8_t{'0'});
}

// A register's worth of limbs after their top three digits, as eight digits a lane.
template <class Width>
struct SixteenDigits {
  typename Width::Vector high;  // digits 3 to 10 of each limb
  typename Width::Vector low;   // digits 11 to 18
};

// The digits of each limb after its top three, from its lane of `limbs` and of `elevens`, its
// top eleven digits q = limb / 10^8: the high eight, q - top * 10^8 for the top three digits
// top = q / 10^8 (see TopThreeOfEleven), and the low eight, limb - q * 10^8.
template <class Width>
TRILIB_LANES SixteenDigits<Width> DigitsAfterTopThree(typename Width::Vector elevens,
                                                      typename Width::Vector limbs) noexcept {
  using U64 = Lanes<std::uint64_t, Width>;
  constexpr std::uint32_t k1e8 = 100'000'000;
  const U64 q = As<U64>(elevens);
  // q / 2^8 is below 2^32, and so is the multiplier; top * 10^8 is below 2^37.
  const U64 top = MulEven32<Width>(q >> 8, kTopThreeMultiplier) >> 48;
  const U64 high = q - MulEven32<Width>(top, k1e8);
  // limb - q * 10^8 is below 2^32, so the low 32 bits of q * 10^8 are all it needs: the
  // product of q's low half and 10^8.
  const U64 low = (As<U64>(limbs) - MulEven32<Width>(q, k1e8)) & 0xFFFF'FFFF;
  using Vector = typename Width::Vector;
  return {EightDigitsEach<Width>(As<Vector>(high)), EightDigitsEach<Width>(As<Vector>(low))};
}

}  // namespace
}  // namespace trilib::limbs

#endif
