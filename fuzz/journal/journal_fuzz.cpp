// Harness for the journal reader: the input is the whole journal file of a
// database whose checkpoint file names its two files; roll-forward applies
// it, keeps it aside or refuses it, and writes nothing outside those files.
#include <cstddef>
#include <cstdint>

#include "dur_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  durfuzz::quiet();
  durtest::temp_dir dir;
  durtest::host_options opt;
  opt.mode = 's';
  {
    durtest::fake_kernel setup(dir.path, opt, "setup");
    setup.create_files();
    durtest::workload_txn(setup, 1);
  }
  durfuzz::put_file(dir.file("tvdbk.tjf"), data, size);
  durtest::fake_kernel k(dir.path, opt, "fz");
  dbk_rollforward(k.dur(), 0);
  return 0;
}
