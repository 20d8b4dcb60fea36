// Harness for the reader of an activity's "ACT_VOB_MODCNT" text: any bytes
// split into entries, never more entries than lines, every field cut to
// its size and terminated, a bad entry's identifiers null, and one format
// for the whole text (2 exactly when it holds a ";").
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vob/vob_wkf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  vob_modcnt_entry_t* es = nullptr;
  int n = 0;
  if (vob_act_parse_vob_modcnt(text, size, &es, &n) != 0) return 0;
  size_t lines = 1;
  for (size_t i = 0; i < size; i++) lines += text[i] == '\n';
  if (static_cast<size_t>(n) > lines) abort();
  const int format = std::memchr(text, ';', size) ? 2 : 1;
  for (int i = 0; i < n; i++) {
    const vob_modcnt_entry_t& e = es[i];
    if (e.format != format) abort();
    if (std::memchr(e.vob_text, '\0', sizeof e.vob_text) == nullptr) abort();
    if (std::memchr(e.root_text, '\0', sizeof e.root_text) == nullptr) abort();
    if (e.bad && (!tbs_oid_is_null(&e.vob_oid) || !tbs_oid_is_null(&e.root_oid))) abort();
    if (!e.bad && tbs_oid_is_null(&e.vob_oid) && std::strcmp(e.vob_text, "") == 0) abort();
  }
  std::free(es);
  return 0;
}
