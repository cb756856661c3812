// The portable addition against decimal text, every other version of the loops against the
// portable ones (whose digit kernels the Digits tests check on every input), and the choice of
// a version. Built as it is, the suite runs each version that this processor runs; built against
// the portable implementation of the intrinsics, every version, on any processor.
#include "trilib/limbs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/decimal_text.hpp"

// How the tests' messages show a version, found beside its type.
namespace trilib::limbs {
void PrintTo(const Version& version, std::ostream* out) { *out << version.name; }
}  // namespace trilib::limbs

namespace {

using trilib::limbs::kBase;
using trilib::limbs::kDigits;
using Limbs = std::vector<std::uint64_t>;

using trilib::limbs::AddFunction;
using trilib::limbs::Features;
using trilib::limbs::Version;
using trilib::limbs::WriteFunction;
namespace feature = trilib::limbs::feature;

// The versions after the portable one that run here (every one, built against the emulated
// intrinsics).
std::vector<Version> SimdVersions() {
  std::vector<Version> ret;
  for (const Version& version : std::span(trilib::limbs::kVersions).subspan(1)) {
    if (trilib::limbs::Runs(version)) ret.push_back(version);
  }
  return ret;
}

class Simd : public ::testing::TestWithParam<Version> {};
// A processor without a SIMD version (any but x86-64, or one without AVX2) has none to test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Simd);

// The version chosen for a processor with each set of extensions, which must need none that
// the set lacks: an AVX-512 writer chosen without VBMI, say, would die of an illegal
// instruction on a processor with F and BW alone.
TEST(Limbs, ChoosesTheWidestVersionThatTheProcessorRuns) {
  constexpr Features kAvx2 = feature::kAvx2 | feature::kBmi2;
  constexpr Features kAvx512 = feature::kAvx512F | feature::kAvx512Bw | feature::kAvx512Vbmi;
  const struct {
    Features has;
    std::string_view chosen;  // where the build has the x86-64 versions; elsewhere "portable"
  } cases[] = {
      {0, "portable"},
      {feature::kAvx2, "portable"},  // AVX2 without BMI2
      {feature::kBmi2, "portable"},
      {kAvx2, "avx2"},
      {kAvx2 | feature::kAvx512F | feature::kAvx512Bw, "avx2"},  // AVX-512 without VBMI
      {kAvx2 | feature::kAvx512F | feature::kAvx512Vbmi, "avx2"},
      {kAvx2 | feature::kAvx512Bw | feature::kAvx512Vbmi, "avx2"},
      {feature::kAvx2 | kAvx512, "portable"},  // no BMI2
      {feature::kBmi2 | kAvx512, "portable"},  // no AVX2
      {kAvx512, "portable"},
      {kAvx2 | kAvx512, "avx512"},
      {~Features{0}, "avx512"},  // with extensions that no version needs
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trilib::limbs::Choose(c.has).name, TRILIB_HAS_X86_VERSIONS ? c.chosen : "portable")
        << "extensions " << c.has;
  }
  // The library's own choice is the one for this processor's extensions.
  EXPECT_EQ(&trilib::limbs::Chosen(), &trilib::limbs::Choose(trilib::limbs::ProcessorFeatures()));
}

struct Sum {
  Limbs limbs;
  std::uint64_t carry;
  bool operator==(const Sum&) const = default;
};

Sum Added(AddFunction add, const Limbs& x, const Limbs& y) {
  Sum ret{Limbs(x.size()), 0};
  ret.carry = add(ret.limbs.data(), x, y);
  return ret;
}

TEST(Limbs, PortableAdditionAgreesWithDecimalText) {
  std::mt19937_64 random(42);
  for (int round = 0; round < 20'000; ++round) {
    auto n = static_cast<std::size_t>(1 + random() % 12);
    Limbs x(n);
    Limbs y(static_cast<std::size_t>(1 + random() % n));
    for (std::uint64_t& limb : x) limb = random() % 3 == 0 ? kBase - 1 : random() % kBase;
    for (std::uint64_t& limb : y) limb = random() % 3 == 0 ? kBase - 1 : random() % kBase;
    Limbs sum(n);
    std::uint64_t carry = trilib::limbs::AddPortable(sum.data(), x, y);
    sum.push_back(carry);
    // Against decimal text added digit by digit, which shares nothing with the limb arithmetic.
    ASSERT_EQ(decimal::Text(sum), decimal::Sum(decimal::Text(x), decimal::Text(y)));
    ASSERT_LE(carry, 1u);
  }
}

void ExpectSameSum(AddFunction add, const Limbs& x, const Limbs& y) {
  EXPECT_EQ(Added(add, x, y), Added(trilib::limbs::AddPortable, x, y))
      << x.size() << " + " << y.size() << " limbs";
}

