#include "trilib/trilib.hpp"
#include "trilib/natural.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <new>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/support/decimal_text.hpp"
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
    // The sum reaches 2^66, so it is kept in two words (no 128-bit type on 32-bit processors).
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (std::int64_t entry : row) {
      ASSERT_GT(entry, 0);
      low += static_cast<std::uint64_t>(entry);
      high += low < static_cast<std::uint64_t>(entry) ? 1 : 0;
    }
    EXPECT_EQ(high, k < 64 ? 0 : std::uint64_t{1} << (k - 64));
    EXPECT_EQ(low, k < 64 ? std::uint64_t{1} << k : 0);
  }
}

// An exact value reduced modulo 2^64 from its base-10^19 limbs.
std::uint64_t Reduced(const Natural& value) {
  std::uint64_t ret = 0;
  auto limbs = trilib::Limbs(value);
  for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
    ret = ret * trilib::limbs::kBase + *limb;
  }
  return ret;
}

TEST(Triangle, ExactRowsAgreeWithWrappedOnesModulo2To64) {
  Rows wrapped = trilib::Triangle(90);
  std::vector<std::vector<Natural>> exact = trilib::Triangle<Natural>(90);
  ASSERT_EQ(exact.size(), wrapped.size());
  for (std::size_t k = 0; k < exact.size(); ++k) {
    for (std::size_t j = 0; j <= k; ++j) {
      ASSERT_EQ(static_cast<std::int64_t>(Reduced(exact[k][j])), wrapped[k][j]) << k << ' ' << j;
    }
  }
}

// Every integer entry type wraps at its own width, signed ones read in two's complement, with
// no overflow in the arithmetic (which UndefinedBehaviorSanitizer would report): checked against
// the exact rows reduced modulo 2^64, then to the type's width.
template <class Entry>
void ExpectWrappedAtItsWidth(const std::vector<std::vector<Natural>>& exact) {
  auto rows = trilib::Triangle<Entry>(static_cast<std::int64_t>(exact.size()));
  ASSERT_EQ(rows.size(), exact.size());
  for (std::size_t k = 0; k < exact.size(); ++k) {
    for (std::size_t j = 0; j <= k; ++j) {
      auto reduced = static_cast<std::make_unsigned_t<Entry>>(Reduced(exact[k][j]));
      auto expected = static_cast<Entry>(reduced);
      ASSERT_EQ(rows[k][j], expected) << k << ' ' << j;
    }
  }
}

TEST(Triangle, EveryIntegerTypeWrapsAtItsWidth) {
  std::vector<std::vector<Natural>> exact = trilib::Triangle<Natural>(80);
  ExpectWrappedAtItsWidth<long long>(exact);
  ExpectWrappedAtItsWidth<long>(exact);
  ExpectWrappedAtItsWidth<int>(exact);
  ExpectWrappedAtItsWidth<std::int16_t>(exact);
  ExpectWrappedAtItsWidth<signed char>(exact);
  ExpectWrappedAtItsWidth<unsigned long long>(exact);
  ExpectWrappedAtItsWidth<unsigned>(exact);
  ExpectWrappedAtItsWidth<std::uint8_t>(exact);
}

