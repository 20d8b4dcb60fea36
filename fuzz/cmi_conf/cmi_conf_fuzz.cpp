// Harness for the cmi.conf reader: any file content gives a configuration
// (the defaults where lines are unusable), never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "cmi/cmi_config.h"
#include "ks/fileutl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[1024];
  FILE* f = fileutl_tmpfile_ext_binary(path, sizeof path, ".conf");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  CMI_Config c = CMI_Config::read_file(path);
  (void)c.cmi_enabled();
  (void)c.cmi_repair_log_enabled();
  (void)c.get_logging_level();
  unlink(path);
  return 0;
}
