// Built against the library with a block's count field three bits wide, so that entries past
// seven limbs (from row 447) are too long for a block, as entries past 511 limbs are in
// the library as it is built for use (from row 32,000 or so): such an entry gets storage of its
// own between the blocks of its row, on either layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/decimal_text.hpp"
#include "tests/support/failure_sweep.hpp"
#include "tests/support/held_allocations.hpp"
#include "tests/support/row_layout.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace {

using trilib::Natural;
using trilib::detail::NaturalAccess;

static_assert(NaturalAccess::kMostBlockCount == 7, "the test library's count field");

constexpr std::size_t kDepth = 500;

// Every entry against Pascal's rule on decimal text, and every row laid out as a block's bound
// and its count field say, with entries of their own and blocks closed early before them.
TEST(NarrowCounts, EntriesTooLongForABlockAreValuesOfTheirOwn) {
  long before = held::Allocations();
  {
    auto rows = trilib::Triangle<Natural>(kDepth);
    ASSERT_EQ(rows.size(), kDepth);
    std::set<const trilib::detail::RowBlock*> seen;
    layout::Counts counts;
    std::vector<std::string> prevRow;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      std::vector<std::string> newRow = decimal::NextRow(prevRow);
      ASSERT_EQ(decimal::Texts(rows[k]), newRow) << "row " << k;
      ASSERT_EQ(layout::CheckRow(rows[k], seen, counts), "") << "row " << k;
      prevRow = std::move(newRow);
    }
    EXPECT_GT(counts.ownValues, 1000u);
    EXPECT_GT(counts.closedEarly, 10u);
    EXPECT_GT(counts.filledExactly, 0u);
  }
  EXPECT_EQ(held::Allocations(), before);
}

// An allocation that fails anywhere, in a block, in an entry of its own or in a row's list,
// leaves the result empty and nothing held.
TEST(NarrowCounts, FailureAnywhereGivesEverythingBack) {
  held::ExpectEveryFailureGivesBack(kDepth, 211);
}

}  // namespace