#if defined(__SIZEOF_INT128__)
// The compiler's 128-bit integers wrap too, which strict ISO C++ does not count among the
// integer types: from 132 rows on their middle entries pass 2^127, and under
// UndefinedBehaviorSanitizer a signed overflow there would end the test.
TEST(Triangle, The128BitIntegersWrapAtTheirWidth) {
  using trilib::detail::Int128;
  using trilib::detail::Uint128;
  std::vector<std::vector<Natural>> exact = trilib::Triangle<Natural>(150);
  auto rows = trilib::Triangle<Int128>(150);
  auto unsignedRows = trilib::Triangle<Uint128>(150);
  ASSERT_EQ(rows.size(), exact.size());
  ASSERT_EQ(unsignedRows.size(), exact.size());
  bool wrapped = false;
  for (std::size_t k = 0; k < exact.size(); ++k) {
    for (std::size_t j = 0; j <= k; ++j) {
      Uint128 reduced = 0;  // the exact value modulo 2^128
      auto limbs = trilib::Limbs(exact[k][j]);
      for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
        reduced = reduced * trilib::limbs::kBase + *limb;
      }
      ASSERT_TRUE(unsignedRows[k][j] == reduced) << k << ' ' << j;
      ASSERT_TRUE(rows[k][j] == static_cast<Int128>(reduced)) << k << ' ' << j;
      wrapped = wrapped || rows[k][j] < 0;
    }
  }
  EXPECT_TRUE(wrapped);
}
#endif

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
  constexpr std::uint64_t kTop = trilib::limbs::kBase - 1;
  struct Case {
    Natural value;
    std::string decimal;
  };
  Case cases[] = {
      {Natural(), "0"},
      {Natural(0), "0"},
      {Natural(7), "7"},
      {Natural(kTop), "9999999999999999999"},
      {Natural(trilib::limbs::kBase), "10000000000000000000"},
      {Natural(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Natural(kTop) + Natural(1), "10000000000000000000"},
      {Natural(kTop) + Natural(kTop), "19999999999999999998"},
      {Natural(1) + Natural(), "1"},
      {Natural() + Natural(5), "5"},
      {Times(Natural(kTop), trilib::limbs::kBase) + Natural(kTop) + Natural(1),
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

// WriteDecimal fills exactly DecimalSize bytes, for a caller that writes into a buffer of its
// own: every number of top digits, one to nineteen, on top of one to six limbs (the digit
// writers take limbs four, two and one at a time), against text made by std::to_string, with
// the bytes on either side left as they were.
TEST(Natural, WriteDecimalWritesExactlyItsText) {
  using trilib::detail::NaturalAccess;
  std::mt19937_64 random(19);
  std::uint64_t top = 1;
  for (int digits = 1; digits <= 19; ++digits, top *= 10) {
    for (std::size_t count = 1; count <= 6; ++count) {
      SCOPED_TRACE(testing::Message() << digits << " top digits, " << count << " limbs");
      std::vector<std::uint64_t> limbs(count);
      for (std::uint64_t& limb : limbs) limb = random() % trilib::limbs::kBase;
      limbs.back() = top + random() % top * 9;  // exactly `digits` digits
      const Natural value = NaturalAccess::FromLimbs(limbs);
      const std::string text = decimal::Text(limbs);
      ASSERT_EQ(text.size(), (count - 1) * 19 + static_cast<std::size_t>(digits));
      EXPECT_EQ(trilib::DecimalSize(value), text.size());
      std::string buffer(text.size() + 64, '#');
      char* end = trilib::WriteDecimal(buffer.data() + 32, value);
      EXPECT_EQ(end, buffer.data() + 32 + text.size());
      EXPECT_EQ(buffer, std::string(32, '#') + text + std::string(32, '#'));
      // From its end back: the same text, in exactly the room it asks for, zeros before it.
      const std::size_t room = 19 * count;
      std::string backward(room + 64, '#');
      char* start = trilib::WriteDecimalBackward(backward.data() + 32 + room, value);
      EXPECT_EQ(start, backward.data() + 32 + room - text.size());
      EXPECT_EQ(backward, std::string(32, '#') + std::string(room - text.size(), '0') + text +
                              std::string(32, '#'));
    }
  }
  EXPECT_EQ(trilib::DecimalSize(Natural()), 1u);
  char zero[3] = {'#', '#', '#'};
  EXPECT_EQ(trilib::WriteDecimal(zero + 1, Natural()), zero + 2);
  EXPECT_EQ(std::string(zero, 3), "#0#");
  EXPECT_EQ(trilib::WriteDecimalBackward(zero + 2, Natural()), zero + 1);
  EXPECT_EQ(std::string(zero, 3), "#0#");
}

// The texts of a row, written run by run as the list lines write its first half: each run the
// values that follow one another in memory (a row block's, here) for as long as they keep within
// its limb and byte bounds, each text as AppendDecimal writes it, one separator between, each
// start where its text is, and not a byte written outside the run's room.
TEST(Natural, WriteDecimalRunWritesTheValuesThatFollowOneAnother) {
  const auto rows = trilib::Triangle<Natural>(400);
  struct Case {
    std::size_t row;
    std::size_t room;
  };
  // Rows of one block and of several; rooms that end runs before their block does, and a row
  // whose blocks hold more limbs than a run takes (those of about 6 limbs).
  const Case cases[] = {{0, 64}, {1, 64}, {5, 64}, {5, 8}, {120, 16384}, {120, 100}, {399, 16384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << ", room " << c.room);
    const std::vector<Natural>& row = rows[c.row];
    std::vector<std::string> texts;
    std::string expected;
    for (const Natural& value : row) {
      texts.push_back(Decimal(value));
      expected += (expected.empty() ? "" : "|") + texts.back();
    }
    std::string line;
    std::vector<std::size_t> starts(row.size());
    std::size_t runs = 0;
    for (std::size_t j = 0; j < row.size(); ++runs) {
      if (j > 0) line += '|';
      constexpr std::size_t kGuard = 32;
      std::string out(kGuard + c.room + kGuard, '#');
      char* at = out.data() + kGuard;
      const std::span<const Natural> rest = std::span(row).subspan(j);
      const trilib::DecimalRun run =
          trilib::WriteDecimalRun(at, c.room, rest, '|', starts.data() + j, line.size());
      ASSERT_GT(run.values, 0u);
      ASSERT_LE(run.end, at + c.room);
      EXPECT_EQ(out.substr(0, kGuard), std::string(kGuard, '#'));
      EXPECT_EQ(std::string(run.end, out.data() + out.size()),
                std::string(static_cast<std::size_t>(out.data() + out.size() - run.end), '#'));
      // The run ends where the next value would break a bound, or does not follow in memory.
      std::size_t limbs = 0;
      std::size_t bytes = run.values - 1;
      for (std::size_t i = 0; i < run.values; ++i) {
        limbs += trilib::Limbs(rest[i]).size();
        bytes += texts[j + i].size();
        if (i > 0) {
          EXPECT_EQ(trilib::Limbs(rest[i]).data(),
                    trilib::Limbs(rest[i - 1]).data() + trilib::Limbs(rest[i - 1]).size());
        }
      }
      EXPECT_EQ(static_cast<std::size_t>(run.end - at), bytes);
      if (run.values < rest.size()) {
        std::span<const std::uint64_t> last = trilib::Limbs(rest[run.values - 1]);
        std::span<const std::uint64_t> next = trilib::Limbs(rest[run.values]);
        EXPECT_TRUE(next.data() != last.data() + last.size() ||
                    limbs + next.size() > trilib::kDecimalRunLimbs ||
                    bytes + 1 + texts[j + run.values].size() > c.room);
      }
      line.append(at, run.end);
      j += run.values;
    }
    EXPECT_EQ(line, expected);
    for (std::size_t j = 0; j < row.size(); ++j) {
      EXPECT_EQ(line.substr(starts[j], texts[j].size()), texts[j]) << j;
    }
    if (c.room == 16384) {
      EXPECT_LT(runs, row.size() / 20);  // whole blocks at a time
    }
  }
}

// Values that no run takes, which the caller writes on its own: zero, one whose text passes the
// room, and one of more limbs than a run converts. A value of storage of its own is a run alone.
TEST(Natural, WriteDecimalRunLeavesWhatItCannotTake) {
  using trilib::detail::NaturalAccess;
  const std::vector<std::uint64_t> most(trilib::kDecimalRunLimbs, 1);
  std::vector<std::uint64_t> more = most;
  more.push_back(1);
  struct Case {
    Natural value;
    std::size_t room;
    std::size_t values;
  };
  const Case cases[] = {{Natural(), 64, 0},
                        {Natural(12345), 4, 0},
                        {Natural(12345), 5, 1},
                        {NaturalAccess::FromLimbs(more), 1 << 16, 0},
                        {NaturalAccess::FromLimbs(most), 1 << 16, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Decimal(c.value).size());
    const std::vector<Natural> values = {c.value, Natural(7)};
    std::string out(c.room, '#');
    std::size_t starts[2] = {99, 99};
    const trilib::DecimalRun run =
        trilib::WriteDecimalRun(out.data(), c.room, values, ' ', starts, 10);
    EXPECT_EQ(run.values, c.values);
    if (c.values == 0) {
      EXPECT_EQ(run.end, out.data());
      EXPECT_EQ(out, std::string(c.room, '#'));
      EXPECT_EQ(starts[0], 99u);
    } else {
      const std::string text = Decimal(c.value);
      EXPECT_EQ(std::string(out.data(), run.end), text);
      EXPECT_EQ(starts[0], 10u);
    }
    EXPECT_EQ(starts[1], 99u);
  }
}

TEST(Natural, OrderAndStream) {
  constexpr std::uint64_t kTop = trilib::limbs::kBase - 1;
  // Ascending, across the limb boundary and past 2^64; values of two limbs that differ only in
  // the low one or only in the high one.
  const Natural ascending[] = {Natural(),
                               Natural(1),
                               Natural(kTop),
                               Natural(trilib::limbs::kBase),
                               Natural(trilib::limbs::kBase) + Natural(1),
                               Natural(std::numeric_limits<std::uint64_t>::max()),
                               Times(Natural(kTop), 3),
                               Times(Natural(kTop), trilib::limbs::kBase)};
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      EXPECT_EQ(ascending[i] <=> ascending[j], i <=> j) << i << " " << j;
    }
  }
  EXPECT_TRUE(Natural(kTop) + Natural(1) <=> Natural(trilib::limbs::kBase) == 0);

  std::ostringstream out;
  out << Natural(trilib::limbs::kBase) << ' ' << std::setw(4) << std::setfill('.') << Natural(7)
      << ' ' << Natural();
  EXPECT_EQ(out.str(), "10000000000000000000 ...7 0");
}

TEST(Natural, CopiesAndMovesKeepTheValue) {
  Natural a = Times(Natural(trilib::limbs::kBase - 1), 123456789);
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
  // One word where the count fits beside the address (x86-64), two elsewhere.
#if defined(__x86_64__) && defined(__LP64__)
  EXPECT_EQ(sizeof(Natural), sizeof(void*));
#else
  EXPECT_EQ(sizeof(Natural), 2 * sizeof(void*));
#endif
}

// Each version of the sixteen-digit kernel that compiles here: the portable one always, the
// SSE2 one where the compiler targets it.
using SixteenDigits = void (*)(char*, std::uint64_t) noexcept;
struct SixteenDigitKernel {
  const char* name;
  SixteenDigits write;
};
constexpr SixteenDigitKernel kSixteenDigitKernels[] = {
    {"portable", trilib::WriteSixteenDigitsPortable},
#if defined(__SSE2__)
    {"sse2", trilib::WriteSixteenDigitsSse2},
#endif
};

// Checked with every 8-digit value in each half against two odometers, which count in decimal
// without dividing; where the build samples the exhaustive checks (under the sanitizers or an
// emulator), one value in every decimal::kSampleStride is written, and the odometers still count
// through them all.
constexpr std::uint64_t kDigitStride = decimal::kSampleStride;
TEST(Digits, SixteenDigitsForEveryHalf) {
  for (const SixteenDigitKernel& kernel : kSixteenDigitKernels) {
    SCOPED_TRACE(kernel.name);
    decimal::Odometer high = decimal::kZeros;
    decimal::Odometer low = decimal::kNines;
    char out[16];
    for (std::uint64_t v = 0; v < 100'000'000; ++v) {
      if (v % kDigitStride == 0) {
        kernel.write(out, v * 100'000'000 + (99'999'999 - v));
        if (std::memcmp(out, high.digits, 8) != 0 || std::memcmp(out + 8, low.digits, 8) != 0) {
          FAIL() << v << " printed as " << std::string(out, 16);
        }
      }
      high.Up();
      low.Down();
    }
  }
}

// Checked against std::to_string at the values where a digit group rolls over: both sides of
// every change of the top three digits (k * 10^16) and of the upper eight (k * 10^8), and the
// ends of the range.
TEST(Digits, NineteenDigits) {
  std::vector<std::uint64_t> values = {0, 1, 9'999'999'999'999'999'999u};
  constexpr std::uint64_t k1e16 = 10'000'000'000'000'000;
  for (std::uint64_t k = 1; k < 1000; ++k) values.insert(values.end(), {k * k1e16 - 1, k * k1e16});
  std::mt19937_64 random(19);
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t multiple = (random() % (trilib::limbs::kBase / 100'000'000)) * 100'000'000;
    values.insert(values.end(), {multiple - 1, multiple});
  }
  for (std::uint64_t v : values) {
    if (v >= trilib::limbs::kBase) continue;  // 0 - 1
    std::string expected = std::to_string(v);
    expected.insert(0, 19 - expected.size(), '0');
    char out[19];
    trilib::WriteNineteenDigits(out, v);
    ASSERT_EQ(std::string(out, 19), expected);
  }
}

