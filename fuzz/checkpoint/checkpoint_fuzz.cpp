// Harness for the checkpoint-file readers: the input is the whole
// checkpoint file; a transaction then names its files in it (the commit's
// reader) and roll-forward reads it (the recovery's reader). Either works or
// fails with a status; neither spins nor writes outside the database.
#include <cstddef>
#include <cstdint>

#include "dur_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  durfuzz::quiet();
  durtest::temp_dir dir;
  durtest::host_options opt;
  opt.mode = 's';
  {
    durtest::fake_kernel setup(dir.path, opt, "setup");
    setup.create_files();
    durtest::workload_txn(setup, 1);
  }
  durfuzz::put_file(dir.file("tvdbk.tcf"), data, size);
  {
    durtest::fake_kernel k(dir.path, opt, "fz");
    if (k.begin() == 0) {
      k.write_value(0, 1, 2);
      k.write_value(1, 2, 2);
      dbk_dur_t* d = k.dur();
      if (d->host.flush(d->host.ctx, 0) == 0) dbk_tjf_log_files(d);
      k.abort();
    }
  }
  durfuzz::put_file(dir.file("tvdbk.tcf"), data, size);
  durtest::fake_kernel k(dir.path, opt, "fz");
  dbk_rollforward(k.dur(), 0);
  return 0;
}
