// The need of a run, the message that refuses one, and the readers of the kernel's memory files
// on fixture texts and on fixture trees laid out as /proc and /sys/fs/cgroup are; nothing here
// reads or changes the machine's own cgroups.
#include "trirows/budget/budget.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/listline.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"
#include "trirows/budget/cgroups.hpp"
#include "trirows/budget/machine.hpp"
#include "trirows/heap/balloon.hpp"
#include "trirows/kernel_text.hpp"

namespace {

using trirows::Limit;

constexpr double kKiB = 1024;
constexpr double kMiB = kKiB * 1024;
constexpr double kGiB = kMiB * 1024;
constexpr double kTiB = kGiB * 1024;

TEST(Budget, MachineMemory) {
  constexpr std::string_view kMeminfo =
      "MemTotal:       24680000 kB\n"
      "MemFree:         1000000 kB\n"
      "MemAvailable:   20000000 kB\n"
      "SwapTotal:       2000000 kB\n"
      "SwapFree:        1500000 kB\n";
  std::optional<trirows::Machine> machine = trirows::MachineMemory(kMeminfo);
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->available, 20'000'000 * kKiB);
  EXPECT_EQ(machine->swapFree, 1'500'000 * kKiB);
  machine = trirows::MachineMemory("MemTotal: 100 kB\nMemAvailable: 40 kB\n");
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->available, 40 * kKiB);
  EXPECT_EQ(machine->swapFree, 0);
  // Kernels before 3.14 have no MemAvailable; nothing else stands in for it.
  for (std::string_view garbage :
       {"MemTotal: 100 kB\nMemFree: 40 kB\n", "", "MemAvailable:\n", "MemAvailable: lots kB\n",
        "MemAvailable: 40\n", "XMemAvailable: 40 kB\n"}) {
    EXPECT_FALSE(trirows::MachineMemory(garbage)) << garbage;
  }
}

TEST(Budget, OwnCgroups) {
  struct Case {
    std::string_view text;
    std::string unified;
    std::string memory;
  };
  const Case cases[] = {
      {"0::/user.slice/user-1000.slice/session-2.scope\n",
       "/user.slice/user-1000.slice/session-2.scope", ""},
      {"12:pids:/a\n4:memory:/docker/abc\n1:name=systemd:/docker/abc\n0::/docker/abc\n",
       "/docker/abc", "/docker/abc"},
      {"5:cpu,memory,blkio:/batch/job7\n", "", "/batch/job7"},
      {"3:memoryx:/no\n2:cpu:/no\n", "", ""},
      {"garbage\n\n:\n0:/x\n", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    trirows::Cgroups cgroups = trirows::OwnCgroups(c.text);
    EXPECT_EQ(cgroups.unified, c.unified) << c.text;
    EXPECT_EQ(cgroups.memory, c.memory) << c.text;
  }
}

// mountinfo's escapes (a backslash and three octal digits) and what is not one, at the start,
// in the middle and at the end of a word.
TEST(KernelText, Unescaped) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},           {"plain", "plain"},     {"\\040", " "},     {"a\\040b", "a b"},
      {"ab\\040", "ab "}, {"ab\\04", "ab\\04"},   {"ab\\0", "ab\\0"}, {"ab\\", "ab\\"},
      {"\\0401", " 1"},   {"\\134\\011", "\\\t"}, {"\\080", "\\080"}, {"\\\\040", "\\ "},
  };
  for (auto [text, expected] : cases) {
    EXPECT_EQ(trirows::Unescaped(text), expected) << text;
  }
}

