// ParseInt against a reference written another way: a plain grammar check with 128-bit
// accumulation. Both must take the same decision and, on success, give the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "trirows/parse.hpp"

namespace {

__extension__ using Wide = __int128;

trirows::ParsedInt Reference(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return {};
  Wide magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return {};
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > (Wide{1} << 64)) magnitude = Wide{1} << 64;  // far out of range either way
  }
  Wide value = negative ? -magnitude : magnitude;
  if (value < INT64_MIN || value > INT64_MAX) return {};
  return {static_cast<std::int64_t>(value), false};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  trirows::ParsedInt got = trirows::ParseInt(text);
  trirows::ParsedInt want = Reference(text);
  if (got.err != want.err || (!got.err && got.value != want.value)) std::abort();
  return 0;
}
