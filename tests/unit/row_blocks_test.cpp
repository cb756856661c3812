// The row blocks of Triangle<Natural>: how a row's entries are laid out in them, the bound of
// the addresses they may lie at, entries that outlive their triangle, on any thread, and a
// failure halfway through a block. The unit tests' operator new (held_allocations.cpp) counts
// what is held, and can be told to fail, for these tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/failure_sweep.hpp"
#include "tests/support/held_allocations.hpp"
#include "tests/support/row_layout.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace {

using trilib::Natural;
using trilib::detail::NaturalAccess;

std::string Decimal(const Natural& value) {
  std::string ret;
  trilib::AppendDecimal(ret, value);
  return ret;
}

// Every row of a triangle deep enough for rows of many blocks, some of them filled exactly to
// the bound, laid out as a block's bound says (see layout::CheckRow).
TEST(RowBlocks, EachBlockTakesEntriesUpToItsBoundAndNoFurther) {
  auto rows = trilib::Triangle<Natural>(400);
  ASSERT_EQ(rows.size(), 400u);
  std::set<const trilib::detail::RowBlock*> seen;
  layout::Counts counts;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), k + 1);
    ASSERT_EQ(layout::CheckRow(rows[k], seen, counts), "") << "row " << k;
  }
  EXPECT_GT(counts.filledExactly, 0u);
  EXPECT_GT(counts.blocks, counts.filledExactly + rows.size());
  EXPECT_EQ(counts.ownValues, 0u);  // the first entry too long for a block is in row 32,000 or so
}

// The digits of a value on either layout, for BlockFits's two versions on any processor.
struct PackedDigits {
  std::uintptr_t bits;
};
struct TwoWordDigits {
  std::uint64_t* limbs;
  std::size_t count;
};

// Whether a row block may lie at an address, about the bound of the packed word's address
// field: the whole block must lie below it, up to its last word, where its last entry's limbs
// may start. On the two-word layout, any block may lie anywhere. Where the packed word is the
// layout, a value at any place of a block that fits finds that block again.
TEST(RowBlocks, ABlockFitsThePackedWordWhereItsEndDoes) {
  if constexpr (sizeof(std::uintptr_t) < sizeof(std::uint64_t)) {
    // No address reaches the bound; the packed word is the layout of x86-64 alone.
    int word = 0;
    EXPECT_TRUE(NaturalAccess::BlockFits<TwoWordDigits>(&word, NaturalAccess::kBlockWords));
  } else {
    constexpr std::uint64_t kBound = std::uint64_t{1} << NaturalAccess::kBlockAddressBits;
    constexpr std::uint64_t kWord = sizeof(std::uint64_t);
    struct Case {
      std::uint64_t start;
      std::size_t words;
      bool fits;
    };
    const Case cases[] = {
        {0x10000, NaturalAccess::kBlockWords, true},
        {kBound - 2 * kWord, 1, true},
        {kBound - (NaturalAccess::kBlockWords + 1) * kWord, NaturalAccess::kBlockWords, true},
        {kBound - 1100 * kWord, 1000, true},
        {kBound - kWord, 2, false},  // its second word lies at the bound
        {kBound - (NaturalAccess::kBlockWords - 1) * kWord, NaturalAccess::kBlockWords, false},
        {kBound - 600 * kWord, 1000, false},
        {kBound - kWord, 1000, false},
        {kBound, 1, false},
        {kBound, NaturalAccess::kBlockWords, false},
        {kBound + kWord, 1, false},
        {kBound * 2 - kWord, 2, false},
        {kBound * 4, 1, false},
        {(std::uint64_t{1} << 56) - 4096 * kWord, 1000, false},
    };
    for (const Case& c : cases) {
      auto* block =
          reinterpret_cast<trilib::detail::RowBlock*>(static_cast<std::uintptr_t>(c.start));
      EXPECT_EQ(NaturalAccess::BlockFits<PackedDigits>(block, c.words), c.fits)
          << std::hex << c.start << " " << std::dec << c.words;
      EXPECT_TRUE(NaturalAccess::BlockFits<TwoWordDigits>(block, c.words));
      if constexpr (NaturalAccess::kPacked) {
        if (!c.fits) continue;
        // Reads no memory: a value past the first finds its block from its limbs' address and
        // its place, both in its word.
        EXPECT_EQ(NaturalAccess::HeadOf(NaturalAccess::InBlock(block, 1, 1)), block);
        for (std::size_t place = 2; place < c.words; ++place) {
          auto digits = NaturalAccess::InBlock(block, place, NaturalAccess::kMostBlockCount);
          ASSERT_EQ(NaturalAccess::BlockOf(digits), block) << std::hex << c.start << " " << place;
        }
      }
    }
  }
}

