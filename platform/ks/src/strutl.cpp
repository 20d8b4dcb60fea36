// strutl.cpp - bounded string helpers.

#include "ks/strutl.h"

#include "ks/stg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
char strutl__fold(char c, int mode) {
  if (mode == 0 && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (mode == 1 && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c;
}
}  // namespace

extern "C" {

int strutl_cpy_buf(char* dst, size_t size, const char* src) {
  if (!src) src = "";
  size_t n = std::strlen(src);
  if (!dst || size == 0) return n > 0 || size == 0;
  if (n < size) {
    std::memcpy(dst, src, n + 1);
    return 0;
  }
  std::memcpy(dst, src, size - 1);
  dst[size - 1] = '\0';
  return 1;
}

int strutl_concat(char* dst, size_t size, ...) {
  if (!dst || size == 0) return 1;
  va_list ap;
  va_start(ap, size);
  size_t len = 0;
  int cut = 0;
  dst[0] = '\0';
  while (const char* part = va_arg(ap, const char*)) {
    size_t n = std::strlen(part);
    size_t room = size - 1 - len;
    if (n > room) {
      n = room;
      cut = 1;
    }
    std::memcpy(dst + len, part, n);
    len += n;
    dst[len] = '\0';
  }
  va_end(ap);
  return cut;
}

int strutl_concat_heap(char** out, ...) {
  std::string joined;
  va_list ap;
  va_start(ap, out);
  while (const char* part = va_arg(ap, const char*)) joined += part;
  va_end(ap);
  *out = stg_strdup(joined.c_str());
  return *out ? 0 : 1;
}

int strutl_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap) {
  return std::vsnprintf(buf, buf ? size : 0, fmt, ap);
}

int strutl_snprintf(char* buf, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = strutl_vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

int strutl_find_str(const char* haystack, const char* needle) {
  if (!haystack || !needle) return 0;
  return std::strstr(haystack, needle) != nullptr;
}

int strutl_stricoll(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++p, ++q) {
    int x = static_cast<unsigned char>(strutl__fold(static_cast<char>(*p), 0));
    int y = static_cast<unsigned char>(strutl__fold(static_cast<char>(*q), 0));
    if (x != y || x == 0) return x - y;
  }
}

int strutl_cvt_case_string(const char* in, char* out, size_t size, int mode) {
  if (!out || size == 0) return 1;
  size_t i = 0;
  for (const char* p = in ? in : ""; *p; ++p) {
    if (i + 1 >= size) {
      out[i] = '\0';
      return 1;
    }
    out[i++] = strutl__fold(*p, mode);
  }
  out[i] = '\0';
  return 0;
}

int strutl_cmp_ignore_whitespace(const char* a, const char* b) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  // Next significant byte: a blank stands for a run of white space that
  // is followed by another character; 0 at the end.
  auto next = [&](const char*& p) -> int {
    if (space(*p)) {
      while (space(*p)) ++p;
      return *p ? ' ' : 0;
    }
    return *p ? static_cast<unsigned char>(*p++) : 0;
  };
  const char* p = a ? a : "";
  const char* q = b ? b : "";
  while (space(*p)) ++p;
  while (space(*q)) ++q;
  for (;;) {
    int x = next(p), y = next(q);
    if (x != y || x == 0) return x - y;
  }
}

const char* strutl_strrpbrk(const char* s, const char* set) {
  if (!s || !set) return nullptr;
  const char* last = nullptr;
  for (; *s; ++s)
    if (std::strchr(set, *s)) last = s;
  return last;
}

}  // extern "C"
