// How trirows reads the kernel's files: a bounded read of a whole file, and the splitting and
// numbers of their text. For trirows' own files that read the kernel's, and their tests.
#ifndef TRIROWS_KERNEL_TEXT_HPP
#define TRIROWS_KERNEL_TEXT_HPP

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trirows {

// The whole file, or nothing when it cannot be read, is not a regular file (a FIFO or a device
// in its place), or holds more than kMostFileBytes (the kernel's files that trirows reads hold
// a few KiB; a container's mountinfo may hold some tens).
inline constexpr std::size_t kMostFileBytes = std::size_t{256} << 10;
std::optional<std::string> ReadFile(const std::string& path);

// Calls `visit` with each part of `text` between `separator`s; a separator at the end starts
// no part after it.
template <class Visit>
void Split(std::string_view text, char separator, Visit visit) {
  while (!text.empty()) {
    std::string_view part = text.substr(0, text.find(separator));
    text.remove_prefix(std::min(text.size(), part.size() + 1));
    visit(part);
  }
}

// Calls `visit` with each line of `text`, without its newline.
template <class Visit>
void Lines(std::string_view text, Visit visit) {
  Split(text, '\n', visit);
}

// The unsigned decimal number at the start of `text`, after blanks; nothing if there is none.
std::optional<double> LeadingNumber(std::string_view text) noexcept;

// The rest of the line that starts with `name` and then `separator`, in a file of such lines.
std::optional<std::string_view> Field(std::string_view text, std::string_view name,
                                      char separator) noexcept;

// "1234 kB" in bytes.
std::optional<double> Kilobytes(std::optional<std::string_view> field) noexcept;

// The number that a whole one-line file holds, and that of a file read with ReadFile.
std::optional<double> WholeNumber(std::string_view text) noexcept;
std::optional<double> FileNumber(const std::optional<std::string>& text) noexcept;

// The words of a line separated by single spaces.
std::vector<std::string_view> Words(std::string_view line);

// A path as mountinfo writes it, with space, tab, newline and backslash as octal escapes.
std::string Unescaped(std::string_view text);

// Whether the comma-separated `list` holds `item`.
bool Holds(std::string_view list, std::string_view item);

}  // namespace trirows

#endif