// Entries moved and copied out of a triangle, the rest of it dropped, and the kept ones dealt
// out entry by entry to threads that read and destroy them, so that each block's last value
// goes on any of them. Then nothing is held any more; under the sanitizers, nothing was read
// after it was given back.
TEST(RowBlocks, EntriesOutliveTheirTriangleOnAnyThread) {
  constexpr std::size_t kThreads = 4;
  long before = held::Allocations();
  std::vector<std::vector<Natural>> kept(kThreads);
  std::vector<std::vector<std::string>> texts(kThreads);
  {
    auto rows = trilib::Triangle<Natural>(400);
    ASSERT_EQ(rows.size(), 400u);
    std::size_t n = 0;
    for (auto& row : rows) {
      for (std::size_t j = 0; j < row.size(); j += 3, ++n) {
        std::size_t to = n % kThreads;
        texts[to].push_back(Decimal(row[j]));
        const trilib::detail::RowBlock* block = NaturalAccess::BlockOf(row[j]);
        ASSERT_NE(block, nullptr);
        if (n % 2 == 0) {
          kept[to].push_back(std::move(row[j]));
          ASSERT_EQ(NaturalAccess::BlockOf(kept[to].back()), block);
        } else {
          kept[to].push_back(row[j]);  // a copy of its own
          ASSERT_EQ(NaturalAccess::BlockOf(kept[to].back()), nullptr);
        }
      }
    }
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&kept, &texts, &wrong, t] {
      for (std::size_t i = 0; i < kept[t].size(); ++i) {
        if (Decimal(kept[t][i]) != texts[t][i]) ++wrong;
      }
      std::vector<Natural>().swap(kept[t]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  std::vector<std::thread>().swap(threads);
  std::vector<std::vector<std::string>>().swap(texts);
  std::vector<std::vector<Natural>>().swap(kept);
  EXPECT_EQ(held::Allocations(), before);
}

// The entries of one row, taken out of their triangle and each dropped on a thread of its own,
// so that the values of every block go on as many threads at once: a block's last value must
// see every other thread's reads of it done (ThreadSanitizer checks the ordering).
TEST(RowBlocks, EachEntryOfARowDroppedOnAThreadOfItsOwn) {
  long before = held::Allocations();
  std::vector<Natural> row;
  {
    auto rows = trilib::Triangle<Natural>(100);
    ASSERT_EQ(rows.size(), 100u);
    row = std::move(rows[99]);
  }
  ASSERT_EQ(row.size(), 100u);
  std::vector<std::string> texts;
  for (const Natural& entry : row) texts.push_back(Decimal(entry));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(row.size());
  for (std::size_t j = 0; j < row.size(); ++j) {
    threads.emplace_back([entry = std::move(row[j]), &text = texts[j], &wrong] {
      if (Decimal(entry) != text) ++wrong;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  std::vector<std::thread>().swap(threads);
  std::vector<Natural>().swap(row);
  std::vector<std::string>().swap(texts);
  EXPECT_EQ(held::Allocations(), before);
}

// An allocation that fails anywhere in building a triangle, in a block or in a row's list as
// it grows past a block's values made so far, leaves the result empty and nothing held.
TEST(RowBlocks, FailureHalfwayThroughABlockGivesEverythingBack) {
  held::ExpectEveryFailureGivesBack(200, 37);
}

}  // namespace
