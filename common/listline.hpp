// List lines: "[", the elements separated by single spaces, "]", "\n"; and the writes that
// carry them to standard output whole.
#ifndef COMMON_LISTLINE_HPP
#define COMMON_LISTLINE_HPP

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace listline {

// Appends `value` in decimal: no leading zeros, "-" directly before the digits when negative.
inline void AppendDecimal(std::string& line, std::int64_t value) {
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line.append(digits, end);
}

// The length of the decimal text of `value`, and that text written to out[0 .. that length),
// returning its end: what a list line asks of an integer element.
inline std::size_t DecimalSize(std::int64_t value) noexcept {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  std::size_t ret = 1;  // the last digit
  if (value < 0) {
    magnitude = 0 - magnitude;
    ++ret;  // the sign
  }
  for (; magnitude >= 10; magnitude /= 10) ++ret;
  return ret;
}
inline char* WriteDecimal(char* out, std::int64_t value) noexcept {
  return std::to_chars(out, out + DecimalSize(value), value).ptr;
}

// The length of the text of one element of a list line, and that text written to
// out[0 .. that length), returning its end: a text's raw bytes, any other element by the
// DecimalSize and WriteDecimal overloads for its type (found next to the type, or the ones
// above).
template <class Element>
std::size_t ElementSize(const Element& element) {
  if constexpr (std::is_convertible_v<const Element&, std::string_view>) {
    return std::string_view(element).size();
  } else {
    return DecimalSize(element);
  }
}
template <class Element>
char* WriteElement(char* out, const Element& element) {
  if constexpr (std::is_convertible_v<const Element&, std::string_view>) {
    std::string_view text(element);
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return out + text.size();
  } else {
    return WriteDecimal(out, element);
  }
}

// Appends the list line of `elements` to `line`.
template <class List>
void AppendListLine(std::string& line, const List& elements) {
  line += '[';
  bool first = true;
  for (const auto& element : elements) {
    if (!first) line += ' ';
    first = false;
    const std::size_t at = line.size();
    line.resize(at + ElementSize(element));
    WriteElement(line.data() + at, element);
  }
  line += "]\n";
}

// Starts loading what `element` keeps elsewhere in memory, when its type says how: by a
// Prefetch(element) found next to the type. A big number's digits, for one, are then on their
// way by the time the number is written.
template <class Element>
void PrefetchElement(const Element& element) noexcept {
  if constexpr (requires { Prefetch(element); }) Prefetch(element);
}

// The bytes that WriteElementBackward may write for `element`: those of its text, or, for a
// type that writes itself from its end (a DecimalRoom and a WriteDecimalBackward found next to
// the type), the room it asks for, which may be more.
template <class Element>
std::size_t ElementRoom(const Element& element) {
  if constexpr (requires { DecimalRoom(element); }) {
    return DecimalRoom(element);
  } else {
    return ElementSize(element);
  }
}

// Writes the text of `element` so that it ends at `end`, and returns where it starts; it may
// write anywhere in the ElementRoom(element) bytes before `end`, before the start too.
template <class Element>
char* WriteElementBackward(char* end, const Element& element) {
  if constexpr (requires { WriteDecimalBackward(end, element); }) {
    return WriteDecimalBackward(end, element);
  } else {
    char* start = end - ElementSize(element);
    WriteElement(start, element);
    return start;
  }
}

namespace detail {

// Builds the line of AppendSymmetricListLine at the end of the bytes of `buffer` that it takes
// (growing the buffer where it is too short for them, never shrinking it), from its last
// element to its first, and returns where the line starts and ends. Each element is written in
// place, in the room the element asks for, which the elements to its left overwrite where it
// is more than the text; each of the first half is then copied from the text of its mirror
// image, once the two compare equal.
template <class List>
std::pair<std::size_t, std::size_t> PutSymmetricListLine(std::string& buffer,
                                                         const List& elements) {
  const std::size_t n = std::size(elements);
  constexpr std::size_t kAhead = 16;  // elements, enough for their memory to arrive in time
  std::size_t room = 3;               // the brackets and the newline, a separator an element
  for (const auto& element : elements) room += ElementRoom(element) + 1;
  if (buffer.size() < room) buffer.resize(room);
  char* const line = buffer.data();
  std::size_t at = room - 2;  // where what is written so far starts
  line[at] = ']';
  line[at + 1] = '\n';
  std::vector<std::size_t> starts(n);  // where the text of each element starts
  for (std::size_t j = n; j-- > 0;) {
    if (j + 1 < n) line[--at] = ' ';
    if (j >= kAhead) PrefetchElement(elements[j - kAhead]);
    const std::size_t mirror = n - 1 - j;
    if (mirror > j && elements[mirror] == elements[j]) {
      const std::size_t end = mirror + 1 < n ? starts[mirror + 1] - 1 : room - 2;
      const std::size_t size = end - starts[mirror];
      at -= size;
      std::memcpy(line + at, line + starts[mirror], size);
    } else {
      at = static_cast<std::size_t>(WriteElementBackward(line + at, elements[j]) - line);
    }
    starts[j] = at;
  }
  line[--at] = '[';
  return {at, room};
}

}  // namespace detail

// The same line as AppendListLine, made faster for a list that reads the same from both ends,
// such as a row of the binomial triangle: an element of the first half that equals its mirror
// image in the second half is copied from the text already written for that one, which costs
// far less than converting a long number again.
template <class List>
void AppendSymmetricListLine(std::string& line, const List& elements) {
  std::string buffer;
  auto [start, end] = detail::PutSymmetricListLine(buffer, elements);
  line.append(buffer, start, end - start);
}

// The same line built in `buffer`, which it grows where the line is longer than the buffer and
// never shrinks; returns the line, which lasts until the buffer next changes. A caller that
// builds line after line in one buffer has it zero-filled (as std::string grows) only once.
template <class List>
std::string_view SymmetricListLine(std::string& buffer, const List& elements) {
  auto [start, end] = detail::PutSymmetricListLine(buffer, elements);
  return {buffer.data() + start, end - start};  // where the buffer is once it has grown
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
