#include "trilib/limbs.hpp"

#include "trilib/digits.hpp"

namespace trilib::limbs {

Features AskProcessor() noexcept {
#if defined(TRILIB_INTRINSICS_HEADER)
  return ~Features{0};  // the intrinsics are portable code
#elif defined(__x86_64__) && defined(__GNUC__)
  // The C library's answer takes in whether the operating system keeps the wide registers.
  Features ret = 0;
  if (__builtin_cpu_supports("avx2")) ret |= feature::kAvx2;
  if (__builtin_cpu_supports("bmi2")) ret |= feature::kBmi2;
  if (__builtin_cpu_supports("avx512f")) ret |= feature::kAvx512F;
  if (__builtin_cpu_supports("avx512bw")) ret |= feature::kAvx512Bw;
  if (__builtin_cpu_supports("avx512vbmi")) ret |= feature::kAvx512Vbmi;
  return ret;
#else
  return 0;
#endif
}

std::uint64_t AddPortable(std::uint64_t* sum, std::span<const std::uint64_t> x,
                          std::span<const std::uint64_t> y) noexcept {
  return AddCarrying(sum, x, y, 0);
}

void WriteBlocksPortable(char* out, std::span<const std::uint64_t> limbs) noexcept {
  // Testing before the decrement lets the unsigned index stop after 0: limbs {5, 1} give the block
  // of 1, then that of 5, and no limbs write nothing.
  for (std::size_t i = limbs.size(); i-- > 0; out += kDigits) WriteNineteenDigits(out, limbs[i]);
}

}  // namespace trilib::limbs
