#include "common/listline.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace {

using namespace std::string_view_literals;

template <class List>
std::string Line(const List& elements) {
  std::string ret = "x";  // appending keeps what the line held
  listline::AppendListLine(ret, elements);
  return ret;
}

TEST(ListLine, Integers) {
  EXPECT_EQ(Line(std::vector<std::int64_t>{}), "x[]\n");
  EXPECT_EQ(Line(std::vector<std::int64_t>{1}), "x[1]\n");
  EXPECT_EQ(Line(std::vector<std::int64_t>{1, 2, 1}), "x[1 2 1]\n");
  EXPECT_EQ(Line(std::vector<std::int64_t>{0, -7, std::numeric_limits<std::int64_t>::min(),
                                           std::numeric_limits<std::int64_t>::max()}),
            "x[0 -7 -9223372036854775808 9223372036854775807]\n");
  EXPECT_EQ(Line(std::vector<trilib::Natural>{trilib::Natural(1), trilib::Natural(),
                                              trilib::Natural(10'000'000'000'000'000'000u)}),
            "x[1 0 10000000000000000000]\n");
}

TEST(ListLine, TextsAsRawBytes) {
  EXPECT_EQ(Line(std::vector<std::string_view>{}), "x[]\n");
  EXPECT_EQ(Line(std::vector<std::string_view>{"01", "12"}), "x[01 12]\n");
  EXPECT_EQ(Line(std::vector<std::string_view>{"", ""}), "x[ ]\n");
  EXPECT_EQ(Line(std::vector<std::string_view>{"a\0"sv, "\xff\"\\"}), "x[a\0 \xff\"\\]\n"sv);
}

// The symmetric form must give the same line for any list, mirrored or not.
TEST(ListLine, SymmetricFormGivesTheSameLine) {
  using trilib::Natural;
  const std::vector<std::vector<std::int64_t>> lists = {
      {},        {5},           {1, 1},         {1, 2},
      {1, 2, 1}, {1, 3, 3, 1},  {1, 3, 4, 1},   {7, 0, -7, 0, 7},
      {-1, -1},  {10, 100, 10}, {1, 2, 3, 2, 2}};
  for (const auto& list : lists) {
    std::string symmetric = "x";
    listline::AppendSymmetricListLine(symmetric, list);
    EXPECT_EQ(symmetric, Line(list));
  }
  for (const auto& row : trilib::Triangle<Natural>(120)) {
    std::string symmetric;
    listline::AppendSymmetricListLine(symmetric, row);
    EXPECT_EQ("x" + symmetric, Line(row));
  }
  const std::vector<Natural> skewed = {Natural(12), Natural(10'000'000'000'000'000'000u),
                                       Natural(10'000'000'000'000'000'000u), Natural(21)};
  std::string symmetric;
  listline::AppendSymmetricListLine(symmetric, skewed);
  EXPECT_EQ(symmetric, "[12 10000000000000000000 10000000000000000000 21]\n");
  // Elements of the first half that are written on their own, not in a run: zero, and one of
  // more limbs than a run converts.
  const Natural wide = trilib::detail::NaturalAccess::FromLimbs(std::vector<std::uint64_t>(600, 1));
  const std::vector<Natural> lone = {Natural(), wide, Natural(5), Natural(), wide, Natural()};
  symmetric.clear();
  listline::AppendSymmetricListLine(symmetric, lone);
  EXPECT_EQ("x" + symmetric, Line(lone));
  const std::vector<std::string_view> texts = {"ab", "", "ab", "b"};
  symmetric.clear();
  listline::AppendSymmetricListLine(symmetric, texts);
  EXPECT_EQ(symmetric, "[ab  ab b]\n");
}

// One buffer for line after line, as trirows builds them: longer lines grow it (past the few
// bytes a std::string holds in itself, where its memory moves), shorter ones leave it as long
// as it was, and each line is what AppendListLine makes.
TEST(ListLine, SymmetricLinesInOneBuffer) {
  std::string buffer;
  for (const auto& row : trilib::Triangle(67)) {
    EXPECT_EQ(listline::SymmetricListLine(buffer, row), Line(row).substr(1));
  }
  const auto rows = trilib::Triangle<trilib::Natural>(120);
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    EXPECT_EQ(listline::SymmetricListLine(buffer, *row), Line(*row).substr(1));
  }
  const std::vector<std::int64_t> skewed = {-12, 3, 3, 21};
  EXPECT_EQ(listline::SymmetricListLine(buffer, skewed), "[-12 3 3 21]\n");
  EXPECT_EQ(listline::SymmetricListLine(buffer, std::vector<std::string_view>{}), "[]\n");
}

