// Peer: the exact triangle over GMP's mpz_class, each row built whole, printed whole in one
// write. Arguments as trirows'.
#include <gmpxx.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // strtol gives 0 for text with no leading number, and a negative count is raised to 0, so either
  // prints nothing and exits 0.
  auto depth = static_cast<std::size_t>(std::max(0L, std::strtol(argv[1], nullptr, 10)));
  std::vector<std::vector<mpz_class>> rows;
  for (std::size_t k = 0; k < depth; ++k) {
    std::vector<mpz_class> row(1, 1);
    // Rows 0 and 1 skip this loop, so rows.back() is not called on an empty list; row 3 adds the
    // neighbours in 1 2 1 to get 3 and 3.
    for (std::size_t j = 1; j < k; ++j) row.push_back(rows.back()[j - 1] + rows.back()[j]);
    if (k > 0) row.push_back(1);
    rows.push_back(std::move(row));
  }
  std::string line;
  for (const auto& row : rows) {
    line.assign(1, '[');
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (j > 0) line += ' ';
      line += row[j].get_str();
    }
    line += "]\n";
    for (std::size_t done = 0; done < line.size();) {
      ssize_t n = write(1, line.data() + done, line.size() - done);
      if (n <= 0) return 1;
      done += static_cast<std::size_t>(n);
    }
  }
  return 0;
}
