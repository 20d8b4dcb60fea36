// Queries as users type them: the parser never reads past its text, never
// recurses without bound, and answers 0 or 1072 with a reason.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vob/vob_ver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  char reason[128];
  reason[0] = '\0';
  int st = vob_utl_parse_query(text.c_str(), sizeof reason, reason);
  if (st != 0 && st != VOB_ST_INVALID) abort();
  if (st == VOB_ST_INVALID && reason[0] == '\0') abort();
  if (std::memchr(reason, '\0', sizeof reason) == nullptr) abort();
  return 0;
}
