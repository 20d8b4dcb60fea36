// Object selectors as users type them: a parse never reads or writes past
// its buffers, and what parses builds again into the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vob/vob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // a selector ends at its first NUL
  char name[64], vob[64];
  vob_objsel_kind_t kind = 0;
  if (vob_utl_parse_objsel(text.c_str(), 0, &kind, name, sizeof name, vob, sizeof vob) != 0)
    return 0;
  char again[160];
  if (vob_utl_create_objsel(kind, name, vob, sizeof again, again) != 0) abort();
  vob_objsel_kind_t k2 = -1;
  char n2[64], v2[64];
  if (vob_utl_parse_objsel(again, 0, &k2, n2, sizeof n2, v2, sizeof v2) != 0) abort();
  if (k2 != kind || std::strcmp(n2, name) != 0 || std::strcmp(v2, vob) != 0) abort();
  return 0;
}
