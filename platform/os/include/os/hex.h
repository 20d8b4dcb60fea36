/*
 * os/hex.h - lower-case hexadecimal text of integers, as "%x" and "%02x"
 * write it, for the record writers that put out millions of fields and
 * cannot afford a format call each.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace os_hex_detail {

inline constexpr char kDigits[] = "0123456789abcdef";

// The two digits of each byte value.
inline constexpr std::array<std::array<char, 2>, 256> kPairs = [] {
  std::array<std::array<char, 2>, 256> t{};
  for (size_t i = 0; i < t.size(); i++) t[i] = {kDigits[i >> 4], kDigits[i & 15]};
  return t;
}();

}  // namespace os_hex_detail

// "%x" of v at p, unended (at most 16 bytes); the end.  Written from its
// last digit, two at a time.
inline char* os_put_hex(char* p, uint64_t v) {
  const int n = v ? (67 - __builtin_clzll(v)) / 4 : 1;
  int i = n;
  for (; i >= 2; i -= 2, v >>= 8) std::memcpy(p + i - 2, os_hex_detail::kPairs[v & 255].data(), 2);
  if (i) p[0] = os_hex_detail::kDigits[v & 15];
  return p + n;
}

// "%02x" of b at p, unended; the end.
inline char* os_put_hex2(char* p, uint8_t b) {
  std::memcpy(p, os_hex_detail::kPairs[b].data(), 2);
  return p + 2;
}
