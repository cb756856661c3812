// List lines: "[", the elements separated by single spaces, "]", "\n"; and the writes that
// carry them to standard output whole. The format is this file's alone: whatever else needs a
// line's bytes asks LineBytes.
#ifndef COMMON_LISTLINE_HPP
#define COMMON_LISTLINE_HPP

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace listline {

// What a list line is made of besides its elements' texts.
inline constexpr char kOpen = '[';
inline constexpr char kSeparator = ' ';  // between each two elements
inline constexpr std::string_view kClose = "]\n";

// The bytes of the list line of `elements` elements whose texts take `textBytes` in all: a
// count or, for a line too long to count in a size_t (on a 32-bit processor), a double.
template <class Count>
constexpr Count LineBytes(Count elements, Count textBytes) noexcept {
  const Count separators = elements > 0 ? elements - 1 : Count{};
  return static_cast<Count>(sizeof kOpen) + textBytes +
         separators * static_cast<Count>(sizeof kSeparator) + static_cast<Count>(kClose.size());
}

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
  line += kOpen;
  bool first = true;
  for (const auto& element : elements) {
    if (!first) line += kSeparator;
    first = false;
    const std::size_t at = line.size();
    line.resize(at + ElementSize(element));
    WriteElement(line.data() + at, element);
  }
  line += kClose;
}

// How many bytes before an element a list line may write over while it writes the element,
// and then puts back: the line is built at least this far into its buffer.
inline constexpr std::size_t kSlack = 32;

// The room that a list line gives a type that writes a run of its elements at once, past the
// line so far: a buffer reserved for the longest line of a list of them needs this much more.
inline constexpr std::size_t kRunRoom = std::size_t{16} << 10;

// The fast path of a type's elements, which its header declares next to the type, so that
// every file that names the type sees the same (a program that relies on it says so with a
// static_assert):
// - Prefetches: a Prefetch(element), which starts loading what the element keeps elsewhere in
//   memory, so that a big number's digits, for one, are on their way by the time it is
//   written.
// - WritesRuns: a WriteDecimalBackward(end, element), which writes the element's text so that
//   it ends at `end`, and at most kSlack bytes before its text (an exact number's top limb as a
//   whole block of digits, say); and a WriteDecimalRun, which converts the elements that lie one
//   after another in memory in one pass, the separator between each two, and says where each
//   text starts (trilib's, declared in trilib::Natural, says how in trilib/natural.hpp).
template <class Element>
concept Prefetches = requires(const Element& element) {
  Prefetch(element);
};
template <class Element>
concept WritesRuns = requires(char* out, const Element& element, std::span<const Element> run,
                              std::size_t* starts) {
  WriteDecimalBackward(out, element);
  WriteDecimalRun(out, kRunRoom, run, kSeparator, starts, std::size_t{}).end;
};

// Starts loading what `element` keeps elsewhere in memory, where its type Prefetches. Always
// inlined, so that the compiler cannot take a call that only prefetches for one without
// effects and drop it.
template <class Element>
[[gnu::always_inline]] inline void PrefetchElement(const Element& element) noexcept {
  if constexpr (Prefetches<Element>) Prefetch(element);
}

// Writes the text of `element`, ElementSize(element) = `size` bytes, at `out`, and returns its
// end. A type that WritesRuns is written from its end, and the bytes it writes over before
// `out` are put back.
template <class Element>
char* WriteElementInLine(char* out, std::size_t size, const Element& element) {
  if constexpr (WritesRuns<Element>) {
    char kept[kSlack];
    std::memcpy(kept, out - kSlack, kSlack);
    WriteDecimalBackward(out + size, element);
    std::memcpy(out - kSlack, kept, kSlack);
    return out + size;
  } else {
    return WriteElement(out, element);
  }
}

