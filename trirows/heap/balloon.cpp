#include "trirows/heap/balloon.hpp"

#include <dirent.h>

#include <optional>

#include "trirows/kernel_text.hpp"

namespace trirows {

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

}  // namespace trirows
