// stgloc.cpp - storage locations read from the registry (adm/adm.h).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "adm/adm.h"
#include "xdr2/rgy.h"

namespace {

const char* const kKindWords[] = {"", "view", "vob"};

char* stgloc__dup(const char* s) {
  size_t n = strlen(s) + 1;
  char* d = static_cast<char*>(malloc(n));
  if (d) memcpy(d, s, n);
  return d;
}

std::string stgloc__field(rgy_entry_t e, int32_t field, const char* absent) {
  const char* t = nullptr;
  if (rgy_getstring_from_entry_const(e, field, &t) != 0 || !t || !*t) return absent;
  return t;
}

// Fills out from a registry entry; false when memory ran out.
bool stgloc__fill(rgy_entry_t e, int32_t kind, stgloc_entry_t* out) {
  memset(out, 0, sizeof *out);
  out->kind = kind;
  out->is_private = stgloc__field(e, RGY_F_ACCESS, "") == "private";
  out->name = stgloc__dup(stgloc__field(e, RGY_F_NAME, ADM_MISSING_NAME).c_str());
  out->region = stgloc__dup(stgloc__field(e, RGY_F_REGION, "").c_str());
  out->host = stgloc__dup(stgloc__field(e, RGY_F_HOST, "").c_str());
  out->hpath = stgloc__dup(stgloc__field(e, RGY_F_HPATH, "").c_str());
  out->gpath = stgloc__dup(stgloc__field(e, RGY_F_GPATH, ADM_NO_GPATH).c_str());
  if (out->name && out->region && out->host && out->hpath && out->gpath) return true;
  stgloc_entry_dtor(out);
  return false;
}

}  // namespace

extern "C" {

int32_t stgloc_rgy_kind_val(int32_t view, int32_t vob, int32_t* kind) {
  if (!kind) return 1072;
  if (view && !vob)
    *kind = STGLOC_KIND_VIEW;
  else if (vob && !view)
    *kind = STGLOC_KIND_VOB;
  else
    return 1072;
  return 0;
}

int32_t stgloc_get_entries(const void* registry, const char* region, int32_t kind,
                           stgloc_entry_t** entries, int32_t* count) {
  if (!entries || !count || (kind != STGLOC_KIND_VIEW && kind != STGLOC_KIND_VOB)) return 1072;
  *entries = nullptr;
  *count = 0;
  std::vector<stgloc_entry_t> got;
  rgy_cursor_t cursor = 0;
  int32_t st = 0;
  do {
    rgy_entry_t batch[32];
    int32_t n = 0;
    st = rgy_findbystring_entry(RGY_CLASS_STGLOC, registry, region, RGY_F_STG_KIND,
                                kKindWords[kind], &cursor, 32, batch, &n);
    if (st == RGY_ST_NOT_FOUND) st = 0;
    for (int32_t i = 0; i < n; i++) {
      stgloc_entry_t e;
      if (st == 0 && !stgloc__fill(batch[i], kind, &e)) st = 1062;
      if (st == 0) got.push_back(e);
      rgy_delete_entry(&batch[i]);
    }
  } while (st == 0 && cursor != 0);
  if (cursor != 0) rgy_close_cursor(&cursor);
  if (st == 0 && !got.empty()) {
    *entries = static_cast<stgloc_entry_t*>(malloc(got.size() * sizeof(stgloc_entry_t)));
    if (!*entries) st = 1062;
  }
  if (st != 0) {
    for (auto& e : got) stgloc_entry_dtor(&e);
    return st;
  }
  if (!got.empty()) memcpy(*entries, got.data(), got.size() * sizeof(stgloc_entry_t));
  *count = static_cast<int32_t>(got.size());
  return 0;
}

int32_t stgloc_get_entry(const void* registry, const char* region, const char* name, int32_t kind,
                         stgloc_entry_t** entry) {
  if (!name || !entry) return 1072;
  *entry = nullptr;
  stgloc_entry_t* all = nullptr;
  int32_t n = 0;
  int32_t st = stgloc_get_entries(registry, region, kind, &all, &n);
  if (st != 0) return st;
  int32_t found = -1;
  for (int32_t i = 0; i < n && found < 0; i++)
    if (strcmp(all[i].name, name) == 0) found = i;
  if (found < 0) {
    stgloc_free_entries(&all, n);
    return 1002;
  }
  *entry = static_cast<stgloc_entry_t*>(malloc(sizeof(stgloc_entry_t)));
  if (!*entry) {
    stgloc_free_entries(&all, n);
    return 1062;
  }
  **entry = all[found];
  memset(&all[found], 0, sizeof all[found]);
  stgloc_free_entries(&all, n);
  return 0;
}

void stgloc_entry_dtor(stgloc_entry_t* entry) {
  if (!entry) return;
  free(entry->name);
  free(entry->region);
  free(entry->host);
  free(entry->hpath);
  free(entry->gpath);
  memset(entry, 0, sizeof *entry);
}

void stgloc_free_entries(stgloc_entry_t** entries, int32_t count) {
  if (!entries || !*entries) return;
  for (int32_t i = 0; i < count; i++) stgloc_entry_dtor(&(*entries)[i]);
  free(*entries);
  *entries = nullptr;
}

}  // extern "C"
