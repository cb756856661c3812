#include "trirows/budget/cgroups.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "trirows/kernel_text.hpp"

namespace trirows {

namespace {

// The least of two optional bounds.
std::optional<double> Least(std::optional<double> a, std::optional<double> b) noexcept {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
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

}  // namespace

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
    return root == "/" ||
           (group.starts_with(root) && (group.size() == root.size() || group[root.size()] == '/'));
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
  // Neither the group's path nor the mount point may climb out: a kernel writes neither with a
  // "..", but a container's or a fake's files may hold anything.
  bool leaves = false;
  auto climbs = [&leaves](std::string_view part) { leaves = leaves || part == ".."; };
  Split(path, '/', climbs);
  Split(mount.point, '/', climbs);
  if (!path.starts_with('/') || !mount.point.starts_with('/') || leaves) return ret;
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

CgroupBounds CgroupsRoom(const std::string& root) {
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
  CgroupBounds ret;
  for (const auto& [mount, files] : mounts) {
    const std::string& path = files->unified ? cgroups.unified : cgroups.memory;
    for (const std::string& folder : CgroupFolders(mount, path)) {
      GroupRoom group = ReadGroup(root + folder, *files);
      ret.memory = Least(ret.memory, group.memory);
      ret.swap = Least(ret.swap, group.swap);
    }
  }
  return ret;
}

}  // namespace trirows
