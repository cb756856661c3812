#ifndef SPANLIST_ALL_HPP
#define SPANLIST_ALL_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace spanlist {

// Every window of `l` bytes of `str`, in order of where it starts: views into `str`, which must
// outlive them. A text shorter than `l` has none, and so has every text when `l` is below 1.
inline std::vector<std::string_view> All(std::int64_t l, std::string_view str) {
  std::vector<std::string_view> ret;
  if (l < 1) return ret;
  auto length = static_cast<std::uint64_t>(l);
  while (str.size() >= length) {
    ret.push_back(str.substr(0, static_cast<std::size_t>(length)));  // at most str.size()
    str.remove_prefix(1);
  }
  return ret;
}

}  // namespace spanlist

#endif
