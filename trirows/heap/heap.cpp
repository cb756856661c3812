#include "trirows/heap/heap.hpp"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <optional>

#include "trirows/budget/budget.hpp"
#include "trirows/heap/balloon.hpp"
#include "trirows/kernel_text.hpp"

namespace trirows {

namespace {

// The size of a transparent huge page, as the kernel says (2 MiB on x86-64, from 2 MiB to
// 512 MiB on arm64 with its larger pages); 0 where it says nothing.
[[maybe_unused]] std::uintptr_t HugePageBytes() {
  std::optional<double> bytes =
      FileNumber(ReadFile("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size"));
  if (!bytes || *bytes >= static_cast<double>(std::numeric_limits<std::uintptr_t>::max())) return 0;
  auto ret = static_cast<std::uintptr_t>(*bytes);
  return std::has_single_bit(ret) ? ret : 0;
}

}  // namespace

// Sets the heap's padding to the kHeapPad that the need reckons with, then faults in
// kFaultedShare of the triangle's `bytes` (at most kMost, below) and leaves them to the
// allocator, so that the row blocks are carved out of pages already there: one call to the
// kernel populates them, where the blocks would otherwise take a fault a page as they are built.
// The row blocks, 4 KiB each, are too small to be advised one by one, so this relies on glibc
// keeping large blocks and freed memory in its heap when told to; elsewhere nothing is done and the
// pages fault in as used.
//
// The part of that memory aligned to huge pages is asked for in them where that pays: the
// kernel then clears and maps many pages at a time (512 on x86-64). It does not pay where a
// virtual machine hands its free 2 MiB blocks back to the host (a balloon with free page
// reporting): a huge page can only come from such a block, which the host must provide again
// once the machine has been idle for a few seconds, while small pages come from the smaller
// free pieces, which are never handed back. There the process takes no huge pages at all, even
// where the machine gives them to every mapping ("always").
void PrepareHeap(double bytes) {
#if defined(__GLIBC__)
  mallopt(M_TOP_PAD, static_cast<int>(kHeapPad));
#endif
  constexpr double kLeast = 1 << 20;  // below this the faults cost too little to matter
  const double faulted = bytes * kFaultedShare;
  if (faulted < kLeast) return;
  [[maybe_unused]] const bool hugePagesPay = !HostTakesBackFreeMemory();
#if defined(PR_SET_THP_DISABLE)
  if (!hugePagesPay) prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
  // glibc gives the top of its heap back to the kernel once more than M_TRIM_THRESHOLD lies free
  // there, and that threshold is an int: a block much past 2^31 bytes would be given back as
  // soon as it is freed, so it stays at half that.
  constexpr double kMost = 1 << 30;
  auto size = static_cast<std::size_t>(std::min(faulted, kMost));
  if (mallopt(M_MMAP_MAX, 0) == 0 ||
      mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max()) == 0) {
    return;
  }
  long pageSize = sysconf(_SC_PAGESIZE);
  void* block = pageSize > 0 ? std::malloc(size) : nullptr;
  if (block == nullptr) return;
  // Whole pages only, and whole huge pages for those, each of the size the kernel gives.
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
  std::free(block);
  // A failure (an older kernel, say) leaves the pages to fault in as they are used.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

}  // namespace trirows
