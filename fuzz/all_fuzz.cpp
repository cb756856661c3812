// All on any text and window lengths from -2 to the text's length + 2: the number of windows,
// each window equal to the slice it stands for, and each pointing into the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "spanlist/all.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The first byte picks the window length.
  std::int64_t l = static_cast<std::int64_t>(data[0] % (text.size() + 5)) - 2;
  auto ret = spanlist::All(l, text);
  std::size_t expected = l >= 1 && static_cast<std::size_t>(l) <= text.size()
                             ? text.size() - static_cast<std::size_t>(l) + 1
                             : 0;
  if (ret.size() != expected) std::abort();
  for (std::size_t p = 0; p < ret.size(); ++p) {
    if (ret[p].data() != text.data() + p) std::abort();
    if (ret[p] != text.substr(p, static_cast<std::size_t>(l))) std::abort();
  }
  return 0;
}
