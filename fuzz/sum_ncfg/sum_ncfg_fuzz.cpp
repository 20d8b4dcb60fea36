// Harness for the reader of the "<ncfg>" text of a rebase record (the new
// configuration a resumed rebase moves the stream to): any text is read
// back as a configuration or refused with a status and no configuration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sum/sum_config_change.h"
#include "sum_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsum::quiet_home();
  SUM_String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  SUM_NewConfig* config = nullptr;
  int rc = SUM_NewConfig::restore(text, config);
  if ((rc == 0) != (config != nullptr)) std::abort();
  if (rc == 0 && static_cast<size_t>(text.GetLength()) > SUM_NCFG_MAX_TEXT) std::abort();
  delete config;
  return 0;
}
