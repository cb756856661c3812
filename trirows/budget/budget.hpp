// trirows' memory policy: what a run needs, and how much more memory this process can get now,
// the least of what the machine has available (machine.hpp), what its control groups' memory
// limits leave (cgroups.hpp), and what its address-space and data limits leave. The kernel's
// files are read by functions of their text (kernel_text.hpp), so that they can be tried on any
// text, and by SystemBudget on any tree laid out as /proc and /sys are.
#ifndef TRIROWS_BUDGET_HPP
#define TRIROWS_BUDGET_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/listline.hpp"

namespace trirows {

// What glibc's allocator asks of the kernel beyond each request that grows its heap (its
// M_TOP_PAD, which trirows sets to this): address space that the run may never touch, but that
// an address-space or data limit must leave room for.
inline constexpr std::size_t kHeapPad = std::size_t{128} << 10;

// The bytes of the longest line of `depth` rows, that of the last row (0 for no rows): its
// digits, reckoned here, in the list line's form (listline::LineBytes).
double LongestLineBytes(std::int64_t depth) noexcept;

// The line buffer that trirows reserves for `depth` rows before it builds them: the longest
// line, the bytes before it that writing an element may write over and put back
// (listline::kSlack), the room a run of entries is given past the line so far
// (listline::kRunRoom), and a byte an entry to spare.
inline double LineBufferBytes(std::int64_t depth) noexcept {
  if (depth <= 0) return 0;
  return LongestLineBytes(depth) + static_cast<double>(listline::kSlack) +
         static_cast<double>(listline::kRunRoom) + static_cast<double>(depth);
}

// What `trirows depth` allocates besides the triangle (trilib::EstimateTriangleBytes), for a depth
// that takes exact rows: the buffers that print its longest row, and the allocator's heap
// padding. The line's buffer is reserved whole before the triangle is built, so that it needs
// no larger block once memory is tight, and never holds two sizes at once as it grows.
double PrintBytes(std::int64_t depth) noexcept;

// What the allocator keeps beside the blocks that a triangle of `triangle` bytes asks for: its
// bookkeeping, a word or two an allocation, and the holes that the rows' lists leave as they
// grow, where the row blocks that follow fit only in part: 2% of the triangle covers glibc's
// share on x86-64 and i386 alike (doc/memory.md gives it by depth).
inline constexpr double kAllocatorShare = 0.02;

// What `trirows depth` needs in all, for the triangle's `triangle` bytes: those, the print
// buffers and the allocator's share.
inline double NeedBytes(std::int64_t depth, double triangle) noexcept {
  return triangle * (1 + kAllocatorShare) + PrintBytes(depth);
}

// Where the tightest bound comes from: the machine, a cgroup, the address-space or the data
// limit, the end of a 32-bit process's address space, or the kernel's commit limit (under
// strict overcommit).
enum class Limit { kMachine, kCgroup, kAddressSpace, kData, kAddresses, kCommit };

struct Budget {
  double bytes;
  Limit limit;
};

// How a message names the limit: "the cgroup's memory limit", ...; empty for the machine.
std::string_view LimitName(Limit limit) noexcept;

// "2000 rows need about 143.5 MiB of memory; 98.5 MiB are available under the address-space
// limit" ("in the address space" for its end): need and room each in its own unit, one decimal
// but for bytes; where both fall in one unit, with as many decimals as it takes for the need to
// read larger (the room with two significant digits at least).
std::string Refusal(std::int64_t depth, double need, Budget budget);

// The least room over the machine (/proc/meminfo, or sysinfo(2) where that is missing or has no
// MemAvailable) and the process's control groups (CgroupsRoom), reading the files under `root`
// ("" for the real ones). Free swap counts only where every group lets the process swap. Under
// strict overcommit (/proc/sys/vm/overcommit_memory 2) what is left to commit bounds it too. A
// source that is missing, unreadable or unlimited is skipped.
Budget SystemBudget(const std::string& root);

// SystemBudget("") tightened by what the address-space and data limits leave, which the kernel
// is asked directly (the mappings it grants now under each), and in a 32-bit process by what is
// left of its address space.
Budget AvailableMemory();

}  // namespace trirows

#endif
