// The readers of the kernel's memory files, on fixture texts and on fixture trees laid out as
// /proc and /sys/fs/cgroup are; nothing here reads or changes the machine's own cgroups.
#include "trirows/budget.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using trirows::Limit;

// The two fields that count sit among lookalikes, MemFree beside MemAvailable and SwapTotal beside
// SwapFree, so a reader that took the wrong line would give another sum.
constexpr std::string_view kMeminfo =
    "MemTotal:       24680000 kB\n"
    "MemFree:         1000000 kB\n"
    "MemAvailable:   20000000 kB\n"
    "Buffers:           10000 kB\n"
    "SwapTotal:       2000000 kB\n"
    "SwapFree:        1500000 kB\n";

TEST(Budget, MachineAvailableIsMemAvailablePlusFreeSwap) {
  // 21,500,000 kB times 1024 is 22,016,000,000 bytes, a whole number that a double holds exactly,
  // so plain equality is enough.
  EXPECT_EQ(trirows::MachineAvailable(kMeminfo), (20'000'000.0 + 1'500'000.0) * 1024);
  // A text with no SwapFree line counts as no free swap; only a missing MemAvailable leaves no
  // answer.
  EXPECT_EQ(trirows::MachineAvailable("MemTotal: 100 kB\nMemAvailable: 40 kB\n"), 40 * 1024.0);
  // Kernels before 3.14 have no MemAvailable; nothing else stands in for it.
  EXPECT_EQ(trirows::MachineAvailable("MemTotal: 100 kB\nMemFree: 40 kB\n"), std::nullopt);
  // In turn: no text, no number, a word for the number, no unit, and a longer name that merely
  // ends in the wanted one.
  for (std::string_view garbage : {"", "MemAvailable:\n", "MemAvailable: lots kB\n",
                                   "MemAvailable: 40\n", "XMemAvailable: 40 kB\n"}) {
    EXPECT_EQ(trirows::MachineAvailable(garbage), std::nullopt) << garbage;
  }
}

TEST(Budget, StatusFields) {
  constexpr std::string_view kStatus =
      "Name:\ttrirows\nVmPeak:\t   10000 kB\nVmSize:\t    8192 kB\nVmData:\t     512 kB\n";
  EXPECT_EQ(trirows::StatusBytes(kStatus, "VmSize"), 8192 * 1024.0);
  EXPECT_EQ(trirows::StatusBytes(kStatus, "VmData"), 512 * 1024.0);
  EXPECT_EQ(trirows::StatusBytes(kStatus, "VmSwap"), std::nullopt);
  // A field's name must match whole: three lines here begin with "Vm", and none of them may answer
  // for it.
  EXPECT_EQ(trirows::StatusBytes(kStatus, "Vm"), std::nullopt);
}

TEST(Budget, OwnCgroups) {
  // The paths expected from one text: `unified` from the line with number 0 and no controllers,
  // `memory` from the line whose controller list names memory. An empty path means that no such
  // line was found.
  struct Case {
    std::string_view text;
    std::string unified;
    std::string memory;
  };
  // The memory controller may share its line with others, as in "cpu,memory,blkio", but "memoryx"
  // is another name. Malformed lines give no path, and "0:/x" is one of them, as it has a single
  // colon.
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

TEST(Budget, CgroupRoom) {
  EXPECT_EQ(trirows::CgroupRoom("2147483648\n", "1073741824\n"), 1073741824.0);
  // The difference would be -4000. The room stops at zero, which differs from nullopt: zero is a
  // limit with nothing left, nullopt is no usable limit.
  EXPECT_EQ(trirows::CgroupRoom("1000\n", "5000\n"), 0.0);  // over the limit already
  EXPECT_EQ(trirows::CgroupRoom("max\n", "1073741824\n"), std::nullopt);
  EXPECT_EQ(trirows::CgroupRoom("", "1\n"), std::nullopt);
  // Digits followed by letters are rejected whole, not read as 12.
  EXPECT_EQ(trirows::CgroupRoom("12ab\n", "1\n"), std::nullopt);
  EXPECT_EQ(trirows::CgroupRoom("100\n", "-1\n"), std::nullopt);
}

// A fixture tree laid out as the kernel's files, removed again at the end.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "budget-XXXXXX").string();
    // mkdtemp writes the name it made over the X's, so it needs the string's own writable bytes,
    // and root_ is taken from them afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void Write(const std::string& path, std::string_view text) {
    // The leading slash has to go: appending an absolute path would replace root_, and the write
    // would aim at the machine's real /proc or /sys.
    std::filesystem::path file = root_ / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next Read. An existing file is overwritten, which lets a test change a limit midway.
    std::ofstream(file) << text;
  }
  trirows::Budget Read() { return trirows::SystemBudget(root_.string()); }

  std::filesystem::path root_;
};

