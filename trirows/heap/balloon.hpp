// Whether the host takes this machine's free memory back, which decides whether huge pages pay.
#ifndef TRIROWS_BALLOON_HPP
#define TRIROWS_BALLOON_HPP

#include <string>
#include <string_view>

namespace trirows {

// Whether the features of a virtio balloon, as /sys/bus/virtio/drivers/virtio_balloon/*/features
// lists them (one '0' or '1' a feature bit), include free page reporting (bit 5), by which the
// machine hands its free memory back to the host.
bool ReportsFreePages(std::string_view features) noexcept;

// Whether a balloon of this machine reports free pages: ReportsFreePages for each one bound,
// read under `root` ("" for the real files).
bool HostTakesBackFreeMemory(const std::string& root = "");

}  // namespace trirows

#endif
