// List lines: "[", the elements separated by single spaces, "]", "\n"; and the writes that
// carry them to standard output whole.
#ifndef COMMON_LISTLINE_HPP
#define COMMON_LISTLINE_HPP

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace listline {

// Appends `value` in decimal: no leading zeros, "-" directly before the digits when negative.
inline void AppendDecimal(std::string& line, std::int64_t value) {
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line.append(digits, end);
}

// Appends one element of a list line: a text (anything that converts to std::string_view) as
// its raw bytes, any other element as a number, by the AppendDecimal overload for its type
// (found next to the type, or the one above).
template <class Element>
void AppendElement(std::string& line, const Element& element) {
  if constexpr (std::is_convertible_v<const Element&, std::string_view>) {
    line += std::string_view(element);
  } else {
    AppendDecimal(line, element);
  }
}

// Starts loading what `element` keeps elsewhere in memory, when its type says how: by a
// Prefetch(element) found next to the type. A big number's digits, for one, are then on their
// way by the time the number is written.
template <class Element>
void PrefetchElement(const Element& element) noexcept {
  if constexpr (requires { Prefetch(element); }) Prefetch(element);
}

// Appends the list line of `elements` to `line`.
template <class List>
void AppendListLine(std::string& line, const List& elements) {
  line += '[';
  bool first = true;
  for (const auto& element : elements) {
    if (!first) line += ' ';
    first = false;
    AppendElement(line, element);
  }
  line += "]\n";
}

// The same line as AppendListLine, made faster for a list that reads the same from both ends,
// such as a row of the binomial triangle: an element of the second half that equals its mirror
// image in the first half is copied from the text already written for that one, which costs
// far less than converting a long number again.
template <class List>
void AppendSymmetricListLine(std::string& line, const List& elements) {
  const std::size_t n = std::size(elements);
  constexpr std::size_t kAhead = 4;  // elements, enough for their memory to arrive in time
  std::vector<std::size_t> starts;   // where the text of each element written so far starts
  line += '[';
  for (std::size_t j = 0; j < n; ++j) {
    if (j > 0) line += ' ';
    if (j + kAhead < n) PrefetchElement(elements[j + kAhead]);
    starts.push_back(line.size());
    std::size_t mirror = n - 1 - j;
    if (mirror < j && elements[mirror] == elements[j]) {
      line.append(line, starts[mirror], starts[mirror + 1] - 1 - starts[mirror]);
    } else {
      AppendElement(line, elements[j]);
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
