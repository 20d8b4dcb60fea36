// db_stubs.cpp - stubs for what the session layer calls before its callee
// exists.  Each answers as the callee would when it has nothing to report,
// and goes away when the callee lands:
//   - db_get_wk_obj / db_obj_get_info (object families, weak): no
//     well-known objects;
//   - db__load_get_schema_version (dump and reload, weak): no dump files;
//   - db__ns_find_evil_twins_* (namespace storage, weak): no twins.
#include "db_frame.h"

extern "C" __attribute__((weak)) int32_t db_get_wk_obj(db_handle_t*, int32_t, db_dbid_t* out) {
  if (out) *out = 0;
  return DB_ST_NOTHING;
}

extern "C" __attribute__((weak)) int32_t db_obj_get_info(db_handle_t*, db_dbid_t, uint32_t*,
                                                         int32_t*, db_dbid_t*, tbs_oid_t*) {
  return DB_ST_FAIL;
}

// Stub of the dump files' schema version (dump and reload): no dump.
__attribute__((weak)) int32_t db__load_get_schema_version(const char*) { return 0; }

// Stub of the evil-twin scan (namespace storage): no pair, no cursor.
#define DB__TWINS_STUB(sfx)                                                                      \
  __attribute__((weak)) int32_t db__ns_find_evil_twins_##sfx(                                   \
      db_handle_t*, db_dbid_t, int32_t, db_cursor_t**, int32_t, db_dbid_t* elem, db_dbid_t* v1, \
      db_dbid_t* v2, db_dbid_t* o1, db_dbid_t* o2) {                                            \
    *elem = *v1 = *v2 = *o1 = *o2 = 0;                                                           \
    return 0;                                                                                    \
  }
DB__TWINS_STUB(80)
DB__TWINS_STUB(54)
