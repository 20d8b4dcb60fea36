// host.cpp - the host's name, asked of the kernel at most once a second.

#include "os/host.h"

#include <time.h>
#include <unistd.h>

#include <cstring>

extern "C" const char* os_host_name(void) {
  thread_local char name[256] = "";
  thread_local time_t read_at = 0;
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  if (!name[0] || ts.tv_sec != read_at) {
    char h[sizeof name] = "";
    if (gethostname(h, sizeof h - 1) != 0 || !h[0]) std::strcpy(h, "localhost");
    std::memcpy(name, h, sizeof name);
    read_at = ts.tv_sec;
  }
  return name;
}
