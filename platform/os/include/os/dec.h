/*
 * os/dec.h - a decimal integer read from text as strtol(s, &end, 10) reads
 * it in the C locale, for the one-off reads of a short command: the
 * library's converter lies in a code page of its own that such a command
 * would otherwise map for one number.
 */
#pragma once

#include <cerrno>
#include <climits>

// Leading blanks (space, \t \n \v \f \r), an optional sign, then digits;
// *end (when given) is set past the digits, or to s when there are none
// (0 is then returned).  Out of range gives LONG_MAX or LONG_MIN with errno
// ERANGE, as strtol does.
inline long os_dec_long(const char* s, char** end) {
  const char* p = s;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  const bool neg = *p == '-';
  if (*p == '+' || *p == '-') p++;
  if (*p < '0' || *p > '9') {
    if (end) *end = const_cast<char*>(s);
    return 0;
  }
  const unsigned long lim = neg ? 0ul - static_cast<unsigned long>(LONG_MIN) : LONG_MAX;
  unsigned long v = 0;
  bool over = false;
  for (; *p >= '0' && *p <= '9'; p++) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (over || v > (lim - d) / 10)
      over = true;
    else
      v = v * 10 + d;
  }
  if (end) *end = const_cast<char*>(p);
  if (over) {
    errno = ERANGE;
    return neg ? LONG_MIN : LONG_MAX;
  }
  return neg ? static_cast<long>(0ul - v) : static_cast<long>(v);
}