// The lines of Naturals here are those that trirows prints: the writers declared beside Natural.
static_assert(listline::WritesRuns<trilib::Natural> && listline::Prefetches<trilib::Natural>);
static_assert(!listline::WritesRuns<std::int64_t> && !listline::Prefetches<std::int64_t>);

// An element written from its end writes its top limb's leading zeros before its text, over
// the line so far and, for the first element, over the kSlack bytes before the line: the
// buffer's bytes there are what they were, and so are those of the line before it.
TEST(ListLine, WritingAnElementFromItsEndKeepsTheBytesBeforeIt) {
  using trilib::Natural;
  std::vector<std::uint64_t> limbs(trilib::kDecimalRunLimbs + 1, 0);
  limbs.back() = 7;  // eighteen leading zeros in its block
  const Natural wide = trilib::detail::NaturalAccess::FromLimbs(limbs);
  const std::vector<std::vector<Natural>> lists = {
      {wide}, {wide, Natural(3), wide}, {Natural(3), wide, Natural(4)}, {wide, wide, Natural(9)}};
  for (const auto& list : lists) {
    std::string buffer(listline::kSlack, '#');
    const std::string line = Line(list).substr(1);
    EXPECT_EQ(listline::SymmetricListLine(buffer, list), line);
    EXPECT_EQ(buffer.substr(0, listline::kSlack), std::string(listline::kSlack, '#'));
  }
}

TEST(ListLine, LineBytes) {
  for (const auto& texts :
       std::vector<std::vector<std::string_view>>{{}, {""}, {"7"}, {"", ""}, {"12", "345", "6"}}) {
    std::size_t textBytes = 0;
    for (std::string_view text : texts) textBytes += text.size();
    const std::size_t bytes = Line(texts).size() - 1;
    EXPECT_EQ(listline::LineBytes(texts.size(), textBytes), bytes);
    EXPECT_EQ(
        listline::LineBytes(static_cast<double>(texts.size()), static_cast<double>(textBytes)),
        static_cast<double>(bytes));
  }
}

TEST(WriteAll, DeliversEveryByteAndReportsTheFailure) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string bytes(100'000, 'a');  // more than a pipe holds, so the writes are partial
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    _exit(listline::WriteAll(fds[1], bytes));
  }
  close(fds[1]);
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(n));
    usleep(200);
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(received, bytes);

  int devnull = open("/dev/null", O_RDONLY);  // not open for writing
  ASSERT_GE(devnull, 0);
  EXPECT_EQ(listline::WriteAll(devnull, "x"), EBADF);
  close(devnull);
  EXPECT_EQ(listline::WriteAll(devnull, "x"), EBADF);
  EXPECT_EQ(listline::WriteAll(devnull, ""), 0);
}

// A signal that interrupts a write waiting on a full pipe, or the poll that waits for room in a
// non-blocking one, is no failure: WriteAll goes on. The writer is a child, with a timer that
// keeps interrupting it until the parent starts to read.
void CountSignal(int) {}

TEST(WriteAll, InterruptedWaitsAreRetried) {
  for (bool blocking : {true, false}) {
    SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string bytes(1 << 20, 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      if (!blocking) fcntl(fds[1], F_SETFL, O_NONBLOCK);
      struct sigaction action {};
      action.sa_handler = CountSignal;  // no SA_RESTART: the wait ends with EINTR
      sigaction(SIGALRM, &action, nullptr);
      itimerval every{{0, 5000}, {0, 5000}};
      setitimer(ITIMER_REAL, &every, nullptr);
      _exit(listline::WriteAll(fds[1], bytes));
    }
    close(fds[1]);
    usleep(100'000);  // twenty interruptions or so while the pipe is full
    std::string received;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
  }
}

}  // namespace
