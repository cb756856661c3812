// trilib: the rows of the binomial-coefficient triangle.
#ifndef TRILIB_TRILIB_HPP
#define TRILIB_TRILIB_HPP

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace trilib {

// An unsigned integer of any size, with what the triangle needs of one: construction from a
// machine word, addition, comparison and ordering, and decimal printing (AppendDecimal, or
// operator<< on any std::ostream). The digits are kept in limbs of
// nineteen decimal digits (base 10^19), least significant first, so printing copies digit
// blocks and never converts between bases. A value is one word wide: the limb count rides in
// the top 16 bits of the limbs' address, which x86-64 user space leaves clear. Operations that
// allocate throw std::bad_alloc when memory runs out, as the standard containers do.
class Natural {
 public:
  static constexpr std::uint64_t kLimbBase = 10'000'000'000'000'000'000u;  // 10^19
  static constexpr int kLimbDigits = 19;

  Natural() noexcept = default;  // zero
  explicit Natural(std::uint64_t value);
  Natural(const Natural& other);
  Natural(Natural&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  Natural& operator=(const Natural& other);
  Natural& operator=(Natural&& other) noexcept;
  ~Natural() { Release(bits_); }

  // The limbs, least significant first, each below kLimbBase; the last one is never zero.
  // Zero has no limbs.
  std::span<const std::uint64_t> Limbs() const noexcept {
    return {Address(bits_), bits_ >> kAddressBits};
  }

  friend Natural operator+(const Natural& a, const Natural& b);
  friend bool operator==(const Natural& a, const Natural& b) noexcept;
  friend std::strong_ordering operator<=>(const Natural& a, const Natural& b) noexcept;

 private:
  // The limbs' address in the low 48 bits, their count in the high 16.
  static constexpr int kAddressBits = 48;
  static constexpr std::uintptr_t kAddressMask = (std::uintptr_t{1} << kAddressBits) - 1;

  static std::uint64_t* Address(std::uintptr_t bits) noexcept {
    return reinterpret_cast<std::uint64_t*>(bits & kAddressMask);
  }
  // Room for `count` limbs, as the bits of a value that owns it.
  static std::uintptr_t Allocate(std::size_t count);
  // Gives back what Allocate gave. Each time a row grows, every entry is moved and the
  // moved-from ones, which hold zero, are destroyed: those cost no call at all.
  static void Release(std::uintptr_t bits) noexcept {
    if (bits != 0) ::operator delete(Address(bits));
  }
  static std::uintptr_t Copy(std::uintptr_t bits);

  std::uintptr_t bits_ = 0;
};

// Appends `value` to `line` in decimal, with no leading zeros.
void AppendDecimal(std::string& line, const Natural& value);

// Writes `value` in decimal, as the text AppendDecimal makes: the stream's width, fill and
// alignment apply to it as to a string.
std::ostream& operator<<(std::ostream& out, const Natural& value);

// Asks the processor to start loading the limbs of `value`, for a caller that will read them
// soon: a hint, which changes nothing else.
inline void Prefetch(const Natural& value) noexcept {
#if defined(__GNUC__)
  std::span<const std::uint64_t> limbs = value.Limbs();
  constexpr std::size_t kLine = 64 / sizeof(std::uint64_t);  // limbs per cache line
  for (std::size_t i = 0; i < limbs.size(); i += kLine) __builtin_prefetch(&limbs[i]);
#else
  (void)value;
#endif
}

// The sum of two entries. 64-bit entries wrap: past the signed range the result is the exact
// sum reduced modulo 2^64 and read in two's complement, as the hardware adds.
constexpr std::int64_t Sum(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
template <class Entry>
Entry Sum(const Entry& a, const Entry& b) {
  return a + b;
}

// The first `depth` rows of the binomial-coefficient triangle, row 0 first; row k holds
// C(k, 0) ... C(k, k). Zero or a negative depth gives no rows. With the default 64-bit
// entries, rows from 67 on hold wrapped values (see Sum); with Natural entries every value is
// exact. Should an allocation fail (or an entry type of the caller's throw), everything built so
// far is released and the result is empty: no exception leaves Triangle. Under Linux's default
// overcommit, though, allocations rarely fail: the kernel's out-of-memory killer may end the
// process instead once the machine runs short. A caller that wants to know beforehand compares
// ExactTriangleBytes(depth) with the memory it can get.
template <class Entry = std::int64_t>
std::vector<std::vector<Entry>> Triangle(std::int64_t depth) noexcept {
  std::vector<std::vector<Entry>> ret;
  try {
    for (std::int64_t currDepth = 0; currDepth < depth; ++currDepth) {
      std::vector<Entry> newRow(1, Entry(1));
      const std::vector<Entry>* prevRow = currDepth > 0 ? &ret.back() : nullptr;
      std::int64_t rowLength = currDepth + 1;
      for (std::int64_t i = 1; i < rowLength; ++i) {
        if (i == rowLength - 1) {
          newRow.push_back(Entry(1));
          break;
        }
        auto j = static_cast<std::size_t>(i);
        newRow.push_back(Sum((*prevRow)[j - 1], (*prevRow)[j]));
      }
      ret.push_back(std::move(newRow));
    }
  } catch (...) {
    return {};
  }
  return ret;
}

extern template std::vector<std::vector<std::int64_t>> Triangle<std::int64_t>(
    std::int64_t) noexcept;
extern template std::vector<std::vector<Natural>> Triangle<Natural>(std::int64_t) noexcept;

// How many bytes of heap Triangle<Natural>(depth) occupies once built: every entry's limbs and
// every row's storage, as the allocator's blocks (glibc's sizes). It is summed entry by entry
// up to 8192 rows, row by row up to 131072 and as a polynomial beyond, each within 0.01% of the
// sum entry by entry. A floating-point number, because the count leaves every integer type
// long before `depth` does (it grows as depth^3).
double ExactTriangleBytes(std::int64_t depth) noexcept;

}  // namespace trilib

#endif
