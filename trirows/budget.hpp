// How much more memory this process can get now: the least of what the machine has available,
// what its control group's memory limit leaves, and what its address-space and data limits
// leave. Each source is read from the kernel's own files; the readers are functions of the
// files' text, so that they can be tried on any text.
#ifndef TRIROWS_BUDGET_HPP
#define TRIROWS_BUDGET_HPP

#include <optional>
#include <string>
#include <string_view>

namespace trirows {

// Where the tightest bound comes from.
enum class Limit { kMachine, kCgroup, kAddressSpace, kData };

struct Budget {
  double bytes;
  Limit limit;
};

// How a message names the limit: "the cgroup's memory limit", ...; empty for the machine.
std::string_view LimitName(Limit limit) noexcept;

// MemAvailable plus SwapFree, in bytes, from the text of /proc/meminfo; nothing when it has no
// MemAvailable line (kernels before 3.14).
std::optional<double> MachineAvailable(std::string_view meminfo) noexcept;

// A "Name:   1234 kB" field of /proc/self/status, in bytes.
std::optional<double> StatusBytes(std::string_view status, std::string_view name) noexcept;

// The process's control group in the unified (v2) hierarchy and in the v1 memory hierarchy,
// from the text of /proc/self/cgroup; empty where it is in none.
struct Cgroups {
  std::string unified;
  std::string memory;
};
Cgroups OwnCgroups(std::string_view procSelfCgroup);

// What a memory limit leaves, given the texts of the limit file and of the usage file; nothing
// for "max" (no limit) or for text that is not a number.
std::optional<double> CgroupRoom(std::string_view limit, std::string_view usage) noexcept;

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

// The least room over the machine and every control group from the process's own up to the
// root, reading the files under `root` ("" for the real ones): /proc/meminfo,
// /proc/self/cgroup, and under /sys/fs/cgroup the v2 (memory.max, memory.current) and v1
// (memory/…/memory.limit_in_bytes, memory.usage_in_bytes) files. A source that is missing,
// unreadable or unlimited is skipped; with none left it is total physical memory.
Budget SystemBudget(const std::string& root);

// `budget`, or `room` from `which` where that is less.
Budget Tighter(Budget budget, std::optional<double> room, Limit which) noexcept;

// SystemBudget("") tightened by this process's address-space and data limits.
Budget AvailableMemory();

}  // namespace trirows

#endif
