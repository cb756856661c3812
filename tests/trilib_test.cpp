#include "trilib/trilib.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "trilib/digits.hpp"
#include "trilib/estimate.hpp"

namespace {

using trilib::Natural;
using Rows = std::vector<std::vector<std::int64_t>>;

std::string Decimal(const Natural& value) {
  std::string ret;
  trilib::AppendDecimal(ret, value);
  return ret;
}

// value * factor by doubling and adding, so that the test needs nothing but addition.
Natural Times(Natural value, std::uint64_t factor) {
  Natural ret;
  for (; factor != 0; factor >>= 1) {
    if (factor & 1) ret = ret + value;
    value = value + value;
  }
  return ret;
}

TEST(Triangle, SmallDepths) {
  struct Case {
    std::int64_t depth;
    Rows rows;
  };
  const Case cases[] = {
      {std::numeric_limits<std::int64_t>::min(), {}},
      {-4, {}},
      {0, {}},
      {1, {{1}}},
      {2, {{1}, {1, 1}}},
      {3, {{1}, {1, 1}, {1, 2, 1}}},
      {5, {{1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 4, 6, 4, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    EXPECT_EQ(trilib::Triangle(c.depth), c.rows);
    std::vector<std::vector<Natural>> exact = trilib::Triangle<Natural>(c.depth);
    ASSERT_EQ(exact.size(), c.rows.size());
    for (std::size_t k = 0; k < exact.size(); ++k) {
      ASSERT_EQ(exact[k].size(), c.rows[k].size());
      for (std::size_t j = 0; j < exact[k].size(); ++j) {
        EXPECT_EQ(Decimal(exact[k][j]), std::to_string(c.rows[k][j]));
      }
    }
  }
}

// Through row 66 every entry fits: each row has k + 1 entries, reads the same both ways, and
// adds up to 2^k.
TEST(Triangle, RowsUpTo66AreExact) {
  Rows rows = trilib::Triangle(67);
  ASSERT_EQ(rows.size(), 67u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    const std::vector<std::int64_t>& row = rows[k];
    ASSERT_EQ(row.size(), k + 1);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), row.rbegin()));
    __extension__ using Wide = unsigned __int128;
    Wide sum = 0;
    for (std::int64_t entry : row) {
      ASSERT_GT(entry, 0);
      sum += static_cast<Wide>(entry);
    }
    EXPECT_TRUE(sum == Wide{1} << k);
  }
}

TEST(Triangle, ExactRowsAgreeWithWrappedOnesModulo2To64) {
  Rows wrapped = trilib::Triangle(90);
  std::vector<std::vector<Natural>> exact = trilib::Triangle<Natural>(90);
  ASSERT_EQ(exact.size(), wrapped.size());
  for (std::size_t k = 0; k < exact.size(); ++k) {
    for (std::size_t j = 0; j <= k; ++j) {
      // The exact value, reduced modulo 2^64 from its base-10^19 limbs.
      std::uint64_t reduced = 0;
      auto limbs = exact[k][j].Limbs();
      for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
        reduced = reduced * Natural::kLimbBase + *limb;
      }
      ASSERT_EQ(static_cast<std::int64_t>(reduced), wrapped[k][j]) << k << ' ' << j;
    }
  }
}

// An entry whose additions fail once a budget is spent, as allocations do when memory runs out.
struct Fragile {
  static inline int sumsLeft = 0;
  explicit Fragile(int) {}
  friend Fragile operator+(const Fragile&, const Fragile&) {
    if (--sumsLeft < 0) throw std::bad_alloc();
    return Fragile(0);
  }
};

TEST(Triangle, FailureEmptiesTheResultInsteadOfThrowing) {
  Fragile::sumsLeft = 1000;
  EXPECT_TRUE(trilib::Triangle<Fragile>(100).empty());
  Fragile::sumsLeft = 1000;
  EXPECT_EQ(trilib::Triangle<Fragile>(40).size(), 40u);  // 741 sums fit the budget
}

