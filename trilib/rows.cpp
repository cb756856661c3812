// The rows of the triangle: Triangle<Natural>, which lays each row's entries out in blocks of
// the row's own, and the 64-bit Triangle, built once here for every caller.
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "trilib/limbs.hpp"
#include "trilib/natural.hpp"
#include "trilib/sum.hpp"
#include "trilib/trilib.hpp"

namespace trilib {

using detail::NaturalAccess;

namespace {

using detail::RowBlock;
using detail::SumLimbs;
using detail::WriteSum;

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

// Writes the entry whose parents are `parents` to `out`, which has room for its EntryLimbs,
// adding with `add`.
void WriteEntry(std::uint64_t* out, const Parents& parents, limbs::AddFunction add) noexcept {
  if (parents.x == nullptr) {
    out[0] = 1;
    return;
  }
  WriteSum(out, {parents.x, parents.xCount}, {parents.y, parents.yCount}, add);
}

// Entry i of the row after `prevRow` as a value of its own.
Natural OwnEntry(const std::vector<Natural>* prevRow, std::size_t i) {
  if (AtAnEnd(prevRow, i)) return Natural(1);
  return (*prevRow)[i - 1] + (*prevRow)[i];
}

// Asks the processor to start fetching, for writing, the memory where the row block after the
// one that ends at `end` most likely lies: a hint, which changes nothing else. The allocator
// carves blocks allocated one after another out of its heap one after another, and that memory
// is mostly in no cache (fresh from the kernel, or long since written back), so that the sums
// written into a block would otherwise meet its lines' misses one at a time; asked for a block
// ahead, the lines are in by the time the sums reach them. The next block, not this one: this
// one's first sums are written at once. Where the processor has no prefetch for writing
// (x86-64's baseline), the compiler emits a plain prefetch, which serves as well. Always
// inlined, like the hint it is built on, so that the call is never dropped as one without
// effects.
[[gnu::always_inline]] inline void PrefetchNextBlock(const void* end) noexcept {
  detail::PrefetchLines<true>(end, NaturalAccess::kBlockWords * sizeof(std::uint64_t));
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
  const limbs::AddFunction add = limbs::ChosenAdd();  // asked once a row, not once a sum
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
    PrefetchNextBlock(static_cast<const std::uint64_t*>(storage) + words);
    auto values = static_cast<std::uint32_t>(i - first);
    auto* block = new (storage) RowBlock(values, counts[0]);
    Unmade unmade(block, values);
    auto* limbs = static_cast<std::uint64_t*>(storage);
    std::size_t place = 1;
    for (std::size_t j = first; j < i; ++j) {
      std::size_t count = counts[j - first];
      WriteEntry(limbs + place, parents[j - first], add);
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
