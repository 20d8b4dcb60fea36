// vob_tag_mounted.h - whether a repository tag is mounted, answered from
// the registry alone: its tag is registered in this host's default region.
// libvob exports it as vob_utl_is_mounted_vob_pname; the tag commands'
// library compiles its own copy (internal to it) so that rmtag maps no
// repository library for the question.
#pragma once

#include "xdr2/rgy.h"

// 1 when pname is a tag of the default region, else 0.
static inline int vob_utl__tag_is_mounted(const char* pname) {
  if (!pname || !*pname) return 0;
  const char* region = nullptr;
  if (rgy_get_default_region(&region) != 0) return 0;
  // One keyed lookup of the tag: callers ask it of every tag they list.
  rgy_cursor_t cursor = 0;
  rgy_entry_t batch[1];
  int32_t n = 0;
  int32_t st = rgy_findbystring_entry(RGY_CLASS_VOB_TAG, nullptr, region ? region : "", RGY_F_NAME,
                                      pname, &cursor, 1, batch, &n);
  for (int32_t i = 0; i < n; i++) rgy_delete_entry(&batch[i]);
  if (cursor != 0) rgy_close_cursor(&cursor);
  return st == 0 && n > 0;
}
