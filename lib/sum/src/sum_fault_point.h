// sum_fault_point.h - the crash tests' kill points inside libsum.
//
// With TVANE_FAULT_POINT naming a point, the process signals itself there
// (TVANE_FAULT_SIGNAL, else SIGKILL) after flushing its output. Builds
// without TOLVANE_FAULT_POINTS have no points: every test answers no.
#ifndef SUM_FAULT_POINT_H
#define SUM_FAULT_POINT_H

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Whether TVANE_FAULT_POINT names prefix followed by name.
inline bool sum__fault_point_wanted(const char* prefix, const char* name) {
#ifdef TOLVANE_FAULT_POINTS
  const char* want = getenv("TVANE_FAULT_POINT");
  if (!want || !name) return false;
  const size_t n = strlen(prefix);
  return strncmp(want, prefix, n) == 0 && strcmp(want + n, name) == 0;
#else
  (void)prefix;
  (void)name;
  return false;
#endif
}

inline void sum__fault_point_kill() {
  fflush(stdout);
  fflush(stderr);
  const char* sig = getenv("TVANE_FAULT_SIGNAL");
  const int num = sig && *sig ? atoi(sig) : 0;
  kill(getpid(), num > 0 ? num : SIGKILL);
}

// The point prefix + name: the process is signalled when it is named.
inline void sum__fault_point(const char* prefix, const char* name) {
  if (sum__fault_point_wanted(prefix, name)) sum__fault_point_kill();
}

#endif
