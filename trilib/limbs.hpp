// The two loops over limbs that the triangle spends its time in, adding two numbers and
// writing one out in decimal, each in a portable version and in a version for x86-64
// processors with AVX2 (and BMI2); the writer also in one for those with AVX-512 (F, BW and
// VBMI) besides. The plain entry points pick the widest version that the processor and the
// operating system run, asked once, so one binary runs everywhere and is fast where the wide
// registers are. Internal to the library and its tests.
#ifndef TRILIB_LIMBS_HPP
#define TRILIB_LIMBS_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Whether the build has the AVX2 and AVX-512 versions: on x86-64, and in a build that emulates
// their intrinsics (the tests' and fuzzers', on any processor). Elsewhere they are not built.
#if (defined(__x86_64__) && defined(__GNUC__)) || defined(TRILIB_INTRINSICS_HEADER)
#define TRILIB_HAS_AVX2 1
#else
#define TRILIB_HAS_AVX2 0
#endif

namespace trilib::limbs {

// Limbs hold nineteen decimal digits each, least significant first.
inline constexpr std::uint64_t kBase = 10'000'000'000'000'000'000u;  // 10^19
inline constexpr std::size_t kDigits = 19;  // the digits of a limb, and its bytes of text

// The versions, narrowest first. The AVX-512 version adds as the AVX2 one does.
enum class Version { kPortable, kAvx2, kAvx512 };

// Whether the processor and the operating system run a version: AVX2 needs the AVX2 and BMI2
// extensions, AVX-512 those and AVX-512 F, BW and VBMI.
bool Runs(Version version) noexcept;

// The widest version that runs here: the one Add and WriteBlocks use. Asked once, since the
// answer is a property of the machine, and inline, since the loops ask for every number.
inline Version Chosen() noexcept {
  static const Version kChosen = Runs(Version::kAvx512) ? Version::kAvx512
                                 : Runs(Version::kAvx2) ? Version::kAvx2
                                                        : Version::kPortable;
  return kChosen;
}

// "portable", "avx2" or "avx512".
std::string_view Name(Version version) noexcept;

// x + y + carry for limbs below the base, leaving the new carry in `carry`. The sum can pass
// 2^64 (the base is above 2^63), so the wrap of the word addition counts as a carry too.
inline std::uint64_t AddWithCarry(std::uint64_t x, std::uint64_t y, std::uint64_t& carry) noexcept {
  std::uint64_t sum = x + carry + y;  // x + carry stays below 2^64
  carry = static_cast<std::uint64_t>(sum < y) | static_cast<std::uint64_t>(sum >= kBase);
  return sum - (kBase & (0 - carry));
}

// Writes x + y + carry to sum[0 .. x.size()) one limb at a time and returns the carry out of
// the top limb, 0 or 1: the portable loop, and the tail of the wider ones.
inline std::uint64_t AddCarrying(std::uint64_t* sum, std::span<const std::uint64_t> x,
                                 std::span<const std::uint64_t> y, std::uint64_t carry) noexcept {
  std::size_t i = 0;
  for (; i < y.size(); ++i) sum[i] = AddWithCarry(x[i], y[i], carry);
  for (; i < x.size(); ++i) sum[i] = AddWithCarry(x[i], 0, carry);
  return carry;
}

// Writes x + y to sum[0 .. x.size()) and returns the carry out of the top limb, 0 or 1.
// Needs x.size() >= y.size(); limbs below kBase.
std::uint64_t AddPortable(std::uint64_t* sum, std::span<const std::uint64_t> x,
                          std::span<const std::uint64_t> y) noexcept;
#if TRILIB_HAS_AVX2
std::uint64_t AddAvx2(std::uint64_t* sum, std::span<const std::uint64_t> x,
                      std::span<const std::uint64_t> y) noexcept;
#endif

// Writes every limb as a zero-padded block of kDigits digits, the most significant limb (the
// last one) first, to out[0 .. kDigits * limbs.size()).
void WriteBlocksPortable(char* out, std::span<const std::uint64_t> limbs) noexcept;
#if TRILIB_HAS_AVX2
void WriteBlocksAvx2(char* out, std::span<const std::uint64_t> limbs) noexcept;
void WriteBlocksAvx512(char* out, std::span<const std::uint64_t> limbs) noexcept;
#endif

// The addition that Add calls, for a caller with many to make, which asks once.
using AddFunction = std::uint64_t (*)(std::uint64_t*, std::span<const std::uint64_t>,
                                      std::span<const std::uint64_t>) noexcept;
inline AddFunction ChosenAdd() noexcept {
#if TRILIB_HAS_AVX2
  if (Chosen() != Version::kPortable) return AddAvx2;
#endif
  return AddPortable;
}

inline std::uint64_t Add(std::uint64_t* sum, std::span<const std::uint64_t> x,
                         std::span<const std::uint64_t> y) noexcept {
#if TRILIB_HAS_AVX2
  if (Chosen() != Version::kPortable) return AddAvx2(sum, x, y);
#endif
  return AddPortable(sum, x, y);
}

inline void WriteBlocks(char* out, std::span<const std::uint64_t> limbs) noexcept {
#if TRILIB_HAS_AVX2
  if (Chosen() == Version::kAvx512) return WriteBlocksAvx512(out, limbs);
  if (Chosen() == Version::kAvx2) return WriteBlocksAvx2(out, limbs);
#endif
  WriteBlocksPortable(out, limbs);
}

}  // namespace trilib::limbs

#endif
