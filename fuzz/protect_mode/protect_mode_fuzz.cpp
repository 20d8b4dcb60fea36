// Permission expressions of protect and the storage protection commands:
// the parser never reads past the expression, refuses one longer than its
// bound whole, and hands on only bits of the 18-bit mode.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/cmd_protect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string expr(reinterpret_cast<const char*>(data), size);
  expr = expr.c_str();
  uint32_t mask = 0xDEAD, value = 0xBEEF;
  int st = protect_parse_mode(expr.c_str(), &mask, &value);
  if (st != 0) {
    if (st != 1001 || mask != 0xDEAD || value != 0xBEEF) abort();
    return 0;
  }
  if (expr.size() > CMD_PROTECT_EXPR_MAX || (mask & ~0x3FFFFu) || (value & ~0x3FFFFu)) abort();
  uint32_t m2 = 0, v2 = 0;
  if (protect_parse_mode(expr.c_str(), &m2, &v2) != 0 || m2 != mask || v2 != value) abort();
  return 0;
}
