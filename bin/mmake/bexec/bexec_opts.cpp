// bexec's command line (see bexec_opts.h).
#include "bexec_opts.h"

#include <errno.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHostMax = 64;  // the builder's host field, with its NUL

bool bexec__int(const char* s, long lo, long hi, long* v) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(s, &end, 10);
  if (*end || errno || n < lo || n > hi) return false;
  *v = n;
  return true;
}

}  // namespace

bool bexec_opts_parse(int argc, char** argv, bexec_opts* o, bexec_opts_report_t report) {
  bool ok = true;
  auto refuse = [&](int index, const char* arg) {
    report(index, arg ? arg : "");
    ok = false;
  };
  constexpr long kIntMax = 0x7fffffffL;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v1 = i + 1 < argc ? argv[i + 1] : nullptr;
    const char* v2 = i + 2 < argc ? argv[i + 2] : nullptr;
    long n = 0;
    if (std::strcmp(a, "-id") == 0) {
      if (bexec__int(v1, -kIntMax, kIntMax, &n))
        o->builder_pid = int(n);
      else
        o->builder_pid = -1, refuse(117, v1);
      if (bexec__int(v2, -kIntMax, kIntMax, &n))
        o->id = int(n);
      else
        o->id = -1, refuse(117, v2);
      i += 2;
    } else if (std::strcmp(a, "-host") == 0) {
      // A name that could pass for an option of a program it reaches is
      // refused, and so is one the host field cannot hold.
      if (!v1 || !*v1 || *v1 == '-' || std::strlen(v1) >= kHostMax)
        refuse(129, v1);
      else
        o->host = v1;
      ++i;
    } else if (std::strcmp(a, "-port") == 0) {
      if (bexec__int(v1, 1, 65535, &n))
        o->port = int(n);
      else
        o->port = -1, refuse(117, v1);
      ++i;
    } else if (std::strcmp(a, "-d") == 0) {
      o->trace_level = 4;
      o->debug = true;
    } else if (std::strcmp(a, "-trace") == 0) {
      if (bexec__int(v1, -kIntMax, kIntMax, &n))
        o->trace_level = int(n), o->trace_given = true;
      else
        o->trace_level = 0, refuse(204, v1);
      ++i;
    } else if (std::strcmp(a, "-test") == 0) {
      if (bexec__int(v1, 0, 0xffffffffL, &n))
        o->test = unsigned(n);
      else
        refuse(160, v1);
      ++i;
    } else if (std::strcmp(a, "-timeout") == 0) {
      // Minutes; the bound keeps minutes * 60 inside the timer's range.
      if (bexec__int(v1, 0, 1000000, &n))
        o->init_timeout = int(n);
      else
        o->init_timeout = 0, refuse(186, v1);
      if (bexec__int(v2, 0, 1000000, &n))
        o->idle_timeout = int(n);
      else
        o->idle_timeout = 0, refuse(186, v2);
      i += 2;
    } else if (std::strcmp(a, "-group") == 0) {
      ++i;
    } else {
      report(118, a);  // a warning: parsing goes on
    }
  }
  return ok && !o->host.empty() && o->port != -1;
}