constexpr double kGiB = 1 << 30;

TEST_F(Tree, MachineAloneWithoutCgroups) {
  // 3145728 kB is 3 * 1024 * 1024 kB, that is, 3 GiB.
  Write("/proc/meminfo", "MemTotal: 4194304 kB\nMemAvailable: 3145728 kB\nSwapFree: 0 kB\n");
  trirows::Budget budget = Read();
  EXPECT_EQ(budget.bytes, 3 * kGiB);
  EXPECT_EQ(budget.limit, Limit::kMachine);
}

TEST_F(Tree, UnifiedHierarchyNestedGroupsTakeTheTightestAncestor) {
  // 8 GiB, more than any group below has left, so that a cgroup must decide.
  Write("/proc/meminfo", "MemAvailable: 8388608 kB\n");
  Write("/proc/self/cgroup", "0::/outer/middle/inner\n");
  Write("/sys/fs/cgroup/outer/memory.max", "3221225472\n");      // 3 GiB
  Write("/sys/fs/cgroup/outer/memory.current", "1073741824\n");  // 1 GiB used: 2 GiB left
  Write("/sys/fs/cgroup/outer/middle/memory.max", "max\n");
  Write("/sys/fs/cgroup/outer/middle/memory.current", "536870912\n");
  Write("/sys/fs/cgroup/outer/middle/inner/memory.max", "4294967296\n");  // 4 GiB, 3.5 left
  Write("/sys/fs/cgroup/outer/middle/inner/memory.current", "536870912\n");
  trirows::Budget budget = Read();
  EXPECT_EQ(budget.bytes, 2 * kGiB);
  EXPECT_EQ(budget.limit, Limit::kCgroup);
  // Loosen the outer limit and the inner one decides.
  Write("/sys/fs/cgroup/outer/memory.max", "max\n");
  // The outer and middle groups now have no limit, which leaves the inner one's 4 GiB less 0.5 GiB
  // used.
  EXPECT_EQ(Read().bytes, 3.5 * kGiB);
}

TEST_F(Tree, MemoryHierarchyOfVersionOne) {
  Write("/proc/meminfo", "MemAvailable: 8388608 kB\n");
  Write("/proc/self/cgroup", "4:memory:/docker/abc\n0::/\n");
  Write("/sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "2147483648\n");
  Write("/sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes", "1073741824\n");
  // The root group's "limit" is the largest page-aligned value, that is, none.
  Write("/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
  // Even with 4 GiB taken off, the root's room is far above the 8 GiB available, so the 1 GiB left
  // in /docker/abc stays the tightest.
  Write("/sys/fs/cgroup/memory/memory.usage_in_bytes", "4294967296\n");
  trirows::Budget budget = Read();
  EXPECT_EQ(budget.bytes, 1 * kGiB);
  EXPECT_EQ(budget.limit, Limit::kCgroup);
}

TEST_F(Tree, MissingUnreadableOrGarbageSourcesAreSkipped) {
  Write("/proc/meminfo", "MemAvailable: 1048576 kB\n");  // 1 GiB
  Write("/proc/self/cgroup", "0::/a/b\n7:memory:/a/b\n");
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
  // Joined to /sys/fs/cgroup, the three steps up would land on the fixture's root and find
  // /elsewhere, whose 1024 bytes would make the answer kCgroup.
  Write("/proc/self/cgroup", "0::/../../../elsewhere\n");
  Write("/elsewhere/memory.max", "1024\n");
  Write("/elsewhere/memory.current", "0\n");
  EXPECT_EQ(Read().limit, Limit::kMachine);
}

TEST_F(Tree, WithoutMeminfoTheMachinesTotalIsTheLastResort) {
  // The tree is empty here, so the expected figure comes from the running machine: its physical
  // pages times its page size.
  trirows::Budget budget = Read();
  EXPECT_EQ(budget.bytes, static_cast<double>(sysconf(_SC_PHYS_PAGES)) *
                              static_cast<double>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(budget.limit, Limit::kMachine);
}

TEST(Budget, LimitNames) {
  EXPECT_EQ(trirows::LimitName(Limit::kMachine), "");
  EXPECT_EQ(trirows::LimitName(Limit::kCgroup), "the cgroup's memory limit");
  EXPECT_EQ(trirows::LimitName(Limit::kAddressSpace), "the address-space limit");
  EXPECT_EQ(trirows::LimitName(Limit::kData), "the data limit");
}

}  // namespace
