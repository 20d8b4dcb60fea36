// strutl_tok.cpp - white-space stripping and tokenising in place.

#include "ks/strutl.h"

#include <cstring>

namespace {
bool strutl__space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

extern "C" {

char* strutl_strip_whitespace(char* s, int leading, int trailing) {
  if (!s) return s;
  size_t n = std::strlen(s);
  if (trailing) {
    while (n > 0 && strutl__space(s[n - 1])) --n;
    s[n] = '\0';
  }
  if (leading) {
    size_t a = 0;
    while (a < n && strutl__space(s[a])) ++a;
    if (a > 0) std::memmove(s, s + a, n - a + 1);
  }
  return s;
}

int strutl_tokenize(char* s, const char* delims, char** tokens, int max_tokens) {
  if (!s || !tokens || max_tokens <= 0) return 0;
  if (!delims) delims = " \t\n\r";
  int count = 0;
  char* p = s;
  while (*p && count < max_tokens) {
    p += std::strspn(p, delims);
    if (!*p) break;
    tokens[count++] = p;
    p += std::strcspn(p, delims);
    if (*p) *p++ = '\0';
  }
  return count;
}

}  // extern "C"
