// List lines: "[", the elements separated by single spaces, "]", "\n"; and the writes that
// carry them to standard output whole.
#ifndef COMMON_LISTLINE_HPP
#define COMMON_LISTLINE_HPP

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace listline {

// Appends `value` in decimal: no leading zeros, "-" directly before the digits when negative.
inline void AppendDecimal(std::string& line, std::int64_t value) {
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line.append(digits, end);
}

// Appends the list line of `elements` to `line`. Text elements (anything that converts to
// std::string_view) go in as their raw bytes; every other element is a number, written by the
// AppendDecimal overload for its type (found next to the type, or the one above).
template <class List>
void AppendListLine(std::string& line, const List& elements) {
  line += '[';
  bool first = true;
  for (const auto& element : elements) {
    if (!first) line += ' ';
    first = false;
    if constexpr (std::is_convertible_v<const decltype(element)&, std::string_view>) {
      line += std::string_view(element);
    } else {
      AppendDecimal(line, element);
    }
  }
  line += "]\n";
}

// Writes all of `bytes` to `fd`: a partial write is followed at once by the rest, EINTR is
// retried, and a non-blocking descriptor that is full (EAGAIN) is waited on until it takes
// more. Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes) noexcept;

// Writes `line` to standard output. On failure it reports "<program>: write error: <reason>"
// on standard error and returns false; the caller then ends with status 1.
bool Print(std::string_view program, std::string_view line) noexcept;

// Writes "<program>: " and the parts of `message` to standard error as one line, in one write.
void Complain(std::string_view program, std::initializer_list<std::string_view> message) noexcept;

}  // namespace listline

#endif
