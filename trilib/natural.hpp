// How a Natural keeps its digits, for the library's own files and for the code beside it that
// needs them (trirows, the tests, the benchmarks); not installed.
//
// The digits are limbs of nineteen decimal digits (base 10^19), least significant first, so
// that printing copies digit blocks and never converts between bases. They lie in one of two
// kinds of storage:
//
// - An allocation of the value's own, for any value built outside Triangle (and for an entry
//   too long for a row block, past 511 limbs).
// - A row block: Triangle<Natural> carves the entries of a row out of blocks of a few KiB that
//   belong to that row, so that building a row costs one allocation per block instead of one
//   per entry. The block starts with a header that counts the values still in it, atomically,
//   so that entries may be moved, copied (deeply) or destroyed anywhere, on any thread; the
//   last one gives the block back.
//
// Where a Natural is two words (every processor but x86-64), they are the address and a count:
// the limbs and their count for a value of its own; for a value in a row block, the block's
// header and, in the count word, a tag (the top bit), the value's place in the block in words
// (10 bits) and its limb count (9 bits).
//
// On x86-64 it is one word. The processor's user addresses lie below 2^56 (with 5-level paging
// too) and the limbs are 8-byte aligned, so an address takes 53 bits once its three low zeros
// are dropped. The word is
//   0                                        zero;
//   count:10 (1 ... 1023) | address >> 3:53  a value of its own (count 1023: the count is kept
//                                            in the word before the limbs, for 1023 limbs or
//                                            more, past 10^19,400);
//   0:11 | header address                    the first value of a row block, whose limbs follow
//                                            the header and whose count the header keeps;
//   1 | count:9 | place:10 | address >> 3:44 any other value in a row block: the address of its
//                                            limbs, which lie `place` words after the header.
// Row blocks take addresses below 2^47, where Linux puts every mapping unless it is asked for
// one above; Triangle checks each and builds the entries of one that lies higher as values of
// their own. A value of its own checks its address (a tagged pointer from a replacement
// operator new would not fit), and refuses it as std::bad_alloc if it does not, rather than
// lose its top bits. Since the first value of each block holds the block's address as it is,
// a leak checker finds every block of a triangle that is still held.
#ifndef TRILIB_NATURAL_HPP
#define TRILIB_NATURAL_HPP

#include <atomic>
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

// The header of a row block: how many values still lie in it, and the limb count of its first
// value, which follows the header. One word, aligned as one, so that the limbs after it are.
struct alignas(std::uint64_t) RowBlock {
  explicit RowBlock(std::uint32_t values, std::uint32_t firstCount) noexcept
      : references(values), headCount(firstCount) {}
  std::atomic<std::uint32_t> references;
  std::uint32_t headCount;
};
static_assert(sizeof(RowBlock) == sizeof(std::uint64_t));
static_assert(alignof(RowBlock) == alignof(std::uint64_t));

// Lets go of `values` of the values in `block`, and gives the block back with the last of them,
// whichever thread that is on.
void Drop(RowBlock* block, std::uint32_t values) noexcept;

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

  // The digits of `value`, as they stand.
  static NaturalDigits Digits(const Natural& value) noexcept { return value.digits_; }

  // A value that owns `digits`, from Allocate or InBlock, with its limbs filled in.
  static Natural Own(NaturalDigits digits) noexcept {
    Natural ret;
    ret.digits_ = digits;
    return ret;
  }

  // The value of `limbs`, least significant first, each below limbs::kBase, the last not zero.
  static Natural FromLimbs(std::span<const std::uint64_t> limbs);

  // The packed word of a value of its own: the address without its three low zeros, and the
  // count above it, where the top bit is clear.
  static constexpr int kCountShift = 53;
  static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kCountShift) - 1;
  // The count field's largest value, which says that the count is kept before the limbs.
  static constexpr std::size_t kCountInMemory = (std::size_t{1} << (63 - kCountShift)) - 1;

  // A value in a row block: its limb count and its place, in words from the header (the header
  // is word 0), each in a field of its own. (The tests build the library with a narrower count
  // field too, so that the entries of a few hundred rows are too long for a block.)
#if defined(TRILIB_BLOCK_COUNT_BITS)
  static constexpr int kBlockCountBits = TRILIB_BLOCK_COUNT_BITS;
#else
  static constexpr int kBlockCountBits = 9;
