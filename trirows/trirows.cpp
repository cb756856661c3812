// trirows: prints the first rows of the binomial-coefficient triangle as list lines.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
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

// Faults in most of the `bytes` that the triangle will take, in one call, and leaves them to the
// allocator, so that the entries are carved out of memory already there rather than taking a
// page fault every 4 KiB as they are built: 2000 rows touch about 70,000 pages, and a fault is
// a trap into the kernel that costs a microsecond or more on a virtual machine. It takes a
// little less than the estimate, which can run a little high, so that the pages it faults in are
// those the triangle touches anyway, but for the spare capacity of the rows that lies among
// them (about 1% more memory). This relies on glibc keeping large blocks and freed memory in its
// heap when told to; elsewhere nothing is done and the pages fault in as used.
void Prefault(double bytes) {
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
  constexpr double kShare = 0.95;
  constexpr double kMost = 1 << 30;    // what the allocator's settings, plain ints, allow for
  constexpr double kLeast = 16 << 20;  // below this the faults cost too little to matter
  if (bytes * kShare < kLeast) return;
  auto size = static_cast<std::size_t>(std::min(bytes * kShare, kMost));
  if (mallopt(M_MMAP_MAX, 0) == 0 ||
      mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max()) == 0) {
    return;
  }
  long pageSize = sysconf(_SC_PAGESIZE);
  void* block = pageSize > 0 ? std::malloc(size) : nullptr;
  if (block == nullptr) return;
  // Whole pages only; a failure (an older kernel, say) just leaves the pages to fault in.
  auto page = static_cast<std::uintptr_t>(pageSize);
  auto start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
  auto end = (reinterpret_cast<std::uintptr_t>(block) + size) / page * page;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
  std::free(block);
#else
  (void)bytes;
#endif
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
  Prefault(need);
  return PrintRows(depth, trilib::Triangle<trilib::Natural>(depth));
}