TEST(Budget, MountedCgroups) {
  struct Case {
    std::string_view name;
    std::string_view mountinfo;
    trirows::Cgroups own;
    std::optional<trirows::Mount> unified;
    std::optional<trirows::Mount> memory;
  };
  const Case cases[] = {
      {"v2 alone",
       "24 1 8:1 / / rw - ext4 /dev/vda rw\n"
       "30 24 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n",
       {"/user.slice/a", ""},
       trirows::Mount{"/sys/fs/cgroup", "/"},
       std::nullopt},
      {"hybrid",
       "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
       "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
       "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
       "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
       {"/u", "/m"},
       trirows::Mount{"/sys/fs/cgroup/unified", "/"},
       trirows::Mount{"/sys/fs/cgroup/memory", "/"}},
      {"v1 co-mounted",
       "40 32 0:35 / /sys/fs/cgroup/cpu,memory rw shared:9 master:2 - cgroup cgroup "
       "rw,cpu,memory\n",
       {"", "/m"},
       std::nullopt,
       trirows::Mount{"/sys/fs/cgroup/cpu,memory", "/"}},
      {"a container's bind-mounted v1",
       "612 605 0:33 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n",
       {"", "/docker/abc"},
       std::nullopt,
       trirows::Mount{"/sys/fs/cgroup/memory", "/docker/abc"}},
      {"escaped names",
       "50 1 0:40 /a\\040b /mnt/my\\134cg rw - cgroup2 none rw\n",
       {"/a b/c", ""},
       trirows::Mount{"/mnt/my\\cg", "/a b"},
       std::nullopt},
      // A group's own bind mount first, then the whole hierarchy, whose ancestors may set a
      // tighter limit: the whole one counts, whichever comes first.
      {"the mount that shows the most ancestors",
       "50 1 0:41 /box /mnt/box rw - cgroup2 cgroup2 rw\n"
       "51 1 0:41 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
       "52 1 0:41 /box/inner /mnt/inner rw - cgroup2 cgroup2 rw\n",
       {"/box", ""},
       trirows::Mount{"/sys/fs/cgroup", "/"},
       std::nullopt},
      {"a mount that does not show the group",
       "50 1 0:41 /other /mnt/other rw - cgroup2 cgroup2 rw\n"
       "51 1 0:41 /box /mnt/box rw - cgroup2 cgroup2 rw\n"
       "52 1 0:41 /boxes /mnt/boxes rw - cgroup2 cgroup2 rw\n",
       {"/box/inner", ""},
       trirows::Mount{"/mnt/box", "/box"},
       std::nullopt},
      {"a root that starts the group's name without being its folder",
       "51 1 0:41 /box /mnt/box rw - cgroup2 cgroup2 rw\n",
       {"/boxes/inner", ""},
       std::nullopt,
       std::nullopt},
      {"no mount shows it",
       "50 1 0:41 /other /mnt/other rw - cgroup2 cgroup2 rw\n",
       {"/box", ""},
       std::nullopt,
       std::nullopt},
      {"not cgroups",
       "60 1 0:50 / /sys/fs/cgroup/memory rw - tmpfs memory rw,memory\n"
       "61 1 0:51 / /x rw - cgroup cgroup rw,memoryx\n"
       "62 1 0:52 / /y rw - cgroup2\n"
       "garbage\n\n",
       {"/", "/"},
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trirows::CgroupMounts mounts = trirows::MountedCgroups(c.mountinfo, c.own);
    ASSERT_EQ(mounts.unified.has_value(), c.unified.has_value());
    if (c.unified) {
      EXPECT_EQ(mounts.unified->point, c.unified->point);
      EXPECT_EQ(mounts.unified->root, c.unified->root);
    }
    ASSERT_EQ(mounts.memory.has_value(), c.memory.has_value());
    if (c.memory) {
      EXPECT_EQ(mounts.memory->point, c.memory->point);
      EXPECT_EQ(mounts.memory->root, c.memory->root);
    }
  }
}

TEST(Budget, CgroupFolders) {
  using Folders = std::vector<std::string>;
  struct Case {
    trirows::Mount mount;
    std::string_view path;
    Folders folders;
  };
  const trirows::Mount whole{"/m", "/"};
  const trirows::Mount group{"/m", "/docker/abc"};
  const Case cases[] = {
      {whole, "/a/b", {"/m/a/b/", "/m/a/", "/m/"}},
      {whole, "/", {"/m/"}},
      {whole, "/..foo/b..", {"/m/..foo/b../", "/m/..foo/", "/m/"}},
      {whole, "/a/../../x", {}},
      {whole, "/..", {}},
      {whole, "a/b", {}},
      {whole, "", {}},
      {group, "/docker/abc", {"/m/"}},
      {group, "/docker/abc/x", {"/m/x/", "/m/"}},
      {group, "/docker/abcd", {}},
      {group, "/docker", {}},
      {group, "/other/abc", {}},
      {trirows::Mount{"/m", "/docker/abc/"}, "/docker/abc/x", {"/m/x/", "/m/"}},
      // From the fuzzer: a mount point that climbs out, in a garbled mountinfo.
      {trirows::Mount{"/sys/../cgroup", "/"}, "/box", {}},
      {trirows::Mount{"/m/..", "/"}, "/", {}},
      {trirows::Mount{"m", "/"}, "/box", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trirows::CgroupFolders(c.mount, c.path), c.folders) << c.mount.root << " " << c.path;
  }
}

TEST(Budget, CgroupRoomCountsReclaimableCacheAsRoom) {
  EXPECT_EQ(trirows::CgroupRoom("2147483648\n", "1073741824\n", 0), 1 * kGiB);
  EXPECT_EQ(trirows::CgroupRoom("2147483648\n", "1073741824\n", 0.5 * kGiB), 1.5 * kGiB);
  EXPECT_EQ(trirows::CgroupRoom("2147483648\n", "1073741824\n", 4 * kGiB), 2 * kGiB);
  EXPECT_EQ(trirows::CgroupRoom("1000\n", "5000\n", 0), 0.0);  // over the limit already
  EXPECT_EQ(trirows::CgroupRoom("max\n", "1073741824\n", 0), std::nullopt);
  EXPECT_EQ(trirows::CgroupRoom("", "1\n", 0), std::nullopt);
  EXPECT_EQ(trirows::CgroupRoom("12ab\n", "1\n", 0), std::nullopt);
  EXPECT_EQ(trirows::CgroupRoom("100\n", "-1\n", 0), std::nullopt);
}

TEST(Budget, StatField) {
  constexpr std::string_view kStat =
      "cache 1312944128\nactive_file 501133312\ninactive_file 811810816\n"
      "total_inactive_file 911810816\n";
  EXPECT_EQ(trirows::StatField(kStat, "inactive_file"), 811810816.0);
  EXPECT_EQ(trirows::StatField(kStat, "total_inactive_file"), 911810816.0);
  EXPECT_EQ(trirows::StatField(kStat, "file"), std::nullopt);
  EXPECT_EQ(trirows::StatField("inactive_file lots\n", "inactive_file"), std::nullopt);
}

// A fixture tree laid out as the kernel's files, removed again at the end.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "budget-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void Write(const std::string& path, std::string_view text) {
    std::filesystem::path file = root_ / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // A v2 group's limit and usage, in bytes.
  void Unified(const std::string& folder, std::string_view limit, double usage) {
    Write(folder + "/memory.max", std::string(limit) + "\n");
    Write(folder + "/memory.current", std::to_string(static_cast<long long>(usage)) + "\n");
  }
  void VersionOne(const std::string& folder, double limit, double usage) {
    Write(folder + "/memory.limit_in_bytes", std::to_string(static_cast<long long>(limit)) + "\n");
    Write(folder + "/memory.usage_in_bytes", std::to_string(static_cast<long long>(usage)) + "\n");
  }
  trirows::Budget Read() { return trirows::SystemBudget(root_.string()); }
  // The budget is the machine's, some of what sysinfo(2) counts on this host. A 32-bit process
  // under qemu-user on a machine of more than 4 GiB gets each figure cut to 32 bits, so that
  // what is free may read more than the whole; the budget is then held to what is free.
  void ExpectTheMachineFromSysinfo() {
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);
    auto bytes = [&info](auto figure) { return static_cast<double>(figure) * info.mem_unit; };
    double total = bytes(info.totalram) + bytes(info.totalswap);
    double free = bytes(info.freeram) + bytes(info.bufferram) + bytes(info.freeswap);
    trirows::Budget budget = Read();
    EXPECT_EQ(budget.limit, Limit::kMachine);
    EXPECT_GT(budget.bytes, 0);
    EXPECT_LT(budget.bytes, free <= total ? total : 2 * free);
  }

  std::filesystem::path root_;
};

