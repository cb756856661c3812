// The vector steps of the decimal writers, written once for registers of either width: templates
// over a Width, which names the register's type (V) and the two multiplications that have no
// operator in GCC's vector extensions; the rest is written in those extensions, which compile
// to the instructions of the target that the functions are built for. A writer defines
// TRILIB_LANES, its functions' target, before it includes this file, and the unnamed namespace
// gives each writer a copy of its own, built for its own extensions, that the linker cannot
// take for another writer's.
#ifndef TRILIB_X86_DIGIT_LANES_HPP
#define TRILIB_X86_DIGIT_LANES_HPP

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "trilib/three_digits.hpp"

#if !defined(TRILIB_LANES)
#error "a writer defines TRILIB_LANES, the target of its functions, before it includes this"
#endif

namespace trilib::limbs {
namespace {

// A register of Width in lanes of T.
template <class T, class Width>
using Lanes [[gnu::vector_size(sizeof(typename Width::V))]] = T;

// The same bits in other lanes.
template <class To, class From>
TRILIB_LANES To As(From v) noexcept {
  return __builtin_bit_cast(To, v);
}

// The type of a lane of the vector V, and the register that a multiplication of Width's takes.
template <class V>
using LaneOf = std::remove_cvref_t<decltype(std::declval<V>()[0])>;
template <class Register>
Register RegisterOf(Register (*)(Register, Register) noexcept);

// `a` times `b` in each lane, by kMultiply, one of Width's multiplications: MulEven32, whose
// 64-bit lanes hold the products of their low halves, or MulHigh16, whose 16-bit lanes hold the
// high halves of theirs.
template <auto kMultiply, class V>
TRILIB_LANES V Times(V a, LaneOf<V> b) noexcept {
  using Register = decltype(RegisterOf(kMultiply));
  return As<V>(kMultiply(As<Register>(a), As<Register>(V{} + b)));
}

// Each 64-bit lane below 10^8 becomes its eight digits, zero-padded, first digit in the lowest
// byte: split as WriteEightDigitsPortable splits, into 4-digit halves, 2-digit quarters and
// digits, in every lane at once. The remainders of the last two steps come from a 32-bit
// multiplication and from the fraction that the 16-bit division leaves, rather than from
// multiplying the quotients back by 100 and 10, which the compiler turns into runs of shifts
// and adds on the ports that the writers keep busiest.
template <class Width>
TRILIB_LANES typename Width::V EightDigitsEach(typename Width::V numbers) noexcept {
  using U64 = Lanes<std::uint64_t, Width>;
  using U32 = Lanes<std::uint32_t, Width>;
  using U16 = Lanes<std::uint16_t, Width>;
  using U8 = Lanes<std::uint8_t, Width>;
  const U64 v = As<U64>(numbers);
  // v / 10^4 == (v * 0xD1B71759) >> 45 for every 32-bit v.
  const U64 q = Times<Width::MulEven32>(v, 0xD1B7'1759) >> 45;
  const U64 r = v - Times<Width::MulEven32>(q, 10'000);
  U64 x = q | r << 32;  // four digits per 32-bit lane
  // y / 100 == (y * 5243) >> 19 for every y below 10^4; the two-digit halves side by side are
  // then (y << 16) + h * (1 - 100 * 2^16), which is h + (y - 100 h) * 2^16.
  const U16 hundreds = Times<Width::MulHigh16>(As<U16>(x), 5243) >> 3;
  x = As<U64>((As<U32>(x) << 16) + As<U32>(hundreds) * static_cast<std::uint32_t>(1 - 100 * 65536));
  // z / 10 == (z * 6554) >> 16 for every z below 100, and the low 16 bits of that product are
  // z % 10 / 10 with an error below 40 / 2^16, so that ten times it, >> 16, is z % 10.
  const U16 tens = Times<Width::MulHigh16>(As<U16>(x), 6554);
  const U16 ones = Times<Width::MulHigh16>(As<U16>(x) * std::uint16_t{6554}, 10);
  return As<typename Width::V>(As<U8>(tens | ones << 8) + std::uint8_t{'0'});
}

// A register's worth of limbs after their top three digits, as eight digits a lane.
template <class Width>
struct SixteenDigits {
  typename Width::V high;  // digits 3 to 10 of each limb
  typename Width::V low;   // digits 11 to 18
};

// The digits of each limb after its top three, from its lane of `limbs` and of `elevens`, its
// top eleven digits q = limb / 10^8: the high eight, q - top * 10^8 for the top three digits
// top = q / 10^8 (see TopThreeOfEleven), and the low eight, limb - q * 10^8.
template <class Width>
TRILIB_LANES SixteenDigits<Width> DigitsAfterTopThree(typename Width::V elevens,
                                                      typename Width::V limbs) noexcept {
  using U64 = Lanes<std::uint64_t, Width>;
  constexpr std::uint32_t k1e8 = 100'000'000;
  const U64 q = As<U64>(elevens);
  // q / 2^8 is below 2^32, and so is the multiplier; top * 10^8 is below 2^37.
  const U64 top = Times<Width::MulEven32>(q >> 8, kTopThreeMultiplier) >> 48;
  const U64 high = q - Times<Width::MulEven32>(top, k1e8);
  // limb - q * 10^8 is below 2^32, so the low 32 bits of q * 10^8 are all it needs: the
  // product of q's low half and 10^8.
  const U64 low = (As<U64>(limbs) - Times<Width::MulEven32>(q, k1e8)) & 0xFFFF'FFFF;
  using Register = typename Width::V;
  return {EightDigitsEach<Width>(As<Register>(high)), EightDigitsEach<Width>(As<Register>(low))};
}

}  // namespace
}  // namespace trilib::limbs

#endif
