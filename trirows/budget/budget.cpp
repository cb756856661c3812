#include "trirows/budget/budget.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <tuple>

#include "trirows/budget/cgroups.hpp"
#include "trirows/budget/machine.hpp"
#include "trirows/kernel_text.hpp"

namespace trirows {

namespace {

constexpr double kNone = std::numeric_limits<double>::infinity();

Budget Tighter(Budget budget, std::optional<double> room, Limit which) noexcept {
  if (room && *room < budget.bytes) return {*room, which};
  return budget;
}

// The most bytes that private mappings with `prot` can take now, found by asking for mappings
// and giving them back: for PROT_NONE what the address-space limit leaves, for a writable one
// what the data limit leaves (the kernel counts only those against it), each at most `limit`.
// The largest mapping is found and held, then the largest beside it, and so on, so that the
// free stretches of a 32-bit address space add up; the allocator's heap spreads over them as
// they are, in pieces of a mebibyte at least. Nothing is touched, so nothing is committed.
double MappableBytes(int prot, std::uint64_t limit) noexcept {
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return 0;
  auto page = static_cast<std::uint64_t>(pageSize);
  constexpr std::uint64_t kLeastStretch = 1 << 20;
  struct Held {
    void* block;
    std::size_t bytes;
  };
  Held held[64];
  std::size_t count = 0;
  std::uint64_t ret = 0;
  while (count < std::size(held) && ret < limit) {
    std::uint64_t low = 0;  // pages known to fit
    constexpr std::uint64_t kMostBytes = std::numeric_limits<std::size_t>::max();
    std::uint64_t high = std::min(limit - ret, kMostBytes) / page + 1;  // pages known not to
    while (high - low > 1) {
      std::uint64_t mid = low + (high - low) / 2;
      auto bytes = static_cast<std::size_t>(mid * page);
      void* block = mmap(nullptr, bytes, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (block == MAP_FAILED) {
        high = mid;
      } else {
        munmap(block, bytes);
        low = mid;
      }
    }
    auto bytes = static_cast<std::size_t>(low * page);
    if (bytes == 0 || (count > 0 && bytes < kLeastStretch)) break;
    void* block = mmap(nullptr, bytes, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) break;
    held[count++] = {block, bytes};
    ret += bytes;
  }
  for (std::size_t i = 0; i < count; ++i) munmap(held[i].block, held[i].bytes);
  return static_cast<double>(ret);
}

}  // namespace

// Each entry has floor(log10 C(n, j)) + 1 digits, and log10 C(n, j) is summed along the row;
// far past any depth that can fit, the row's digits are near n^2 log10(e) / 2.
double LongestLineBytes(std::int64_t depth) noexcept {
  if (depth <= 0) return 0;
  auto n = static_cast<double>(depth - 1);
  double digits = 0;
  if (depth > std::int64_t{1} << 20) {
    digits = n * n * 0.4342944819032518 / 2 + n;
  } else {
    double logC = 0;  // log10 C(n, j)
    for (std::int64_t j = 0; j < depth; ++j) {
      digits += std::floor(logC + 1e-9) + 1;
      auto k = static_cast<double>(j);
      logC += std::log10((n - k) / (k + 1));
    }
  }
  return listline::LineBytes(static_cast<double>(depth), digits);
}

double PrintBytes(std::int64_t depth) noexcept {
  if (depth <= 0) return 0;
  // The line's buffer takes the longest line (and the room beyond it) from the start; the
  // start of each entry's text is kept while a row is written, one word each.
  double line = LineBufferBytes(depth);
  auto width = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(depth - 1)));
  double starts = std::ldexp(sizeof(std::size_t), width);
  return line + starts + kHeapPad;
}

Budget SystemBudget(const std::string& root) {
  CgroupBounds groups = CgroupsRoom(root);
  std::optional<std::string> meminfo = ReadFile(root + "/proc/meminfo");
  std::optional<Machine> machine = meminfo ? MachineMemory(*meminfo) : std::nullopt;
  if (!machine) machine = SysinfoMemory();
  Budget ret{kNone, Limit::kMachine};
  if (machine) {
    ret.bytes = machine->available + std::min(machine->swapFree, groups.swap.value_or(kNone));
  }
  ret = Tighter(ret, groups.memory, Limit::kCgroup);
  if (meminfo && FileNumber(ReadFile(root + "/proc/sys/vm/overcommit_memory")) == 2) {
    ret = Tighter(ret, CommitRoom(*meminfo), Limit::kCommit);
  }
  return ret;
}

Budget AvailableMemory() {
  Budget ret = SystemBudget("");
  bool addressesBound = false;
  for (auto [resource, prot, which] :
       {std::tuple{RLIMIT_AS, PROT_NONE, Limit::kAddressSpace},
        std::tuple{RLIMIT_DATA, PROT_READ | PROT_WRITE, Limit::kData}}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
    ret = Tighter(ret, MappableBytes(prot, limit.rlim_cur), which);
    addressesBound = addressesBound || resource == RLIMIT_AS;
  }
  // A 32-bit process ends at 3 or 4 GiB of address space whatever its limits; a 64-bit one has
  // far more than any machine's memory.
  if (sizeof(void*) < 8 && !addressesBound) {
    ret = Tighter(ret, MappableBytes(PROT_NONE, std::uint64_t{1} << 32), Limit::kAddresses);
  }
  return ret;
}

}  // namespace trirows
