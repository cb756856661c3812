// What the process's control groups leave: which groups it is in, where their hierarchies are
// mounted, and the room and swap that each group's memory files allow.
#ifndef TRIROWS_CGROUPS_HPP
#define TRIROWS_CGROUPS_HPP

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trirows {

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
// first and the mount point last; none when the group lies outside the mount's root, or its
// path or the mount point is not absolute or has a component "..".
std::vector<std::string> CgroupFolders(const Mount& mount, std::string_view path);

// The number of the line "name value" of a memory.stat file.
std::optional<double> StatField(std::string_view memoryStat, std::string_view name) noexcept;

// What a memory limit leaves, given the texts of the limit file and the usage file, and the file
// cache that the kernel would reclaim first (counted as room, as container runtimes reckon a
// working set); nothing for "max" (no limit) or for text that is not a number.
std::optional<double> CgroupRoom(std::string_view limit, std::string_view usage,
                                 double reclaimable) noexcept;

// The least room and the least swap that the process's groups allow, from its own up to the
// root of each mount, reading the files under `root` ("" for the real ones); nothing for no
// bound. Without /proc/self/mountinfo the hierarchies are looked for where they are usually
// mounted; without /proc/self/cgroup the process is taken to be in the root of each (as in a
// container). A source that is missing, unreadable or unlimited is skipped.
struct CgroupBounds {
  std::optional<double> memory;
  std::optional<double> swap;
};
CgroupBounds CgroupsRoom(const std::string& root);

}  // namespace trirows

#endif
