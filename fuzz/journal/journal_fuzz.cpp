// Harness for the journal reader: the input is the whole journal file of a
// database whose checkpoint file names its two files; roll-forward applies
// it, keeps it aside or refuses it, and writes nothing outside those files;
// a lock grant's tail reader walks it first.
#include <cstddef>
#include <cstdint>
#include <vector>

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
  durfuzz::put_file(dir.file("tvdbk.tjf"), data, size);
  {
    // A lock grant's reader of the journal's tail, walking it from the header on.
    durtest::fake_kernel r(dir.path, opt, "watch");
    dbk_tjf_watch_t w;
    w.valid = true;
    w.trunc = size >= 24
                  ? uint32_t(data[20] | data[21] << 8 | data[22] << 16 | uint32_t(data[23]) << 24)
                  : 0;
    w.pos = 28;
    std::vector<dbk_tjf_range_t> out;
    bool all = false;
    (void)dbk_tjf_watch(r.dur(), &w, &out, &all);
  }
  durtest::fake_kernel k(dir.path, opt, "fz");
  dbk_rollforward(k.dur(), 0);
  return 0;
}
