/*
 * Prints five rows of Pascal's triangle through iostreams, then streams the middle Natural of a
 * larger triangle's last row.
 */
#include <trilib/trilib.hpp>

#include <cstdint>
#include <iostream>

#if defined(PROBE)
#include PROBE
#endif

int main() {
  for (const auto& row : trilib::Triangle(5)) {
    for (std::int64_t entry : row) std::cout << entry << ' ';
    std::cout << '\n';
  }
  auto rows = trilib::Triangle<trilib::Natural>(101);
  std::cout << rows[100][50] << '\n';  // C(100, 50), which no 64-bit integer holds
}
