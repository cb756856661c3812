// spanlist: prints, for each case of a built-in table, every window of the case's text.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/listline.hpp"
#include "spanlist/all.hpp"

namespace {

struct Case {
  std::int64_t n;      // window length
  std::string_view s;  // text
};

}  // namespace

int main() {
  constexpr Case allTests[] = {
      {1, "01234"}, {1, "92834"}, {2, "01234"},  {2, "98273463"}, {2, "37103"},
      {3, "01234"}, {3, "31001"}, {3, "982347"}, {4, "01234"},    {4, "91274"},
      {5, "01234"}, {5, "81228"}, {6, "01234"},
  };
  std::string line;
  for (const Case& test : allTests) {
    line.clear();
    listline::AppendListLine(line, spanlist::All(test.n, test.s));
    if (!listline::Print("spanlist", line)) return 1;
  }
  return 0;
}
