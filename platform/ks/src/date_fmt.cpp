// date_fmt.cpp - dates as texts.
#include <time.h>

#include "ks/date_fmt.h"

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
