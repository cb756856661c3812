// Apart from the rest of the library, so that a program that never streams a Natural (trirows)
// links none of the stream machinery.
#include <ostream>
#include <string>

#include "trilib/trilib.hpp"

namespace trilib {

std::ostream& operator<<(std::ostream& out, const Natural& value) {
  std::string digits;
  AppendDecimal(digits, value);
  return out << digits;
}

}  // namespace trilib
