// The list line's fast path against plain conversions, on lists of Naturals made from the
// input and laid out in row blocks as Triangle lays out a row: WriteDecimalRun from any value
// and with any room, and the symmetric line (AppendSymmetricListLine, and SymmetricListLine in
// a buffer that holds bytes of its own), on lists that read the same from both ends but for
// one changed entry or none, against each value's text made one limb at a time
// (decimal::Text) and against AppendListLine.
//
// The input: a byte of flags, a byte for the line buffer's first length, a byte that picks the
// changed entry, two that pick the run's start and room; then an entry a byte (and a byte a
// limb): its limb count, its limbs' values, and whether it starts a block, follows the one
// before it in its block, or has storage of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "common/listline.hpp"
#include "tests/support/decimal_text.hpp"
#include "trilib/limbs.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace {

using trilib::Natural;
using trilib::detail::NaturalAccess;
using trilib::detail::RowBlock;
using trilib::limbs::kBase;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t Byte() noexcept {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::uint64_t Word() noexcept {
    std::uint64_t ret = 0;
    for (int i = 0; i < 8; ++i) ret = ret << 8 | Byte();
    return ret;
  }
};

enum class Place { kFollows, kNewBlock, kOwn };

struct Entry {
  std::vector<std::uint64_t> limbs;  // least significant first; none for zero
  Place place;
};

// Limb counts: zero, the short entries of most rows, the most a block's count field takes (511),
// one past a run's bound (513), and one past the count that a value's own word holds (1023).
constexpr std::size_t kCounts[16] = {0, 1, 1, 1, 2, 2, 3, 4, 5, 8, 17, 31, 100, 511, 513, 1024};
constexpr std::size_t kMostLimbs = 8192;  // in all, so that each input runs fast

std::uint64_t LimbValue(Reader& in) noexcept {
  const std::uint8_t b = in.Byte();
  switch (b % 8) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 999'999'999'999'999'999u;  // 10^18 - 1
    case 3:
      return 1'000'000'000'000'000'000u;  // 10^18
    case 4:
      return kBase - 1;  // 10^19 - 1
    case 5:
      return in.Word() % kBase;
    default:
      return b / 8;
  }
}

Entry ReadEntry(Reader& in) noexcept {
  const std::uint8_t b = in.Byte();
  Entry ret{std::vector<std::uint64_t>(kCounts[b % 16]), Place::kFollows};
  for (std::uint64_t& limb : ret.limbs) limb = LimbValue(in);
  if (!ret.limbs.empty() && ret.limbs.back() == 0) ret.limbs.back() = 1;
  if (b >> 6 == 2) ret.place = Place::kNewBlock;
  if (b >> 6 == 3) ret.place = Place::kOwn;
  return ret;
}

// The entries as Naturals: zero as it is, an entry of its own from its limbs, and the others in
// row blocks, as Triangle lays out a row's: a block takes entries until it reaches
// kBlockWords words, each with a count that fits the count field, or until an entry starts a
// new one; a block whose address does not fit the packed word gives its entries storage of
// their own.
std::vector<Natural> Lay(const std::vector<Entry>& entries) {
  std::vector<Natural> ret;
  std::size_t i = 0;
  while (i < entries.size()) {
    const Entry& e = entries[i];
    if (e.limbs.empty() || e.place == Place::kOwn ||
        e.limbs.size() > NaturalAccess::kMostBlockCount) {
      ret.push_back(e.limbs.empty() ? Natural() : NaturalAccess::FromLimbs(e.limbs));
      ++i;
      continue;
    }
    const std::size_t first = i;
    std::size_t words = 1;  // the header
    do {
      words += entries[i].limbs.size();
      ++i;
    } while (i < entries.size() && words < NaturalAccess::kBlockWords &&
             entries[i].place == Place::kFollows && !entries[i].limbs.empty() &&
             entries[i].limbs.size() <= NaturalAccess::kMostBlockCount);
    void* storage = ::operator new(words * sizeof(std::uint64_t));
    if (!NaturalAccess::BlockFits(storage, words)) {
      ::operator delete(storage);
      for (std::size_t j = first; j < i; ++j)
        ret.push_back(NaturalAccess::FromLimbs(entries[j].limbs));
      continue;
    }
    auto* block = new (storage) RowBlock(static_cast<std::uint32_t>(i - first),
                                         static_cast<std::uint32_t>(entries[first].limbs.size()));
    auto* limbs = static_cast<std::uint64_t*>(storage);
    std::size_t place = 1;
    for (std::size_t j = first; j < i; ++j) {
      const std::vector<std::uint64_t>& from = entries[j].limbs;
      std::copy(from.begin(), from.end(), limbs + place);
      ret.push_back(NaturalAccess::Own(NaturalAccess::InBlock(block, place, from.size())));
      place += from.size();
    }
  }
  return ret;
}

std::string Joined(const std::vector<std::string>& texts, std::size_t first, std::size_t count,
                   char separator) {
  std::string ret;
  for (std::size_t i = first; i < first + count; ++i) {
    if (i > first) ret += separator;
    ret += texts[i];
  }
  return ret;
}

