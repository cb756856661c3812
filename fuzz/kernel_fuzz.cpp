// The readers of the kernel's files on any text, and the whole budget over a tree of such files
// in a temporary folder. The input is the texts of the files, separated by NUL bytes, in the
// order of kFiles. Beyond not crashing, what must always hold: a room is never negative or NaN;
// a folder that CgroupFolders returns lies under its mount point and has no component ".."; an
// unescaped mountinfo path is never longer than its text; "max" or a limit that is not a whole
// number bounds nothing; and the budget over the tree never exceeds the room of any group it
// reads.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trirows/budget/budget.hpp"
#include "trirows/budget/cgroups.hpp"
#include "trirows/budget/machine.hpp"
#include "trirows/heap/balloon.hpp"
#include "trirows/kernel_text.hpp"

namespace {

// The files of the tree: the process's own, then those of its group and of the group's parent
// in a unified hierarchy mounted at /sys/fs/cgroup, as the text of /proc/self/cgroup names them.
constexpr std::array<std::string_view, 9> kFiles = {
    "/proc/meminfo",     "/proc/self/cgroup",     "/proc/self/mountinfo",
    "memory.max",        "memory.current",        "memory.stat",
    "parent/memory.max", "parent/memory.current", "balloon features"};

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckRoom(std::optional<double> room) {
  if (room) Check(*room >= 0 && !std::isnan(*room));
}

// Every reader on the texts alone.
void Readers(const std::vector<std::string_view>& texts) {
  std::string_view meminfo = texts[0];
  if (auto machine = trirows::MachineMemory(meminfo)) {
    Check(machine->available >= 0 && machine->swapFree >= 0);
  }
  CheckRoom(trirows::CommitRoom(meminfo));
  trirows::Cgroups own = trirows::OwnCgroups(texts[1]);
  trirows::CgroupMounts mounts = trirows::MountedCgroups(texts[2], own);
  for (const auto& [mount, path] :
       {std::pair{mounts.unified, own.unified}, std::pair{mounts.memory, own.memory}}) {
    if (!mount) continue;
    for (const std::string& folder : trirows::CgroupFolders(*mount, path)) {
      Check(folder.starts_with(mount->point));
      trirows::Split(folder, '/', [](std::string_view part) { Check(part != ".."); });
    }
  }
  // Every word of mountinfo, unescaped, is no longer than its text.
  trirows::Lines(texts[2], [](std::string_view line) {
    for (std::string_view word : trirows::Words(line)) {
      Check(trirows::Unescaped(word).size() <= word.size());
    }
  });
  std::optional<double> reclaimable = trirows::StatField(texts[5], "inactive_file");
  CheckRoom(reclaimable);
  for (std::string_view limit :
       {texts[3], texts[6], std::string_view("max"), std::string_view("max\n")}) {
    for (std::string_view usage : {texts[4], texts[7]}) {
      std::optional<double> room = trirows::CgroupRoom(limit, usage, reclaimable.value_or(0));
      CheckRoom(room);
      if (!trirows::WholeNumber(limit)) Check(!room);
    }
  }
  (void)trirows::ReportsFreePages(texts[8]);
}

// The tree of the files in a folder of its own, and the budget over it.
void Tree(const std::vector<std::string_view>& texts) {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kernel-fuzz-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    return std::filesystem::path(pattern);
  }();
  std::error_code ignored;
  std::filesystem::remove_all(root / "proc", ignored);
  std::filesystem::remove_all(root / "sys", ignored);
  // Whether the file could be written: a fuzzed group's name may be one no file system takes.
  auto write = [](const std::filesystem::path& path, std::string_view text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return false;
    std::ofstream file(path, std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(file.flush());
  };
  for (std::size_t i = 0; i < 3; ++i) write(root / kFiles[i].substr(1), texts[i]);
  // The group's files where the process's own group is, if that is a plain path.
  trirows::Cgroups own = trirows::OwnCgroups(texts[1]);
  trirows::Mount mount{"/sys/fs/cgroup", "/"};
  std::vector<std::string> folders = trirows::CgroupFolders(mount, own.unified);
  std::vector<double> rooms;
  if (folders.size() >= 2 && own.unified.find('\0') == std::string::npos) {
    const std::string* group[2] = {&folders[0], &folders[1]};
    for (std::size_t g = 0; g < 2; ++g) {
      std::string_view limit = texts[3 + 3 * g];
      std::string_view usage = texts[4 + 3 * g];
      if (!write(root / (group[g]->substr(1) + "memory.max"), limit) ||
          !write(root / (group[g]->substr(1) + "memory.current"), usage) ||
          (g == 0 && !write(root / (group[g]->substr(1) + "memory.stat"), texts[5]))) {
        break;
      }
      double reclaimable = g == 0 ? trirows::StatField(texts[5], "inactive_file").value_or(0) : 0;
      if (auto room = trirows::CgroupRoom(limit, usage, reclaimable)) rooms.push_back(*room);
    }
  }
  trirows::Budget budget = trirows::SystemBudget(root.string());
  Check(budget.bytes >= 0 && !std::isnan(budget.bytes));
  // Where the tree's own mountinfo shows the hierarchy at /sys/fs/cgroup whole, the budget is
  // within each group's room.
  trirows::CgroupMounts mounts = trirows::MountedCgroups(texts[2], own);
  if (mounts.unified && mounts.unified->point == "/sys/fs/cgroup" && mounts.unified->root == "/") {
    for (double room : rooms) Check(budget.bytes <= room);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> texts;
  trirows::Split(input, '\0', [&texts](std::string_view part) { texts.push_back(part); });
  texts.resize(kFiles.size());
  Readers(texts);
  Tree(texts);
  return 0;
}
