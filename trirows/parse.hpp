#ifndef TRIROWS_PARSE_HPP
#define TRIROWS_PARSE_HPP

#include <cstdint>
#include <string_view>

namespace trirows {

struct ParsedInt {
  std::int64_t value = 0;
  bool err = true;  // set when the text is not a decimal integer in the signed 64-bit range
};

// Reads a whole text as a decimal integer: at most one sign ("+" or "-"), then one or more
// digits 0-9 and nothing else. Leading zeros are allowed in any number.
ParsedInt ParseInt(std::string_view text) noexcept;

}  // namespace trirows

#endif
