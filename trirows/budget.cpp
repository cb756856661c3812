#include "trirows/budget.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

#include "common/listline.hpp"
#include "trilib/estimate.hpp"

namespace trirows {

namespace {

constexpr double kNone = std::numeric_limits<double>::infinity();

// The unsigned decimal number at the start of `text`, after blanks; nothing if there is none.
std::optional<double> LeadingNumber(std::string_view text) noexcept {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, err] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (err != std::errc()) return std::nullopt;
  return static_cast<double>(value);
}

// Calls `visit` with each part of `text` between `separator`s; a separator at the end starts
// no part after it.
template <class Visit>
void Split(std::string_view text, char separator, Visit visit) {
  while (!text.empty()) {
    std::string_view part = text.substr(0, text.find(separator));
    text.remove_prefix(std::min(text.size(), part.size() + 1));
    visit(part);
  }
}

// Calls `visit` with each line of `text`, without its newline.
template <class Visit>
void Lines(std::string_view text, Visit visit) {
  Split(text, '\n', visit);
}

// The rest of the line that starts with `name` and then `separator`, in a file of such lines.
std::optional<std::string_view> Field(std::string_view text, std::string_view name,
                                      char separator) noexcept {
  std::optional<std::string_view> ret;
  Lines(text, [&](std::string_view line) {
    if (!ret && line.size() > name.size() && line.starts_with(name) &&
        line[name.size()] == separator) {
      ret = line.substr(name.size() + 1);
    }
  });
  return ret;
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

std::optional<double> FileNumber(const std::optional<std::string>& text) noexcept {
  return text ? WholeNumber(std::string_view(*text)) : std::nullopt;
}

// The least of two optional bounds.
std::optional<double> Least(std::optional<double> a, std::optional<double> b) noexcept {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The words of a line separated by single spaces.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> ret;
  Split(line, ' ', [&ret](std::string_view word) { ret.push_back(word); });
  return ret;
}

// A path as mountinfo writes it, with space, tab, newline and backslash as octal escapes.
std::string Unescaped(std::string_view text) {
  std::string ret;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() &&
        std::all_of(text.data() + i + 1, text.data() + i + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      ret += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                               (text[i + 3] - '0'));
      i += 3;
    } else {
      ret += text[i];
    }
  }
  return ret;
}

// Whether the comma-separated `list` holds `item`.
bool Holds(std::string_view list, std::string_view item) {
  bool ret = false;
  Split(list, ',', [&](std::string_view entry) { ret = ret || entry == item; });
  return ret;
}

// What a cgroup v1 shows for "no limit": the largest page-aligned signed 64-bit value; anything
// from 2^62 on is taken as none.
constexpr double kUnlimitedV1 = 4611686018427387904.0;

// The memory files of one kind of hierarchy.
struct Files {
  std::string_view limit;
  std::string_view usage;
  std::string_view inactiveFile;  // the field of memory.stat
  bool unified;
};
constexpr Files kUnified{"memory.max", "memory.current", "inactive_file", true};
constexpr Files kVersionOne{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file",
                            false};

// The room in one group, and how much it lets the process swap (nothing for no bound).
struct GroupRoom {
  std::optional<double> memory;
  std::optional<double> swap;
};

GroupRoom ReadGroup(const std::string& folder, const Files& files) {
  GroupRoom ret;
  std::optional<std::string> limit = ReadFile(folder + std::string(files.limit));
  std::optional<std::string> usage = ReadFile(folder + std::string(files.usage));
  if (limit && usage) {
    std::optional<std::string> stat = ReadFile(folder + "memory.stat");
    double reclaimable = stat ? StatField(*stat, files.inactiveFile).value_or(0) : 0;
    ret.memory = CgroupRoom(*limit, *usage, reclaimable);
  }
  if (files.unified) {
    std::optional<double> most = FileNumber(ReadFile(folder + "memory.swap.max"));
    std::optional<double> used = FileNumber(ReadFile(folder + "memory.swap.current"));
    if (most) ret.swap = std::max(0.0, *most - used.value_or(0));
  } else {
    // memory.memsw.limit_in_bytes bounds memory and swap together: what it allows beyond the
    // memory limit may go to swap.
    std::optional<double> both = FileNumber(ReadFile(folder + "memory.memsw.limit_in_bytes"));
    std::optional<double> memory = FileNumber(limit);
    if (both && *both < kUnlimitedV1) ret.swap = std::max(0.0, *both - memory.value_or(0));
  }
  return ret;
}

