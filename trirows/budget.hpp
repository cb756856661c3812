// What a run of trirows needs, and how much more memory this process can get now: the least of
// what the machine has available, what its control groups' memory limits leave, and what its
// address-space and data limits leave. The kernel's files are read by functions of their text,
// so that they can be tried on any text, and by SystemBudget on any tree laid out as /proc and
// /sys are.
#ifndef TRIROWS_BUDGET_HPP
#define TRIROWS_BUDGET_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trirows {

// What glibc's allocator asks of the kernel beyond each request that grows its heap (its
// M_TOP_PAD, which trirows sets to this): address space that the run may never touch, but that
// an address-space or data limit must leave room for.
inline constexpr std::size_t kHeapPad = std::size_t{128} << 10;

// What `trirows depth` allocates besides the triangle (trilib::EstimateTriangleBytes), for a depth
// that takes exact rows: the buffers that print its longest row, and the allocator's heap
// padding.
double PrintBytes(std::int64_t depth) noexcept;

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

// "2000 rows need about 284.7 MiB of memory; 198.5 MiB are available under the address-space
// limit" ("in the address space" for its end): need and room each in its own unit, one decimal
// but for bytes; where both fall in one unit, with as many decimals as it takes for the need to
// read larger (the room with two significant digits at least).
std::string Refusal(std::int64_t depth, double need, Budget budget);

// MemAvailable and SwapFree, in bytes, from the text of /proc/meminfo; nothing when it has no
// MemAvailable line (kernels before 3.14). A missing SwapFree is no swap.
struct Machine {
  double available;
  double swapFree;
};
std::optional<Machine> MachineMemory(std::string_view meminfo) noexcept;

// What the kernel still lets the processes commit, CommitLimit less Committed_AS, from the text
// of /proc/meminfo; nothing without those lines. It binds only under strict overcommit
// (vm.overcommit_memory 2).
std::optional<double> CommitRoom(std::string_view meminfo) noexcept;

// The machine's free memory and swap from the figures of sysinfo(2), each in units of memUnit
// bytes, for where /proc/meminfo is missing or has no MemAvailable: free memory and the
// kernel's buffers, which it gives back first.
struct SysinfoFigures {
  unsigned long long freeram;
  unsigned long long bufferram;
  unsigned long long freeswap;
  unsigned long long memUnit;
};
Machine SysinfoMachine(SysinfoFigures figures) noexcept;

// The process's control group in the unified (v2) hierarchy and in the v1 hierarchy that carries
// the memory controller, from the text of /proc/self/cgroup; empty where it is in none.
struct Cgroups {
  std::string unified;
  std::string memory;
};
Cgroups OwnCgroups(std::string_view procSelfCgroup);

// Where a hierarchy is mounted, and which of its groups the mount shows at that point (the
// mount's root: "/" for the whole hierarchy, a group's path for a bind-mounted group).
struct Mount {
  std::string point;
  std::string root;
};

// The cgroup2 mount and the v1 cgroup mount that carries the memory controller, from the text
// of /proc/self/mountinfo, each the one that shows the process's own group (`own`) and the
// most of its ancestors: a hierarchy may be mounted several times, a group's bind mount first.
// None where no mount shows the group.
struct CgroupMounts {
  std::optional<Mount> unified;
  std::optional<Mount> memory;
};
CgroupMounts MountedCgroups(std::string_view mountinfo, const Cgroups& own);

// The folders of the group `path` and of each ancestor that `mount` shows, the group's own
// first and the mount point last; none when the group lies outside the mount's root or its
// path has a component "..".
std::vector<std::string> CgroupFolders(const Mount& mount, std::string_view path);

// The number of the line "name value" of a memory.stat file.
std::optional<double> StatField(std::string_view memoryStat, std::string_view name) noexcept;

// What a memory limit leaves, given the texts of the limit file and the usage file, and the file
// cache that the kernel would reclaim first (counted as room, as container runtimes reckon a
// working set); nothing for "max" (no limit) or for text that is not a number.
std::optional<double> CgroupRoom(std::string_view limit, std::string_view usage,
                                 double reclaimable) noexcept;

// The whole file, or nothing when it cannot be read, is not a regular file (a FIFO or a device
// in its place), or holds more than kMostFileBytes (the kernel's files that trirows reads hold
// a few KiB; a container's mountinfo may hold some tens).
inline constexpr std::size_t kMostFileBytes = std::size_t{256} << 10;
std::optional<std::string> ReadFile(const std::string& path);

// The least room over the machine and every control group from the process's own up to the root
// of each mount, reading the files under `root` ("" for the real ones): /proc/meminfo,
// /proc/self/cgroup, /proc/self/mountinfo, and each group's memory files. Free swap counts only
// where every group lets the process swap. Without /proc/self/mountinfo the hierarchies are
// looked for where they are usually mounted; without /proc/self/cgroup the process is taken to
// be in the root of each (as in a container); without /proc/meminfo, or without its
// MemAvailable, the machine's free memory comes from sysinfo(2). Under strict overcommit
// (/proc/sys/vm/overcommit_memory 2) what is left to commit bounds it too. A source that is
// missing, unreadable or unlimited is skipped.
Budget SystemBudget(const std::string& root);

// `budget`, or `room` from `which` where that is less.
Budget Tighter(Budget budget, std::optional<double> room, Limit which) noexcept;

// SystemBudget("") tightened by what the address-space and data limits leave, which the kernel
// is asked directly: the largest mapping it grants now under each.
Budget AvailableMemory();

// Whether the features of a virtio balloon, as /sys/bus/virtio/drivers/virtio_balloon/*/features
// lists them (one '0' or '1' a feature bit), include free page reporting (bit 5), by which the
// machine hands its free memory back to the host.
bool ReportsFreePages(std::string_view features) noexcept;

// Whether a balloon of this machine reports free pages: ReportsFreePages for each one bound,
// read under `root` ("" for the real files).
bool HostTakesBackFreeMemory(const std::string& root = "");

}  // namespace trirows

#endif
