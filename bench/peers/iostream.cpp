// Peer: the triangle in signed 64-bit entries, printed with std::cout, for the depths where
// those are exact (up to 67 rows).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto depth = static_cast<std::size_t>(std::max(0L, std::strtol(argv[1], nullptr, 10)));
  std::vector<std::vector<std::int64_t>> rows;
  for (std::size_t k = 0; k < depth; ++k) {
    std::vector<std::int64_t> row(1, 1);
    for (std::size_t j = 1; j < k; ++j) row.push_back(rows.back()[j - 1] + rows.back()[j]);
    if (k > 0) row.push_back(1);
    rows.push_back(std::move(row));
  }
  for (const auto& row : rows) {
    std::cout << '[';
    for (std::size_t j = 0; j < row.size(); ++j) std::cout << (j > 0 ? " " : "") << row[j];
    std::cout << "]\n";
  }
  return 0;
}
