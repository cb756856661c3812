// The intrinsics that emulated_intrinsics.hpp defines itself: the masked load against a plain
// load where the memory allows one, the high multiplication against plain arithmetic, the
// masked store against the bytes it must and must not write.
#include "tests/support/emulated_intrinsics.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace {

// Four lanes that end where the memory does: a read past the lanes in a mask would fault on
// the page after them.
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
  // Lane 0 of the four, such that lanes `lanes` and up lie on the guard page.
  long long* Lanes(int lanes) {
    return reinterpret_cast<long long*>(memory_ + page_ - 8 * static_cast<std::size_t>(lanes));
  }

  std::size_t page_ = 0;
  char* memory_ = nullptr;
};

TEST_F(Guarded, MaskedLoadReadsOnlyItsLanes) {
  std::mt19937_64 random(3);
  for (int lanes = 0; lanes <= 4; ++lanes) {
    for (unsigned k = 0; k < (1u << lanes); ++k) {
      long long* at = Lanes(lanes);
      long long values[4] = {};
      for (int i = 0; i < lanes; ++i) at[i] = values[i] = static_cast<long long>(random());
      // The mask is the lanes' top bit; the other bits must not matter.
      auto lane = [k](unsigned i) { return (k >> i & 1) != 0 ? -1LL : 0x7FFF'FFFF'FFFF'FFFFLL; };
      const __m256i got =
          _mm256_maskload_epi64(at, _mm256_setr_epi64x(lane(0), lane(1), lane(2), lane(3)));
      long long four[4];
      std::memcpy(four, &got, sizeof four);
      for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(four[i], (k >> i & 1) != 0 ? values[i] : 0) << lanes << " " << k << " " << i;
      }
    }
  }
}

TEST_F(Guarded, MaskedStoreWritesOnlyItsBytes) {
  std::mt19937_64 random(11);
  for (int round = 0; round < 200; ++round) {
    // The 64 bytes end where the memory does, so a write past them would fault; those around
    // the ones in the mask must keep what they held.
    char* at = memory_ + page_ - 64;
    char* before = at - 8;
    std::memset(before, '.', 72);
    unsigned char values[64];
    for (unsigned char& v : values) v = static_cast<unsigned char>('a' + random() % 26);
    const std::uint64_t mask = round == 0 ? 0 : round == 1 ? ~std::uint64_t{0} : random();
    __m512i a;
    std::memcpy(&a, values, sizeof a);
    _mm512_mask_storeu_epi8(at, mask, a);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(before[i], '.') << i;
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(static_cast<unsigned char>(at[i]), (mask >> i & 1) != 0 ? values[i] : '.') << i;
    }
    if (HasFailure()) return;
  }
}

TEST(Emulated, HighHalvesOfSixteenBitProducts) {
  std::mt19937_64 random(5);
  for (int round = 0; round < 1000; ++round) {
    std::uint16_t x[32];
    std::uint16_t y[32];
    for (int i = 0; i < 32; ++i) {
      // The extremes often, so that the top product (0xFFFF squared) is among them.
      x[i] = static_cast<std::uint16_t>(random() % 4 == 0 ? 0xFFFF : random());
      y[i] = static_cast<std::uint16_t>(random() % 4 == 0 ? 0xFFFF : random());
    }
    __m512i a;
    __m512i b;
    std::memcpy(&a, x, sizeof a);
    std::memcpy(&b, y, sizeof b);
    const __m512i got = _mm512_mulhi_epu16(a, b);
    std::uint16_t high[32];
    std::memcpy(high, &got, sizeof high);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(high[i], (std::uint32_t{x[i]} * y[i]) >> 16) << i;
  }
}

}  // namespace