// q / 10^8 by a multiplication within 64 bits, for every q below 2^37. Both sides are
// non-decreasing steps in q, so agreeing on both sides of every step of q / 10^8 (and at the
// top) they agree everywhere.
TEST(Digits, TopThreeOfElevenDividesEveryQuotient) {
  constexpr std::uint64_t k1e8 = 100'000'000;
  constexpr std::uint64_t kEnd = std::uint64_t{1} << 37;
  for (std::uint64_t k = 1; k * k1e8 < kEnd; ++k) {
    ASSERT_EQ(trilib::TopThreeOfEleven(k * k1e8 - 1), k - 1);
    ASSERT_EQ(trilib::TopThreeOfEleven(k * k1e8), k);
  }
  EXPECT_EQ(trilib::TopThreeOfEleven(kEnd - 1), (kEnd - 1) / k1e8);
}

// A sum whose limbs come to exactly all nines has no carry out of the top, and so no limb more.
TEST(Natural, SumsOfAllNinesKeepTheirWidth) {
  using trilib::detail::NaturalAccess;
  constexpr std::uint64_t kNines = trilib::limbs::kBase - 1;
  struct Case {
    std::vector<std::uint64_t> a;
    std::vector<std::uint64_t> b;
    std::vector<std::uint64_t> sum;
  };
  const Case cases[] = {
      {{kNines - 1}, {1}, {kNines}},
      {{kNines - 1, kNines}, {1}, {kNines, kNines}},
      {{kNines, kNines - 1}, {0, 1}, {kNines, kNines}},
      {{4, kNines - 7, kNines}, {kNines - 4, 7}, {kNines, kNines, kNines}},
  };
  for (const Case& c : cases) {
    Natural a = NaturalAccess::FromLimbs(c.a);
    Natural b = NaturalAccess::FromLimbs(c.b);
    Natural expected = NaturalAccess::FromLimbs(c.sum);
    for (const Natural& sum : {a + b, b + a}) {
      EXPECT_TRUE(std::ranges::equal(trilib::Limbs(sum), c.sum)) << Decimal(sum);
      EXPECT_TRUE(sum == expected);
      EXPECT_EQ(sum <=> expected, std::strong_ordering::equal);
    }
  }
}

