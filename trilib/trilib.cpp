#include "trilib/trilib.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <utility>
#include <vector>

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

// The limbs of a and b, the longer first, as the sum's loop takes them.
std::pair<std::span<const std::uint64_t>, std::span<const std::uint64_t>> LongerFirst(
    const Natural& a, const Natural& b) noexcept {
  std::span<const std::uint64_t> x = Limbs(a);
  std::span<const std::uint64_t> y = Limbs(b);
  if (x.size() < y.size()) return {y, x};
  return {x, y};
}

// The limb count of x + y, for x at least as long as y.
std::size_t SumLimbs(std::span<const std::uint64_t> x, std::span<const std::uint64_t> y) noexcept {
  return x.size() + (CarriesOut(x, y) ? 1 : 0);
}

// Writes x + y, for x at least as long as y, to `out`, which has room for SumLimbs(x, y).
void WriteSum(std::uint64_t* out, std::span<const std::uint64_t> x,
              std::span<const std::uint64_t> y) noexcept {
  if (limbs::Add(out, x, y) != 0) out[x.size()] = 1;
}

// How many decimal digits `value` has (at least one).
int DecimalDigits(std::uint64_t value) noexcept {
  // bit_width * log10(2), which is either exact or one short.
  auto digits = static_cast<int>((std::bit_width(value | 1) * 1233) >> 12);
  static constexpr std::uint64_t kPowers[20] = {1,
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

namespace detail {

namespace {

// Lets go of `values` of the values in `block`, and gives the block back with the last of them.
// The release orders this thread's reads of the limbs before the block's end, which the last
// one's acquire waits for.
void Drop(RowBlock* block, std::uint32_t values) noexcept {
  if (block->references.fetch_sub(values, std::memory_order_release) == values) {
    std::atomic_thread_fence(std::memory_order_acquire);
    block->~RowBlock();
    ::operator delete(block);
  }
}

}  // namespace

}  // namespace detail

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

Natural operator+(const Natural& a, const Natural& b) {
  auto [x, y] = LongerFirst(a, b);
  if (y.empty()) return NaturalAccess::FromLimbs(x);
  std::uint64_t* sum = nullptr;
  Natural ret = NaturalAccess::Own(NaturalAccess::Allocate(SumLimbs(x, y), sum));
  WriteSum(sum, x, y);
  return ret;
}

bool Natural::SameDigits(const Natural& a, const Natural& b) noexcept {
  return std::ranges::equal(Limbs(a), Limbs(b));
}

std::strong_ordering operator<=>(const Natural& a, const Natural& b) noexcept {
  // No top limb is zero, so the one with more limbs is the larger.
  std::span<const std::uint64_t> x = Limbs(a);
  std::span<const std::uint64_t> y = Limbs(b);
  if (x.size() != y.size()) return x.size() <=> y.size();
  return std::lexicographical_compare_three_way(x.rbegin(), x.rend(), y.rbegin(), y.rend());
}

namespace {

// Copies the `count` bytes at `from`, from kSize to 2 * kSize of them, as two moves of kSize
// bytes that overlap.
template <std::size_t kSize>
void CopyOverlapping(char* out, const char* from, std::size_t count) noexcept {
  std::memcpy(out, from, kSize);
  std::memcpy(out + count - kSize, from + count - kSize, kSize);
}

// Copies the `count` bytes at `from` (1 to kDigits of them) with a few moves of fixed sizes
// rather than a byte at a time.
void CopyShort(char* out, const char* from, std::size_t count) noexcept {
  if (count >= 16) {
    CopyOverlapping<16>(out, from, count);
  } else if (count >= 8) {
    CopyOverlapping<8>(out, from, count);
  } else if (count >= 4) {
    CopyOverlapping<4>(out, from, count);
  } else {
    out[0] = from[0];
    out[count / 2] = from[count / 2];
    out[count - 1] = from[count - 1];
  }
}

}  // namespace

std::size_t DecimalSize(const Natural& value) noexcept {
  std::span<const std::uint64_t> words = Limbs(value);
  if (words.empty()) return 1;
  return limbs::kDigits * (words.size() - 1) +
         static_cast<std::size_t>(DecimalDigits(words.back()));
}

char* WriteDecimal(char* out, const Natural& value) noexcept {
  std::span<const std::uint64_t> words = Limbs(value);
  if (words.empty()) {
    *out = '0';
    return out + 1;
  }
  // The top limb goes out without its leading zeros, every other one as a full block.
  using limbs::kDigits;
  char top[kDigits];
  WriteNineteenDigits(top, words.back());
  auto digits = static_cast<std::size_t>(DecimalDigits(words.back()));
  CopyShort(out, top + kDigits - digits, digits);
  out += digits;
  limbs::WriteBlocks(out, words.first(words.size() - 1));
  return out + kDigits * (words.size() - 1);
}

void AppendDecimal(std::string& line, const Natural& value) {
  std::size_t start = line.size();
  line.resize(start + DecimalSize(value));
  WriteDecimal(line.data() + start, value);
}

namespace {

using detail::RowBlock;

// Whether entry i of the row after `prevRow` (none for row 0) is one of the 1s at its ends.
bool AtAnEnd(const std::vector<Natural>* prevRow, std::size_t i) noexcept {
  return prevRow == nullptr || i == 0 || i == prevRow->size();
}

// The limbs of the two entries above an inner entry of a row, the longer first; none (no x)
// for the 1s at the row's ends. Plain words, so that a block's worth of them costs nothing to
// set up.
struct Parents {
  const std::uint64_t* x;
  const std::uint64_t* y;
  std::size_t xCount;
  std::size_t yCount;
};

Parents ParentsOf(std::span<const std::uint64_t> left, std::span<const std::uint64_t> right) {
  if (left.size() < right.size()) std::swap(left, right);
  return {left.data(), right.data(), left.size(), right.size()};
}

// The limb count of the entry whose parents are `parents`: 1 at either end of its row, and for
// any other entry that of the sum of the two.
std::size_t EntryLimbs(const Parents& parents) noexcept {
  if (parents.x == nullptr) return 1;
  return SumLimbs({parents.x, parents.xCount}, {parents.y, parents.yCount});
}

// Writes the entry whose parents are `parents` to `out`, which has room for its EntryLimbs.
void WriteEntry(std::uint64_t* out, const Parents& parents) noexcept {
  if (parents.x == nullptr) {
    out[0] = 1;
    return;
  }
  WriteSum(out, {parents.x, parents.xCount}, {parents.y, parents.yCount});
}

// Entry i of the row after `prevRow` as a value of its own.
Natural OwnEntry(const std::vector<Natural>* prevRow, std::size_t i) {
  if (AtAnEnd(prevRow, i)) return Natural(1);
  return (*prevRow)[i - 1] + (*prevRow)[i];
}

// The values of a row block that are still to be made, which the block counts already: should
// making one fail, they are let go of, and the block goes with the last value made.
struct Unmade {
  Unmade(RowBlock* made, std::uint32_t count) noexcept : block(made), values(count) {}
  Unmade(const Unmade&) = delete;
  Unmade& operator=(const Unmade&) = delete;
  ~Unmade() {
    if (values != 0) detail::Drop(block, values);
  }
  RowBlock* block;
  std::uint32_t values;
};

// Row `rowLength - 1` of the triangle, after `prevRow` (none for row 0), grown as any row is:
// from the list that holds its first 1, each inner entry the sum of the two above it, appended
// left to right, and the closing 1 last. Only where the digits go differs: into blocks of the
// row's own, each as long as its entries take. A block takes entries until it reaches
// kBlockWords words, so it holds up to that and the limbs of its last entry; its limb counts
// are reckoned from the parents' top limbs before it is allocated, and the sums are then
// written into it one after the other. An entry longer than a block's count field takes gets
// storage of its own, and so does every entry of a block whose address does not fit the packed
// word.
std::vector<Natural> NextRow(const std::vector<Natural>* prevRow, std::size_t rowLength) {
  constexpr std::size_t kBlockWords = NaturalAccess::kBlockWords;
  std::vector<Natural> newRow;
  // The parents of entry i, each entry of the row above read once as the right parent of one
  // entry and kept as the left one of the next.
  auto parentsOf = [prevRow, above = ~std::size_t{0},
                    right = std::span<const std::uint64_t>()](std::size_t i) mutable -> Parents {
    if (AtAnEnd(prevRow, i)) return Parents{nullptr, nullptr, 0, 0};
    std::span<const std::uint64_t> left = above == i - 1 ? right : Limbs((*prevRow)[i - 1]);
    right = Limbs((*prevRow)[i]);
    above = i;
    return ParentsOf(left, right);
  };
  // The block being laid out: its entries' parents and limb counts.
  Parents parents[kBlockWords];  // NOLINT: each set before it is read
  std::uint16_t counts[kBlockWords];
  std::size_t i = 0;
  while (i < rowLength) {
    std::size_t first = i;
    std::size_t words = 1;  // the header
    while (i < rowLength && words < kBlockWords) {
      parents[i - first] = parentsOf(i);
      std::size_t count = EntryLimbs(parents[i - first]);
      if (count > NaturalAccess::kMostBlockCount) break;
      counts[i - first] = static_cast<std::uint16_t>(count);
      words += count;
      ++i;
    }
    if (i == first) {
      newRow.push_back(OwnEntry(prevRow, i));
      ++i;
      continue;
    }
    void* storage = ::operator new(words * sizeof(std::uint64_t));
    if (!NaturalAccess::BlockFits(storage, words)) [[unlikely]] {
      ::operator delete(storage);
      for (std::size_t j = first; j < i; ++j) newRow.push_back(OwnEntry(prevRow, j));
      continue;
    }
    auto values = static_cast<std::uint32_t>(i - first);
    auto* block = new (storage) RowBlock(values, counts[0]);
    Unmade unmade(block, values);
    auto* limbs = static_cast<std::uint64_t*>(storage);
    std::size_t place = 1;
    for (std::size_t j = first; j < i; ++j) {
      std::size_t count = counts[j - first];
      WriteEntry(limbs + place, parents[j - first]);
      Natural entry = NaturalAccess::Own(NaturalAccess::InBlock(block, place, count));
      --unmade.values;
      newRow.push_back(std::move(entry));
      place += count;
    }
  }
  return newRow;
}

}  // namespace

template std::vector<std::vector<std::int64_t>> Triangle<std::int64_t>(std::int64_t) noexcept;

// The rows grow one entry at a time, as any entry type's do; only the entries' digits are laid
// out row by row.
template <>
std::vector<std::vector<Natural>> Triangle<Natural>(std::int64_t depth) noexcept {
  std::vector<std::vector<Natural>> ret;
  try {
    for (std::int64_t currDepth = 0; currDepth < depth; ++currDepth) {
      const std::vector<Natural>* prevRow = currDepth > 0 ? &ret.back() : nullptr;
      std::int64_t rowLength = currDepth + 1;
      ret.push_back(NextRow(prevRow, static_cast<std::size_t>(rowLength)));
    }
  } catch (...) {
    return {};
  }
  return ret;
}

}  // namespace trilib
