// Built against the library with row blocks bounded to addresses below 2^12, which no block
// has: the case of a block whose address does not fit the packed word, on any x86-64 machine.
// Each block is given back as its entries are built as values of their own: the test's
// operator new (held_allocations.cpp) counts what is held.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/decimal_text.hpp"
#include "tests/support/held_allocations.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace {

TEST(HighBlocks, EveryEntryIsAValueOfItsOwnWithTheSameRows) {
  using trilib::Natural;
  long before = held::Allocations();
  {
    auto rows = trilib::Triangle<Natural>(300);
    ASSERT_EQ(rows.size(), 300u);
    long rowsHeld = held::Allocations() - before;
    std::size_t entries = 0;
    std::vector<std::string> prevRow;  // Pascal's rule on decimal text
    for (std::size_t k = 0; k < rows.size(); ++k) {
      std::vector<std::string> newRow = decimal::NextRow(prevRow);
      ASSERT_EQ(decimal::Texts(rows[k]), newRow) << "row " << k;
      for (std::size_t j = 0; j <= k; ++j) {
        ASSERT_EQ(trilib::detail::NaturalAccess::BlockOf(rows[k][j]), nullptr) << k << " " << j;
      }
      entries += rows[k].size();
      prevRow = std::move(newRow);
    }
    // An allocation for each entry and each row's list, and none for a block.
    EXPECT_EQ(rowsHeld, static_cast<long>(entries + rows.size() + 1));
  }
  EXPECT_EQ(held::Allocations(), before);
}

}  // namespace
