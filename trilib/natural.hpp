// How a Natural keeps its digits, for the library's own files and for the code beside it that
// needs them (trirows, the tests, the benchmarks); not installed.
//
// The digits are limbs of nineteen decimal digits (base 10^19), least significant first, so
// that printing copies digit blocks and never converts between bases. The one word of a
// Natural holds the limbs' address and their count: x86-64 user addresses lie below 2^56 (with
// 5-level paging too) and the limbs are 8-byte aligned, so the address takes 53 bits once its
// three low zeros are dropped, and the count takes the 11 above them. A count too large for
// that field (2047 limbs or more, past 10^38,000) is kept in a word just before the limbs, and
// the field says so.
#ifndef TRILIB_NATURAL_HPP
#define TRILIB_NATURAL_HPP

#include <cstddef>
#include <cstdint>
#include <span>

#include "trilib/limbs.hpp"
#include "trilib/trilib.hpp"

#if !defined(__x86_64__)
#error \
    "trilib keeps a number's limb count beside its address in one word, which takes the user addresses of x86-64"
#endif

namespace trilib {

namespace detail {

struct NaturalAccess {
  static constexpr int kCountShift = 53;
  static constexpr std::uintptr_t kAddressMask = (std::uintptr_t{1} << kCountShift) - 1;
  // The count field's largest value, which says that the count is kept before the limbs.
  static constexpr std::size_t kCountInMemory = (std::size_t{1} << (64 - kCountShift)) - 1;

  static std::uint64_t* Address(std::uintptr_t bits) noexcept {
    return reinterpret_cast<std::uint64_t*>((bits & kAddressMask) << 3);
  }

  // The limbs, least significant first, each below limbs::kBase; the last one is never zero.
  // Zero has no limbs.
  static std::span<const std::uint64_t> Limbs(const Natural& value) noexcept {
    std::uint64_t* address = Address(value.bits_);
    std::size_t count = value.bits_ >> kCountShift;
    if (count == kCountInMemory) return {address + 1, static_cast<std::size_t>(*address)};
    return {address, count};
  }

  // Room for `count` limbs (at least one), as the bits of a value that owns it, and where they go.
  static std::uintptr_t Allocate(std::size_t count, std::uint64_t*& limbs);

  // A value that owns `bits`, from Allocate, with its limbs filled in.
  static Natural Own(std::uintptr_t bits) noexcept {
    Natural ret;
    ret.bits_ = bits;
    return ret;
  }

  // The value of `limbs`, least significant first, each below limbs::kBase, the last not zero.
  static Natural FromLimbs(std::span<const std::uint64_t> limbs);
};

}  // namespace detail

inline std::span<const std::uint64_t> Limbs(const Natural& value) noexcept {
  return detail::NaturalAccess::Limbs(value);
}

// Asks the processor to start loading the limbs of `value`, for a caller that will read them
// soon: a hint, which changes nothing else. The list-line printer looks for it next to the type.
inline void Prefetch(const Natural& value) noexcept {
#if defined(__GNUC__)
  std::span<const std::uint64_t> limbs = Limbs(value);
  constexpr std::size_t kLine = 64 / sizeof(std::uint64_t);  // limbs per cache line
  for (std::size_t i = 0; i < limbs.size(); i += kLine) __builtin_prefetch(&limbs[i]);
#else
  (void)value;
#endif
}

}  // namespace trilib

#endif
