// cmd_rgy_check_int.h - the two registry checks that libcmd's commands
// and libcmdtag's tag commands both make at their start: each library
// compiles its own copy (internal to it), so that neither loads the other
// for them. libcmd exports them as cmd_utl_validate_region and
// cmd_utl_validate_rgy_string.
#pragma once

#include "ks/imsg.h"
#include "tbs/log.h"
#include "xdr2/rgy.h"

// Whether region is registered: 1, else 0 (a failed search said first).
static inline int cmd__region_registered(const char* region, const void* registry) {
  if (!region) return 0;
  rgy_cursor_t cursor = 0;
  rgy_entry_t e = nullptr;
  int32_t n = 0;
  int32_t st = rgy_findbystring_entry(RGY_CLASS_REGION, registry, nullptr, RGY_F_NAME, region,
                                      &cursor, 1, &e, &n);
  if (cursor) rgy_close_cursor(&cursor);
  if (st != 0 && st != RGY_ST_NOT_FOUND) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED,
                      "rgy_findbystring_entry", tbs_strerror(st));
    return 0;
  }
  if (n < 1) return 0;
  rgy_delete_entry(&e);
  return 1;
}

// Whether the text may be stored in the registry: 1, else 0.
static inline int cmd__rgy_string_ok(const char* text) {
  return text && rgy_validate_string(text) == 0 ? 1 : 0;
}