// Numbers of any size: past the count that fits beside the address (1023 limbs), and past
// 65,535 limbs (more than 16 bits of count), against addition done digit by digit on decimal text.
TEST(Natural, AnySize) {
  using trilib::detail::NaturalAccess;
  std::mt19937_64 random(65536);
  auto limbs = [&random](std::size_t count, bool nines) {
    std::vector<std::uint64_t> ret(count);
    for (std::uint64_t& limb : ret)
      limb = nines ? trilib::limbs::kBase - 1 : random() % trilib::limbs::kBase;
    if (count > 0 && ret.back() == 0) ret.back() = 1;
    return ret;
  };
  // The packed word's count field holds up to 1022 limbs; from 1023 on the count is kept in
  // memory. Other layouts have no such edge, and take the same cases.
  const std::size_t field = trilib::detail::NaturalAccess::kCountInMemory;
  struct Case {
    std::size_t a;
    bool nines;  // all limbs 10^19 - 1, so that adding 1 carries out of the top
    std::size_t b;
  };
  const Case cases[] = {{field - 1, true, 1},      {field, true, 1},        {field - 2, false, 3},
                        {field + 1, false, field}, {70'000, false, 69'999}, {65'535, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    std::vector<std::uint64_t> x = limbs(c.a, c.nines);
    std::vector<std::uint64_t> y = c.b == 1 ? std::vector<std::uint64_t>{1} : limbs(c.b, false);
    Natural a = NaturalAccess::FromLimbs(x);
    Natural b = NaturalAccess::FromLimbs(y);
    ASSERT_EQ(trilib::Limbs(a).size(), c.a);
    EXPECT_TRUE(std::ranges::equal(trilib::Limbs(a), x));
    EXPECT_EQ(Decimal(a), decimal::Text(x));
    Natural sum = a + b;
    EXPECT_EQ(trilib::Limbs(sum).size(), c.a + (c.nines ? 1 : 0));
    EXPECT_EQ(Decimal(sum), decimal::Sum(decimal::Text(x), decimal::Text(y)));
    EXPECT_EQ(Decimal(b + a), Decimal(sum));
    // Order, copies and moves.
    EXPECT_TRUE(a < sum && sum > a && b < sum && a != sum);
    EXPECT_EQ(a <=> b, c.a > c.b ? std::strong_ordering::greater : std::strong_ordering::less);
    Natural copy = a;
    EXPECT_TRUE(copy == a);
    EXPECT_EQ(copy <=> a, std::strong_ordering::equal);
    Natural assigned(7);
    assigned = sum;
    EXPECT_TRUE(assigned == sum);
    Natural moved = std::move(copy);
    EXPECT_TRUE(moved == a);
    std::ostringstream out;
    out << sum;
    EXPECT_EQ(out.str(), Decimal(sum));
  }
}

// The estimate decides whether trirows refuses a depth, so it must be what the triangle asks
// for: the lists' capacities, every entry's limbs, and a header for each row block.
TEST(Triangle, EstimateTriangleBytesIsWhatTheTriangleTakes) {
  using trilib::detail::NaturalAccess;
  EXPECT_EQ(trilib::EstimateTriangleBytes(0), 0);
  EXPECT_EQ(trilib::EstimateTriangleBytes(-5), 0);
  for (std::int64_t depth : {1, 2, 100, 700, 2000}) {
    auto rows = trilib::Triangle<Natural>(depth);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(depth));
    double taken = static_cast<double>(rows.capacity() * sizeof(rows[0]));
    std::size_t blocks = 0;
    for (const auto& row : rows) {
      taken += static_cast<double>(row.capacity() * sizeof(Natural));
      const trilib::detail::RowBlock* last = nullptr;
      for (const Natural& entry : row) {
        const trilib::detail::RowBlock* block = NaturalAccess::BlockOf(entry);
        ASSERT_NE(block, nullptr);
        taken += static_cast<double>(trilib::Limbs(entry).size_bytes());
        if (block != last) ++blocks;
        last = block;
      }
    }
    taken += static_cast<double>(blocks * sizeof(trilib::detail::RowBlock));
    // The headers are reckoned from the limbs of each row, a row's last block rounded up.
    double estimate = trilib::EstimateTriangleBytes(depth);
    EXPECT_GE(estimate, taken) << depth;
    EXPECT_LE(estimate, taken + static_cast<double>(depth * 8)) << depth;
  }
  EXPECT_GT(trilib::EstimateTriangleBytes(std::numeric_limits<std::int64_t>::max()), 1e55);
}

