#include "trirows/kernel_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

namespace trirows {

std::optional<std::string> ReadFile(const std::string& path) {
  // Without blocking, so that a FIFO in a file's place cannot hold the program at open or read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> ret;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    ret.emplace();
    char buffer[4096];
    while (ret) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno != EINTR) ret.reset();
      } else if (ret->size() + static_cast<std::size_t>(n) > kMostFileBytes) {
        ret.reset();
      } else {
        ret->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  close(fd);
  return ret;
}

// The unsigned decimal number at the start of `text`, after blanks; nothing if there is none.
std::optional<double> LeadingNumber(std::string_view text) noexcept {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, err] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (err != std::errc()) return std::nullopt;
  return static_cast<double>(value);
}

// The rest of the line that starts with `name` and then `separator`, in a file of such lines.
std::optional<std::string_view> Field(std::string_view text, std::string_view name,
                                      char separator) noexcept {
  std::optional<std::string_view> ret;
  Lines(text, [&](std::string_view line) {
    if (!ret && line.size() > name.size() && line.starts_with(name) &&
        line[name.size()] == separator) {
      ret = line.substr(name.size() + 1);
    }
  });
  return ret;
}

// "1234 kB" in bytes.
std::optional<double> Kilobytes(std::optional<std::string_view> field) noexcept {
  if (!field) return std::nullopt;
  std::optional<double> value = LeadingNumber(*field);
  if (!value || field->find(" kB") == std::string_view::npos) return std::nullopt;
  return *value * 1024;
}

// The number that a whole cgroup file holds, one line.
std::optional<double> WholeNumber(std::string_view text) noexcept {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t value = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<double>(value);
}

std::optional<double> FileNumber(const std::optional<std::string>& text) noexcept {
  return text ? WholeNumber(std::string_view(*text)) : std::nullopt;
}

// The words of a line separated by single spaces.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> ret;
  Split(line, ' ', [&ret](std::string_view word) { ret.push_back(word); });
  return ret;
}

// A path as mountinfo writes it, with space, tab, newline and backslash as octal escapes.
std::string Unescaped(std::string_view text) {
  std::string ret;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() &&
        std::all_of(text.data() + i + 1, text.data() + i + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      ret += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                               (text[i + 3] - '0'));
      i += 3;
    } else {
      ret += text[i];
    }
  }
  return ret;
}

// Whether the comma-separated `list` holds `item`.
bool Holds(std::string_view list, std::string_view item) {
  bool ret = false;
  Split(list, ',', [&](std::string_view entry) { ret = ret || entry == item; });
  return ret;
}

}  // namespace trirows