TEST(Natural, Decimal) {
  constexpr std::uint64_t kTop = Natural::kLimbBase - 1;
  struct Case {
    Natural value;
    std::string decimal;
  };
  Case cases[] = {
      {Natural(), "0"},
      {Natural(0), "0"},
      {Natural(7), "7"},
      {Natural(kTop), "9999999999999999999"},
      {Natural(Natural::kLimbBase), "10000000000000000000"},
      {Natural(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Natural(kTop) + Natural(1), "10000000000000000000"},
      {Natural(kTop) + Natural(kTop), "19999999999999999998"},
      {Natural(1) + Natural(), "1"},
      {Natural() + Natural(5), "5"},
      {Times(Natural(kTop), Natural::kLimbBase) + Natural(kTop) + Natural(1),
       "100000000000000000000000000000000000000"},
      {Times(Natural(1), std::uint64_t{1} << 63) + Times(Natural(1), std::uint64_t{1} << 63),
       "18446744073709551616"},
      {Times(Times(Natural(1u << 25), 1u << 25), std::uint64_t{1} << 50),
       "1267650600228229401496703205376"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decimal(c.value), c.decimal);

  Natural p(1);
  for (int i = 0; i < 200; ++i) p = p + p;
  EXPECT_EQ(Decimal(p), "1606938044258990275541962092341162602522202993782792835301376");
}

TEST(Natural, OrderAndStream) {
  constexpr std::uint64_t kTop = Natural::kLimbBase - 1;
  // Ascending, across the limb boundary and past 2^64; values of two limbs that differ only in
  // the low one or only in the high one.
  const Natural ascending[] = {Natural(),
                               Natural(1),
                               Natural(kTop),
                               Natural(Natural::kLimbBase),
                               Natural(Natural::kLimbBase) + Natural(1),
                               Natural(std::numeric_limits<std::uint64_t>::max()),
                               Times(Natural(kTop), 3),
                               Times(Natural(kTop), Natural::kLimbBase)};
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      EXPECT_EQ(ascending[i] <=> ascending[j], i <=> j) << i << " " << j;
    }
  }
  EXPECT_TRUE(Natural(kTop) + Natural(1) <=> Natural(Natural::kLimbBase) == 0);

  std::ostringstream out;
  out << Natural(Natural::kLimbBase) << ' ' << std::setw(4) << std::setfill('.') << Natural(7)
      << ' ' << Natural();
  EXPECT_EQ(out.str(), "10000000000000000000 ...7 0");
}

TEST(Natural, CopiesAndMovesKeepTheValue) {
  Natural a = Times(Natural(Natural::kLimbBase - 1), 123456789);
  const std::string expected = Decimal(a);
  Natural copy(a);
  EXPECT_EQ(copy, a);
  Natural assigned;
  assigned = a;
  EXPECT_EQ(Decimal(assigned), expected);
  const Natural& self = assigned;
  assigned = self;  // self-assignment leaves it alone
  EXPECT_EQ(Decimal(assigned), expected);
  Natural moved(std::move(copy));
  EXPECT_EQ(Decimal(moved), expected);
  Natural other(5);
  other = std::move(moved);
  EXPECT_EQ(Decimal(other), expected);
  EXPECT_FALSE(other == Natural(5));
  EXPECT_EQ(sizeof(Natural), sizeof(void*));
}

