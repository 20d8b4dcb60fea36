// Harness for the activity-file reader: the input is the whole activity
// file; opening it and reading its slots either works or fails with a
// status, and every slot read stays a terminated string.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dur_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  durfuzz::quiet();
  durtest::temp_dir dir;
  durtest::host_options opt;
  opt.mode = 'o';
  durfuzz::put_file(dir.file("tvdbk.taf"), data, size);
  durtest::fake_kernel k(dir.path, opt, "fz");
  if (dbk_taf_open(k.dur()) != 0) return 0;
  if (dbk_taf_access(k.dur(), 0) != 0) return 0;
  for (auto& slot : k.dur()->taf_slots)
    if (!memchr(slot, 0, sizeof slot)) __builtin_trap();
  dbk_taf_release(k.dur());
  // A log path that a slot names is checked before anything reads it.
  for (auto& slot : k.dur()->taf_slots)
    if (slot[0]) dbk_recover__check_log_path(k.dur(), slot);
  return 0;
}
