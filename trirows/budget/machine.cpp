/*
 * Turns the kernel's memory figures into bytes held as doubles, from a meminfo text passed in or a
 * sysinfo(2) call, with nothing returned where a required figure is missing.
 */
#include "trirows/budget/machine.hpp"

#include <sys/sysinfo.h>

#include <algorithm>

#include "trirows/kernel_text.hpp"

namespace trirows {

std::optional<Machine> MachineMemory(std::string_view meminfo) noexcept {
  std::optional<double> available = Kilobytes(Field(meminfo, "MemAvailable", ':'));
  if (!available) return std::nullopt;
  return Machine{*available, Kilobytes(Field(meminfo, "SwapFree", ':')).value_or(0)};
}

std::optional<double> CommitRoom(std::string_view meminfo) noexcept {
  std::optional<double> limit = Kilobytes(Field(meminfo, "CommitLimit", ':'));
  std::optional<double> committed = Kilobytes(Field(meminfo, "Committed_AS", ':'));
  if (!limit || !committed) return std::nullopt;
  // Without strict overcommit Committed_AS can exceed CommitLimit; the room is then 0, not
  // negative.
  return std::max(0.0, *limit - *committed);
}

Machine SysinfoMachine(SysinfoFigures figures) noexcept {
  // Converting to double before the sum and product keeps them from wrapping as integers: 1000
  // free and 24 buffer units of 4096 bytes give 4194304.
  auto unit = static_cast<double>(figures.memUnit);
  return {(static_cast<double>(figures.freeram) + static_cast<double>(figures.bufferram)) * unit,
          static_cast<double>(figures.freeswap) * unit};
}

std::optional<Machine> SysinfoMemory() noexcept {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return std::nullopt;
  return SysinfoMachine({info.freeram, info.bufferram, info.freeswap, info.mem_unit});
}

}  // namespace trirows
