// trilib: the rows of the binomial-coefficient triangle, with 64-bit entries or exact ones.
#ifndef TRILIB_TRILIB_HPP
#define TRILIB_TRILIB_HPP

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace trilib {

class Natural;

namespace detail {

struct NaturalAccess;  // the library's own view of a Natural's digits

// Where a Natural's digits are and how many there are. On x86-64 the address and the count
// share one word, which the processor's user addresses leave room for; elsewhere they take a
// word each. The library reads it; to a caller it says only whether the value is zero.
#if defined(__x86_64__) && defined(__LP64__)
struct NaturalDigits {
  std::uintptr_t bits = 0;
  bool Empty() const noexcept { return bits == 0; }
  bool operator==(const NaturalDigits&) const = default;
};
#else
struct NaturalDigits {
  std::uint64_t* limbs = nullptr;
  std::size_t count = 0;
  bool Empty() const noexcept { return limbs == nullptr; }
  bool operator==(const NaturalDigits&) const = default;
};
#endif

// What WriteDecimalRun (below, in Natural) wrote: how many values, and the end of the last
// one's text.
struct DecimalRun {
  std::size_t values;
  char* end;
};

}  // namespace detail

// An unsigned integer of any size, with what the triangle needs of one: construction from a
// machine word, addition, comparison and ordering, and decimal printing (AppendDecimal, or
// operator<< on any std::ostream). A value is one word wide on x86-64 and two elsewhere, and
// copying one copies its digits; the entries of Triangle<Natural> share their row's storage
// (below). Operations that allocate throw std::bad_alloc when memory runs out, as the standard
// containers do.
class Natural {
 public:
  Natural() noexcept = default;  // zero
  explicit Natural(std::uint64_t value);
  Natural(const Natural& other);
  Natural(Natural&& other) noexcept : digits_(std::exchange(other.digits_, {})) {}
  Natural& operator=(const Natural& other);
  Natural& operator=(Natural&& other) noexcept {
    std::swap(digits_, other.digits_);
    return *this;
  }
  // Each time a row grows, every entry is moved and the moved-from ones, which hold zero, are
  // destroyed: those cost no call at all.
  ~Natural() {
    if (!digits_.Empty()) Release(digits_);
  }

  friend Natural operator+(const Natural& a, const Natural& b);
  // Two values whose digits lie in the same place (a value and itself) are equal without a
  // look at them.
  friend bool operator==(const Natural& a, const Natural& b) noexcept {
    return a.digits_ == b.digits_ || SameDigits(a, b);
  }
  friend std::strong_ordering operator<=>(const Natural& a, const Natural& b) noexcept;

  // The writers of the list lines' fast path (common/listline.hpp), which they find next to the
  // type by argument-dependent lookup: friends declared here, so that every file that can name
  // a Natural finds the same ones, and no other caller can name them. They are the library's
  // own, documented in trilib/natural.hpp.
  friend char* WriteDecimalBackward(char* end, const Natural& value) noexcept;
  friend detail::DecimalRun WriteDecimalRun(char* out, std::size_t room,
                                            std::span<const Natural> values, char separator,
                                            std::size_t* starts, std::size_t at) noexcept;

 private:
  friend struct detail::NaturalAccess;
  static void Release(detail::NaturalDigits digits) noexcept;
  static bool SameDigits(const Natural& a, const Natural& b) noexcept;  // limb by limb

  detail::NaturalDigits digits_;  // none for zero
};

// Appends `value` to `line` in decimal, with no leading zeros.
void AppendDecimal(std::string& line, const Natural& value);

// The length of the decimal text of `value`: its number of digits.
std::size_t DecimalSize(const Natural& value) noexcept;

// Writes the decimal text of `value` to out[0 .. DecimalSize(value)), and nothing past it;
// returns its end. For a caller that builds a text in memory of its own.
char* WriteDecimal(char* out, const Natural& value) noexcept;

// Writes `value` in decimal, as the text AppendDecimal makes: the stream's width, fill and
// alignment apply to it as to a string.
std::ostream& operator<<(std::ostream& out, const Natural& value);

// A hint for the list lines (common/listline.hpp, which find it next to the type): asks the
// processor to start loading the digits of `value`, which changes nothing else. Always inlined,
// and defined in trilib/natural.hpp, where the digits' layout is: a file that calls it includes
// that header, or does not build.
[[gnu::always_inline]] inline void Prefetch(const Natural& value) noexcept;

namespace detail {

// The unsigned type of an integer type's width: std::make_unsigned's, and for the compiler's
// 128-bit integers, which strict ISO modes (-std=c++20) leave out of std::is_integral, their
// own. Integer holds for every type that has one.
template <class Entry>
struct UnsignedOf {
  using type = std::make_unsigned_t<Entry>;
};
#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 Uint128;
template <>
struct UnsignedOf<Int128> {
  using type = Uint128;
};
template <>
struct UnsignedOf<Uint128> {
  using type = Uint128;
};
template <class Entry>
inline constexpr bool kInteger128 = std::is_same_v<std::remove_cv_t<Entry>, Int128> ||
                                    std::is_same_v<std::remove_cv_t<Entry>, Uint128>;
#else
template <class Entry>
inline constexpr bool kInteger128 = false;
#endif
template <class Entry>
inline constexpr bool kInteger =
    (std::is_integral_v<Entry> && !std::is_same_v<Entry, bool>) || kInteger128<Entry>;

// The sum of two entries of Triangle. Integer entries wrap: past their range the result is the
// exact sum reduced modulo 2^N, for N bits, and read in two's complement where the type is
// signed, as the hardware adds. Other entries add with their operator+.
template <class Entry>
constexpr Entry Sum(const Entry& a, const Entry& b) {
  if constexpr (kInteger<Entry>) {
    using Unsigned = typename UnsignedOf<Entry>::type;
    return static_cast<Entry>(
        static_cast<Unsigned>(static_cast<Unsigned>(a) + static_cast<Unsigned>(b)));
  } else {
    return a + b;
  }
}

}  // namespace detail

// The first `depth` rows of the binomial-coefficient triangle, row 0 first; row k holds
// C(k, 0) ... C(k, k). Zero or a negative depth gives no rows. With the default 64-bit entries,
// rows from 67 on hold wrapped values (the exact ones modulo 2^64, read as two's complement),
// and any other integer type wraps likewise at its own width, the compiler's 128-bit ones
// included; with Natural entries every value is exact. Any other entry type is built from the
// int 1 and added with its operator+. Should an allocation fail (or an entry type of the
// caller's throw), everything built so far is released and the result is empty: no exception
// leaves Triangle. Under Linux's default overcommit, though, allocations rarely fail: the
// kernel's out-of-memory killer may end the process instead once the machine runs short. A
// caller that wants to know beforehand compares EstimateTriangleBytes(depth) with the memory
// it can get.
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
        newRow.push_back(detail::Sum((*prevRow)[j - 1], (*prevRow)[j]));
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

// The exact triangle, built as above but for where the digits go: each row carves its
// entries' digits out of blocks of its own, one allocation per 4 KiB of digits rather than one
// per entry, every entry on limbs of its own. Each entry keeps its block alive, so entries may
// be moved or copied out of the triangle and the rest dropped, on any thread.
template <>
std::vector<std::vector<Natural>> Triangle<Natural>(std::int64_t depth) noexcept;

// The bytes that Triangle<Natural>(depth) asks the allocator for and holds once built: the
// row blocks with their digits, every row's storage and the list of rows, within 0.01% of their
// sum. The allocator's own bookkeeping, and the holes it leaves, come on top; they differ from
// one C library to the next. A floating-point number, because the count leaves every integer type
// long before `depth` does (it grows as depth^3). It is 0 for a depth of 0 or less, and for every
// greater depth, up to INT64_MAX, a finite number that grows with the depth: never infinite, never
// NaN. It allocates nothing, so it is the same however little memory is left. Its time grows as
// depth^2 for the first few thousand rows, then as the depth, and stays constant for depths that no
// machine's memory holds.
double EstimateTriangleBytes(std::int64_t depth) noexcept;

}  // namespace trilib

#endif
