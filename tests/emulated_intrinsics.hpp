// The x86 intrinsics, implemented in portable code by SIMDe, under their own names: the SIMD
// versions of the limb loops compile against this header in the tests, so that they run on
// any processor. SIMDe 0.7 lacks a few intrinsics that the loops use; they are defined below
// from their documented semantics, lane by lane, and emulated_intrinsics_test.cpp checks each
// against other intrinsics that SIMDe has or against values worked out by hand.
#ifndef TESTS_EMULATED_INTRINSICS_HPP
#define TESTS_EMULATED_INTRINSICS_HPP

#define SIMDE_ENABLE_NATIVE_ALIASES
#define SIMDE_NO_NATIVE  // emulate even where the processor has the instructions
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

// SIMDe names the mask types simde__mmask8 ..., with no alias for the native names.
using __mmask8 = simde__mmask8;  // NOLINT(bugprone-reserved-identifier): the intrinsics' own name

namespace emulated {

struct U64 {
  std::uint64_t lane[8];
};
struct F64 {
  double lane[8];
};
struct U16 {
  std::uint16_t lane[32];
};

template <class Lanes, class Vector>
Lanes Split(Vector v) {
  static_assert(sizeof(Lanes) == sizeof(Vector));
  Lanes ret;
  std::memcpy(&ret, &v, sizeof ret);
  return ret;
}

template <class Vector, class Lanes>
Vector Join(const Lanes& lanes) {
  static_assert(sizeof(Lanes) == sizeof(Vector));
  Vector ret;
  std::memcpy(&ret, &lanes, sizeof ret);
  return ret;
}

// Each unsigned 64-bit lane to the nearest double.
inline simde__m512d cvtepu64_pd(simde__m512i a) {
  U64 x = Split<U64>(a);
  F64 ret;
  for (int i = 0; i < 8; ++i) ret.lane[i] = static_cast<double>(x.lane[i]);
  return Join<simde__m512d>(ret);
}

// Each double lane, truncated toward zero, as an unsigned 64-bit integer (in range here).
inline simde__m512i cvttpd_epu64(simde__m512d a) {
  F64 x = Split<F64>(a);
  U64 ret;
  for (int i = 0; i < 8; ++i) ret.lane[i] = static_cast<std::uint64_t>(x.lane[i]);
  return Join<simde__m512i>(ret);
}

// The lanes of `k` loaded from p, the others zero; memory outside those lanes is not read.
inline simde__m512i maskz_loadu_epi64(simde__mmask8 k, const void* p) {
  U64 ret = {};
  for (int i = 0; i < 8; ++i) {
    if ((k >> i) & 1) std::memcpy(&ret.lane[i], static_cast<const char*>(p) + 8 * i, 8);
  }
  return Join<simde__m512i>(ret);
}

// The lanes whose mask lane has its top bit set loaded from p, the others zero; memory outside
// those lanes is not read.
inline simde__m256i maskload_epi64(const long long* p, simde__m256i mask) {
  std::uint64_t m[4];
  std::memcpy(m, &mask, sizeof m);
  std::uint64_t ret[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (m[i] >> 63) std::memcpy(&ret[i], p + i, 8);
  }
  return Join<simde__m256i>(ret);
}

// The lanes of `k` stored to p; memory outside them is not written.
inline void mask_storeu_epi64(void* p, simde__mmask8 k, simde__m512i a) {
  U64 x = Split<U64>(a);
  for (int i = 0; i < 8; ++i) {
    if ((k >> i) & 1) std::memcpy(static_cast<char*>(p) + 8 * i, &x.lane[i], 8);
  }
}

inline simde__mmask8 cmplt_epu64_mask(simde__m512i a, simde__m512i b) {
  U64 x = Split<U64>(a);
  U64 y = Split<U64>(b);
  unsigned ret = 0;
  for (int i = 0; i < 8; ++i) ret |= static_cast<unsigned>(x.lane[i] < y.lane[i]) << i;
  return static_cast<simde__mmask8>(ret);
}

inline simde__mmask8 cmpeq_epu64_mask(simde__m512i a, simde__m512i b) {
  U64 x = Split<U64>(a);
  U64 y = Split<U64>(b);
  unsigned ret = 0;
  for (int i = 0; i < 8; ++i) ret |= static_cast<unsigned>(x.lane[i] == y.lane[i]) << i;
  return static_cast<simde__mmask8>(ret);
}

inline simde__mmask8 cmplt_epi64_mask(simde__m512i a, simde__m512i b) {
  U64 x = Split<U64>(a);
  U64 y = Split<U64>(b);
  unsigned ret = 0;
  for (int i = 0; i < 8; ++i) {
    ret |= static_cast<unsigned>(static_cast<std::int64_t>(x.lane[i]) <
                                 static_cast<std::int64_t>(y.lane[i]))
           << i;
  }
  return static_cast<simde__mmask8>(ret);
}

// The high 16 bits of each unsigned 16-bit product.
inline simde__m512i mulhi_epu16(simde__m512i a, simde__m512i b) {
  U16 x = Split<U16>(a);
  U16 y = Split<U16>(b);
  U16 ret;
  for (int i = 0; i < 32; ++i) {
    ret.lane[i] = static_cast<std::uint16_t>((std::uint32_t{x.lane[i]} * y.lane[i]) >> 16);
  }
  return Join<simde__m512i>(ret);
}

}  // namespace emulated

#define _mm512_cvtepu64_pd emulated::cvtepu64_pd
#define _mm512_cvttpd_epu64 emulated::cvttpd_epu64
#define _mm512_maskz_loadu_epi64 emulated::maskz_loadu_epi64
#define _mm512_mask_storeu_epi64 emulated::mask_storeu_epi64
#define _mm512_cmplt_epu64_mask emulated::cmplt_epu64_mask
#define _mm512_cmpeq_epu64_mask emulated::cmpeq_epu64_mask
#define _mm512_cmplt_epi64_mask emulated::cmplt_epi64_mask
#define _mm512_mulhi_epu16 emulated::mulhi_epu16
#undef _mm256_maskload_epi64
#define _mm256_maskload_epi64 emulated::maskload_epi64

#endif