// How many of values[first ...] WriteDecimalRun takes with `room` bytes: those whose limbs
// follow one another, none zero, within kDecimalRunLimbs limbs and `room` bytes.
std::size_t RunLength(const std::vector<Natural>& values, const std::vector<std::string>& texts,
                      std::size_t first, std::size_t room) noexcept {
  std::size_t made = 0;
  std::size_t limbs = 0;
  std::size_t bytes = 0;
  const std::uint64_t* next = nullptr;
  for (std::size_t i = first; i < values.size(); ++i) {
    std::span<const std::uint64_t> words = Limbs(values[i]);
    if (words.empty() || (made > 0 && words.data() != next)) break;
    const std::size_t with = bytes + (made > 0 ? 1 : 0) + texts[i].size();
    if (limbs + words.size() > trilib::kDecimalRunLimbs || with > room) break;
    limbs += words.size();
    bytes = with;
    next = words.data() + words.size();
    ++made;
  }
  return made;
}

void CheckRun(const std::vector<Natural>& values, const std::vector<std::string>& texts,
              std::size_t first, std::size_t room) {
  constexpr char kSeparator = '|';
  constexpr std::size_t kAt = 7;
  const std::size_t made = RunLength(values, texts, first, room);
  std::unique_ptr<char[]> out(new char[room]);  // exactly `room`, so that ASan sees past it
  std::fill(out.get(), out.get() + room, '#');
  std::vector<std::size_t> starts(values.size() - first, ~std::size_t{0});
  const trilib::DecimalRun run = trilib::WriteDecimalRun(
      out.get(), room, std::span(values).subspan(first), kSeparator, starts.data(), kAt);
  if (run.values != made) std::abort();
  const std::string expected = Joined(texts, first, made, kSeparator);
  if (run.end != out.get() + expected.size()) std::abort();
  if (std::string(out.get(), expected.size()) != expected) std::abort();
  if (std::any_of(run.end, out.get() + room, [](char c) { return c != '#'; })) std::abort();
  std::size_t at = kAt;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (starts[i] != (i < made ? at : ~std::size_t{0})) std::abort();
    if (i < made) at += texts[first + i].size() + 1;
  }
}

void CheckLine(const std::vector<Natural>& values, const std::vector<std::string>& texts,
               std::string& buffer) {
  const std::string expected = "[" + Joined(texts, 0, texts.size(), ' ') + "]\n";
  std::string plain = "x";
  listline::AppendListLine(plain, values);
  if (plain != "x" + expected) std::abort();
  std::string symmetric = "y";
  listline::AppendSymmetricListLine(symmetric, values);
  if (symmetric != "y" + expected) std::abort();
  const std::size_t kept = std::min(buffer.size(), listline::kSlack);
  const std::string before = buffer.substr(0, kept);
  if (listline::SymmetricListLine(buffer, values) != expected) std::abort();
  if (kept == listline::kSlack && buffer.substr(0, kept) != before) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t flags = in.Byte();
  const std::uint8_t bufferBytes = in.Byte();
  const std::uint8_t changed = in.Byte();
  const std::uint8_t runFirst = in.Byte();
  const std::uint8_t runRoom = in.Byte();
  std::vector<Entry> entries;
  std::size_t limbs = 0;
  while (in.size > 0 && entries.size() < 64 && limbs < kMostLimbs) {
    entries.push_back(ReadEntry(in));
    limbs += entries.back().limbs.size();
  }
  // A list that reads the same from both ends, of odd or even length, as the triangle's rows
  // do, each entry of the second half apart from its mirror image; then one entry changed, by
  // its lowest limb or by one more limb.
  if ((flags & 1) != 0) {
    const std::size_t half = entries.size();
    entries.reserve(2 * half);
    for (std::size_t i = half - ((flags & 2) != 0 && half > 0 ? 1 : 0); i-- > 0;) {
      entries.push_back(entries[i]);
    }
  }
  if ((flags & 4) != 0 && !entries.empty()) {
    std::vector<std::uint64_t>& limbsOf = entries[changed % entries.size()].limbs;
    if ((flags & 8) != 0 || limbsOf.empty()) {
      limbsOf.push_back(1);
    } else {
      limbsOf[0] = (limbsOf[0] + 1) % kBase;
      if (limbsOf.back() == 0) limbsOf.back() = 1;  // 10^19 - 1 and one more, in one limb
    }
  }
  const std::vector<Natural> values = Lay(entries);
  std::vector<std::string> texts;
  for (const Entry& e : entries) texts.push_back(decimal::Text(e.limbs));

  std::string buffer(bufferBytes % 64, '#');
  CheckLine(values, texts, buffer);
  // Once more in the same buffer, the list backwards: another line over the one before.
  const std::vector<Natural> reversed = Lay({entries.rbegin(), entries.rend()});
  CheckLine(reversed, {texts.rbegin(), texts.rend()}, buffer);

  if (!values.empty()) {
    const std::size_t first = runFirst % values.size();
    std::size_t room = runRoom;  // a few bytes, or about what the run takes, or plenty
    if ((flags & 0x30) == 0x10) {
      const std::size_t made = RunLength(values, texts, first, ~std::size_t{0});
      const std::size_t bytes = Joined(texts, first, made, ' ').size();
      room = bytes - std::min<std::size_t>(bytes, runRoom % 3);
    } else if ((flags & 0x30) == 0x20) {
      room = listline::kRunRoom;
    }
    CheckRun(values, texts, first, room);
  }
  return 0;
}
