#include "trirows/heap.hpp"

#include <sched.h>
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

#include "trirows/budget/balloon.hpp"
#include "trirows/budget/budget.hpp"
#include "trirows/budget/kernel_text.hpp"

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

// Whether this process may run on more than one processor at a time.
[[maybe_unused]] bool RunsOnMoreThanOne() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A machine with more processors than the set holds refuses it, and has more than one.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return true;
  return CPU_COUNT(&set) > 1;
}

// Faults in the pages of `stripe`, run after run, each by one call.
[[maybe_unused]] void FaultIn(const Stripe& stripe) noexcept {
#if defined(MADV_POPULATE_WRITE)
  const std::uintptr_t run = stripe.chunk * kFaulters;
  for (std::uintptr_t at = stripe.start / stripe.chunk * stripe.chunk + stripe.first * stripe.chunk;
       at < stripe.end; at += run) {
    std::uintptr_t from = std::max(at, stripe.start);
    std::uintptr_t to = std::min(at + stripe.chunk, stripe.end);
    // A failure (an older kernel, say) leaves the pages to fault in as they are used.
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    if (at > stripe.end - run) break;  // the next run would pass the end of the address space
  }
#else
  (void)stripe;
#endif
}

// Starts a thread with a stack of kFaulterStack that faults in `stripe`, which must stay where
// it is until the thread has done; false if none could be started.
[[maybe_unused]] bool StartFaulter(pthread_t& thread, const Stripe& stripe) noexcept {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool started = pthread_attr_setstacksize(&attributes, kFaulterStack) == 0 &&
                 pthread_create(
                     &thread, &attributes,
                     [](void* job) -> void* {
                       FaultIn(*static_cast<const Stripe*>(job));
                       return nullptr;
                     },
                     const_cast<Stripe*>(&stripe)) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace

// Faults in most of the `bytes` that the triangle will take, and leaves them to the allocator, so
// that the row blocks are carved out of memory already there rather than taking a page fault
// every page (4 KiB on most machines) as they are built: 2000 rows touch about 65,000 such pages,
// and a fault is a trap into the kernel that costs a microsecond or more on a virtual machine. It
// takes a little less than the triangle, so that every page it faults in is one the triangle
// touches anyway. The row blocks, 4 KiB each, are too small to be advised one by one, so this
// relies on glibc keeping large blocks and freed memory in its heap when told to; elsewhere
// nothing is done and the pages fault in as used. Before that it sets the heap's padding to what
// the need reckons with.
//
// The block is given back to the heap at once, and faulted in by kFaulters threads, each a
// stripe of runs of 2 MiB (or of a huge page, where those are larger), while this thread goes on
// to build the rows in it: the kernel's share of the run then no longer adds to the building's
// (a page that the rows reach first is faulted in by them as usual, and skipped by the
// faulter). Where the process may run on one processor only, or the budget leaves no room for
// the threads' stacks, or no thread starts, this thread faults the pages in itself first, run
// after run.
//
// The part of that block aligned to huge pages is asked for in them where that pays: the kernel
// then clears and maps many pages at a time (512 on x86-64), which takes most of its share of the
// run away. It does not pay where a virtual machine hands its free 2 MiB blocks back to the host (a
// balloon with free page reporting): a huge page can only come from such a block, which the host
// must provide again once the machine has been idle for a few seconds, while small pages come from
// the smaller free pieces, which are never handed back. There the process takes no huge pages
// at all, even where the machine gives them to every mapping ("always").
void PrepareHeap(double bytes, [[maybe_unused]] double spare, [[maybe_unused]] Faulters& faulters) {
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
  if (end <= start) return;
  const std::uintptr_t chunk = std::max(std::uintptr_t{2} << 20, huge);
  const bool threads = RunsOnMoreThanOne() && spare >= 2.0 * kFaulters * kFaulterStack;
  for (unsigned i = 0; i < kFaulters; ++i) {
    faulters.stripes[i] = Stripe{start, end, chunk, i};
    if (threads && faulters.started == i &&
        StartFaulter(faulters.threads[i], faulters.stripes[i])) {
      ++faulters.started;
    } else {
      FaultIn(faulters.stripes[i]);
    }
  }
#endif
}

void Join(Faulters& faulters) noexcept {
  for (unsigned i = 0; i < faulters.started; ++i) pthread_join(faulters.threads[i], nullptr);
  faulters.started = 0;
}

}  // namespace trirows
