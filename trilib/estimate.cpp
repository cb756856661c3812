// How many bytes Triangle<Natural>(depth) asks for: each row's blocks of limbs, each row's list
// of entries, and the list of rows.
#include "trilib/estimate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "trilib/limbs.hpp"
#include "trilib/natural.hpp"

namespace trilib {

namespace {

using detail::NaturalAccess;

constexpr double kLimbBytes = sizeof(std::uint64_t);
constexpr auto kDigits = static_cast<double>(limbs::kDigits);

// What a list of `count` elements of `size` bytes holds once it has grown to them one at a
// time from a single element: its capacity doubles, so it ends at the next power of two.
double ListBytes(std::size_t count, std::size_t size) noexcept {
  return static_cast<double>(std::bit_ceil(count) * size);
}

// The limbs of an entry with `digits` decimal digits, and the word before them that keeps the
// count of a value too long for a row block and for the packed word's count field.
constexpr std::size_t EntryWords(std::size_t digits) noexcept {
  std::size_t limbs = (digits + limbs::kDigits - 1) / limbs::kDigits;
  bool countInMemory = NaturalAccess::kPacked && limbs >= NaturalAccess::kCountInMemory;
  return limbs + (countInMemory ? 1 : 0);
}

double EntryBytes(std::size_t digits) noexcept {
  return static_cast<double>(EntryWords(digits)) * kLimbBytes;
}

// The headers of the row blocks that hold `bytes` of limbs. A block ends once its header and
// entries reach kBlockWords words, so it holds a little more than that; one more block covers
// the rounding of a row's last one.
double HeaderBytes(double bytes) noexcept {
  constexpr auto kBlockBytes = static_cast<double>(NaturalAccess::kBlockWords) * kLimbBytes;
  return (std::floor(bytes / kBlockBytes) + 1) * sizeof(detail::RowBlock);
}

// Row by row, an entry whose value is 10^x takes on average
//   8 (x + 9.5) / 19 = kPerDigit x + kPerEntry
// bytes: it has floor(x) + 1 digits, x + 1/2 on average, and its limbs are a nineteenth of
// that rounded up, 9/19 more on average. That holds for entries of three limbs and more; those
// of one or two, below 10^38, are counted one by one.
constexpr double kPerDigit = kLimbBytes / kDigits;
constexpr double kPerEntry = kLimbBytes * (0.5 + (kDigits - 1) / 2) / kDigits;
constexpr double kSmallEntries = 2 * kDigits;

}  // namespace

namespace estimate {

double EntryByEntry(std::int64_t depth, std::span<double> logFactorial,
                    std::span<std::uint32_t> bytes) noexcept {
  // C(k, j) has floor(log10 C(k, j)) + 1 digits, and log10 C(k, j) = log10 k! - log10 j!
  // - log10 (k - j)!, from the table of log10 i!; the bytes for each number of digits come from
  // the second table. The bytes are whole numbers, summed as integers: as exactly as in doubles,
  // and without each addition waiting on the one before it to round.
  auto d = static_cast<std::size_t>(std::max<std::int64_t>(depth, 1));
  if (logFactorial.size() < d || bytes.size() < TableOfBytes(depth)) return 0;
  logFactorial[0] = 0;
  for (std::size_t i = 1; i < d; ++i) {
    logFactorial[i] = logFactorial[i - 1] + std::log10(static_cast<double>(i));
  }
  auto digits = [&logFactorial](std::size_t k, std::size_t j) {
    double lg = logFactorial[k] - logFactorial[j] - logFactorial[k - j];  // at least 0
    return static_cast<std::size_t>(static_cast<std::int64_t>(lg + 1e-9)) + 1;
  };
  // The middle entry of the last row has the most digits.
  std::size_t most = digits(d - 1, (d - 1) / 2);
  for (std::size_t n = 1; n <= most; ++n) {
    bytes[n] = static_cast<std::uint32_t>(EntryWords(n) * sizeof(std::uint64_t));
  }
  double ret = ListBytes(d, sizeof(std::vector<Natural>));
  for (std::size_t k = 0; k < d; ++k) {
    // C(k, j) = C(k, k - j): the first half counts twice, the middle entry of an even row once.
    std::uint64_t half = 0;
    for (std::size_t j = 0; 2 * j < k; ++j) half += bytes[digits(k, j)];
    auto limbs = static_cast<double>(2 * half + (k % 2 == 0 ? bytes[digits(k, k / 2)] : 0));
    ret += limbs + HeaderBytes(limbs) + ListBytes(k + 1, sizeof(Natural));
  }
  return ret;
}

double EntryByEntry(std::int64_t depth) noexcept {
  // The tables on the stack, of the size that kEntryByEntry rows take: the sum allocates nothing
  // and cannot fail.
  std::array<double, kEntryByEntry> logFactorial;
  std::array<std::uint32_t, TableOfBytes(kEntryByEntry)> bytes;
  return EntryByEntry(std::clamp<std::int64_t>(depth, 1, kEntryByEntry), logFactorial, bytes);
}

double RowByRow(std::int64_t depth) noexcept {
  auto d = static_cast<std::size_t>(std::max<std::int64_t>(depth, 0));
  double ret = ListBytes(d, sizeof(std::vector<Natural>));
  double logFactorial = 0;   // log10 n!
  double logFactorials = 0;  // log10 0! + ... + log10 n!
  for (std::size_t n = 0; n < d; ++n) {
    auto rowN = static_cast<double>(n);
    if (n > 0) logFactorial += std::log10(rowN);
    logFactorials += logFactorial;
    // The sum over the row of log10 C(n, j) = log10 n! - log10 j! - log10 (n - j)!.
    double exponents = (rowN + 1) * logFactorial - 2 * logFactorials;
    double limbs = kPerDigit * exponents + kPerEntry * (rowN + 1);
    // The small entries at both ends, each with its mirror image but the middle one.
    double x = 0;  // log10 C(n, j)
    for (std::size_t j = 0; 2 * j <= n && x < kSmallEntries; ++j) {
      double rounding =
          EntryBytes(static_cast<std::size_t>(x + 1e-9) + 1) - (kPerDigit * x + kPerEntry);
      limbs += 2 * j == n ? rounding : 2 * rounding;
      x += std::log10((rowN - static_cast<double>(j)) / static_cast<double>(j + 1));
    }
    ret += limbs + HeaderBytes(limbs) + ListBytes(n + 1, sizeof(Natural));
  }
  return ret;
}

double Polynomial(std::int64_t depth) noexcept {
  // The digits of the triangle add up to log10(e) depth^3 / 6 and terms of lower order (the sum
  // over the rows of (n + 1) log10 n! - 2 (log10 0! + ... + log10 n!)); so the cubic term is
  // exact (with a block header each kBlockWords words), and the rest,
  // which grows as depth^2 but for a logarithm, is scaled from the sum row by row at the seam.
  constexpr double kHeaders =
      1 + sizeof(detail::RowBlock) / (static_cast<double>(NaturalAccess::kBlockWords) * kLimbBytes);
  constexpr double kCubic = kHeaders * kPerDigit * 0.4342944819032518 / 6;
  constexpr auto kSeam = static_cast<double>(kRowByRow);
  auto d = static_cast<double>(depth);
  double rest = RowByRow(kRowByRow) - kCubic * kSeam * kSeam * kSeam;
  return kCubic * d * d * d + rest * (d / kSeam) * (d / kSeam);
}

}  // namespace estimate

double EstimateTriangleBytes(std::int64_t depth) noexcept {
  if (depth <= 0) return 0;
  if (depth <= estimate::kEntryByEntry) return estimate::EntryByEntry(depth);
  if (depth <= estimate::kRowByRow) return estimate::RowByRow(depth);
  return estimate::Polynomial(depth);
}

}  // namespace trilib