namespace detail {

// Builds the line of AppendSymmetricListLine in `buffer` from `offset` on (at least kSlack),
// growing the buffer where it is too short for it (never shrinking it), and returns the line's
// length. Each text is written in place, once the buffer has room for it; the first half's
// elements run by run where their type writes runs; each element of the second half that
// compares equal to its mirror image in the first is copied from that one's text.
template <class List>
std::size_t PutSymmetricListLine(std::string& buffer, std::size_t offset, const List& elements) {
  const std::size_t n = std::size(elements);
  constexpr std::size_t kAhead = 16;  // elements, enough for their memory to arrive in time
  std::size_t at = 0;                 // the line's length so far
  auto room = [&](std::size_t bytes) {
    std::size_t need = offset + at + bytes;
    if (buffer.size() < need) buffer.resize(need);
    return buffer.data() + offset + at;
  };
  std::vector<std::size_t> starts(n);  // where the text of each element starts in the line
  // The space before element j, but the first.
  auto separate = [&](std::size_t j) {
    if (j == 0) return;
    *room(1) = kSeparator;
    ++at;
  };
  // Element j's text written on its own, from its type's own writer.
  auto write = [&](std::size_t j) {
    std::size_t size = ElementSize(elements[j]);
    WriteElementInLine(room(size), size, elements[j]);
    at += size;
  };
  *room(1) = kOpen;
  at = sizeof kOpen;
  std::size_t j = 0;
  using Element = std::remove_cvref_t<decltype(*std::data(elements))>;
  if constexpr (WritesRuns<Element>) {
    // A run converts about a row block's elements at once, so that those ahead are asked for
    // further on than one at a time, each once.
    constexpr std::size_t kRunAhead = 64;
    const std::size_t half = (n + 1) / 2;  // those whose mirror image is not before them
    std::size_t asked = 0;
    while (j < half) {
      for (const std::size_t last = std::min(n, j + kRunAhead); asked < last; ++asked) {
        PrefetchElement(elements[asked]);
      }
      separate(j);
      char* out = room(kRunRoom);
      auto run = WriteDecimalRun(out, kRunRoom, std::span(std::data(elements) + j, half - j),
                                 kSeparator, starts.data() + j, at);
      if (run.values > 0) {
        at += static_cast<std::size_t>(run.end - out);
        j += run.values;
        continue;
      }
      starts[j] = at;
      write(j);
      ++j;
    }
  }
  for (; j < n; ++j) {
    separate(j);
    if (j + kAhead < n) PrefetchElement(elements[j + kAhead]);
    starts[j] = at;
    std::size_t mirror = n - 1 - j;
    if (mirror < j && elements[mirror] == elements[j]) {
      std::size_t size = starts[mirror + 1] - 1 - starts[mirror];
      char* out = room(size);
      std::memcpy(out, buffer.data() + offset + starts[mirror], size);
      at += size;
    } else {
      write(j);
    }
  }
  char* end = room(kClose.size());
  std::memcpy(end, kClose.data(), kClose.size());
  return at + kClose.size();
}

}  // namespace detail

// The same line as AppendListLine, made faster for a list that reads the same from both ends,
// such as a row of the binomial triangle: an element of the second half that equals its mirror
// image in the first half is copied from the text already written for that one, which costs
// far less than converting a long number again.
template <class List>
void AppendSymmetricListLine(std::string& line, const List& elements) {
  std::string buffer(kSlack, '\0');
  const std::size_t size = detail::PutSymmetricListLine(buffer, kSlack, elements);
  line.append(buffer, kSlack, size);
}

// The same line built in `buffer`, kSlack bytes in, where it grows the buffer if the line is
// longer than what the buffer holds there and never shrinks it; returns the line, which lasts
// until the buffer next changes. A caller that builds line after line in one buffer has it
// zero-filled (as std::string grows) only once.
template <class List>
std::string_view SymmetricListLine(std::string& buffer, const List& elements) {
  const std::size_t size = detail::PutSymmetricListLine(buffer, kSlack, elements);
  return {buffer.data() + kSlack, size};  // where the buffer is once it has grown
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
