// A Natural's storage, in either of its two layouts (natural.hpp): a value's own allocation,
// and the release of a value in a row block, which gives the block back with its last value.
#include <atomic>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "trilib/limbs.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace trilib {

namespace detail {

namespace {

// Gives back a block whose address does not fit the packed word, and says so as any failed
// allocation does. Out of line: it never runs where the layout holds.
[[noreturn, gnu::cold, gnu::noinline]] void RefuseAddress(void* block) {
  ::operator delete(block);
  throw std::bad_alloc();
}

// The address of `block` without its three low zeros, checked to fit the packed word.
inline std::uint64_t PackedAddress(void* block) {
  std::uint64_t address = reinterpret_cast<std::uintptr_t>(block);
  if ((address >> (NaturalAccess::kCountShift + 3) | (address & 7)) != 0) [[unlikely]] {
    RefuseAddress(block);
  }
  return address >> 3;
}

// The two layouts of NaturalDigits, as templates so that each compiles only where it is the one.
template <class Digits>
Digits AllocateDigits(std::size_t count, std::uint64_t*& limbs) {
  if constexpr (kPackedDigits<Digits>) {
    constexpr int kShift = NaturalAccess::kCountShift;
    if (count < NaturalAccess::kCountInMemory) [[likely]] {
      void* block = ::operator new(count * sizeof(std::uint64_t));
      std::uint64_t bits = PackedAddress(block) | std::uint64_t{count} << kShift;
      limbs = static_cast<std::uint64_t*>(block);
      return {static_cast<std::uintptr_t>(bits)};
    }
    // A count too large for the field is kept in the word before the limbs.
    void* block = ::operator new((count + 1) * sizeof(std::uint64_t));
    std::uint64_t bits = PackedAddress(block) | std::uint64_t{NaturalAccess::kCountInMemory}
                                                    << kShift;
    auto* words = static_cast<std::uint64_t*>(block);
    words[0] = count;
    limbs = words + 1;
    return {static_cast<std::uintptr_t>(bits)};
  } else {
    limbs = static_cast<std::uint64_t*>(::operator new(count * sizeof(std::uint64_t)));
    return {limbs, count};
  }
}

}  // namespace

NaturalDigits NaturalAccess::Allocate(std::size_t count, std::uint64_t*& limbs) {
  return AllocateDigits<NaturalDigits>(count, limbs);
}

Natural NaturalAccess::FromLimbs(std::span<const std::uint64_t> limbs) {
  if (limbs.empty()) return Natural();
  std::uint64_t* copy = nullptr;
  Natural ret = Own(Allocate(limbs.size(), copy));
  std::memcpy(copy, limbs.data(), limbs.size_bytes());
  return ret;
}

// The decrement both releases this thread's reads of the limbs and, for the last value,
// acquires every other thread's, before the block goes.
void Drop(RowBlock* block, std::uint32_t values) noexcept {
  if (block->references.fetch_sub(values, std::memory_order_acq_rel) == values) {
    block->~RowBlock();
    ::operator delete(block);
  }
}

}  // namespace detail

using detail::NaturalAccess;

void Natural::Release(detail::NaturalDigits digits) noexcept {
  if (detail::RowBlock* block = NaturalAccess::BlockOf(digits)) {
    detail::Drop(block, 1);
  } else {
    ::operator delete(NaturalAccess::OwnBlock(digits));
  }
}

Natural::Natural(std::uint64_t value) {
  if (value == 0) return;
  std::size_t count = value < limbs::kBase ? 1 : 2;
  std::uint64_t* limbs = nullptr;
  digits_ = NaturalAccess::Allocate(count, limbs);
  limbs[0] = value % limbs::kBase;
  if (count == 2) limbs[1] = value / limbs::kBase;
}

Natural::Natural(const Natural& other) { *this = NaturalAccess::FromLimbs(Limbs(other)); }

Natural& Natural::operator=(const Natural& other) {
  if (this != &other) *this = NaturalAccess::FromLimbs(Limbs(other));
  return *this;
}

}  // namespace trilib