constexpr std::string_view kUnifiedMount =
    "30 24 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
constexpr std::string_view kHybridMounts =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// Layouts of the kernel's files, each with the room and the limit that the budget finds there.
// Every case starts from an empty tree; a machine with 8 GiB available unless it says otherwise.
TEST_F(Tree, Layouts) {
  constexpr std::string_view kMachine = "MemAvailable: 8388608 kB\n";
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string_view name;
    Files files;
    double bytes;
    Limit limit;
  };
  auto group = [](const std::string& folder, const std::string& limit, double usage) {
    return Files{
        {folder + "/memory.max", limit + "\n"},
        {folder + "/memory.current", std::to_string(static_cast<long long>(usage)) + "\n"}};
  };
  auto v1 = [](const std::string& folder, double limit, double usage) {
    return Files{
        {folder + "/memory.limit_in_bytes", std::to_string(static_cast<long long>(limit)) + "\n"},
        {folder + "/memory.usage_in_bytes", std::to_string(static_cast<long long>(usage)) + "\n"}};
  };
  auto join = [](std::initializer_list<Files> parts) {
    Files ret;
    for (const Files& part : parts) ret.insert(ret.end(), part.begin(), part.end());
    return ret;
  };
  // The machine, the mounts, and the process's own groups.
  auto process = [&](std::string_view mountinfo, std::string_view cgroup) {
    Files ret = {{"/proc/meminfo", std::string(kMachine)},
                 {"/proc/self/mountinfo", std::string(mountinfo)}};
    if (!cgroup.empty()) ret.emplace_back("/proc/self/cgroup", std::string(cgroup));
    return ret;
  };
  const Files unified = process(kUnifiedMount, "");
  const Files hybrid = process(kHybridMounts, "");
  const Files unmounted = {{"/proc/meminfo", std::string(kMachine)},
                           {"/proc/self/cgroup", "4:memory:/m\n0::/u\n"}};
  constexpr std::string_view kContainer =
      "612 605 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n";
  const Files nested = join({unified,
                             {{"/proc/self/cgroup", "0::/outer/middle/inner\n"}},
                             group("/sys/fs/cgroup/outer/middle", "max", 0.5 * kGiB),
                             group("/sys/fs/cgroup/outer/middle/inner", "4294967296", 0.5 * kGiB)});
  const Case cases[] = {
      {"the machine alone, without cgroups",
       {{"/proc/meminfo", "MemTotal: 4194304 kB\nMemAvailable: 3145728 kB\nSwapFree: 1024 kB\n"},
        {"/proc/self/mountinfo", std::string(kUnifiedMount)},
        {"/proc/self/cgroup", "0::/a\n"}},
       3 * kGiB + 1 * kMiB,
       Limit::kMachine},
      {"nested groups: the tightest ancestor",
       join({nested, group("/sys/fs/cgroup/outer", "3221225472", 1 * kGiB)}), 2 * kGiB,
       Limit::kCgroup},
      {"nested groups: the outer one loosened, the inner one decides",
       join({nested, group("/sys/fs/cgroup/outer", "max", 1 * kGiB)}), 3.5 * kGiB, Limit::kCgroup},
      // A container's own limit sits on the root of what it sees (a cgroup namespace, or v1
      // mounted from its group), whether the process is in that group or below it.
      {"the mount's root group, the process in it",
       join({unified,
             {{"/proc/self/cgroup", "0::/\n"}},
             group("/sys/fs/cgroup", "1073741824", 0.25 * kGiB)}),
       0.75 * kGiB, Limit::kCgroup},
      {"the mount's root group, the process below it",
       join({unified,
             {{"/proc/self/cgroup", "0::/a/b\n"}},
             group("/sys/fs/cgroup", "1073741824", 0.25 * kGiB)}),
       0.75 * kGiB, Limit::kCgroup},
      {"file cache the kernel would reclaim is room",
       join(
           {unified,
            {{"/proc/self/cgroup", "0::/box\n"}},
            group("/sys/fs/cgroup/box", "838860800", 700 * kMiB),  // 800 MiB, 700 used
            {{"/sys/fs/cgroup/box/memory.stat",
              "anon 104857600\nfile 629145600\nactive_file 52428800\ninactive_file 576716800\n"}}}),
       (800 - 700 + 550) * kMiB, Limit::kCgroup},
      // The unified hierarchy of a hybrid layout carries no memory controller, and the v1 root
      // group's "limit" is the largest page-aligned value, that is, none.
      {"hybrid",
       join({hybrid,
             {{"/proc/self/cgroup", "4:memory:/process_api/x\n1:cpu:/\n0::/\n"},
              {"/sys/fs/cgroup/unified/cgroup.procs", "1\n"},
              {"/sys/fs/cgroup/memory/process_api/x/memory.stat",
               "inactive_file 1\ntotal_inactive_file 268435456\n"}},
             v1("/sys/fs/cgroup/memory/process_api/x", 2 * kGiB, 1 * kGiB),
             v1("/sys/fs/cgroup/memory", 9223372036854771712.0, 4 * kGiB)}),
       1.25 * kGiB, Limit::kCgroup},
      {"v1 co-mounted with other controllers",
       join({process("40 32 0:35 / /sys/fs/cgroup/cpu,memory rw - cgroup cgroup rw,cpu,memory\n",
                     "3:cpu,memory:/batch/job7\n"),
             v1("/sys/fs/cgroup/cpu,memory/batch", 3 * kGiB, 2.5 * kGiB)}),
       0.5 * kGiB, Limit::kCgroup},
      // Without a cgroup namespace a container's /proc/self/cgroup names its group in the host's
      // hierarchy, and the mount shows that group at the mount point.
      {"a container's bind-mounted v1",
       join({process(kContainer, "9:memory:/docker/abc\n"),
             v1("/sys/fs/cgroup/memory", 1 * kGiB, 0.125 * kGiB)}),
       0.875 * kGiB, Limit::kCgroup},
      {"a group outside what the mount shows has no files there",
       join({process(kContainer, "9:memory:/docker/other\n"),
             v1("/sys/fs/cgroup/memory", 1 * kGiB, 0.125 * kGiB)}),
       8 * kGiB, Limit::kMachine},
      // The group's own bind mount comes first; the whole hierarchy, mounted after it, shows the
      // parent's tighter limit.
      {"two mounts of one hierarchy: the one that shows the ancestors",
       join({process("50 1 0:41 /box /mnt/box rw - cgroup2 cgroup2 rw\n"
                     "51 1 0:41 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
                     "0::/box\n"),
             group("/mnt/box", "max", 0), group("/sys/fs/cgroup/box", "max", 0),
             group("/sys/fs/cgroup", "209715200", 0)}),
       200 * kMiB, Limit::kCgroup},
      // Without mountinfo, where hierarchies are usually mounted.
      {"without mountinfo: the hybrid unified place",
       join({unmounted, group("/sys/fs/cgroup/unified/u", "4294967296", 1 * kGiB)}), 3 * kGiB,
       Limit::kCgroup},
      {"without mountinfo: the unified place",
       join({unmounted, group("/sys/fs/cgroup/unified/u", "4294967296", 1 * kGiB),
             group("/sys/fs/cgroup/u", "3221225472", 1 * kGiB)}),
       2 * kGiB, Limit::kCgroup},
      {"without mountinfo: the v1 place",
       join({unmounted, group("/sys/fs/cgroup/u", "3221225472", 1 * kGiB),
             v1("/sys/fs/cgroup/memory/m", 1 * kGiB, 0)}),
       1 * kGiB, Limit::kCgroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directory(root_);
    for (const auto& [path, text] : c.files) Write(path, text);
    trirows::Budget budget = Read();
    EXPECT_EQ(budget.bytes, c.bytes);
    EXPECT_EQ(budget.limit, c.limit);
  }
}

