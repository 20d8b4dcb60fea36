// Harness for the local tracker's records file: any bytes are read into
// records or refused with the number of the bad line; records keep their
// bounds (entity definitions and ids of at most 64 bytes, titles of at most
// 1024, no control character, no "|" in an entity definition or id).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "nimbocore/nimbo_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<NimboLocalRecord> out;
  int bad = 0;
  if (!nimbo_local_parse_records(text, out, &bad)) {
    if (bad < 1 || !out.empty()) abort();
    return 0;
  }
  for (const auto& r : out) {
    if (r.entitydef.empty() || r.entitydef.size() > 64 || r.id.empty() || r.id.size() > 64 ||
        r.title.size() > 1024)
      abort();
    for (const std::string* s : {&r.entitydef, &r.id})
      if (s->find('|') != std::string::npos) abort();
    for (const std::string* s : {&r.entitydef, &r.id, &r.title})
      for (unsigned char c : *s)
        if (c < 0x20 || c == 0x7f) abort();
  }
  // The database names a directory only when it is a plain name.
  if (nimbo_local_valid_db_name(text) && text.find('/') != std::string::npos) abort();
  return 0;
}
