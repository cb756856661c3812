// How a Natural keeps its digits, for the library's own files and for the code beside it that
// needs them (trirows, the tests, the benchmarks); not installed.
//
// The digits are limbs of nineteen decimal digits (base 10^19), least significant first, so
// that printing copies digit blocks and never converts between bases. Where a Natural is two
// words, they are the limbs' address and their count. On x86-64 it is one word, which holds
// both: the processor's user addresses lie below 2^56 (with 5-level paging too) and the limbs
// are 8-byte aligned, so the address takes 53 bits once its three low zeros are dropped, and
// the count takes the 11 above them. A count too large for that field (2047 limbs or more, past
// 10^38,000) is kept in a word just before the limbs, and the field says so. Each allocation
// checks that its address fits (a tagged pointer from a replacement operator new would not),
// and refuses it as std::bad_alloc if not, rather than lose its top bits.
#ifndef TRILIB_NATURAL_HPP
#define TRILIB_NATURAL_HPP

#include <cstddef>
#include <cstdint>
#include <span>

#include "trilib/limbs.hpp"
#include "trilib/trilib.hpp"

namespace trilib {

namespace detail {

template <class Digits>
inline constexpr bool kPackedDigits = requires(Digits digits) {
  digits.bits;
};

struct NaturalAccess {
  // Whether the count shares the word with the address.
  static constexpr bool kPacked = kPackedDigits<NaturalDigits>;

  // The limbs, least significant first, each below limbs::kBase; the last one is never zero.
  // Zero has no limbs.
  static std::span<const std::uint64_t> Limbs(const Natural& value) noexcept {
    return Limbs(value.digits_);
  }

  // Room for `count` limbs (at least one), as the digits of a value that owns it, and where
  // they go.
  static NaturalDigits Allocate(std::size_t count, std::uint64_t*& limbs);

  // A value that owns `digits`, from Allocate, with its limbs filled in.
  static Natural Own(NaturalDigits digits) noexcept {
    Natural ret;
    ret.digits_ = digits;
    return ret;
  }

  // The value of `limbs`, least significant first, each below limbs::kBase, the last not zero.
  static Natural FromLimbs(std::span<const std::uint64_t> limbs);

  // The packed word: the address without its three low zeros, and the count above it.
  static constexpr int kCountShift = 53;
  static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kCountShift) - 1;
  // The count field's largest value, which says that the count is kept before the limbs.
  static constexpr std::size_t kCountInMemory = (std::size_t{1} << (64 - kCountShift)) - 1;

  // The allocation that holds the limbs of `digits` (and, past the count field, their count).
  template <class Digits>
  static std::uint64_t* Block(const Digits& digits) noexcept {
    if constexpr (kPacked) {
      return reinterpret_cast<std::uint64_t*>((digits.bits & kAddressMask) << 3);
    } else {
      return digits.limbs;
    }
  }

 private:
  template <class Digits>
  static std::span<const std::uint64_t> Limbs(const Digits& digits) noexcept {
    if constexpr (kPacked) {
      std::uint64_t* address = Block(digits);
      std::size_t count = digits.bits >> kCountShift;
      if (count == kCountInMemory) return {address + 1, static_cast<std::size_t>(*address)};
      return {address, count};
    } else {
      return {digits.limbs, digits.count};
    }
  }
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