TEST_F(Tree, OnlySmallRegularFilesAreRead) {
  using trirows::kMostFileBytes;
  Write("/small", "max\n");
  EXPECT_EQ(trirows::ReadFile((root_ / "small").string()), "max\n");
  Write("/most", std::string(kMostFileBytes, '7'));
  EXPECT_EQ(trirows::ReadFile((root_ / "most").string())->size(), kMostFileBytes);
  Write("/more", std::string(kMostFileBytes + 1, '7'));
  EXPECT_EQ(trirows::ReadFile((root_ / "more").string()), std::nullopt);
  EXPECT_EQ(trirows::ReadFile("/dev/zero"), std::nullopt);
  EXPECT_EQ(trirows::ReadFile((root_ / "missing").string()), std::nullopt);
  // A FIFO with no writer: opening it to read would block, and so would reading it.
  Write("/proc/meminfo", "MemAvailable: 1048576 kB\n");
  Write("/proc/self/mountinfo", kUnifiedMount);
  Write("/proc/self/cgroup", "0::/box\n");
  Write("/sys/fs/cgroup/box/memory.current", "0\n");
  ASSERT_EQ(mkfifo((root_ / "sys/fs/cgroup/box/memory.max").c_str(), 0600), 0);
  EXPECT_EQ(trirows::ReadFile((root_ / "sys/fs/cgroup/box/memory.max").string()), std::nullopt);
  trirows::Budget budget = Read();
  EXPECT_EQ(budget.limit, Limit::kMachine);
  EXPECT_EQ(budget.bytes, 1 * kGiB);
}

