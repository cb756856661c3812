// Baseline: the floor under printing into a pipe. It writes the bytes of a file (trirows'
// output, saved beforehand) from memory, one write per line, into standard output, with the
// pipe widened as trirows widens it; the file is mapped and its pages populated before the
// first write.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  struct stat file {};
  if (fd < 0 || fstat(fd, &file) != 0) return 1;
  auto size = static_cast<std::size_t>(file.st_size);
  if (size == 0) return 0;
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (map == MAP_FAILED) return 1;
  struct stat out {};
  if (fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) {
    char text[32] = {};
    int most = 0;
    int limit = open("/proc/sys/fs/pipe-max-size", O_RDONLY);
    ssize_t n = limit < 0 ? 0 : read(limit, text, sizeof text - 1);
    if (n > 0 && std::from_chars(text, text + n, most).ec == std::errc() &&
        most > fcntl(STDOUT_FILENO, F_GETPIPE_SZ)) {
      fcntl(STDOUT_FILENO, F_SETPIPE_SZ, most);
    }
  }
  const char* bytes = static_cast<const char*>(map);
  for (std::size_t start = 0; start < size;) {
    const void* newline = std::memchr(bytes + start, '\n', size - start);
    std::size_t end =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - bytes) + 1 : size;
    while (start < end) {
      ssize_t n = write(STDOUT_FILENO, bytes + start, end - start);
      if (n <= 0) return 1;
      start += static_cast<std::size_t>(n);
    }
  }
  return 0;
}
