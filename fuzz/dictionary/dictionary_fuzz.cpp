// Harness for the kernel's dictionary loader: the input is a whole
// dictionary file. A dictionary the loader accepts is then used for real:
// its files are made (inside the private directory only) and walked by the
// consistency check, so every table the loader let through is exercised.
#include <cstddef>
#include <cstdint>

#include "fuzz_dir.h"
#include "tvdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdir::private_dir dir;
  fuzzdir::put_file(dir.file("fz.dbd"), data, size);
  tvdb_session s;
  s.name = "fz";
  s.dir = dir.path;
  if (dbk_task_open(&s.task) != 0) return 0;
  if (dbk_set_db_dir(s.dir.c_str(), s.task) == 0 && dbk_open("fz", "c", s.task) == 0) {
    if (dbk_init_files(s.task, 0) == 0) tvdb_check(&s);
    dbk_close(s.task);
  }
  dbk_task_close(&s.task);
  return 0;
}