// The machine's free memory and swap as sysinfo(2) gives them.
std::optional<Machine> SysinfoMemory() noexcept {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return std::nullopt;
  return SysinfoMachine({info.freeram, info.bufferram, info.freeswap, info.mem_unit});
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

// The longest line, that of the last row: its digits, a space between entries, the brackets
// and the newline. Each entry has floor(log10 C(n, j)) + 1 digits, and log10 C(n, j) is summed
// along the row; far past any depth that can fit, the row's digits are near n^2 log10(e) / 2.
double LastLineBytes(std::int64_t depth) noexcept {
  auto n = static_cast<double>(depth - 1);
  double ret = n + 3;
  if (depth > std::int64_t{1} << 20) return ret + n * n * 0.4342944819032518 / 2 + n;
  double logC = 0;  // log10 C(n, j)
  for (std::int64_t j = 0; j < depth; ++j) {
    ret += std::floor(logC + 1e-9) + 1;
    auto k = static_cast<double>(j);
    logC += std::log10((n - k) / (k + 1));
  }
  return ret;
}

// "282.9": `value` with `decimals` digits after the point, or with that many significant digits
// past two once it reaches a million.
std::string Number(double value, int decimals) {
  char digits[64];
  auto end = value < 1e6 ? std::to_chars(digits, digits + sizeof digits, value,
                                         std::chars_format::fixed, decimals)
                         : std::to_chars(digits, digits + sizeof digits, value,
                                         std::chars_format::general, decimals + 2);
  return std::string(digits, end.ptr);
}

double Parsed(const std::string& number) noexcept {
  double ret = 0;
  std::from_chars(number.data(), number.data() + number.size(), ret);
  return ret;
}

}  // namespace

double PrintBytes(std::int64_t depth) noexcept {
  if (depth <= 0) return 0;
  // The line of a row grows by doubling, so its buffer ends below twice the longest line; the
  // start of each entry's text is kept while a row is written, one word each.
  using trilib::estimate::Block;
  double line = Block(2 * LastLineBytes(depth));
  auto width = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(depth - 1)));
  double starts = Block(std::ldexp(sizeof(std::size_t), width));
  return line + starts + kHeapPad;
}

std::string_view LimitName(Limit limit) noexcept {
  switch (limit) {
    case Limit::kCgroup:
      return "the cgroup's memory limit";
    case Limit::kAddressSpace:
      return "the address-space limit";
    case Limit::kData:
      return "the data limit";
    case Limit::kAddresses:
      return "the address space";
    case Limit::kCommit:
      return "the kernel's commit limit";
    case Limit::kMachine:
      break;
  }
  return {};
}

std::string Refusal(std::int64_t depth, double need, Budget budget) {
  constexpr std::string_view kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB",
                                         "PiB",   "EiB", "ZiB", "YiB"};
  // The unit in which `bytes` reads at least 1, and its size.
  auto unitOf = [&kUnits](double bytes) {
    std::size_t unit = 0;
    double scale = 1;
    while (bytes >= scale * 1024 && unit + 1 < std::size(kUnits)) {
      scale *= 1024;
      ++unit;
    }
    return std::pair{unit, scale};
  };
  auto [unit, scale] = unitOf(need);
  double bytes = std::max(0.0, budget.bytes);
  auto [roomUnit, roomScale] = unitOf(bytes);
  std::string needText;
  std::string roomText;
  // A room in a smaller unit reads in that one, unless it rounds up to the need's.
  if (roomUnit < unit && Number(bytes / roomScale, roomUnit == 0 ? 0 : 1) != "1024.0") {
    needText = Number(need / scale, 1);
    roomText = Number(bytes / roomScale, roomUnit == 0 ? 0 : 1);
  } else {
    roomUnit = unit;
    double room = bytes / scale;
    need /= scale;
    // The room shows two significant digits even when it is a small part of the unit.
    int least = room > 0 && room < 1 ? static_cast<int>(-std::floor(std::log10(room))) + 1 : 0;
    for (int decimals = unit == 0 ? 0 : 1; decimals <= 20; ++decimals) {
      needText = Number(need, decimals);
      roomText = Number(room, std::min(20, std::max(decimals, least)));
      if (Parsed(needText) > Parsed(roomText)) break;
    }
  }
  std::string ret;
  listline::AppendDecimal(ret, depth);
  ret.append(" rows need about ").append(needText).append(" ").append(kUnits[unit]);
  ret.append(" of memory; ").append(roomText).append(" ").append(kUnits[roomUnit]);
  ret.append(" are available");
  if (std::string_view limit = LimitName(budget.limit); !limit.empty()) {
    ret.append(budget.limit == Limit::kAddresses ? " in " : " under ").append(limit);
  }
  return ret;
}

