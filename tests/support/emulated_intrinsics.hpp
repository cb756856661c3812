// The x86 intrinsics, implemented in portable code by SIMDe, under their own names: the AVX2
// and AVX-512 versions of the limb loops compile against this header in the tests, so that they
// run on any processor. SIMDe 0.7's masked 256-bit load reads all four lanes, past the end of a
// number where the instruction reads only those in the mask; it is defined again below from its
// documented semantics, lane by lane, and emulated_intrinsics_test.cpp checks it. SIMDe 0.7
// has no 512-bit unsigned high multiplication of 16-bit lanes and no 512-bit masked store of
// bytes; they are defined here likewise.
#ifndef TESTS_EMULATED_INTRINSICS_HPP
#define TESTS_EMULATED_INTRINSICS_HPP

#define SIMDE_ENABLE_NATIVE_ALIASES
#define SIMDE_NO_NATIVE  // emulate even where the processor has the instructions
#include <simde/x86/avx2.h>
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

namespace emulated {

// The lanes whose mask lane has its top bit set loaded from p, the others zero; memory outside
// those lanes is not read.
inline simde__m256i maskload_epi64(const long long* p, simde__m256i mask) {
  std::int64_t masks[4];
  std::memcpy(masks, &mask, sizeof masks);
  std::int64_t lanes[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (masks[i] < 0) std::memcpy(&lanes[i], p + i, sizeof lanes[i]);
  }
  simde__m256i ret;
  std::memcpy(&ret, lanes, sizeof ret);
  return ret;
}

// The high halves of the products of the 32 pairs of unsigned 16-bit lanes.
inline simde__m512i mulhi_epu16(simde__m512i a, simde__m512i b) {
  std::uint16_t x[32];
  std::uint16_t y[32];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  for (int i = 0; i < 32; ++i)
    x[i] = static_cast<std::uint16_t>((std::uint32_t{x[i]} * y[i]) >> 16);
  simde__m512i ret;
  std::memcpy(&ret, x, sizeof ret);
  return ret;
}

// The bytes of `a` whose bit is set in `mask` stored to p[0 .. 64); the others are left as
// they are, and memory outside those bytes is not touched.
inline void mask_storeu_epi8(void* p, std::uint64_t mask, simde__m512i a) {
  unsigned char bytes[64];
  std::memcpy(bytes, &a, sizeof bytes);
  for (int i = 0; i < 64; ++i) {
    if ((mask >> i & 1) != 0) static_cast<unsigned char*>(p)[i] = bytes[i];
  }
}

}  // namespace emulated

#undef _mm256_maskload_epi64
#define _mm256_maskload_epi64 emulated::maskload_epi64
#if !defined(_mm512_mulhi_epu16)
#define _mm512_mulhi_epu16 emulated::mulhi_epu16
#endif
#if !defined(_mm512_mask_storeu_epi8)
#define _mm512_mask_storeu_epi8 emulated::mask_storeu_epi8
#endif

#endif
