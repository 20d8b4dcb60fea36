// wild_pattern.cpp - compiled leaf-name patterns (ks/wild.h).
//
// Compiled form, one op after another, ended by WP_END:
//   OP       BYTES AFTER            MEANING
//   WP_LIT   1: the character       that character
//   WP_ONE   0                      any one character
//   WP_ANY   0                      any run of characters
//   WP_SET   1: negated flag,       one character of the ranges (or, negated,
//            1: range count n,      of none of them)
//            2n: low, high bytes
#include <string.h>

#include <string>

#include "ks/wild.h"

namespace {

enum : unsigned char { WP_END = 0, WP_LIT = 1, WP_ONE = 2, WP_ANY = 3, WP_SET = 4 };

bool wp__set_has(const unsigned char* op, unsigned char c) {
  bool neg = op[1] != 0;
  int n = op[2];
  bool in = false;
  for (int i = 0; i < n && !in; i++) in = c >= op[3 + 2 * i] && c <= op[4 + 2 * i];
  return in != neg;
}

size_t wp__op_len(const unsigned char* op) {
  switch (op[0]) {
    case WP_LIT:
      return 2;
    case WP_SET:
      return 3 + 2 * static_cast<size_t>(op[2]);
    default:
      return 1;
  }
}

// One step of a single-character op against c.
bool wp__one(const unsigned char* op, unsigned char c, int flags) {
  switch (op[0]) {
    case WP_LIT:
      return op[1] == c;
    case WP_ONE:
      return !((flags & 1) && c == '/');
    case WP_SET:
      return wp__set_has(op, c);
    default:
      return false;
  }
}

}  // namespace

extern "C" {

int wild_compile_pattern(const char* pattern, char* compiled, size_t size) {
  if (!pattern || !compiled || size == 0) return -1;
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
  while (*p) {
    unsigned char c = *p++;
    if (c == '*') {
      if (out.empty() || static_cast<unsigned char>(out.back()) != WP_ANY) out += char(WP_ANY);
    } else if (c == '?') {
      out += char(WP_ONE);
    } else if (c == '\\') {
      if (!*p) return -1;
      out += char(WP_LIT);
      out += char(*p++);
    } else if (c == '[') {
      bool neg = (*p == '!' || *p == '^');
      if (neg) p++;
      std::string ranges;
      bool first = true;
      while (*p && (*p != ']' || first)) {
        unsigned char lo = *p++;
        if (lo == '\\') {
          if (!*p) return -1;
          lo = *p++;
        }
        unsigned char hi = lo;
        if (*p == '-' && p[1] && p[1] != ']') {
          hi = p[1];
          p += 2;
          if (hi == '\\') {
            if (!*p) return -1;
            hi = *p++;
          }
          if (hi < lo) return -1;
        }
        ranges += char(lo);
        ranges += char(hi);
        first = false;
        if (ranges.size() / 2 > 255) return -1;
      }
      if (*p != ']' || ranges.empty()) return -1;
      p++;
      out += char(WP_SET);
      out += char(neg ? 1 : 0);
      out += char(ranges.size() / 2);
      out += ranges;
    } else {
      out += char(WP_LIT);
      out += char(c);
    }
  }
  out += char(WP_END);
  if (out.size() > size) return -1;
  memcpy(compiled, out.data(), out.size());
  return static_cast<int>(out.size()) - 1;
}

int wild_match(const char* compiled, const char* name, int flags) {
  if (!compiled || !name) return 0;
  // Greedy matching with one backtrack point: the last "*" seen.  Each
  // character of the name is visited a bounded number of times per star,
  // so hostile patterns cannot make it run away.
  const unsigned char* op = reinterpret_cast<const unsigned char*>(compiled);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(name);
  const unsigned char* star_op = nullptr;
  const unsigned char* star_s = nullptr;
  for (;;) {
    if (*op == WP_ANY) {
      star_op = ++op;
      star_s = s;
      continue;
    }
    if (*s == '\0') {
      if (*op == WP_END) return 1;
      return 0;
    }
    if (*op != WP_END && wp__one(op, *s, flags)) {
      op += wp__op_len(op);
      s++;
      continue;
    }
    if (!star_op || ((flags & 1) && *star_s == '/')) return 0;
    op = star_op;
    s = ++star_s;
  }
}

}  // extern "C"
