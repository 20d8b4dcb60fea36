// Harness for the schema compiler: any text is compiled or refused with a
// message; a schema that compiles has every stored field inside its record,
// at an offset its alignment allows, and emits a dictionary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tvddl/ddl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size), err;
  ddl_schema s;
  if (!ddl_compile(text, &s, &err)) {
    if (err.empty()) abort();
    return 0;
  }
  for (const ddl_record& r : s.records)
    for (int i : r.fields) {
      const ddl_field& f = s.fields[i];
      if (f.type == 'k') continue;
      if (f.image_off % f.align || f.image_off + f.len > r.image_len) abort();
      if (f.offset != r.data_off + f.image_off) abort();
    }
  (void)ddl_emit(s);
  return 0;
}