TEST_F(Tree, StrictOvercommitBoundsByWhatIsLeftToCommit) {
  Write("/proc/meminfo",
        "MemAvailable: 8388608 kB\nCommitLimit: 4194304 kB\nCommitted_AS: 3145728 kB\n");
  EXPECT_EQ(Read().limit, Limit::kMachine);  // no overcommit setting: the heuristic default
  Write("/proc/sys/vm/overcommit_memory", "0\n");
  EXPECT_EQ(Read().bytes, 8 * kGiB);
  Write("/proc/sys/vm/overcommit_memory", "2\n");
  trirows::Budget budget = Read();
  EXPECT_EQ(budget.bytes, 1 * kGiB);
  EXPECT_EQ(budget.limit, Limit::kCommit);
  Write("/proc/meminfo",
        "MemAvailable: 8388608 kB\nCommitLimit: 4194304 kB\nCommitted_AS: 5242880 kB\n");
  EXPECT_EQ(Read().bytes, 0);
  EXPECT_EQ(trirows::CommitRoom("MemAvailable: 8 kB\n"), std::nullopt);
}

TEST(Sysinfo, FreeMemoryAndTheKernelsBuffers) {
  // sysinfo(2) counts in units of mem_unit bytes; the buffers are given back first, as free.
  trirows::Machine machine = trirows::SysinfoMachine({100, 20, 7, 4096});
  EXPECT_EQ(machine.available, 120 * 4096);
  EXPECT_EQ(machine.swapFree, 7 * 4096);
}

