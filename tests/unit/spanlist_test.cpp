/*
 * Checks spanlist::All against a plain slicing loop and hand-written lists, comparing the windows'
 * text, order and count. A second test compares addresses, since equal text alone would not show
 * where a view points.
 */
#include "spanlist/all.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// Every window of `l` bytes of `str`, by slicing: the oracle for All.
std::vector<std::string_view> Slices(std::int64_t l, std::string_view str) {
  std::vector<std::string_view> ret;
  // Testing l >= 1 first keeps a zero length from yielding empty windows and a negative one from
  // reaching the casts. For l = 2 and 8 bytes, p runs from 0 to 6, giving seven windows.
  for (std::int64_t p = 0; l >= 1 && p + l <= static_cast<std::int64_t>(str.size()); ++p) {
    ret.push_back(str.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(l)));
  }
  return ret;
}

TEST(All, WindowsInOrderOfTheirStart) {
  struct Case {
    std::int64_t l;
    std::string_view str;
    std::vector<std::string_view> windows;
  };
  // Texts with embedded zero bytes need the sv suffix, as a view built from a plain literal stops
  // at the first zero.
  const Case cases[] = {
      {1, "01234", {"0", "1", "2", "3", "4"}},
      {5, "01234", {"01234"}},
      {6, "01234", {}},
      {2, "98273463", {"98", "82", "27", "73", "34", "46", "63"}},
      {3, "31001", {"310", "100", "001"}},
      {1, "", {}},
      {7, "", {}},
      {0, "01234", {}},
      {0, "", {}},
      {-1, "01234", {}},
      {std::numeric_limits<std::int64_t>::min(), "01234", {}},
      {std::numeric_limits<std::int64_t>::max(), "01234", {}},
      {(std::int64_t{1} << 32) + 2, "01234", {}},  // 2 if narrowed to 32 bits
      {-(std::int64_t{1} << 32) + 1, "01234", {}},
      {2, "a\0b\0"sv, {"a\0"sv, "\0b"sv, "b\0"sv}},
      {2, "\x80\xff\xfe", {"\x80\xff", "\xff\xfe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.l);
    std::vector<std::string_view> ret = spanlist::All(c.l, c.str);
    EXPECT_EQ(ret, c.windows);
    EXPECT_EQ(ret, Slices(c.l, c.str));
  }
}

TEST(All, WindowsPointIntoTheText) {
  const std::string_view text = "the quick brown fox\0\xff jumps"sv;
  // The last length is one past the text's size, where no window fits.
  for (std::int64_t l = 1; l <= static_cast<std::int64_t>(text.size()) + 1; ++l) {
    std::vector<std::string_view> ret = spanlist::All(l, text);
    ASSERT_EQ(ret, Slices(l, text));
    for (std::size_t p = 0; p < ret.size(); ++p) {
      EXPECT_EQ(ret[p].data(), text.data() + p);
      EXPECT_EQ(ret[p].size(), static_cast<std::size_t>(l));
    }
  }
}

}  // namespace
