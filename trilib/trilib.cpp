#include "trilib/trilib.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "trilib/digits.hpp"
#include "trilib/limbs.hpp"
#include "trilib/natural.hpp"

namespace trilib {

namespace {

// Whether a + b, for limb lists with a.size() >= b.size(), has one limb more than a: scans down
// from the top to the first limb position whose sum decides it (almost always the top one).
bool CarriesOut(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) noexcept {
  for (std::size_t i = a.size(); i-- > 0;) {
    std::uint64_t room = limbs::kBase - 1 - (i < b.size() ? b[i] : 0);
    if (a[i] != room) return a[i] > room;
  }
  return false;
}

// How many decimal digits `value` has (at least one).
int DecimalDigits(std::uint64_t value) noexcept {
  // bit_width * log10(2), which is either exact or one short.
  auto digits = static_cast<int>((std::bit_width(value | 1) * 1233) >> 12);
  constexpr std::uint64_t kPowers[20] = {1,
                                         10,
                                         100,
                                         1'000,
                                         10'000,
                                         100'000,
                                         1'000'000,
                                         10'000'000,
                                         100'000'000,
                                         1'000'000'000,
                                         10'000'000'000,
                                         100'000'000'000,
                                         1'000'000'000'000,
                                         10'000'000'000'000,
                                         100'000'000'000'000,
                                         1'000'000'000'000'000,
                                         10'000'000'000'000'000,
                                         100'000'000'000'000'000,
                                         1'000'000'000'000'000'000,
                                         10'000'000'000'000'000'000u};
  return digits + (value >= kPowers[digits] ? 1 : 0);
}

}  // namespace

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

}  // namespace detail

using detail::NaturalAccess;

void Natural::Release(detail::NaturalDigits digits) noexcept {
  ::operator delete(NaturalAccess::Block(digits));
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

Natural operator+(const Natural& a, const Natural& b) {
  std::span<const std::uint64_t> x = Limbs(a);
  std::span<const std::uint64_t> y = Limbs(b);
  if (x.size() < y.size()) std::swap(x, y);
  if (y.empty()) return NaturalAccess::FromLimbs(x);
  std::uint64_t* sum = nullptr;
  Natural ret =
      NaturalAccess::Own(NaturalAccess::Allocate(x.size() + (CarriesOut(x, y) ? 1 : 0), sum));
  if (limbs::Add(sum, x, y) != 0) sum[x.size()] = 1;
  return ret;
}

bool operator==(const Natural& a, const Natural& b) noexcept {
  return std::ranges::equal(Limbs(a), Limbs(b));
}

std::strong_ordering operator<=>(const Natural& a, const Natural& b) noexcept {
  // No top limb is zero, so the one with more limbs is the larger.
  std::span<const std::uint64_t> x = Limbs(a);
  std::span<const std::uint64_t> y = Limbs(b);
  if (x.size() != y.size()) return x.size() <=> y.size();
  return std::lexicographical_compare_three_way(x.rbegin(), x.rend(), y.rbegin(), y.rend());
}

void AppendDecimal(std::string& line, const Natural& value) {
  std::span<const std::uint64_t> words = Limbs(value);
  if (words.empty()) {
    line += '0';
    return;
  }
  // The top limb goes out without its leading zeros, every other one as a full block.
  using limbs::kDigits;
  char top[kDigits];
  WriteNineteenDigits(top, words.back());
  std::size_t zeros = kDigits - static_cast<std::size_t>(DecimalDigits(words.back()));
  std::size_t start = line.size();
  line.resize(start + kDigits * words.size() - zeros);
  char* out = line.data() + start;
  std::memcpy(out, top + zeros, kDigits - zeros);
  out += kDigits - zeros;
  limbs::WriteBlocks(out, words.first(words.size() - 1));
}

template std::vector<std::vector<std::int64_t>> Triangle<std::int64_t>(std::int64_t) noexcept;
template std::vector<std::vector<Natural>> Triangle<Natural>(std::int64_t) noexcept;

}  // namespace trilib