// Every entry of a row is a sum of its own, in limbs of its own: no two entries of a row share
// a limb, equal ones (an entry and its mirror image) included, and each entry's limbs lie in one
// of the row's own blocks, each block holding its entries one after the other, in row order.
TEST(Triangle, EveryEntryHoldsLimbsOfItsOwn) {
  using trilib::detail::NaturalAccess;
  using trilib::detail::RowBlock;
  auto rows = trilib::Triangle<Natural>(600);
  ASSERT_EQ(rows.size(), 600u);
  std::vector<const RowBlock*> earlier;  // the blocks of the rows before
  for (const auto& row : rows) {
    ASSERT_EQ(row.front(), Natural(1));
    std::vector<const RowBlock*> own;
    const std::uint64_t* end = nullptr;  // of the entry before, in the same block
    for (std::size_t j = 0; j < row.size(); ++j) {
      std::span<const std::uint64_t> limbs = trilib::Limbs(row[j]);
      ASSERT_FALSE(limbs.empty());
      const RowBlock* block = NaturalAccess::BlockOf(row[j]);
      ASSERT_NE(block, nullptr);
      if (own.empty() || own.back() != block) {
        ASSERT_EQ(std::ranges::count(own, block), 0) << "row " << row.size() - 1 << ", entry " << j;
        ASSERT_EQ(std::ranges::count(earlier, block), 0) << "row " << row.size() - 1;
        own.push_back(block);
        end = reinterpret_cast<const std::uint64_t*>(block + 1);
      }
      // The entry starts where the one before it in the block ends: it overlaps none of them.
      ASSERT_EQ(limbs.data(), end) << "row " << row.size() - 1 << ", entry " << j;
      end = limbs.data() + limbs.size();
    }
    earlier.insert(earlier.end(), own.begin(), own.end());
  }
}

