// trirows: prints the first rows of the binomial-coefficient triangle as list lines.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/listline.hpp"
#include "trilib/trilib.hpp"
#include "trirows/parse.hpp"

namespace {

constexpr std::string_view kProgram = "trirows";

// From this depth on, a 64-bit entry would wrap (C(67, 33) > 2^63), so rows are exact.
constexpr std::int64_t kExactDepth = 68;

int Usage() { return listline::Print(kProgram, "Usage: ./trirows <depth>\n") ? 0 : 1; }

int OutOfMemory() {
  listline::Complain(kProgram, {"out of memory"});
  return 1;
}

// Prints the rows and releases each one once it is printed: its memory is then still in the
// cache, and freeing the entries costs far less than it does all at once at the end.
template <class Entry>
int PrintRows(std::int64_t depth, std::vector<std::vector<Entry>> rows) {
  if (depth > 0 && rows.empty()) return OutOfMemory();
  try {
    std::string line;
    for (auto& row : rows) {
      line.clear();
      listline::AppendSymmetricListLine(line, row);
      if (!listline::Print(kProgram, line)) return 1;
      row = std::vector<Entry>();
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  return 0;
}

// The memory this process may use: the least of physical memory and its address-space and
// data limits.
double AvailableBytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  double bytes = pages > 0 && pageSize > 0
                     ? static_cast<double>(pages) * static_cast<double>(pageSize)
                     : std::numeric_limits<double>::infinity();
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      bytes = std::min(bytes, static_cast<double>(limit.rlim_cur));
    }
  }
  return bytes;
}

// "234 TiB": the size in the largest binary unit that leaves at least 1 of it.
std::string Size(double bytes) {
  constexpr std::string_view kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB",
                                         "PiB",   "EiB", "ZiB", "YiB"};
  std::size_t unit = 0;
  for (; bytes >= 1024 && unit + 1 < std::size(kUnits); ++unit) bytes /= 1024;
  char digits[32];
  auto end =
      bytes < 1e6
          ? std::to_chars(digits, digits + sizeof digits, bytes, std::chars_format::fixed, 0)
          : std::to_chars(digits, digits + sizeof digits, bytes, std::chars_format::general, 3);
  std::string ret(digits, end.ptr);
  ret += ' ';
  ret += kUnits[unit];
  return ret;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage();
  auto [depth, err] = trirows::ParseInt(argv[1]);
  if (err) return Usage();
  if (depth < kExactDepth) return PrintRows(depth, trilib::Triangle(depth));

  double need = trilib::ExactTriangleBytes(depth);
  double available = AvailableBytes();
  if (need > available) {
    std::string rows;
    listline::AppendDecimal(rows, depth);
    listline::Complain(kProgram, {rows, " rows need about ", Size(need), " of memory; ",
                                  Size(available), " are available"});
    return 1;
  }
  return PrintRows(depth, trilib::Triangle<trilib::Natural>(depth));
}