TEST_F(Tree, WithoutMemAvailableTheMachineFromSysinfo) {
  // A kernel before 3.14, or a container's own meminfo, has no MemAvailable: the machine's
  // figure then comes from sysinfo(2), as without /proc, rather than from nowhere.
  Write("/proc/meminfo", "MemTotal: 100 kB\nMemFree: 40 kB\n");
  ExpectTheMachineFromSysinfo();
}

TEST_F(Tree, WithoutProcTheRootGroupsAndSysinfo) {
  // A minimal container with /sys but no /proc: the process is taken to be in the root of each
  // hierarchy, and the machine's free memory comes from sysinfo.
  ExpectTheMachineFromSysinfo();
  Unified("/sys/fs/cgroup", "1048576", 0);
  trirows::Budget budget = Read();
  EXPECT_EQ(budget.bytes, 1 * kMiB);
  EXPECT_EQ(budget.limit, Limit::kCgroup);
}

TEST_F(Tree, SwapCountsOnlyWhereTheGroupsAllowIt) {
  Write("/proc/meminfo", "MemAvailable: 1048576 kB\nSwapFree: 2097152 kB\n");  // 1 + 2 GiB
  Write("/proc/self/mountinfo", kHybridMounts);
  Write("/proc/self/cgroup", "4:memory:/m\n0::/u\n");
  Write("/sys/fs/cgroup/unified/u/memory.swap.max", "max\n");
  EXPECT_EQ(Read().bytes, 3 * kGiB);
  Write("/sys/fs/cgroup/unified/u/memory.swap.max", "1073741824\n");
  Write("/sys/fs/cgroup/unified/u/memory.swap.current", "536870912\n");
  EXPECT_EQ(Read().bytes, 1.5 * kGiB);
  Write("/sys/fs/cgroup/unified/memory.swap.max", "0\n");  // the parent allows none
  EXPECT_EQ(Read().bytes, 1 * kGiB);
  std::filesystem::remove_all(root_ / "sys/fs/cgroup/unified");
  // v1: memory and swap together may not pass memsw, so what it allows beyond the memory limit.
  VersionOne("/sys/fs/cgroup/memory/m", 100 * kGiB, 0);
  Write("/sys/fs/cgroup/memory/m/memory.memsw.limit_in_bytes", "107374182400\n");
  EXPECT_EQ(Read().bytes, 1 * kGiB);
  Write("/sys/fs/cgroup/memory/m/memory.memsw.limit_in_bytes", "107911053312\n");  // 0.5 more
  EXPECT_EQ(Read().bytes, 1.5 * kGiB);
  Write("/sys/fs/cgroup/memory/m/memory.memsw.limit_in_bytes", "9223372036854771712\n");
  EXPECT_EQ(Read().bytes, 3 * kGiB);
  // Both unlimited, as in the root group: the two equal figures leave no room for swap, yet
  // they bound nothing.
  Write("/sys/fs/cgroup/memory/m/memory.limit_in_bytes", "9223372036854771712\n");
  EXPECT_EQ(Read().bytes, 3 * kGiB);
}

TEST_F(Tree, MissingUnreadableOrGarbageSourcesAreSkipped) {
  Write("/proc/meminfo", "MemAvailable: 1048576 kB\n");  // 1 GiB
  Write("/proc/self/cgroup", "0::/a/b\n7:memory:/a/b\n");
  Write("/proc/self/mountinfo", std::string(kUnifiedMount) +
                                    "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup "
                                    "rw,memory\n");
  // v2: the group's usage file is missing, its parent's limit is garbage.
  Write("/sys/fs/cgroup/a/b/memory.max", "1024\n");
  Write("/sys/fs/cgroup/a/memory.max", "lots\n");
  Write("/sys/fs/cgroup/a/memory.current", "10\n");
  // v1: a folder where the limit file should be.
  std::filesystem::create_directories(root_ / "sys/fs/cgroup/memory/a/b/memory.limit_in_bytes");
  Write("/sys/fs/cgroup/memory/a/b/memory.usage_in_bytes", "10\n");
  trirows::Budget budget = Read();
  EXPECT_EQ(budget.bytes, 1 * kGiB);
  EXPECT_EQ(budget.limit, Limit::kMachine);
}

