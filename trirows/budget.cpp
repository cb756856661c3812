#include "trirows/budget.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <tuple>

namespace trirows {

namespace {

// The unsigned decimal number at the start of `text`, after blanks; nothing if there is none.
std::optional<double> LeadingNumber(std::string_view text) noexcept {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, err] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (err != std::errc()) return std::nullopt;
  return static_cast<double>(value);
}

// The value of the line "name: ..." of a /proc file, without the name and colon.
std::optional<std::string_view> Field(std::string_view text, std::string_view name) noexcept {
  while (!text.empty()) {
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
      return line.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

// "1234 kB" in bytes.
std::optional<double> Kilobytes(std::optional<std::string_view> field) noexcept {
  if (!field) return std::nullopt;
  std::optional<double> value = LeadingNumber(*field);
  if (!value || field->find(" kB") == std::string_view::npos) return std::nullopt;
  return *value * 1024;
}

// The number that a whole cgroup file holds, one line.
std::optional<double> WholeNumber(std::string_view text) noexcept {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t value = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<double>(value);
}

// The least room over the cgroup `path` (absolute within its hierarchy, mounted at `mount`)
// and all its ancestors.
std::optional<double> CgroupTreeRoom(const std::string& mount, std::string path,
                                     std::string_view limitFile, std::string_view usageFile) {
  std::optional<double> ret;
  if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) return ret;
  while (true) {
    std::string folder = mount + (path == "/" ? "" : path) + "/";
    std::optional<std::string> limit = ReadFile(folder + std::string(limitFile));
    std::optional<std::string> usage = ReadFile(folder + std::string(usageFile));
    if (limit && usage) {
      std::optional<double> room = CgroupRoom(*limit, *usage);
      if (room && (!ret || *room < *ret)) ret = room;
    }
    if (path == "/") return ret;
    std::size_t slash = path.rfind('/');
    path.resize(slash == 0 ? 1 : slash);
  }
}

}  // namespace

std::string_view LimitName(Limit limit) noexcept {
  switch (limit) {
    case Limit::kCgroup:
      return "the cgroup's memory limit";
    case Limit::kAddressSpace:
      return "the address-space limit";
    case Limit::kData:
      return "the data limit";
    case Limit::kMachine:
      break;
  }
  return {};
}

std::optional<double> MachineAvailable(std::string_view meminfo) noexcept {
  std::optional<double> available = Kilobytes(Field(meminfo, "MemAvailable"));
  if (!available) return std::nullopt;
  return *available + Kilobytes(Field(meminfo, "SwapFree")).value_or(0);
}

std::optional<double> StatusBytes(std::string_view status, std::string_view name) noexcept {
  return Kilobytes(Field(status, name));
}

Cgroups OwnCgroups(std::string_view procSelfCgroup) {
  Cgroups ret;
  // Each line is "id:controllers:path"; the unified hierarchy's is "0::path".
  while (!procSelfCgroup.empty()) {
    std::string_view line = procSelfCgroup.substr(0, procSelfCgroup.find('\n'));
    procSelfCgroup.remove_prefix(std::min(procSelfCgroup.size(), line.size() + 1));
    std::size_t first = line.find(':');
    std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    std::string_view path = line.substr(second + 1);
    if (id == "0" && controllers.empty()) {
      ret.unified = path;
      continue;
    }
    while (!controllers.empty()) {
      std::string_view controller = controllers.substr(0, controllers.find(','));
      controllers.remove_prefix(std::min(controllers.size(), controller.size() + 1));
      if (controller == "memory") ret.memory = path;
    }
  }
  return ret;
}

std::optional<double> CgroupRoom(std::string_view limit, std::string_view usage) noexcept {
  std::optional<double> most = WholeNumber(limit);
  std::optional<double> used = WholeNumber(usage);
  if (!most || !used) return std::nullopt;
  return std::max(0.0, *most - *used);
}

std::optional<std::string> ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string ret;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) ret.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  if (n < 0) return std::nullopt;
  return ret;
}

Budget Tighter(Budget budget, std::optional<double> room, Limit which) noexcept {
  if (room && *room < budget.bytes) return {*room, which};
  return budget;
}

Budget SystemBudget(const std::string& root) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  Budget ret{kNone, Limit::kMachine};
  if (std::optional<std::string> meminfo = ReadFile(root + "/proc/meminfo")) {
    ret = Tighter(ret, MachineAvailable(*meminfo), Limit::kMachine);
  }
  if (ret.bytes == kNone) {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
      ret.bytes = static_cast<double>(pages) * static_cast<double>(pageSize);
    }
  }
  if (std::optional<std::string> own = ReadFile(root + "/proc/self/cgroup")) {
    Cgroups cgroups = OwnCgroups(*own);
    std::string mount = root + "/sys/fs/cgroup";
    ret = Tighter(ret, CgroupTreeRoom(mount, cgroups.unified, "memory.max", "memory.current"),
                  Limit::kCgroup);
    ret = Tighter(ret,
                  CgroupTreeRoom(mount + "/memory", cgroups.memory, "memory.limit_in_bytes",
                                 "memory.usage_in_bytes"),
                  Limit::kCgroup);
  }
  return ret;
}

Budget AvailableMemory() {
  Budget ret = SystemBudget("");
  std::optional<std::string> status = ReadFile("/proc/self/status");
  for (auto [resource, field, which] : {std::tuple{RLIMIT_AS, "VmSize", Limit::kAddressSpace},
                                        std::tuple{RLIMIT_DATA, "VmData", Limit::kData}}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
    double used = status ? StatusBytes(*status, field).value_or(0) : 0;
    ret = Tighter(ret, std::max(0.0, static_cast<double>(limit.rlim_cur) - used), which);
  }
  return ret;
}

}  // namespace trirows