#endif
  static_assert(kBlockCountBits >= 1 && kBlockCountBits <= 9, "the count field's width");
  static constexpr int kBlockPlaceBits = 10;
  static constexpr std::size_t kMostBlockCount = (std::size_t{1} << kBlockCountBits) - 1;
  static constexpr std::size_t kMostBlockPlace = (std::size_t{1} << kBlockPlaceBits) - 1;
  // Triangle closes a row block once its header and entries reach this many words (4 KiB), so
  // every entry's place fits the field. The blocks are small next to what a row's list leaves
  // free as it grows, so that they fill those holes, and leave little of them unused.
  static constexpr std::size_t kBlockWords = 512;
  // The packed word's address field for such a value: the whole of a row block lies below
  // 2^kBlockAddressBits. (The tests build the library with a lower bound, so that every block
  // is above it.)
#if defined(TRILIB_BLOCK_ADDRESS_BITS)
  static constexpr int kBlockAddressBits = TRILIB_BLOCK_ADDRESS_BITS;
#else
  static constexpr int kBlockAddressBits = 47;
#endif
  static constexpr int kPlaceShift = 44;  // the address field below the place: 47 bits less 3
  static constexpr std::uint64_t kBlockAddressMask = (std::uint64_t{1} << kPlaceShift) - 1;
  static constexpr int kBlockCountShift = kPlaceShift + kBlockPlaceBits;
  static_assert(kBlockAddressBits <= kPlaceShift + 3, "a block's limbs must fit the field");

  // Whether the words [block, block + words) may hold values in a row block.
  template <class Digits = NaturalDigits>
  static bool BlockFits(const void* block, std::size_t words) noexcept {
    if constexpr (kPackedDigits<Digits>) {
      std::uint64_t end = reinterpret_cast<std::uintptr_t>(block) + words * sizeof(std::uint64_t);
      return end >> kBlockAddressBits == 0;
    } else {
      return true;
    }
  }

  // The digits of the value of `count` limbs that lies `place` words after the header of
  // `block` (which BlockFits), the first one at place 1.
  template <class Digits = NaturalDigits>
  static Digits InBlock(RowBlock* block, std::size_t place, std::size_t count) noexcept {
    auto* header = reinterpret_cast<std::uint64_t*>(block);
    if constexpr (kPackedDigits<Digits>) {
      if (place == 1) return {reinterpret_cast<std::uintptr_t>(block)};
      std::uint64_t limbs = reinterpret_cast<std::uintptr_t>(header + place);
      return {static_cast<std::uintptr_t>(std::uint64_t{1} << 63 |
                                          std::uint64_t{count} << kBlockCountShift |
                                          std::uint64_t{place} << kPlaceShift | limbs >> 3)};
    } else {
      return {header, kBlockTag | place << kBlockCountBits | count};
    }
  }

  // The row block whose header keeps the limb count of `value`, the block's first value, where
  // the packed word leaves the count there; otherwise null.
  static const RowBlock* HeadOf(const Natural& value) noexcept { return HeadOf(value.digits_); }
  template <class Digits>
  static const RowBlock* HeadOf([[maybe_unused]] const Digits& digits) noexcept {
    if constexpr (kPackedDigits<Digits>) {
      auto bits = digits.bits;
      if (bits != 0 && bits >> kCountShift == 0) return reinterpret_cast<const RowBlock*>(bits);
    }
    return nullptr;
  }

  // The row block that holds the limbs of `value`, or null for a value of its own.
  static RowBlock* BlockOf(const Natural& value) noexcept { return BlockOf(value.digits_); }
  template <class Digits>
  static RowBlock* BlockOf(const Digits& digits) noexcept {
    if constexpr (kPacked) {
      if (digits.bits >> 63 != 0) {
        auto* limbs = reinterpret_cast<std::uint64_t*>((digits.bits & kBlockAddressMask) << 3);
        return reinterpret_cast<RowBlock*>(limbs - (digits.bits >> kPlaceShift & kMostBlockPlace));
      }
      if (digits.bits >> kCountShift != 0) return nullptr;
      return reinterpret_cast<RowBlock*>(digits.bits);
    } else {
      if ((digits.count & kBlockTag) == 0) return nullptr;
      return reinterpret_cast<RowBlock*>(digits.limbs);
    }
  }

  // The allocation of a value of its own, which holds its limbs (and, past the count field,
  // their count).
  template <class Digits>
  static void* OwnBlock(const Digits& digits) noexcept {
    if constexpr (kPacked) {
      return reinterpret_cast<void*>((digits.bits & kAddressMask) << 3);
    } else {
      return digits.limbs;
    }
  }

 private:
  // Where the count word of a two-word layout says that the value lies in a row block.
  static constexpr std::size_t kBlockTag = ~(~std::size_t{0} >> 1);

  template <class Digits>
  static std::span<const std::uint64_t> Limbs(const Digits& digits) noexcept {
    if constexpr (kPacked) {
      auto bits = digits.bits;
      if (bits >> 63 != 0) {
        return {reinterpret_cast<const std::uint64_t*>((bits & kBlockAddressMask) << 3),
                static_cast<std::size_t>(bits >> kBlockCountShift & kMostBlockCount)};
      }
      if (const RowBlock* head = HeadOf(digits)) {
        return {reinterpret_cast<const std::uint64_t*>(head + 1), head->headCount};
      }
      std::size_t count = bits >> kCountShift;
      if (count == 0) return {};  // zero
      auto* address = reinterpret_cast<const std::uint64_t*>((bits & kAddressMask) << 3);
      if (count == kCountInMemory) return {address + 1, static_cast<std::size_t>(*address)};
      return {address, count};
    } else {
      if ((digits.count & kBlockTag) == 0) return {digits.limbs, digits.count};
      return {digits.limbs + (digits.count >> kBlockCountBits & kMostBlockPlace),
              digits.count & kMostBlockCount};
    }
  }
};

}  // namespace detail

