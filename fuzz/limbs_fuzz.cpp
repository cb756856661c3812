// Every SIMD version of the limb loops against the portable one, on limbs made from the input:
// the sum of two numbers (each limb of the second one often made to pass on or make a carry)
// and the decimal blocks of the first. Built as it is, it checks the versions this processor
// runs; built against the emulated intrinsics (the limbs_emulated_fuzz target), every version,
// on any processor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "trilib/limbs.hpp"

namespace limbs = trilib::limbs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;  // a byte and at least one word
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
  std::vector<std::uint64_t> plain(x.size());
  const std::uint64_t carry = limbs::AddPortable(plain.data(), x, y);
  std::string plainText(limbs::kDigits * x.size(), '?');
  limbs::WriteBlocksPortable(plainText.data(), x);

  for (const limbs::Version& version : std::span(limbs::kVersions).subspan(1)) {
    if (!limbs::Runs(version)) continue;
    std::vector<std::uint64_t> fast(x.size());
    if (version.add(fast.data(), x, y) != carry || fast != plain) std::abort();
    std::string fastText(plainText.size(), '?');
    version.write(fastText.data(), x);
    if (fastText != plainText) std::abort();
  }
  return 0;
}
