// Harness for the broker's host settings file reader.  A text it accepts
// is written back in the writer's form, and that form reads back to the
// same settings, byte for byte; a refusal always says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdr2/brkd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char why[256] = "";
  brkd_host_settings_t* s = nullptr;
  if (brkd_host_settings_parse(reinterpret_cast<const char*>(data), size, &s, why, sizeof why) !=
      0) {
    if (s || !why[0]) abort();
    return 0;
  }
  char* text = brkd_host_settings_format(s);
  if (!text) abort();
  brkd_host_settings_t* again = nullptr;
  if (brkd_host_settings_parse(text, strlen(text), &again, why, sizeof why) != 0) abort();
  char* text2 = brkd_host_settings_format(again);
  if (!text2 || strcmp(text, text2) != 0) abort();
  free(text);
  free(text2);
  brkd_host_settings_free(s);
  brkd_host_settings_free(again);
  return 0;
}