inline std::span<const std::uint64_t> Limbs(const Natural& value) noexcept {
  return detail::NaturalAccess::Limbs(value);
}

namespace detail {

// Asks the processor to start fetching the cache lines of the `bytes` at `at`, for reading or
// (kForWriting) for writing: a hint, which changes nothing else, and never faults, wherever `at`
// points. It is always inlined, and so is every hint built on it, down to the caller that
// reads the memory: GCC takes a function that does nothing but prefetch for one without
// effects, and drops each call to it that it has not inlined (tests/programs/prefetch_test.py looks
// for the hints in the machine code).
template <bool kForWriting>
[[gnu::always_inline]] inline void PrefetchLines(const void* at, std::size_t bytes) noexcept {
#if defined(__GNUC__)
  constexpr std::size_t kLine = 64;  // bytes, or a fraction of a line where lines are longer
  const auto* first = static_cast<const char*>(at);
  for (std::size_t offset = 0; offset < bytes; offset += kLine) {
    __builtin_prefetch(first + offset, kForWriting ? 1 : 0);
  }
#else
  (void)at;
  (void)bytes;
#endif
}

}  // namespace detail

// Writes the decimal text of `value` so that it ends at `end`, and returns where it starts:
// every limb as a block of nineteen digits, so that nineteen bytes a limb before `end` are
// written (one for zero), the top limb's leading zeros (at most eighteen) before the text. For
// a caller that has room there and puts back what it held, as the list lines do. (Declared in
// Natural, for the list lines; here for the library's own callers.)
char* WriteDecimalBackward(char* end, const Natural& value) noexcept;

// The most limbs that WriteDecimalRun converts in one call: a row block's worth, whose text
// (19 bytes a limb) stays in the nearest cache.
inline constexpr std::size_t kDecimalRunLimbs = 512;

using detail::DecimalRun;

// Writes the decimal texts of values[0], values[1], ..., the `separator` byte between each
// two, to out[0 .. room): the first values whose limbs follow one another in memory, as the
// entries of a row block do, as many as keep within kDecimalRunLimbs limbs and `room` bytes.
// Where each text starts, counted from `out` and plus `at`, goes to starts[0], starts[1], ....
// Writes nothing and returns 0 values where values[0] is zero or alone passes either bound; the
// caller then writes that one on its own. All of their limbs are converted in one pass, as a
// single number's would be, and each text is then copied to its place, which costs a number
// less than converting it on its own does. (Declared in Natural, for the list lines.)
DecimalRun WriteDecimalRun(char* out, std::size_t room, std::span<const Natural> values,
                           char separator, std::size_t* starts, std::size_t at) noexcept;

// Prefetch, declared beside Natural: asks for the limbs of `value`, always inlined (see
// PrefetchLines). The first value of a row block keeps its limb count in the
// block's header, where the packed word leaves it out, and the header is as far from the caches
// as the limbs: rather than wait for it, the hint asks for the header's cache line and the three
// after it, which hold the limbs of most entries (up to 31).
inline constexpr std::size_t kHeadPrefetchBytes = 256;
[[gnu::always_inline]] inline void Prefetch(const Natural& value) noexcept {
  if (const detail::RowBlock* head = detail::NaturalAccess::HeadOf(value)) {
    detail::PrefetchLines<false>(head, kHeadPrefetchBytes);
    return;
  }
  std::span<const std::uint64_t> limbs = Limbs(value);
  detail::PrefetchLines<false>(limbs.data(), limbs.size_bytes());
}

}  // namespace trilib

#endif
