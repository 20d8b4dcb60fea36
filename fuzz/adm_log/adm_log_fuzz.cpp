// Harness for the server log reader: the first byte picks the formatted
// (even) or unformatted (odd) reading.  Every entry's text is one line of
// printable bytes, and an unformatted log has no times.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "adm/adm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t unformatted = data[0] & 1;
  adm_log_entry_t* e = nullptr;
  int32_t n = 0;
  if (adm_log_parse_text(reinterpret_cast<const char*>(data + 1), size - 1, unformatted, &e, &n) !=
      0)
    abort();
  for (int32_t i = 0; i < n; ++i) {
    if (!e[i].text || !e[i].process || strchr(e[i].text, '\n') || strchr(e[i].text, '\r')) abort();
    if (unformatted && (e[i].time || e[i].pid)) abort();
    if (e[i].pid < 0) abort();
  }
  adm_log_dealloc_entries(&e, n);
  return 0;
}
