// trirows: prints the first rows of the binomial-coefficient triangle as list lines.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/listline.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"
#include "trirows/budget/balloon.hpp"
#include "trirows/budget/budget.hpp"
#include "trirows/budget/kernel_text.hpp"
#include "trirows/parse.hpp"

namespace {

constexpr std::string_view kProgram = "trirows";

// From this depth on, a 64-bit entry would wrap (C(67, 33) > 2^63), so rows are exact.
constexpr std::int64_t kExactDepth = 68;

// From this depth on the output passes a mebibyte, sixteen times what a pipe holds by default.
constexpr std::int64_t kLargeOutputDepth = 244;

int Usage() { return listline::Print(kProgram, "Usage: ./trirows <depth>\n") ? 0 : 1; }

int OutOfMemory() {
  listline::Complain(kProgram, {"out of memory"});
  return 1;
}

// Prints the rows, in order, as list lines, each built in `buffer`.
template <class Entry>
int PrintRows(std::int64_t depth, const std::vector<std::vector<Entry>>& rows,
              std::string buffer = {}) {
  if (depth > 0 && rows.empty()) return OutOfMemory();
  try {
    for (const auto& row : rows) {
      if (!listline::Print(kProgram, listline::SymmetricListLine(buffer, row))) return 1;
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  return 0;
}

// The size of a transparent huge page, as the kernel says (2 MiB on x86-64, from 2 MiB to
// 512 MiB on arm64 with its larger pages); 0 where it says nothing.
[[maybe_unused]] std::uintptr_t HugePageBytes() {
  std::optional<double> bytes =
      trirows::FileNumber(trirows::ReadFile("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size"));
  if (!bytes || *bytes >= static_cast<double>(std::numeric_limits<std::uintptr_t>::max())) return 0;
  auto ret = static_cast<std::uintptr_t>(*bytes);
  return std::has_single_bit(ret) ? ret : 0;
}

// Faults in most of the `bytes` that the triangle will take, in one call, and leaves them to the
// allocator, so that the row blocks are carved out of memory already there rather than taking a
// page fault every page (4 KiB on most machines) as they are built: 2000 rows touch about 37,000
// such pages, and a fault is a trap into the kernel that costs a microsecond or more on a
// virtual machine. It takes a little less than the triangle, so that every page it faults in is
// one the triangle touches anyway. The row blocks, 4 KiB each, are too small to be advised one
// by one, so this relies on glibc keeping large blocks and freed memory in its heap when told
// to; elsewhere nothing is done and the pages fault in as used. Before that it sets the heap's
// padding to what the need reckons with.
//
// The part of that block aligned to huge pages is asked for in them where that pays: the kernel
// then clears and maps many pages at a time (512 on x86-64), which takes most of its share of the
// run away. It does not pay where a virtual machine hands its free 2 MiB blocks back to the host (a
// balloon with free page reporting): a huge page can only come from such a block, which the host
// must provide again once the machine has been idle for a few seconds, while small pages come from
// the smaller free pieces, which are never handed back. There the process takes no huge pages
// at all, even where the machine gives them to every mapping ("always").
void PrepareHeap(double bytes) {
#if defined(__GLIBC__)
  mallopt(M_TOP_PAD, static_cast<int>(trirows::kHeapPad));
#endif
  constexpr double kShare = 0.95;
  constexpr double kLeast = 1 << 20;  // below this the faults cost too little to matter
  if (bytes * kShare < kLeast) return;
  [[maybe_unused]] const bool hugePagesPay = !trirows::HostTakesBackFreeMemory();
#if defined(PR_SET_THP_DISABLE)
  if (!hugePagesPay) prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
  // glibc gives the top of its heap back to the kernel once more than M_TRIM_THRESHOLD lies free
  // there, and that threshold is an int: a block much past 2^31 bytes would be given back as
  // soon as it is freed, so it stays at half that.
  constexpr double kMost = 1 << 30;
  auto size = static_cast<std::size_t>(std::min(bytes * kShare, kMost));
  if (mallopt(M_MMAP_MAX, 0) == 0 ||
      mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max()) == 0) {
    return;
  }
  long pageSize = sysconf(_SC_PAGESIZE);
  void* block = pageSize > 0 ? std::malloc(size) : nullptr;
  if (block == nullptr) return;
  // Whole pages only, and whole huge pages for those, each of the size the kernel gives; a
  // failure (an older kernel, say) just leaves the pages to fault in as they are.
  auto down = [](std::uintptr_t address, std::uintptr_t unit) { return address / unit * unit; };
  auto first = reinterpret_cast<std::uintptr_t>(block);
  auto page = static_cast<std::uintptr_t>(pageSize);
  std::uintptr_t start = down(first + page - 1, page);
  std::uintptr_t end = down(first + size, page);
  std::uintptr_t huge = hugePagesPay ? HugePageBytes() : 0;
  std::uintptr_t hugeStart = huge > page ? down(start + huge - 1, huge) : 0;
  std::uintptr_t hugeEnd = huge > page ? down(end, huge) : 0;
  if (hugeEnd > hugeStart) {
    madvise(reinterpret_cast<void*>(hugeStart), hugeEnd - hugeStart, MADV_HUGEPAGE);
  }
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
  std::free(block);
#endif
}

// Grows the pipe that standard output is, if it is one, to the largest buffer an unprivileged
// process may ask for (pipe-max-size, 1 MiB by default). The last row of 2000 is 867,486 bytes:
// through the default 64 KiB the program would block 13 times a row, waiting for the reader to wake
// up and drain it, where with room for a whole row it formats the next one while the reader reads.
// A pipe that is that wide already (its reader may have widened it further) is left alone, and so
// is one that cannot grow (the user's pipe quota used up, an older kernel).
void WidenPipe() {
#if defined(F_SETPIPE_SZ)
  struct stat out {};
  if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISFIFO(out.st_mode)) return;
  std::optional<std::string> text = trirows::ReadFile("/proc/sys/fs/pipe-max-size");
  int most = 0;
  if (text && std::from_chars(text->data(), text->data() + text->size(), most).ec == std::errc() &&
      most > fcntl(STDOUT_FILENO, F_GETPIPE_SZ)) {
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, most);
  }
#endif
}

// The rows of a depth that takes exact entries, if the memory they need is there.
int PrintExactRows(std::int64_t depth) {
  double triangle = trilib::EstimateTriangleBytes(depth);
  double need = trirows::NeedBytes(depth, triangle);
  trirows::Budget budget = trirows::AvailableMemory();
  if (need > budget.bytes) {
    listline::Complain(kProgram, {trirows::Refusal(depth, need, budget)});
    return 1;
  }
  // The buffer of the longest line first, while the memory is not yet taken.
  std::string buffer;
  buffer.reserve(static_cast<std::size_t>(trirows::LineBufferBytes(depth)));
  PrepareHeap(triangle);
  if (depth >= kLargeOutputDepth) WidenPipe();
  std::vector<std::vector<trilib::Natural>> rows = trilib::Triangle<trilib::Natural>(depth);
  int status = PrintRows(depth, rows, std::move(buffer));
  // The process ends here with the triangle still held, rather than visit every entry to give
  // back memory that the kernel takes back whole. Nothing is buffered: every line has gone out
  // with its own write.
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage();
  auto [depth, err] = trirows::ParseInt(argv[1]);
  if (err) return Usage();
  try {
    if (depth < kExactDepth) return PrintRows(depth, trilib::Triangle(depth));
    return PrintExactRows(depth);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();  // reading the limits, say, before any row was built
  }
}
