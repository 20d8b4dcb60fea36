// Harness for repair-log records: any file is checked record by record in
// preview (nothing is sent), with every trace line formed, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "cmi/cmi_repair_log.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"

namespace {
void drop(int, const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    imsg_set_sink(drop, nullptr);
    imsg_set_desired_verbosity(5);
    imsg_set_trace("CMI", 5);
    return true;
  }();
  (void)quiet;
  char path[1024];
  FILE* f = fileutl_tmpfile_ext_binary(path, sizeof path, ".log");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  (void)CMI_Repair_Log::do_repairs(1, 1, 0, path);
  unlink(path);
  return 0;
}
