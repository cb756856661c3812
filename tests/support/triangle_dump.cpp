// Prints Triangle<Entry>(depth) as list lines, for the tests that check it against an oracle,
// or the bytes that the exact triangle is estimated to take, or that a run of trirows needs:
//   triangle_dump wrapped|exact|stream|order|estimate|need DEPTH
// ("stream" writes the exact rows through std::ostream; "order" writes, for each exact entry
// after the first, read row by row, whether it is <, = or > the one before)
// or the version of the limb loops that the library chose for this processor:
//   triangle_dump kernels
// or the sizes, in bytes, of an exact entry, of a row, of a word (size_t) and of the largest
// alignment (std::max_align_t's), on the processor it was built for:
//   triangle_dump sizes
// Exits 3 when a positive depth gives no rows (memory ran out).
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/listline.hpp"
#include "trilib/limbs.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"
#include "trirows/budget/budget.hpp"
#include "trirows/parse.hpp"

template <class Entry>
int Dump(std::int64_t depth) {
  auto rows = trilib::Triangle<Entry>(depth);
  if (depth > 0 && rows.empty()) return 3;
  std::string line;
  for (const auto& row : rows) {
    line.clear();
    listline::AppendListLine(line, row);
    if (!listline::Print("triangle_dump", line)) return 1;
  }
  return 0;
}

int Stream(std::int64_t depth, bool order) {
  auto rows = trilib::Triangle<trilib::Natural>(depth);
  if (depth > 0 && rows.empty()) return 3;
  const trilib::Natural* before = nullptr;
  for (const auto& row : rows) {
    if (!order) std::cout << '[';
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (order) {
        if (before != nullptr) {
          auto c = row[j] <=> *before;
          std::cout << (c < 0 ? '<' : c > 0 ? '>' : '=');
        }
        before = &row[j];
      } else {
        std::cout << (j > 0 ? " " : "") << row[j];
      }
    }
    if (!order) std::cout << "]\n";
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "kernels") {
    std::string line(trilib::limbs::Chosen().name);
    return listline::Print("triangle_dump", line + "\n") ? 0 : 1;
  }
  if (argc == 2 && std::string_view(argv[1]) == "sizes") {
    std::string line = std::to_string(sizeof(trilib::Natural)) + " " +
                       std::to_string(sizeof(std::vector<trilib::Natural>)) + " " +
                       std::to_string(sizeof(std::size_t)) + " " +
                       std::to_string(alignof(std::max_align_t)) + "\n";
    return listline::Print("triangle_dump", line) ? 0 : 1;
  }
  if (argc != 3) return 2;
  auto [depth, err] = trirows::ParseInt(argv[2]);
  if (err) return 2;
  std::string_view kind = argv[1];
  if (kind == "wrapped") return Dump<std::int64_t>(depth);
  if (kind == "exact") return Dump<trilib::Natural>(depth);
  if (kind == "stream" || kind == "order") return Stream(depth, kind == "order");
  if (kind == "estimate" || kind == "need") {
    double bytes = trilib::EstimateTriangleBytes(depth);
    if (kind == "need") bytes = trirows::NeedBytes(depth, bytes);
    return listline::Print("triangle_dump", std::to_string(bytes) + "\n") ? 0 : 1;
  }
  return 2;
}
