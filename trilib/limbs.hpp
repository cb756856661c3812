// The two loops over limbs that the triangle spends its time in, adding two numbers and
// writing one out in decimal, each in a portable version and in a version for x86-64
// processors with AVX2 (and BMI2); the writer also in one for those with AVX-512 (F, BW and
// VBMI) besides. kVersions lists them; the library takes the widest that the processor and the
// operating system run, asked once, so one binary runs everywhere and is fast where the wide
// registers are. Internal to the library and its tests.
#ifndef TRILIB_LIMBS_HPP
#define TRILIB_LIMBS_HPP

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

// Whether the build has the AVX2 and AVX-512 versions: on x86-64, and in a build that emulates
// their intrinsics (the tests' and fuzzers', on any processor). Elsewhere they are not built.
#if (defined(__x86_64__) && defined(__GNUC__)) || defined(TRILIB_INTRINSICS_HEADER)
#define TRILIB_HAS_X86_VERSIONS 1
#else
#define TRILIB_HAS_X86_VERSIONS 0
#endif

namespace trilib::limbs {

// Limbs hold nineteen decimal digits each, least significant first.
inline constexpr std::uint64_t kBase = 10'000'000'000'000'000'000u;  // 10^19
inline constexpr std::size_t kDigits = 19;  // the digits of a limb, and its bytes of text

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
using AddFunction = std::uint64_t (*)(std::uint64_t* sum, std::span<const std::uint64_t> x,
                                      std::span<const std::uint64_t> y) noexcept;
// Writes every limb as a zero-padded block of kDigits digits, the most significant limb (the
// last one) first, to out[0 .. kDigits * limbs.size()).
using WriteFunction = void (*)(char* out, std::span<const std::uint64_t> limbs) noexcept;

std::uint64_t AddPortable(std::uint64_t* sum, std::span<const std::uint64_t> x,
                          std::span<const std::uint64_t> y) noexcept;
void WriteBlocksPortable(char* out, std::span<const std::uint64_t> limbs) noexcept;
#if TRILIB_HAS_X86_VERSIONS
std::uint64_t AddAvx2(std::uint64_t* sum, std::span<const std::uint64_t> x,
                      std::span<const std::uint64_t> y) noexcept;
void WriteBlocksAvx2(char* out, std::span<const std::uint64_t> limbs) noexcept;
void WriteBlocksAvx512(char* out, std::span<const std::uint64_t> limbs) noexcept;
#endif

// The processor's extensions that a version may need, a bit each.
using Features = std::uint32_t;
namespace feature {
inline constexpr Features kAvx2 = 1u << 0;
inline constexpr Features kBmi2 = 1u << 1;
inline constexpr Features kAvx512F = 1u << 2;
inline constexpr Features kAvx512Bw = 1u << 3;
inline constexpr Features kAvx512Vbmi = 1u << 4;
}  // namespace feature

// A version of the two loops: its name, the extensions it needs and its functions.
struct Version {
  std::string_view name;
  Features needs;
  AddFunction add;
  WriteFunction write;
};

// Every version this build has, narrowest first: the one table that the choice below, the
// tests, the fuzzers and the benchmarks read. The first is the portable one, which runs on
// every processor.
inline constexpr Version kVersions[] = {
    {"portable", 0, AddPortable, WriteBlocksPortable},
#if TRILIB_HAS_X86_VERSIONS
    {"avx2", feature::kAvx2 | feature::kBmi2, AddAvx2, WriteBlocksAvx2},
    // It adds with the AVX2 loop.
    {"avx512",
     feature::kAvx2 | feature::kBmi2 | feature::kAvx512F | feature::kAvx512Bw |
         feature::kAvx512Vbmi,
     AddAvx2, WriteBlocksAvx512},
#endif
};
static_assert(kVersions[0].needs == 0);

// Whether a processor with the extensions `has` runs `version`.
constexpr bool RunsWith(const Version& version, Features has) noexcept {
  return (version.needs & ~has) == 0;
}

// The widest version that a processor with the extensions `has` runs.
constexpr const Version& Choose(Features has) noexcept {
  for (std::size_t i = std::size(kVersions); --i > 0;) {
    if (RunsWith(kVersions[i], has)) return kVersions[i];
  }
  return kVersions[0];
}

// The extensions that this processor and its operating system run, asked of the processor
// (every one of them in a build that emulates their intrinsics).
Features AskProcessor() noexcept;

// AskProcessor's answer, asked once, since it is a property of the machine.
inline Features ProcessorFeatures() noexcept {
  static const Features kFeatures = AskProcessor();
  return kFeatures;
}

// Whether this processor runs `version`.
inline bool Runs(const Version& version) noexcept { return RunsWith(version, ProcessorFeatures()); }

// The version that the library uses: the widest that runs here, chosen once, and inline, since
// the loops ask for every number. A build with one version has no choice to make.
inline const Version& Chosen() noexcept {
  if constexpr (std::size(kVersions) == 1) {
    return kVersions[0];
  } else {
    static const Version& kChosen = Choose(ProcessorFeatures());
    return kChosen;
  }
}

// The addition that the library uses, for a caller with many to make, which asks once.
inline AddFunction ChosenAdd() noexcept { return Chosen().add; }

inline void WriteBlocks(char* out, std::span<const std::uint64_t> limbs) noexcept {
  Chosen().write(out, limbs);
}

}  // namespace trilib::limbs

#endif
