// Harness for the reader of a rebase record's "cfg" value (the new
// configuration a resumed rebase moves the stream to): any text is refused
// with 1001 and no configuration, or read back as one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sum_fuzz.h"
#include "sum/sum_config_change.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsum::quiet_home();
  SUM_String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  SUM_NewConfig* config = nullptr;
  int rc = SUM_NewConfig::restore(text, config);
  if (rc != 0 && rc != 1001) std::abort();
  if ((rc == 0) != (config != nullptr)) std::abort();
  delete config;
  return 0;
}
