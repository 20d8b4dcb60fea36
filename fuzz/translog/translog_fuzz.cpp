// Harness for the transaction-log reader of auto-recovery: the input is the
// log of a process that died committing; recovery replays it whole or
// refuses it before writing anything, and never reads or writes out of
// bounds.
#include <cstddef>
#include <cstdint>

#include "dur_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  durfuzz::quiet();
  durtest::temp_dir dir;
  durtest::host_options opt;
  opt.mode = 'o';
  {
    durtest::fake_kernel setup(dir.path, opt, "setup");
    setup.create_files();
  }
  durfuzz::put_file(dir.file("logs/child.log"), data, size);
  durtest::fake_kernel k(dir.path, opt, "fz");
  dbk_recover_log(k.dur(), "logs/child.log");
  return 0;
}
