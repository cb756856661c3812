// spanlist: prints, for each case of a built-in table, every window of the case's text.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/listline.hpp"
#include "spanlist/all.hpp"

namespace {

// One table row: main passes both fields to All and prints the windows it returns as one line,
// stopping at the first line that fails to print.
struct Case {
  std::int64_t n;      // window length
  std::string_view s;  // text
};

}  // namespace

int main() {
  // A text of s bytes gives s - n + 1 windows: 8 - 2 + 1 = 7 for "98273463", and none once n
  // passes s, as in the last row.
  constexpr Case allTests[] = {
      {1, "01234"},     // [0 1 2 3 4]
      {1, "92834"},     // [9 2 8 3 4]
      {2, "01234"},     // [01 12 23 34]
      {2, "98273463"},  // [98 82 27 73 34 46 63]
      {2, "37103"},     // [37 71 10 03]
      {3, "01234"},     // [012 123 234]
      {3, "31001"},     // [310 100 001]
      {3, "982347"},    // [982 823 234 347]
      {4, "01234"},     // [0123 1234]
      {4, "91274"},     // [9127 1274]
      {5, "01234"},     // [01234]
      {5, "81228"},     // [81228]
      {6, "01234"},     // []
  };
  std::string line;
  for (const Case& test : allTests) {
    // The string is shared by all cases, so without this a line would still hold the previous
    // case's text.
    line.clear();
    // The windows view string literals, which last for the whole run.
    listline::AppendListLine(line, spanlist::All(test.n, test.s));
    if (!listline::Print("spanlist", line)) return 1;
  }
  return 0;
}