// Deep triangles are summed row by row, and deeper ones by a polynomial, each within 0.01% of
// the sum that it takes over from, and without a step where one takes over from the other. The
// sum row by row is held against the one entry by entry, with tables of the test's own, below
// the seam, where its error (a few bytes a row, against a sum that grows as depth^3) is the
// larger, and across its whole range, where the estimate takes it.
TEST(Triangle, EstimateTriangleBytesInEachRangeAgreesWithTheSumBeforeIt) {
  using namespace trilib::estimate;
#if defined(TRILIB_SAMPLED)
  const std::vector<std::int64_t> depths = {2500, kEntryByEntry, kEntryByEntry + 1, 12000};
#else
  const std::vector<std::int64_t> depths = {2500, 3000,  kEntryByEntry, kEntryByEntry + 1,
                                            8192, 12000, 20000};
#endif
  for (std::int64_t depth : depths) {
    std::vector<double> logFactorial(static_cast<std::size_t>(depth));
    std::vector<std::uint32_t> bytes(TableOfBytes(depth));
    double exact = EntryByEntry(depth, logFactorial, bytes);
    EXPECT_LT(std::abs(RowByRow(depth) / exact - 1), 1e-4) << depth;
    if (depth <= kEntryByEntry) {
      EXPECT_EQ(EntryByEntry(depth), exact) << depth;
    }
  }
  for (std::int64_t depth : {kRowByRow + 1, 2 * kRowByRow, 8 * kRowByRow}) {
    double rowByRow = RowByRow(depth);
    EXPECT_LT(std::abs(trilib::EstimateTriangleBytes(depth) / rowByRow - 1), 1e-4) << depth;
  }
  // Across each seam the estimate grows by what one row more adds to the sum that takes over.
  for (auto [depth, sum] : {std::pair{kEntryByEntry, &RowByRow}, {kRowByRow, &RowByRow}}) {
    double step = trilib::EstimateTriangleBytes(depth + 1) - trilib::EstimateTriangleBytes(depth);
    double row = sum(depth + 1) - sum(depth);
    EXPECT_GT(step, 0) << depth;
    EXPECT_LT(std::abs(step - row), 1e-4 * sum(depth)) << depth;
  }
}