TEST_F(Tree, PathsThatLeaveTheHierarchyAreNotFollowed) {
  Write("/proc/meminfo", "MemAvailable: 1048576 kB\n");
  Write("/proc/self/mountinfo", kUnifiedMount);
  // The path would resolve to /elsewhere, which holds a limit; a group whose name only starts
  // with two dots is a group like any other.
  Unified("/elsewhere", "1024", 0);
  Unified("/sys/fs/cgroup/..box", "2048", 0);
  Write("/proc/self/cgroup", "0::/../../../elsewhere\n");
  ASSERT_TRUE(std::filesystem::is_directory(root_ / "sys/fs/cgroup/../../../elsewhere"));
  EXPECT_EQ(Read().limit, Limit::kMachine);
  Write("/proc/self/cgroup", "0::/..box\n");
  EXPECT_EQ(Read().bytes, 2048);
}

TEST_F(Tree, BalloonsThatReportFreePages) {
  EXPECT_TRUE(trirows::ReportsFreePages("01100101000000000000\n"));
  EXPECT_FALSE(trirows::ReportsFreePages("01100001000000000000\n"));
  EXPECT_FALSE(trirows::ReportsFreePages("01100"));
  EXPECT_FALSE(trirows::ReportsFreePages(""));
  const std::string drivers = "/sys/bus/virtio/drivers/virtio_balloon";
  EXPECT_FALSE(trirows::HostTakesBackFreeMemory(root_.string()));  // no balloon at all
  Write(drivers + "/uevent", "DRIVER=virtio_balloon\n");
  Write(drivers + "/virtio3/features", "0110000100000000\n");
  EXPECT_FALSE(trirows::HostTakesBackFreeMemory(root_.string()));
  Write(drivers + "/virtio7/features", "0110010100000000\n");
  EXPECT_TRUE(trirows::HostTakesBackFreeMemory(root_.string()));
}

TEST(Budget, LimitNames) {
  EXPECT_EQ(trirows::LimitName(Limit::kMachine), "");
  EXPECT_EQ(trirows::LimitName(Limit::kCgroup), "the cgroup's memory limit");
  EXPECT_EQ(trirows::LimitName(Limit::kAddressSpace), "the address-space limit");
  EXPECT_EQ(trirows::LimitName(Limit::kData), "the data limit");
  EXPECT_EQ(trirows::LimitName(Limit::kAddresses), "the address space");
  EXPECT_EQ(trirows::LimitName(Limit::kCommit), "the kernel's commit limit");
}

TEST(Refusal, NeedAndRoomInTheNeedsUnit) {
  struct Case {
    double need;
    trirows::Budget budget;
    std::string_view line;
  };
  const Case cases[] = {
      {282.9 * kMiB,
       {190.6 * kMiB, Limit::kAddressSpace},
       "7 rows need about 282.9 MiB of memory; 190.6 MiB are available under the address-space "
       "limit"},
      // Just over and just under a unit.
      {1.0000001 * kGiB,
       {1048575 * kKiB, Limit::kMachine},
       "7 rows need about 1.000000 GiB of memory; 0.999999 GiB are available"},
      {1 * kMiB + 50,
       {1 * kMiB - 1, Limit::kCgroup},
       "7 rows need about 1.00005 MiB of memory; 1.00000 MiB are available under the cgroup's "
       "memory limit"},
      {3.5 * kGiB,
       {2.9 * kGiB, Limit::kAddresses},
       "7 rows need about 3.5 GiB of memory; 2.9 GiB are available in the address space"},
      {1 * kGiB,
       {1 * kGiB - 1, Limit::kData},
       "7 rows need about 1.000000000 GiB of memory; 0.999999999 GiB are available under the data "
       "limit"},
      // Far apart: each in its own unit.
      {222.2 * kTiB,
       {22.8 * kGiB, Limit::kMachine},
       "7 rows need about 222.2 TiB of memory; 22.8 GiB are available"},
      {900 * kKiB,
       {0, Limit::kMachine},
       "7 rows need about 900.0 KiB of memory; 0 bytes are available"},
      {5.5 * kKiB,
       {0.5 * kKiB, Limit::kMachine},
       "7 rows need about 5.5 KiB of memory; 512 bytes are available"},
      {1000,
       {999, Limit::kMachine},
       "7 rows need about 1000 bytes of memory; 999 bytes are available"},
      {std::ldexp(1.0, 90) * 3,
       {64 * kGiB, Limit::kMachine},
       "7 rows need about 3072.0 YiB of memory; 64.0 GiB are available"},
      {1e60,
       {1 * kGiB, Limit::kMachine},
       "7 rows need about 8.27e+35 YiB of memory; 1.0 GiB are available"},
      // Every magnitude the last unit takes, where fixed decimals give way to an exponent.
      {std::ldexp(999999.0, 80),
       {1 * kGiB, Limit::kMachine},
       "7 rows need about 999999.0 YiB of memory; 1.0 GiB are available"},
      {std::ldexp(1e6, 80),
       {1 * kGiB, Limit::kMachine},
       "7 rows need about 1e+06 YiB of memory; 1.0 GiB are available"},
      {std::ldexp(1.5e7, 80),
       {1 * kGiB, Limit::kMachine},
       "7 rows need about 1.5e+07 YiB of memory; 1.0 GiB are available"},
      {std::ldexp(100000.0, 80),
       {std::ldexp(99999.0, 80), Limit::kMachine},
       "7 rows need about 100000.0 YiB of memory; 99999.0 YiB are available"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trirows::Refusal(7, c.need, c.budget), c.line);
  }
}