std::optional<Machine> MachineMemory(std::string_view meminfo) noexcept {
  std::optional<double> available = Kilobytes(Field(meminfo, "MemAvailable", ':'));
  if (!available) return std::nullopt;
  return Machine{*available, Kilobytes(Field(meminfo, "SwapFree", ':')).value_or(0)};
}

std::optional<double> CommitRoom(std::string_view meminfo) noexcept {
  std::optional<double> limit = Kilobytes(Field(meminfo, "CommitLimit", ':'));
  std::optional<double> committed = Kilobytes(Field(meminfo, "Committed_AS", ':'));
  if (!limit || !committed) return std::nullopt;
  return std::max(0.0, *limit - *committed);
}

Machine SysinfoMachine(SysinfoFigures figures) noexcept {
  auto unit = static_cast<double>(figures.memUnit);
  return {(static_cast<double>(figures.freeram) + static_cast<double>(figures.bufferram)) * unit,
          static_cast<double>(figures.freeswap) * unit};
}

Cgroups OwnCgroups(std::string_view procSelfCgroup) {
  Cgroups ret;
  // Each line is "id:controllers:path"; the unified hierarchy's is "0::path".
  Lines(procSelfCgroup, [&ret](std::string_view line) {
    std::size_t first = line.find(':');
    std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    std::string_view path = line.substr(second + 1);
    if (id == "0" && controllers.empty()) {
      ret.unified = path;
    } else if (Holds(controllers, "memory")) {
      ret.memory = path;
    }
  });
  return ret;
}

CgroupMounts MountedCgroups(std::string_view mountinfo, const Cgroups& own) {
  CgroupMounts ret;
  // The path of `group` below the mount's root, if the mount shows it: how many of its
  // ancestors the mount hides is the length of the root.
  auto shows = [](const Mount& mount, std::string_view group) {
    std::string_view root = mount.root;
    while (root.size() > 1 && root.ends_with('/')) root.remove_suffix(1);
    return root == "/" || (group.starts_with(root) &&
                           (group.size() == root.size() || group[root.size()] == '/'));
  };
  auto consider = [&shows](std::optional<Mount>& best, Mount mount, std::string_view group) {
    if (!group.starts_with('/') || !shows(mount, group)) return;
    if (!best || mount.root.size() < best->root.size()) best = std::move(mount);
  };
  // "36 35 98:0 /root /mount/point options [optional fields] - type source super-options"
  Lines(mountinfo, [&](std::string_view line) {
    std::vector<std::string_view> words = Words(line);
    auto dash =
        std::find(words.begin() + std::min<std::ptrdiff_t>(6, std::ssize(words)), words.end(), "-");
    if (words.size() < 6 || words.end() - dash < 4) return;
    std::string_view type = dash[1];
    std::string_view options = dash[3];
    Mount mount{Unescaped(words[4]), Unescaped(words[3])};
    if (type == "cgroup2") {
      consider(ret.unified, std::move(mount), own.unified);
    } else if (type == "cgroup" && Holds(options, "memory")) {
      consider(ret.memory, std::move(mount), own.memory);
    }
  });
  return ret;
}

std::vector<std::string> CgroupFolders(const Mount& mount, std::string_view path) {
  std::vector<std::string> ret;
  bool leaves = false;
  Split(path, '/', [&leaves](std::string_view part) { leaves = leaves || part == ".."; });
  if (!path.starts_with('/') || leaves) return ret;
  // The part of the path below the mount's root.
  std::string_view root = mount.root;
  while (root.size() > 1 && root.ends_with('/')) root.remove_suffix(1);
  if (root != "/") {
    if (!path.starts_with(root) || (path.size() > root.size() && path[root.size()] != '/')) {
      return ret;
    }
    path.remove_prefix(root.size());
  }
  while (path.ends_with('/')) path.remove_suffix(1);
  while (true) {
    ret.push_back(mount.point + std::string(path) + "/");
    if (path.empty()) return ret;
    path.remove_suffix(path.size() - path.rfind('/'));
  }
}

