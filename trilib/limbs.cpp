#include "trilib/limbs.hpp"

#include "trilib/digits.hpp"

namespace trilib::limbs {

bool Runs(Version version) noexcept {
  switch (version) {
    case Version::kPortable:
      return true;
#if defined(__x86_64__) && defined(__GNUC__)
    case Version::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    case Version::kAvx512:
      return Runs(Version::kAvx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
#else
    default:
      return false;
#endif
  }
  return false;
}

std::string_view Name(Version version) noexcept {
  switch (version) {
    case Version::kAvx2:
      return "avx2";
    case Version::kAvx512:
      return "avx512";
    case Version::kPortable:
      break;
  }
  return "portable";
}

std::uint64_t AddPortable(std::uint64_t* sum, std::span<const std::uint64_t> x,
                          std::span<const std::uint64_t> y) noexcept {
  return AddCarrying(sum, x, y, 0);
}

void WriteBlocksPortable(char* out, std::span<const std::uint64_t> limbs) noexcept {
  for (std::size_t i = limbs.size(); i-- > 0; out += kDigits) WriteNineteenDigits(out, limbs[i]);
}

}  // namespace trilib::limbs
