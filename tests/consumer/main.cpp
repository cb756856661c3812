/*
 * Prints the first five rows of Pascal's triangle, then C(100, 50) as decimal text from a Natural
 * triangle.
 */
#include <trilib/trilib.hpp>

#include <cstdio>
#include <string>

int main() {
  for (const auto& row : trilib::Triangle(5)) {
    for (auto entry : row) std::printf("%lld ", static_cast<long long>(entry));
    std::printf("\n");
  }
  std::string middle;
  trilib::AppendDecimal(middle, trilib::Triangle<trilib::Natural>(101).back()[50]);
  std::printf("%s\n", middle.c_str());
}
