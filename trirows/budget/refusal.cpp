// The line that refuses a depth: the need and the room, each in a unit that reads well.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

#include "common/listline.hpp"
#include "trirows/budget/budget.hpp"

namespace trirows {

namespace {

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

}  // namespace trirows
