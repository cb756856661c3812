// A Natural's decimal text: its length, and its digits written into a caller's memory or
// appended to a string. Each limb is nineteen digits; the top one goes out without its leading
// zeros.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "trilib/digits.hpp"
#include "trilib/limbs.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace trilib {

namespace {

// How many decimal digits `value` has (at least one).
int DecimalDigits(std::uint64_t value) noexcept {
  // bit_width * log10(2), which is either exact or one short.
  auto digits = static_cast<int>((std::bit_width(value | 1) * 1233) >> 12);
  static constexpr std::uint64_t kPowers[20] = {1,
                                                10,
                                                100,
                                                1'000,
                                                10'000,
                                                100'000,
                                                1'000'000,
                                                10'000'000,
                                                100'000'000,
                                                1'000'000'000,
                                                10'000'000'000,
                                                100'000'000'000,
                                                1'000'000'000'000,
                                                10'000'000'000'000,
                                                100'000'000'000'000,
                                                1'000'000'000'000'000,
                                                10'000'000'000'000'000,
                                                100'000'000'000'000'000,
                                                1'000'000'000'000'000'000,
                                                10'000'000'000'000'000'000u};
  return digits + (value >= kPowers[digits] ? 1 : 0);
}

// Copies the `count` bytes at `from`, from kSize to 2 * kSize of them, as two moves of kSize
// bytes that overlap.
template <std::size_t kSize>
void CopyOverlapping(char* out, const char* from, std::size_t count) noexcept {
  std::memcpy(out, from, kSize);
  std::memcpy(out + count - kSize, from + count - kSize, kSize);
}

// Copies the `count` bytes at `from` (1 to kDigits of them) with a few moves of fixed sizes
// rather than a byte at a time.
void CopyShort(char* out, const char* from, std::size_t count) noexcept {
  if (count >= 16) {
    CopyOverlapping<16>(out, from, count);
  } else if (count >= 8) {
    CopyOverlapping<8>(out, from, count);
  } else if (count >= 4) {
    CopyOverlapping<4>(out, from, count);
  } else {
    out[0] = from[0];
    out[count / 2] = from[count / 2];
    out[count - 1] = from[count - 1];
  }
}

// The length of the decimal text of the value whose limbs are `words` (at least one).
std::size_t TextSize(std::span<const std::uint64_t> words) noexcept {
  return limbs::kDigits * (words.size() - 1) +
         static_cast<std::size_t>(DecimalDigits(words.back()));
}

}  // namespace

std::size_t DecimalSize(const Natural& value) noexcept {
  std::span<const std::uint64_t> words = Limbs(value);
  return words.empty() ? 1 : TextSize(words);
}

char* WriteDecimal(char* out, const Natural& value) noexcept {
  std::span<const std::uint64_t> words = Limbs(value);
  if (words.empty()) {
    *out = '0';
    return out + 1;
  }
  // The top limb goes out without its leading zeros, every other one as a full block.
  using limbs::kDigits;
  char top[kDigits];
  WriteNineteenDigits(top, words.back());
  auto digits = static_cast<std::size_t>(DecimalDigits(words.back()));
  CopyShort(out, top + kDigits - digits, digits);
  out += digits;
  limbs::WriteBlocks(out, words.first(words.size() - 1));
  return out + kDigits * (words.size() - 1);
}

char* WriteDecimalBackward(char* end, const Natural& value) noexcept {
  std::span<const std::uint64_t> words = Limbs(value);
  if (words.empty()) {
    end[-1] = '0';
    return end - 1;
  }
  limbs::WriteBlocks(end - limbs::kDigits * words.size(), words);
  return end - TextSize(words);
}

DecimalRun WriteDecimalRun(char* out, std::size_t room, std::span<const Natural> values,
                           char separator, std::size_t* starts, std::size_t at) noexcept {
  using limbs::kDigits;
  // Each value's limb count and text size: as many values as limbs at most.
  std::uint16_t counts[kDecimalRunLimbs];
  std::uint16_t sizes[kDecimalRunLimbs];
  const std::uint64_t* first = nullptr;
  std::size_t total = 0;  // the limbs from `first` on, all of them the run's
  std::size_t made = 0;
  std::size_t bytes = 0;
  for (const Natural& value : values) {
    std::span<const std::uint64_t> words = Limbs(value);
    if (words.empty() || (made > 0 && words.data() != first + total)) break;
    const std::size_t size = TextSize(words);
    const std::size_t bytesWith = bytes + (made > 0 ? sizeof separator : 0) + size;
    if (total + words.size() > kDecimalRunLimbs || bytesWith > room) break;
    if (made == 0) first = words.data();
    counts[made] = static_cast<std::uint16_t>(words.size());
    sizes[made] = static_cast<std::uint16_t>(size);
    total += words.size();
    bytes = bytesWith;
    ++made;
  }
  if (made == 0) return {0, out};
  // Every limb as a block, from the top one of the last value down: the texts come out last
  // value first, each with its top limb's leading zeros before it.
  char text[kDigits * kDecimalRunLimbs];
  limbs::WriteBlocks(text, {first, total});
  std::size_t end = total;  // where a value's blocks end: before those of the values before it
  char* place = out;
  for (std::size_t i = 0; i < made; ++i) {
    if (i > 0) *place++ = separator;
    starts[i] = at + static_cast<std::size_t>(place - out);
    std::memcpy(place, text + kDigits * end - sizes[i], sizes[i]);
    place += sizes[i];
    end -= counts[i];
  }
  return {made, place};
}

void AppendDecimal(std::string& line, const Natural& value) {
  std::size_t start = line.size();
  line.resize(start + DecimalSize(value));
  WriteDecimal(line.data() + start, value);
}

}  // namespace trilib
