// Built against the library with row blocks bounded to addresses below 2^12, which no block
// has: the case of a block whose address does not fit the packed word, on any x86-64 machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/decimal_text.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace {

TEST(HighBlocks, EveryEntryIsAValueOfItsOwnWithTheSameRows) {
  using trilib::Natural;
  auto rows = trilib::Triangle<Natural>(300);
  ASSERT_EQ(rows.size(), 300u);
  std::vector<std::string> prevRow;  // Pascal's rule on decimal text
  for (std::size_t k = 0; k < rows.size(); ++k) {
    std::vector<std::string> newRow(k + 1, "1");
    for (std::size_t j = 1; j < k; ++j) newRow[j] = decimal::Sum(prevRow[j - 1], prevRow[j]);
    ASSERT_EQ(rows[k].size(), k + 1);
    for (std::size_t j = 0; j <= k; ++j) {
      std::string text;
      trilib::AppendDecimal(text, rows[k][j]);
      ASSERT_EQ(text, newRow[j]) << k << " " << j;
      ASSERT_EQ(trilib::detail::NaturalAccess::BlockOf(rows[k][j]), nullptr) << k << " " << j;
    }
    prevRow = std::move(newRow);
  }
}

}  // namespace
