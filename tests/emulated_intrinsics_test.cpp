// The intrinsics that emulated_intrinsics.hpp defines itself, each against intrinsics that SIMDe
// implements or against values worked out by hand.
#include "tests/emulated_intrinsics.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

using emulated::F64;
using emulated::Join;
using emulated::Split;
using emulated::U64;

U64 Random(std::mt19937_64& random) {
  U64 ret;
  // Lanes that are equal, or differ in the sign bit only, are the cases compares get wrong.
  for (std::uint64_t& lane : ret.lane) {
    switch (random() % 4) {
      case 0:
        lane = 0;
        break;
      case 1:
        lane = std::uint64_t{1} << 63;
        break;
      default:
        lane = random();
    }
  }
  return ret;
}

TEST(EmulatedIntrinsics, CompareMasks) {
  std::mt19937_64 random(1);
  for (int round = 0; round < 20'000; ++round) {
    __m512i a = Join<__m512i>(Random(random));
    __m512i b = Join<__m512i>(Random(random));
    EXPECT_EQ(_mm512_cmplt_epu64_mask(a, b), static_cast<__mmask8>(~_mm512_cmpge_epu64_mask(a, b)));
    EXPECT_EQ(_mm512_cmpeq_epu64_mask(a, b), _mm512_cmpeq_epi64_mask(a, b));
    EXPECT_EQ(_mm512_cmplt_epi64_mask(a, b), _mm512_cmpgt_epi64_mask(b, a));
    EXPECT_EQ(_mm512_cmpeq_epu64_mask(a, a), 0xFF);
    if (HasFailure()) return;
  }
}

TEST(EmulatedIntrinsics, MultiplyHigh) {
  std::mt19937_64 random(2);
  for (int round = 0; round < 20'000; ++round) {
    __m512i a = Join<__m512i>(Random(random));
    __m512i b = Join<__m512i>(Random(random));
    __m512i high = _mm512_mulhi_epu16(a, b);
    using Quarter = std::array<std::uint64_t, 4>;
    EXPECT_EQ(Split<Quarter>(_mm512_extracti64x4_epi64(high, 0)),
              Split<Quarter>(_mm256_mulhi_epu16(_mm512_extracti64x4_epi64(a, 0),
                                                _mm512_extracti64x4_epi64(b, 0))));
    EXPECT_EQ(Split<Quarter>(_mm512_extracti64x4_epi64(high, 1)),
              Split<Quarter>(_mm256_mulhi_epu16(_mm512_extracti64x4_epi64(a, 1),
                                                _mm512_extracti64x4_epi64(b, 1))));
    if (HasFailure()) return;
  }
}

// Eight lanes that end where the memory does: a read or write past the lanes in a mask would
// fault on the page after them.
class Guarded : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    memory_ = static_cast<char*>(p);
    ASSERT_EQ(mprotect(memory_ + page_, page_, PROT_NONE), 0);
  }
  void TearDown() override { munmap(memory_, 2 * page_); }
  // Lane 0 of the eight, such that lanes `lanes` and up lie on the guard page.
  std::uint64_t* Lanes(int lanes) {
    return reinterpret_cast<std::uint64_t*>(memory_ + page_ - 8 * static_cast<std::size_t>(lanes));
  }

  std::size_t page_ = 0;
  char* memory_ = nullptr;
};

TEST_F(Guarded, MaskedLoadsAndStores) {
  std::mt19937_64 random(3);
  for (int lanes = 0; lanes <= 8; ++lanes) {
    for (unsigned k = 0; k < (1u << lanes); ++k) {
      const auto mask = static_cast<__mmask8>(k);
      std::uint64_t* at = Lanes(lanes);
      U64 full = Random(random);
      for (int i = 0; i < lanes; ++i) at[i] = full.lane[i];
      // A full load where the memory allows it shows what the masked one must give.
      U64 loaded = Split<U64>(_mm512_maskz_loadu_epi64(mask, at));
      U64 expected = Split<U64>(_mm512_maskz_mov_epi64(mask, Join<__m512i>(full)));
      EXPECT_EQ(std::memcmp(&loaded, &expected, sizeof loaded), 0) << lanes << " " << k;

      if (k < 16) {  // the four-lane load takes its mask from the lanes' top bits
        auto bit = [k](unsigned i) { return (k >> i & 1) != 0 ? -1LL : 0LL; };
        const __m256i fourMask = _mm256_setr_epi64x(bit(0), bit(1), bit(2), bit(3));
        const __m256i got = _mm256_maskload_epi64(reinterpret_cast<const long long*>(at), fourMask);
        std::uint64_t four[4];
        std::memcpy(four, &got, sizeof four);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(four[i], expected.lane[i]) << lanes << " " << k;
      }

      U64 stored = Random(random);
      _mm512_mask_storeu_epi64(at, mask, Join<__m512i>(stored));
      U64 blend =
          Split<U64>(_mm512_mask_mov_epi64(Join<__m512i>(full), mask, Join<__m512i>(stored)));
      for (int i = 0; i < lanes; ++i) EXPECT_EQ(at[i], blend.lane[i]) << lanes << " " << k;
    }
  }
}

TEST(EmulatedIntrinsics, Conversions) {
  constexpr double k2p53 = 9007199254740992.0;
  constexpr double k2p63 = 9223372036854775808.0;
  constexpr double k2p64 = 18446744073709551616.0;
  // Unsigned to double rounds to nearest, ties to even.
  U64 integers = {{0, 1, (std::uint64_t{1} << 53) + 1, (std::uint64_t{1} << 53) + 3,
                   9'999'999'999'999'999'999u, ~std::uint64_t{0}, std::uint64_t{1} << 63,
                   123'456'789}};
  F64 doubles = Split<F64>(_mm512_cvtepu64_pd(Join<__m512i>(integers)));
  const double expected[8] = {0, 1, k2p53, k2p53 + 4, 1e19, k2p64, k2p63, 123'456'789};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(doubles.lane[i], expected[i]) << i;
  // Double to unsigned truncates toward zero.
  F64 values = {{0.0, 0.999, 1.5, 1e19, k2p63, 18446744073709549568.0, 123456789.999, 1e8 - 0.5}};
  U64 truncated = Split<U64>(_mm512_cvttpd_epu64(Join<__m512d>(values)));
  const std::uint64_t whole[8] = {0,
                                  0,
                                  1,
                                  10'000'000'000'000'000'000u,
                                  std::uint64_t{1} << 63,
                                  18'446'744'073'709'549'568u,
                                  123'456'789,
                                  99'999'999};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(truncated.lane[i], whole[i]) << i;
}

}  // namespace
