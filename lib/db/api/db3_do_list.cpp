// db3_do_list.cpp - the entry point of the directory walk over derived
// objects that also gives each object's configuration record (area 1), for
// the long listings: the record comes from the object's own record, read
// by the walk anyway, not from a search by OID.
#include "db/db_api_do.h"
#include "db_frame.h"

extern "C" int32_t db_do_dir_next_crs(db_handle_t* h, db_dbid_t dir, int32_t flags,
                                      int32_t* cursor_id, int32_t max, stg_area_t area,
                                      db_do_dir_entry_t* out, db_dbid_t* crs, int32_t* count) {
  static const db_call_spec s = {"db_do_dir_next_crs", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {dir}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !area || !out || !crs || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__do_dir_next_crs, h, dir, flags, c, max, area, out, crs, &n);
    *count = n;
    return 0;
  });
}
