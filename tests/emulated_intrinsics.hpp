// The x86 intrinsics, implemented in portable code by SIMDe, under their own names: the AVX2
// version of the limb loops compiles against this header in the tests, so that it runs on any
// processor. SIMDe 0.7's masked 256-bit load reads all four lanes, past the end of a number
// where the instruction reads only those in the mask; it is defined again below from its
// documented semantics, lane by lane, and emulated_intrinsics_test.cpp checks it.
#ifndef TESTS_EMULATED_INTRINSICS_HPP
#define TESTS_EMULATED_INTRINSICS_HPP

#define SIMDE_ENABLE_NATIVE_ALIASES
#define SIMDE_NO_NATIVE  // emulate even where the processor has the instructions
#include <simde/x86/avx2.h>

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

}  // namespace emulated

#undef _mm256_maskload_epi64
#define _mm256_maskload_epi64 emulated::maskload_epi64

#endif
