#include "trilib/trilib.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "trilib/digits.hpp"
#include "trilib/limbs.hpp"

namespace trilib {

static_assert(Natural::kLimbBase == limbs::kBase && Natural::kLimbDigits == limbs::kDigits);

namespace {

// Whether a + b, for limb lists with a.size() >= b.size(), has one limb more than a: scans down
// from the top to the first limb position whose sum decides it (almost always the top one).
bool CarriesOut(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) noexcept {
  for (std::size_t i = a.size(); i-- > 0;) {
    std::uint64_t room = Natural::kLimbBase - 1 - (i < b.size() ? b[i] : 0);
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

std::uintptr_t Natural::Allocate(std::size_t count) {
  constexpr std::size_t kMaxLimbs = (std::size_t{1} << (64 - kAddressBits)) - 1;
  if (count > kMaxLimbs) throw std::bad_alloc();
  void* limbs = ::operator new(count * sizeof(std::uint64_t));
  auto address = reinterpret_cast<std::uintptr_t>(limbs);
  if (address > kAddressMask) {
    ::operator delete(limbs);
    throw std::bad_alloc();
  }
  return address | static_cast<std::uintptr_t>(count) << kAddressBits;
}

std::uintptr_t Natural::Copy(std::uintptr_t bits) {
  if (bits == 0) return 0;
  std::size_t count = bits >> kAddressBits;
  std::uintptr_t copy = Allocate(count);
  std::memcpy(Address(copy), Address(bits), count * sizeof(std::uint64_t));
  return copy;
}

Natural::Natural(std::uint64_t value) {
  if (value == 0) return;
  std::size_t count = value < kLimbBase ? 1 : 2;
  bits_ = Allocate(count);
  std::uint64_t* limbs = Address(bits_);
  limbs[0] = value % kLimbBase;
  if (count == 2) limbs[1] = value / kLimbBase;
}

Natural::Natural(const Natural& other) : bits_(Copy(other.bits_)) {}

Natural& Natural::operator=(const Natural& other) {
  if (this != &other) {
    std::uintptr_t copy = Copy(other.bits_);
    Release(bits_);
    bits_ = copy;
  }
  return *this;
}

Natural& Natural::operator=(Natural&& other) noexcept {
  std::swap(bits_, other.bits_);
  return *this;
}

Natural operator+(const Natural& a, const Natural& b) {
  std::span<const std::uint64_t> x = a.Limbs();
  std::span<const std::uint64_t> y = b.Limbs();
  if (x.size() < y.size()) std::swap(x, y);
  if (y.empty()) return Natural(a.bits_ != 0 ? a : b);
  Natural ret;
  ret.bits_ = Natural::Allocate(x.size() + (CarriesOut(x, y) ? 1 : 0));
  std::uint64_t* sum = Natural::Address(ret.bits_);
  if (limbs::Add(sum, x, y) != 0) sum[x.size()] = 1;
  return ret;
}

bool operator==(const Natural& a, const Natural& b) noexcept {
  return std::ranges::equal(a.Limbs(), b.Limbs());
}

std::strong_ordering operator<=>(const Natural& a, const Natural& b) noexcept {
  // No top limb is zero, so the one with more limbs is the larger.
  std::span<const std::uint64_t> x = a.Limbs();
  std::span<const std::uint64_t> y = b.Limbs();
  if (x.size() != y.size()) return x.size() <=> y.size();
  return std::lexicographical_compare_three_way(x.rbegin(), x.rend(), y.rbegin(), y.rend());
}

void AppendDecimal(std::string& line, const Natural& value) {
  std::span<const std::uint64_t> words = value.Limbs();
  if (words.empty()) {
    line += '0';
    return;
  }
  // The top limb goes out without its leading zeros, every other one as a full block.
  char top[Natural::kLimbDigits];
  WriteNineteenDigits(top, words.back());
  std::size_t zeros = static_cast<std::size_t>(Natural::kLimbDigits - DecimalDigits(words.back()));
  std::size_t start = line.size();
  line.resize(start + Natural::kLimbDigits * words.size() - zeros);
  char* out = line.data() + start;
  std::memcpy(out, top + zeros, Natural::kLimbDigits - zeros);
  out += Natural::kLimbDigits - zeros;
  limbs::WriteBlocks(out, words.first(words.size() - 1));
}

template std::vector<std::vector<std::int64_t>> Triangle<std::int64_t>(std::int64_t) noexcept;
template std::vector<std::vector<Natural>> Triangle<Natural>(std::int64_t) noexcept;

}  // namespace trilib
