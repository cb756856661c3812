# The SIMD version of the limb loops once more, compiled against a portable implementation of
# the intrinsics (SIMDe, needed by the tests and fuzzers only), so that those run it on any
# processor.
if(NOT TARGET trilib_limbs_emulated)
  set(asker TRILIB_BUILD_FUZZERS)
  if(TRILIB_BUILD_TESTS)
    set(asker TRILIB_BUILD_TESTS)
  endif()
  find_path(TRILIB_SIMDE_INCLUDE_DIR simde/x86/avx2.h)
  trilib_require(TRILIB_SIMDE_INCLUDE_DIR ${asker}
                 "Testing the SIMD version on any processor needs SIMDe" libsimde-dev)
  trilib_library(trilib_limbs_emulated ${PROJECT_SOURCE_DIR}/trilib/limbs.cpp
                                       ${PROJECT_SOURCE_DIR}/trilib/x86/limbs_avx2.cpp
                                       ${PROJECT_SOURCE_DIR}/trilib/x86/limbs_avx512.cpp)
  target_compile_definitions(trilib_limbs_emulated PUBLIC
    TRILIB_INTRINSICS_HEADER="tests/support/emulated_intrinsics.hpp")
  target_include_directories(trilib_limbs_emulated SYSTEM PUBLIC ${TRILIB_SIMDE_INCLUDE_DIR})
  # The emulated vectors are passed by value between plain functions, which compilers warn
  # would differ from code built for the real extensions; nothing built for them calls these.
  # SIMDe does some lane arithmetic on signed integers, where the instructions wrap; -fwrapv
  # gives it their semantics.
  target_compile_options(trilib_limbs_emulated PUBLIC -Wno-psabi -fwrapv)
endif()