// The estimate is a figure at every depth, at the ends of each way of reckoning it and at the
// end of the depths: finite and growing with the depth.
TEST(Triangle, EstimateTriangleBytesIsFiniteAtEveryBound) {
  using namespace trilib::estimate;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const std::vector<std::int64_t> depths = {1,
                                            2,
                                            67,
                                            68,
                                            kEntryByEntry,
                                            kEntryByEntry + 1,
                                            kRowByRow,
                                            kRowByRow + 1,
                                            std::int64_t{1} << 32,
                                            std::int64_t{1} << 62,
                                            kMost};
  double before = 0;
  for (std::int64_t depth : depths) {
    double estimate = trilib::EstimateTriangleBytes(depth);
    EXPECT_TRUE(std::isfinite(estimate)) << depth;
    EXPECT_GT(estimate, before) << depth;
    before = estimate;
  }
  // Its cubic term at the last depth: a digit is 8/19 of a byte, the digits of the triangle
  // add up to nearly log10(e) depth^3 / 6.
  double cubic = 8.0 / 19 * 0.4342944819032518 / 6 * std::pow(static_cast<double>(kMost), 3);
  EXPECT_GT(before, cubic);
  EXPECT_LT(before, 1.01 * cubic);
  // Each way of reckoning it, at the ends of its range and past them.
  for (std::int64_t depth : {std::int64_t{1}, std::int64_t{68}, kEntryByEntry}) {
    EXPECT_TRUE(std::isfinite(EntryByEntry(depth))) << depth;
    EXPECT_TRUE(std::isfinite(RowByRow(depth))) << depth;
  }
  for (std::int64_t depth : {kRowByRow, kRowByRow + 1, kMost}) {
    EXPECT_TRUE(std::isfinite(Polynomial(depth))) << depth;
  }
}

}  // namespace
