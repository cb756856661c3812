/*
 * Carries finished text to a descriptor and reports what fails. Print and Complain both send their
 * bytes through WriteAll, which returns the error number; Print turns that into a message, while
 * Complain ignores it, so a failing standard error cannot start another report.
 */
#include "common/listline.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace listline {

int WriteAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      return EIO;  // A write that takes nothing would be retried forever.
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      // An error or hang-up on the descriptor also ends this wait, and the next write then meets
      // the failure.
      while (poll(&p, 1, -1) < 0) {
        if (errno != EINTR) return errno;
      }
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

void Complain(std::string_view program, std::initializer_list<std::string_view> message) noexcept {
  char line[256];
  std::size_t n = 0;
  auto add = [&](std::string_view part) {
    // Keeps one byte for the newline: at n = 250, a 20-byte part is cut to 5.
    std::size_t take = std::min(part.size(), sizeof line - 1 - n);
    if (take == 0) return;  // an empty view may have no data pointer at all
    std::memcpy(line + n, part.data(), take);
    n += take;
  };
  add(program);
  add(": ");
  for (std::string_view part : message) add(part);
  line[n++] = '\n';
  WriteAll(STDERR_FILENO, std::string_view(line, n));
}

bool Print(std::string_view program, std::string_view line) noexcept {
  int err = WriteAll(STDOUT_FILENO, line);
  if (err != 0) Complain(program, {"write error: ", std::strerror(err)});
  return err == 0;
}

}  // namespace listline
