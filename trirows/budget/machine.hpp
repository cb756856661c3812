// The machine's own figures of free memory: /proc/meminfo's, sysinfo(2)'s where it has none,
// and what strict overcommit leaves to commit.
#ifndef TRIROWS_MACHINE_HPP
#define TRIROWS_MACHINE_HPP

#include <optional>
#include <string_view>

namespace trirows {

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

// The machine's free memory and swap as sysinfo(2) gives them now.
std::optional<Machine> SysinfoMemory() noexcept;

}  // namespace trirows

#endif
