// Leaf-name patterns from find's -name: compiling never writes past its
// buffer, and matching any name ends without reading past either text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ks/wild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\n');
  std::string pattern = in.substr(0, cut).c_str();
  std::string name = cut == std::string::npos ? std::string("a.c") : in.substr(cut + 1).c_str();
  char compiled[2050];
  memset(compiled, 0x5a, sizeof compiled);
  int len = wild_compile_pattern(pattern.c_str(), compiled, 64);
  if (len >= 64) abort();
  for (size_t i = 64; i < sizeof compiled; i++)
    if (compiled[i] != 0x5a) abort();
  if (len < 0) return 0;
  int m = wild_match(compiled, name.c_str(), 1);
  if (m != 0 && m != 1) abort();
  if (pattern == "*" && name.find('/') == std::string::npos && m != 1) abort();
  return 0;
}
