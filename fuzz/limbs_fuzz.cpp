// The AVX-512 loops against the portable ones on limbs made from the input: the sum of two
// numbers (each limb of the second one often made to pass on or make a carry) and the decimal
// blocks of the first. Does nothing on a processor without AVX-512.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "trilib/limbs.hpp"

namespace limbs = trilib::limbs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9 || !limbs::HasAvx512()) return 0;  // a byte and at least one word
  std::vector<std::uint64_t> words((size - 1) / 8);
  std::memcpy(words.data(), data + 1, 8 * words.size());
  // The first byte says how many of the words make the first number; the rest make the second,
  // which may be no longer than the first.
  std::size_t xSize = words.size() - data[0] % (words.size() / 2 + 1);
  std::vector<std::uint64_t> x(xSize);
  std::vector<std::uint64_t> y(words.size() - xSize);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = words[i] % limbs::kBase;
  for (std::size_t i = 0; i < y.size(); ++i) {
    std::uint64_t word = words[xSize + i];
    switch (word & 3) {
      case 0:
        y[i] = limbs::kBase - 1 - x[i];
        break;  // passes a carry on
      case 1:
        y[i] = (limbs::kBase - x[i]) % limbs::kBase;
        break;  // makes a carry
      default:
        y[i] = word % limbs::kBase;
    }
  }
  std::vector<std::uint64_t> fast(x.size());
  std::vector<std::uint64_t> plain(x.size());
  if (limbs::AddAvx512(fast.data(), x, y) != limbs::AddPortable(plain.data(), x, y)) std::abort();
  if (fast != plain) std::abort();

  std::string fastText(limbs::kDigits * x.size(), '?');
  std::string plainText(fastText);
  limbs::WriteBlocksAvx512(fastText.data(), x);
  limbs::WriteBlocksPortable(plainText.data(), x);
  if (fastText != plainText) std::abort();
  return 0;
}
