// Decimal text for the tests of the limb loops and of Natural: oracles that share nothing with
// the base-10^19 arithmetic under test, written once.
#ifndef TESTS_DECIMAL_TEXT_HPP
#define TESTS_DECIMAL_TEXT_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace decimal {

// Where a build samples the exhaustive checks of the digit writers (under the sanitizers or an
// emulator, TRILIB_SAMPLED), one batch or value in this many is written; the odometers still
// count through every value.
#if defined(TRILIB_SAMPLED)
inline constexpr std::uint64_t kSampleStride = 53;
#else
inline constexpr std::uint64_t kSampleStride = 1;
#endif

// The decimal text of limbs of nineteen digits, least significant first, with no leading zeros
// ("0" for none, or for all zeros).
inline std::string Text(std::span<const std::uint64_t> limbs) {
  std::string ret;
  for (std::size_t i = limbs.size(); i-- > 0;) {
    std::string block = std::to_string(limbs[i]);
    ret += std::string(19 - block.size(), '0') + block;
  }
  std::size_t first = std::min(ret.find_first_not_of('0'), ret.size());
  return first == ret.size() ? "0" : ret.substr(first);
}

// The sum of two decimal texts, added digit by digit as on paper, with no leading zeros.
inline std::string Sum(std::string_view a, std::string_view b) {
  std::string ret;
  int carry = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry != 0; ++i) {
    int digit = carry + (i < a.size() ? a[a.size() - 1 - i] - '0' : 0) +
                (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    ret += static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  while (ret.size() > 1 && ret.back() == '0') ret.pop_back();
  return {ret.rbegin(), ret.rend()};
}

// Row k of the triangle as decimal texts, made from row k - 1 (`prevRow`, empty for row 0) by
// Pascal's rule, digit by digit.
inline std::vector<std::string> NextRow(const std::vector<std::string>& prevRow) {
  std::vector<std::string> ret(prevRow.size() + 1, "1");
  for (std::size_t j = 1; j < prevRow.size(); ++j) ret[j] = Sum(prevRow[j - 1], prevRow[j]);
  return ret;
}

// The decimal texts of a row's entries, as their AppendDecimal (found next to their type)
// writes them.
template <class Row>
std::vector<std::string> Texts(const Row& row) {
  std::vector<std::string> ret;
  for (const auto& entry : row) AppendDecimal(ret.emplace_back(), entry);
  return ret;
}

// Eight decimal digits that count up or down by one without dividing, wrapping at either end:
// the oracle of the digit writers' every 8-digit value.
struct Odometer {
  char digits[8];

  void Up() {
    for (int i = 7; i >= 0 && ++digits[i] > '9'; --i) digits[i] = '0';
  }
  void Down() {
    for (int i = 7; i >= 0 && --digits[i] < '0'; --i) digits[i] = '9';
  }
};
inline constexpr Odometer kZeros = {{'0', '0', '0', '0', '0', '0', '0', '0'}};
inline constexpr Odometer kNines = {{'9', '9', '9', '9', '9', '9', '9', '9'}};

}  // namespace decimal

#endif
