// The row blocks of Triangle<Natural>: entries that outlive their triangle, on any thread, and
// a failure halfway through a block. The unit tests' operator new counts what is held, and can
// be told to fail, for these tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace {

std::atomic<long> heldAllocations{0};
std::atomic<long> allocationsLeft{-1};  // before one fails; -1: none does

}  // namespace

void* operator new(std::size_t size) {
  long left = allocationsLeft.load(std::memory_order_relaxed);
  while (left > 0 && !allocationsLeft.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) throw std::bad_alloc();
  void* ret = std::malloc(size == 0 ? 1 : size);
  if (ret == nullptr) throw std::bad_alloc();
  heldAllocations.fetch_add(1, std::memory_order_relaxed);
  return ret;
}

void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  heldAllocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

using trilib::Natural;
using trilib::detail::NaturalAccess;

std::string Decimal(const Natural& value) {
  std::string ret;
  trilib::AppendDecimal(ret, value);
  return ret;
}

// Entries moved and copied out of a triangle, the rest of it dropped, and the kept ones dealt
// out entry by entry to threads that read and destroy them, so that each block's last value
// goes on any of them. Then nothing is held any more; under the sanitizers, nothing was read
// after it was given back.
TEST(RowBlocks, EntriesOutliveTheirTriangleOnAnyThread) {
  constexpr std::size_t kThreads = 4;
  long before = heldAllocations.load();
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
  EXPECT_EQ(heldAllocations.load(), before);
}

// The entries of one row, taken out of their triangle and each dropped on a thread of its own,
// so that the values of every block go on as many threads at once: a block's last value must
// see every other thread's reads of it done (ThreadSanitizer checks the ordering).
TEST(RowBlocks, EachEntryOfARowDroppedOnAThreadOfItsOwn) {
  long before = heldAllocations.load();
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
  EXPECT_EQ(heldAllocations.load(), before);
}

// An allocation that fails anywhere in building a triangle, in a block or in a row's list as
// it grows past a block's values made so far, leaves the result empty and nothing held.
TEST(RowBlocks, FailureHalfwayThroughABlockGivesEverythingBack) {
  allocationsLeft = -1;
  long before = heldAllocations.load();
  long total = 0;  // the allocations of a whole triangle
  {
    long start = heldAllocations.load();
    auto rows = trilib::Triangle<Natural>(200);
    ASSERT_EQ(rows.size(), 200u);
    total = heldAllocations.load() - start;
  }
  ASSERT_EQ(heldAllocations.load(), before);
  for (long fail = 0; fail < total + 50; fail += fail < 64 ? 1 : 37) {
    allocationsLeft = fail;
    auto rows = trilib::Triangle<Natural>(200);
    bool failed = allocationsLeft.load() == 0;
    allocationsLeft = -1;
    EXPECT_EQ(rows.empty(), failed) << fail;
    rows = {};
    EXPECT_EQ(heldAllocations.load(), before) << fail;
  }
}

}  // namespace
