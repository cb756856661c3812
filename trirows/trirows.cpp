// trirows: prints the first rows of the binomial-coefficient triangle as list lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/listline.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"
#include "trirows/budget/budget.hpp"
#include "trirows/heap/heap.hpp"
#include "trirows/kernel_text.hpp"
#include "trirows/parse.hpp"

namespace {

constexpr std::string_view kProgram = "trirows";

// From this depth on, a 64-bit entry would wrap (C(67, 33) > 2^63), so rows are exact.
constexpr std::int64_t kExactDepth = 68;

// From this depth on the output passes a mebibyte, sixteen times what a pipe holds by default.
constexpr std::int64_t kLargeOutputDepth = 244;

int Usage() { return listline::Print(kProgram, "Usage: ./trirows <depth>\n") ? 0 : 1; }

int OutOfMemory() {
  listline::Complain(kProgram, {"out of memory"});
  return 1;
}

// The exact rows' lines are built run by run, each entry's digits asked for ahead.
static_assert(listline::WritesRuns<trilib::Natural> && listline::Prefetches<trilib::Natural>);

// Prints the rows, in order, as list lines, each built in `buffer`.
template <class Entry>
int PrintRows(std::int64_t depth, const std::vector<std::vector<Entry>>& rows,
              std::string buffer = {}) {
  if (depth > 0 && rows.empty()) return OutOfMemory();
  try {
    for (const auto& row : rows) {
      if (!listline::Print(kProgram, listline::SymmetricListLine(buffer, row))) return 1;
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  return 0;
}

// Grows the pipe that standard output is, if it is one, to the largest buffer an unprivileged
// process may ask for (pipe-max-size, 1 MiB by default). The last row of 2000 is 867,486 bytes:
// through the default 64 KiB the program would block 13 times a row, waiting for the reader to wake
// up and drain it, where with room for a whole row it formats the next one while the reader reads.
// A pipe that is that wide already (its reader may have widened it further) is left alone, and so
// is one that cannot grow (the user's pipe quota used up, an older kernel).
void WidenPipe() {
#if defined(F_SETPIPE_SZ)
  struct stat out {};
  if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISFIFO(out.st_mode)) return;
  std::optional<std::string> text = trirows::ReadFile("/proc/sys/fs/pipe-max-size");
  int most = 0;
  if (text && std::from_chars(text->data(), text->data() + text->size(), most).ec == std::errc() &&
      most > fcntl(STDOUT_FILENO, F_GETPIPE_SZ)) {
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, most);
  }
#endif
}

// The rows of a depth that takes exact entries, if the memory they need is there.
int PrintExactRows(std::int64_t depth) {
  double triangle = trilib::EstimateTriangleBytes(depth);
  double need = trirows::NeedBytes(depth, triangle);
  trirows::Budget budget = trirows::AvailableMemory();
  if (need > budget.bytes) {
    listline::Complain(kProgram, {trirows::Refusal(depth, need, budget)});
    return 1;
  }
  // The buffer of the longest line first, while the memory is not yet taken.
  std::string buffer;
  buffer.reserve(static_cast<std::size_t>(trirows::LineBufferBytes(depth)));
  trirows::PrepareHeap(triangle);
  if (depth >= kLargeOutputDepth) WidenPipe();
  std::vector<std::vector<trilib::Natural>> rows = trilib::Triangle<trilib::Natural>(depth);
  int status = PrintRows(depth, rows, std::move(buffer));
  // The process ends here with the triangle still held, rather than visit every entry to give
  // back memory that the kernel takes back whole. Nothing is buffered: every line has gone out
  // with its own write.
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage();
  auto [depth, err] = trirows::ParseInt(argv[1]);
  if (err) return Usage();
  try {
    if (depth < kExactDepth) return PrintRows(depth, trilib::Triangle(depth));
    return PrintExactRows(depth);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();  // reading the limits, say, before any row was built
  }
}
