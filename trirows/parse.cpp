#include "trirows/parse.hpp"

#include <charconv>
#include <system_error>

namespace trirows {

ParsedInt ParseInt(std::string_view text) noexcept {
  // std::from_chars takes a "-" but no "+"; a "+" may stand only where a "-" could.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return {};
  }
  ParsedInt ret;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ret.value);
  ret.err = ec != std::errc{} || end != text.data() + text.size();
  return ret;
}

}  // namespace trirows