TEST_P(Simd, AddsLikeThePortableLoop) {
  const AddFunction add = GetParam().add;
  // Carries that ripple across whole runs of lanes and across the eight-lane blocks.
  for (std::size_t n = 1; n <= 40; ++n) {
    Limbs nines(n, kBase - 1);
    ExpectSameSum(add, nines, {1});
    ExpectSameSum(add, nines, nines);
    ExpectSameSum(add, nines, Limbs(n, 1));
    Limbs halves(n, kBase / 2);
    ExpectSameSum(add, halves, halves);
    ExpectSameSum(add, halves, Limbs(n, kBase / 2 - 1));
    ExpectSameSum(add, Limbs(n, 0), {});
  }
  // Random limbs, each lane a generating, propagating or ordinary sum.
  std::mt19937_64 random(20261220);
  for (int round = 0; round < 200'000; ++round) {
    auto n = static_cast<std::size_t>(1 + random() % 40);
    Limbs x(n);
    Limbs y(static_cast<std::size_t>(1 + random() % n));
    for (std::size_t i = 0; i < n; ++i) x[i] = random() % kBase;
    for (std::size_t i = 0; i < y.size(); ++i) {
      switch (random() % 4) {
        case 0:
          y[i] = kBase - 1 - x[i];
          break;  // base - 1: passes a carry on
        case 1:
          y[i] = (kBase - x[i]) % kBase;
          break;  // the base: makes a carry
        default:
          y[i] = random() % kBase;
      }
    }
    ExpectSameSum(add, x, y);
    if (HasFailure()) return;
  }
}

std::string Blocks(WriteFunction write, const Limbs& limbs) {
  std::string ret(kDigits * limbs.size(), '?');
  write(ret.data(), limbs);
  return ret;
}

TEST_P(Simd, WritesBlocksLikeThePortableLoop) {
  // The quotients by 10^8 and 10^16 change at these values, so a division one off shows here.
  Limbs edges = {0,
                 1,
                 kBase - 1,
                 kBase - 2,
                 (std::uint64_t{1} << 63) - 1,
                 std::uint64_t{1} << 63,
                 (std::uint64_t{1} << 63) + 1};
  std::mt19937_64 random(7);
  for (int i = 0; i < 100'000; ++i) {
    std::uint64_t step = i % 2 == 0 ? 100'000'000 : 10'000'000'000'000'000;
    std::uint64_t multiple = (random() % (kBase / step)) * step;
    for (std::uint64_t near : {multiple - 1, multiple, multiple + 1}) {
      if (near < kBase) edges.push_back(near);
    }
  }
  for (std::size_t i = 0; i < edges.size(); i += 40) {
    // Every length up to 40 limbs, so that each way of splitting a number into blocks of eight
    // is seen.
    Limbs limbs(edges.begin() + static_cast<std::ptrdiff_t>(i),
                edges.begin() + static_cast<std::ptrdiff_t>(std::min(i + 40, edges.size())));
    limbs.resize(1 + i / 40 % 40);
    EXPECT_EQ(Blocks(GetParam().write, limbs), Blocks(trilib::limbs::WriteBlocksPortable, limbs));
    if (HasFailure()) return;
  }
}

// Where the build samples it, the exhaustive check below converts one batch in
// decimal::kSampleStride.
constexpr std::uint64_t kBatchStride = decimal::kSampleStride;

// Each half of the sixteen low digits runs through every 8-digit value, checked against two
// odometers, which count in decimal without dividing; the top three digits cycle as well.
TEST_P(Simd, WritesEveryEightDigitHalf) {
  constexpr std::size_t kBatch = 1000;  // limbs per call
  decimal::Odometer high = decimal::kZeros;
  decimal::Odometer low = decimal::kNines;
  Limbs limbs(kBatch);
  std::string out(kDigits * kBatch, '?');
  for (std::uint64_t v = 0; v < 100'000'000; v += kBatch) {
    if (v / kBatch % kBatchStride != 0) {
      for (std::size_t i = 0; i < kBatch; ++i) {
        high.Up();
        low.Down();
      }
      continue;
    }
    for (std::size_t i = 0; i < kBatch; ++i) {  // the last limb is written first
      std::uint64_t w = v + kBatch - 1 - i;
      limbs[i] = w % 1000 * 10'000'000'000'000'000 + w * 100'000'000 + (99'999'999 - w);
    }
    GetParam().write(out.data(), limbs);
    for (std::size_t i = 0; i < kBatch; ++i) {
      const char* block = out.data() + kDigits * i;
      std::uint64_t w = v + i;
      char top[3] = {static_cast<char>('0' + w % 1000 / 100), static_cast<char>('0' + w % 100 / 10),
                     static_cast<char>('0' + w % 10)};
      if (std::memcmp(block, top, 3) != 0 || std::memcmp(block + 3, high.digits, 8) != 0 ||
          std::memcmp(block + 11, low.digits, 8) != 0) {
        FAIL() << w << ": " << std::string(block, kDigits);
      }
      high.Up();
      low.Down();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limbs, Simd, ::testing::ValuesIn(SimdVersions()),
                         [](const ::testing::TestParamInfo<Version>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
