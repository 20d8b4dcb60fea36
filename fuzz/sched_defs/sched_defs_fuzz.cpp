// Harness for the scheduler's definition readers: the first byte picks
// job definitions (even) or an access list (odd).  A refusal always says
// why; accepted definitions have names and programs within their limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "xdr2/sched.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  if (data[0] & 1) {
    char why[256] = "";
    if (sched_acl_check_text(text, n, why, sizeof why) != 0 && !why[0]) abort();
    return 0;
  }
  int32_t count = 0;
  sched_job_def_t* defs = nullptr;
  if (sched_utl_parse_job_text(text, n, &count, &defs) != 0) {
    if (defs || count || !sched_last_error()[0]) abort();
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    const sched_job_def_t& d = defs[i];
    if (!d.name || !*d.name || strlen(d.name) > 159 || d.argc < 0 || d.argc > 64) abort();
    if (d.argc && d.task_id) abort();
    for (int32_t a = 0; a < d.argc; ++a)
      if (!d.argv || !d.argv[a]) abort();
  }
  sched_utl_free_job_defs(&defs, count);
  return 0;
}
