// The two loops over limbs that the triangle spends its time in, adding two numbers and
// writing one out in decimal, each in a portable version and one for AVX-512 processors. The
// plain entry points pick a version at run time, so one binary runs everywhere and is fast
// where the wide registers are.
#ifndef TRILIB_LIMBS_HPP
#define TRILIB_LIMBS_HPP

#include <cstddef>
#include <cstdint>
#include <span>

namespace trilib::limbs {

// Limbs hold nineteen decimal digits each, least significant first.
inline constexpr std::uint64_t kBase = 10'000'000'000'000'000'000u;  // 10^19
inline constexpr int kDigits = 19;

// Whether the processor (and the operating system) run the AVX-512 versions: they need the
// F, BW and DQ extensions.
bool HasAvx512() noexcept;

// Writes x + y to sum[0 .. x.size()) and returns the carry out of the top limb, 0 or 1.
// Needs x.size() >= y.size(); limbs below kBase.
std::uint64_t AddPortable(std::uint64_t* sum, std::span<const std::uint64_t> x,
                          std::span<const std::uint64_t> y) noexcept;
std::uint64_t AddAvx512(std::uint64_t* sum, std::span<const std::uint64_t> x,
                        std::span<const std::uint64_t> y) noexcept;
inline std::uint64_t Add(std::uint64_t* sum, std::span<const std::uint64_t> x,
                         std::span<const std::uint64_t> y) noexcept {
  return HasAvx512() ? AddAvx512(sum, x, y) : AddPortable(sum, x, y);
}

// Writes every limb as a zero-padded block of kDigits digits, the most significant limb (the
// last one) first, to out[0 .. kDigits * limbs.size()).
void WriteBlocksPortable(char* out, std::span<const std::uint64_t> limbs) noexcept;
void WriteBlocksAvx512(char* out, std::span<const std::uint64_t> limbs) noexcept;
inline void WriteBlocks(char* out, std::span<const std::uint64_t> limbs) noexcept {
  HasAvx512() ? WriteBlocksAvx512(out, limbs) : WriteBlocksPortable(out, limbs);
}

}  // namespace trilib::limbs

#endif