// The eight-digit kernel is checked on every input against an odometer, which counts in
// decimal without dividing.
TEST(Digits, EightDigitsForEveryValue) {
  char expected[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
  char out[8];
  for (std::uint32_t v = 0; v < 100'000'000; ++v) {
    trilib::WriteEightDigits(out, v);
    if (std::memcmp(out, expected, 8) != 0) {
      FAIL() << v << " printed as " << std::string(out, 8);
    }
    for (int i = 7; i >= 0 && ++expected[i] > '9'; --i) expected[i] = '0';
  }
}

// Likewise the sixteen-digit kernel, with every 8-digit value in each half.
TEST(Digits, SixteenDigitsForEveryHalf) {
  char high[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
  char low[8] = {'9', '9', '9', '9', '9', '9', '9', '9'};
  char out[16];
  for (std::uint64_t v = 0; v < 100'000'000; ++v) {
    trilib::WriteSixteenDigits(out, v * 100'000'000 + (99'999'999 - v));
    if (std::memcmp(out, high, 8) != 0 || std::memcmp(out + 8, low, 8) != 0) {
      FAIL() << v << " printed as " << std::string(out, 16);
    }
    for (int i = 7; i >= 0 && ++high[i] > '9'; --i) high[i] = '0';
    for (int i = 7; i >= 0 && --low[i] < '0'; --i) low[i] = '9';
  }
}

TEST(Digits, NineteenDigits) {
  const std::uint64_t values[] = {0,
                                  1,
                                  99'999'999,
                                  100'000'000,
                                  9'999'999'999'999'999,
                                  10'000'000'000'000'000,
                                  999'999'999'999'999'999,
                                  1'000'000'000'000'000'000,
                                  1'234'567'890'123'456'789,
                                  9'999'999'999'999'999'999u};
  for (std::uint64_t v : values) {
    std::string expected = std::to_string(v);
    expected.insert(0, 19 - expected.size(), '0');
    char out[19];
    trilib::WriteNineteenDigits(out, v);
    EXPECT_EQ(std::string(out, 19), expected);
  }
}

// The estimate decides whether trirows refuses a depth, so it must stay near the truth.
TEST(Triangle, ExactTriangleBytesIsNearTheLimbCount) {
  EXPECT_EQ(trilib::ExactTriangleBytes(0), 0);
  EXPECT_EQ(trilib::ExactTriangleBytes(-5), 0);
  for (std::int64_t depth : {100, 700}) {
    double limbBytes = 0;
    for (const auto& row : trilib::Triangle<Natural>(depth)) {
      for (const Natural& entry : row) {
        limbBytes += static_cast<double>(entry.Limbs().size() * sizeof(std::uint64_t));
      }
    }
    // Besides its limbs, an entry costs its word in the row and the allocator's bookkeeping.
    double entries = static_cast<double>(depth * (depth + 1) / 2);
    double estimate = trilib::ExactTriangleBytes(depth);
    EXPECT_GT(estimate, limbBytes + entries * 8) << depth;
    EXPECT_LT(estimate, limbBytes + entries * 40) << depth;
  }
  EXPECT_GT(trilib::ExactTriangleBytes(std::numeric_limits<std::int64_t>::max()), 1e55);
}

// Deep triangles are summed row by row, and deeper ones by a polynomial, each within 0.01% of
// the sum entry by entry (which takes time as depth^2) and without a step where one takes over
// from the other.
TEST(Triangle, ExactTriangleBytesInEachRangeAgreesWithTheSumEntryByEntry) {
  using namespace trilib::estimate;
  std::vector<std::int64_t> depths = {kEntryByEntry + 1, 9000, 10000, 10500, 12000, 20000};
#if !defined(TRILIB_SAMPLED)
  depths.push_back(50000);
#endif
  for (std::int64_t depth : depths) {
    double exact = EntryByEntry(depth);
    EXPECT_LT(std::abs(trilib::ExactTriangleBytes(depth) / exact - 1), 1e-4) << depth;
  }
  for (std::int64_t depth : {kRowByRow + 1, 2 * kRowByRow, 8 * kRowByRow}) {
    double rowByRow = RowByRow(depth);
    EXPECT_LT(std::abs(trilib::ExactTriangleBytes(depth) / rowByRow - 1), 1e-4) << depth;
  }
  // Across each seam the estimate grows by what one row more adds.
  for (auto [depth, sum] : {std::pair{kEntryByEntry, &EntryByEntry}, {kRowByRow, &RowByRow}}) {
    double step = trilib::ExactTriangleBytes(depth + 1) - trilib::ExactTriangleBytes(depth);
    double row = sum(depth + 1) - sum(depth);
    EXPECT_LT(std::abs(step - row), 1e-4 * sum(depth)) << depth;
  }
}

}  // namespace
