/*
 * Runs ParseInt over a table of texts it must take, checking the error flag and the value, and a
 * table it must refuse, checking the flag alone.
 */
#include "trirows/parse.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(ParseInt, AcceptsAtMostOneSignThenDigits) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string_view text;
    std::int64_t value;
  };
  // Leading zeros must not count towards overflow, however many there are. The minimum's magnitude
  // is one more than kMax, so parsing the digits as a positive int64_t and then negating would
  // fail on it.
  const Case accepted[] = {
      {"3", 3},
      {"+3", 3},
      {"003", 3},
      {"+003", 3},
      {"-4", -4},
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"000", 0},
      {"00000000000000000000000000012", 12},
      {"9223372036854775807", kMax},
      {"+9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"-0000000000000000000000009223372036854775808", kMin},
  };
  for (const Case& c : accepted) {
    trirows::ParsedInt parsed = trirows::ParseInt(c.text);
    EXPECT_FALSE(parsed.err) << c.text;
    EXPECT_EQ(parsed.value, c.value) << c.text;
  }

  // The sv suffix keeps the NUL in the text's length; without it the case would shrink to "3",
  // which is accepted. The two 19-digit numbers are each one past a limit.
  const std::string_view rejected[] = {
      "",
      "+",
      "-",
      "++3",
      "--3",
      "+-3",
      "-+3",
      "abc",
      "3a",
      " 3",
      "3 ",
      "\t3",
      "3\n",
      "0x10",
      "1e3",
      "1_000",
      "1,000",
      "1.0",
      "3 4",
      "3\0"sv,
      "\xb3",
      "\xef\xbc\x93",  // a full-width digit three
      "9223372036854775808",
      "-9223372036854775809",
      "99999999999999999999999999999",
  };
  for (std::string_view text : rejected) {
    EXPECT_TRUE(trirows::ParseInt(text).err) << '"' << text << '"';
  }
}

}  // namespace