// The number and the unit that follow `before` in `line`, up to `after`.
std::pair<double, std::string> SizeAfter(const std::string& line, std::string_view before,
                                         std::string_view after) {
  std::size_t start = line.find(before);
  if (start == std::string::npos) return {0, ""};
  start += before.size();
  std::size_t space = line.find(' ', start);
  std::size_t end = line.find(after, space);
  if (space == std::string::npos || end == std::string::npos) return {0, ""};
  return {std::stod(line.substr(start, space - start)), line.substr(space + 1, end - space - 1)};
}

// Each figure reads in its own unit; where the units are one, the need reads larger.
TEST(Refusal, TheNeedReadsLarger) {
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 20000; ++i) {
    // Needs from a KiB to a few PiB, rooms just below them or far below.
    double need = std::ldexp(1.0 + std::uniform_real_distribution<>()(random),
                             std::uniform_int_distribution<>(10, 52)(random));
    double room =
        need * (i % 2 == 0 ? 1 - std::ldexp(1.0, -std::uniform_int_distribution<>(1, 40)(random))
                           : std::uniform_real_distribution<>()(random));
    std::string text = trirows::Refusal(9, need, {room, Limit::kMachine});
    auto [needShown, needUnit] = SizeAfter(text, "9 rows need about ", " of memory; ");
    auto [roomShown, roomUnit] = SizeAfter(text, " of memory; ", " are available");
    ASSERT_FALSE(needUnit.empty()) << text;
    ASSERT_FALSE(roomUnit.empty()) << text;
    if (needUnit == roomUnit) {
      EXPECT_GT(needShown, roomShown) << text;
    } else {
      EXPECT_GE(needShown, 1) << text;
      EXPECT_GE(roomShown, 1) << text;
      EXPECT_LT(roomShown, 1024) << text;
    }
  }
}

TEST(PrintBytes, TheBuffersOfTheLongestLineAndTheHeapsPadding) {
  for (std::int64_t depth : {1, 68, 100, 1000}) {
    // The longest line exactly; the buffer reserved for it holds it as trirows writes it, from
    // its end back, without growing; and besides the triangle and the heap's padding, the need
    // counts that buffer and a word for each of the line's entries.
    const auto rows = trilib::Triangle<trilib::Natural>(depth);
    std::string last;
    listline::AppendListLine(last, rows.back());
    auto line = static_cast<double>(last.size());
    EXPECT_EQ(trirows::LongestLineBytes(depth), line) << depth;
    const auto bufferBytes = static_cast<std::size_t>(trirows::LineBufferBytes(depth));
    std::string buffer;
    buffer.reserve(bufferBytes);
    const std::size_t capacity = buffer.capacity();
    EXPECT_EQ(listline::SymmetricListLine(buffer, rows.back()), last) << depth;
    EXPECT_EQ(buffer.capacity(), capacity) << depth;
    EXPECT_LE(buffer.size(), bufferBytes) << depth;
    // A buffer that long already is never lengthened, and what it held before the line stays.
    std::string full(bufferBytes, '#');
    const char* data = full.data();
    EXPECT_EQ(listline::SymmetricListLine(full, rows.back()), last) << depth;
    EXPECT_EQ(full.size(), bufferBytes) << depth;
    EXPECT_EQ(full.data(), data) << depth;
    EXPECT_EQ(full.substr(0, listline::kSlack), std::string(listline::kSlack, '#')) << depth;
    double extra = trirows::PrintBytes(depth) - trirows::kHeapPad;
    auto words =
        static_cast<double>(std::bit_ceil(static_cast<std::uint64_t>(depth)) * sizeof(std::size_t));
    EXPECT_EQ(extra, trirows::LineBufferBytes(depth) + words) << depth;
  }
  EXPECT_EQ(trirows::PrintBytes(0), 0);
  EXPECT_LT(trirows::PrintBytes(20000), trilib::EstimateTriangleBytes(20000) * 0.001);
}

}  // namespace
