// date_fmt.cpp - dates as texts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "ks/date_fmt.h"
#include "ks/imsg.h"
#include "os/clock.h"

extern "C" int date_fmt_token_date_time(int64_t t, size_t size, char* buf) {
  if (!buf || size == 0) return 1;
  buf[0] = '\0';
  time_t tt = static_cast<time_t>(t);
  struct tm tmv;
  if (!localtime_r(&tt, &tmv)) return 1;
  if (size < 20 || strftime(buf, size, "%Y-%m-%dT%H:%M:%S", &tmv) == 0) {
    buf[0] = '\0';
    return 1;
  }
  return 0;
}

namespace {

bool local_tm(int64_t t, struct tm* out) {
  time_t tt = static_cast<time_t>(t);
  return localtime_r(&tt, out) != nullptr;
}

int put_strftime(int64_t t, const char* fmt, size_t size, char* buf) {
  if (!buf || size == 0) return 1;
  buf[0] = '\0';
  struct tm tmv;
  if (!local_tm(t, &tmv) || strftime(buf, size, fmt, &tmv) == 0) {
    buf[0] = '\0';
    return 1;
  }
  return 0;
}

// Reads exactly n digits at *p.
bool digits(const char** p, int n, int* out) {
  int v = 0;
  for (int i = 0; i < n; i++) {
    char c = (*p)[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *p += n;
  *out = v;
  return true;
}

int64_t midnight(int64_t t) {
  struct tm tmv;
  if (!local_tm(t, &tmv)) return t;
  tmv.tm_hour = tmv.tm_min = tmv.tm_sec = 0;
  tmv.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tmv));
}

}  // namespace

extern "C" {

char* date_fmt_token_general(int64_t t, int short_form, int style, int, int, int) {
  const char* fmt = short_form   ? (style == 1 ? "%Y%m%d" : "%Y-%m-%d")
                    : style == 1 ? "%Y%m%d.%H%M%S"
                    : style == 2 ? "%Y-%m-%dT%H:%M:%S%z"
                                 : "%Y-%m-%dT%H:%M:%S";
  char buf[64];
  if (put_strftime(t, fmt, sizeof buf, buf) != 0) return nullptr;
  return strdup(buf);
}

int date_fmt_token_numeric(int64_t t, int style, size_t size, char* buf) {
  if (style == 1) return put_strftime(t, "%Y%m%d%H%M%S", size, buf);
  if (!buf || size == 0) return 1;
  int n = snprintf(buf, size, "%lld", static_cast<long long>(t));
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buf[0] = '\0';
    return 1;
  }
  return 0;
}

int date_fmt_token_short_date_time(int64_t t, size_t size, char* buf) {
  return put_strftime(t, "%Y-%m-%d.%H:%M", size, buf);
}

int date_fmt_long_date_time(int64_t t, size_t size, char* buf) {
  return put_strftime(t, "%A %d %B %Y %H:%M:%S", size, buf);
}

int date_str_to_time(const char* text, int64_t* t) {
  if (!text || !t) return 1001;
  int64_t now = os_clock_seconds();
  if (!strcmp(text, "now")) {
    *t = now;
    return 0;
  }
  if (!strcmp(text, "today")) {
    *t = midnight(now);
    return 0;
  }
  if (!strcmp(text, "yesterday")) {
    *t = midnight(midnight(now) - 43200);
    return 0;
  }
  static const char* const days[] = {"sunday",   "monday", "tuesday", "wednesday",
                                     "thursday", "friday", "saturday"};
  for (int d = 0; d < 7; d++) {
    if (strcasecmp(text, days[d]) != 0 && strncasecmp(text, days[d], 3) != 0) continue;
    if (strlen(text) != 3 && strcasecmp(text, days[d]) != 0) continue;
    struct tm tmv;
    if (!local_tm(now, &tmv)) return 1001;
    int back = (tmv.tm_wday - d + 7) % 7;
    int64_t m = midnight(now);
    for (int i = 0; i < back; i++) m = midnight(m - 43200);
    *t = m;
    return 0;
  }
  if (text[0] == '@') {
    const char* p = text + 1;
    if (!*p || strlen(p) > 18 || strspn(p, "0123456789") != strlen(p)) return 1001;
    *t = strtoll(p, nullptr, 10);
    return 0;
  }
  const char* p = text;
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (!digits(&p, 4, &y) || *p++ != '-' || !digits(&p, 2, &mo) || *p++ != '-' || !digits(&p, 2, &d))
    return 1001;
  if (*p == 'T' || *p == '.') {
    ++p;
    if (!digits(&p, 2, &h) || *p++ != ':' || !digits(&p, 2, &mi)) return 1001;
    if (*p == ':') {
      ++p;
      if (!digits(&p, 2, &s)) return 1001;
    }
  }
  if (*p || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return 1001;
  struct tm tmv {};
  tmv.tm_year = y - 1900;
  tmv.tm_mon = mo - 1;
  tmv.tm_mday = d;
  tmv.tm_hour = h;
  tmv.tm_min = mi;
  tmv.tm_sec = s;
  tmv.tm_isdst = -1;
  time_t r = mktime(&tmv);
  if (r == static_cast<time_t>(-1) || tmv.tm_mday != d) return 1001;
  *t = static_cast<int64_t>(r);
  return 0;
}

void date_usage_date_time(int kind) {
  imsg_print(kind, nullptr, -1, "%s",
             "A date-time is one of:\n"
             "  now | today | yesterday | a weekday name (its last midnight)\n"
             "  YYYY-MM-DD[THH:MM[:SS]] or YYYY-MM-DD[.HH:MM[:SS]] (local time)\n"
             "  @seconds (since 1970-01-01 UTC)\n");
}

}  // extern "C"