std::optional<double> StatField(std::string_view memoryStat, std::string_view name) noexcept {
  std::optional<std::string_view> field = Field(memoryStat, name, ' ');
  return field ? WholeNumber(*field) : std::nullopt;
}

std::optional<double> CgroupRoom(std::string_view limit, std::string_view usage,
                                 double reclaimable) noexcept {
  std::optional<double> most = WholeNumber(limit);
  std::optional<double> used = WholeNumber(usage);
  if (!most || !used) return std::nullopt;
  return std::max(0.0, *most - std::max(0.0, *used - reclaimable));
}

std::optional<std::string> ReadFile(const std::string& path) {
  // Without blocking, so that a FIFO in a file's place cannot hold the program at open or read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> ret;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    ret.emplace();
    char buffer[4096];
    while (ret) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno != EINTR) ret.reset();
      } else if (ret->size() + static_cast<std::size_t>(n) > kMostFileBytes) {
        ret.reset();
      } else {
        ret->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  close(fd);
  return ret;
}

Budget Tighter(Budget budget, std::optional<double> room, Limit which) noexcept {
  if (room && *room < budget.bytes) return {*room, which};
  return budget;
}

Budget SystemBudget(const std::string& root) {
  std::optional<std::string> own = ReadFile(root + "/proc/self/cgroup");
  Cgroups cgroups = own ? OwnCgroups(*own) : Cgroups{"/", "/"};
  std::vector<std::pair<Mount, const Files*>> mounts;
  if (std::optional<std::string> mountinfo = ReadFile(root + "/proc/self/mountinfo")) {
    CgroupMounts found = MountedCgroups(*mountinfo, cgroups);
    if (found.unified) mounts.emplace_back(*found.unified, &kUnified);
    if (found.memory) mounts.emplace_back(*found.memory, &kVersionOne);
  } else {
    mounts = {{Mount{"/sys/fs/cgroup", "/"}, &kUnified},
              {Mount{"/sys/fs/cgroup/unified", "/"}, &kUnified},
              {Mount{"/sys/fs/cgroup/memory", "/"}, &kVersionOne}};
  }
  std::optional<double> memory;
  std::optional<double> swap;
  for (const auto& [mount, files] : mounts) {
    const std::string& path = files->unified ? cgroups.unified : cgroups.memory;
    for (const std::string& folder : CgroupFolders(mount, path)) {
      GroupRoom group = ReadGroup(root + folder, *files);
      memory = Least(memory, group.memory);
      swap = Least(swap, group.swap);
    }
  }
  std::optional<std::string> meminfo = ReadFile(root + "/proc/meminfo");
  std::optional<Machine> machine = meminfo ? MachineMemory(*meminfo) : std::nullopt;
  if (!machine) machine = SysinfoMemory();
  Budget ret{kNone, Limit::kMachine};
  if (machine) {
    ret.bytes = machine->available + std::min(machine->swapFree, swap.value_or(kNone));
  }
  ret = Tighter(ret, memory, Limit::kCgroup);
  if (meminfo && FileNumber(ReadFile(root + "/proc/sys/vm/overcommit_memory")) == 2) {
    ret = Tighter(ret, CommitRoom(*meminfo), Limit::kCommit);
  }
  return ret;
}

bool ReportsFreePages(std::string_view features) noexcept {
  constexpr std::size_t kReporting = 5;  // VIRTIO_BALLOON_F_REPORTING
  return features.size() > kReporting && features[kReporting] == '1';
}

bool HostTakesBackFreeMemory(const std::string& root) {
  // opendir rather than std::filesystem, which would double the size of a static trirows and
  // the time it takes to start.
  std::string drivers = root + "/sys/bus/virtio/drivers/virtio_balloon/";
  DIR* folder = opendir(drivers.c_str());
  if (folder == nullptr) return false;
  bool ret = false;
  while (const dirent* entry = readdir(folder)) {
    if (!std::string_view(entry->d_name).starts_with("virtio")) continue;
    std::optional<std::string> features = ReadFile(drivers + entry->d_name + "/features");
    ret = ret || (features && ReportsFreePages(*features));
  }
  closedir(folder);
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
