/*
 * os/clock.h - the wall clock as time() and gettimeofday() give it, read
 * through clock_gettime: those two are bound on first call through resolvers
 * in a code page of the C library that a short command would otherwise map
 * for them alone.
 */
#pragma once

#include <sys/time.h>
#include <time.h>

#include <cstdint>

// time(nullptr): the coarse clock's seconds are the ones time() reads (both
// step on the same tick), where the fine clock's may run a tick ahead.
inline int64_t os_clock_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

// gettimeofday(tv, nullptr): seconds and microseconds of the fine clock.
inline void os_clock_timeval(struct timeval* tv) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tv->tv_sec = ts.tv_sec;
  tv->tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
}
