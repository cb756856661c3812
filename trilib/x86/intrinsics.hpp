// The x86 intrinsics that the SIMD versions of the limb loops are written in. A build may take
// them from another header instead, named by TRILIB_INTRINSICS_HEADER, that implements them in
// portable code: the same loops then run, and are tested, on any processor. The functions are
// compiled for their extensions with TRILIB_TARGET, which such a build leaves out.
#ifndef TRILIB_X86_INTRINSICS_HPP
#define TRILIB_X86_INTRINSICS_HPP

#if defined(TRILIB_INTRINSICS_HEADER)
#include TRILIB_INTRINSICS_HEADER
#define TRILIB_SIMD 1
#define TRILIB_TARGET(features)
#elif defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TRILIB_SIMD 1
#define TRILIB_TARGET(features) __attribute__((target(features)))
#else
#define TRILIB_SIMD 0
#endif

#endif
