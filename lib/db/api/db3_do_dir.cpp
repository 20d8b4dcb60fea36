// db3_do_dir.cpp - the entry points of the directory walk over derived
// objects (area 1) and of the link counts of many derived objects at once
// (area 2), for the listings.
#include "db/db_api_do.h"
#include "db_frame.h"

extern "C" int32_t db_do_dir_next(db_handle_t* h, db_dbid_t dir, int32_t flags, int32_t* cursor_id,
                                  int32_t max, stg_area_t area, db_do_dir_entry_t* out,
                                  int32_t* count) {
  static const db_call_spec s = {"db_do_dir_next", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {dir}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !area || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__do_dir_next, h, dir, flags, c, max, area, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_do_lc_get_many(db_handle_t* h, const tbs_oid_t* oids, int32_t count,
                                     stg_area_t area, db_do_lc_entry_t* out) {
  static const db_call_spec s = {"db_do_lc_get_many", DB_KIND_READ, 2};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count < 0 || !area || (count > 0 && (!oids || !out))) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__do_lc_get_many, h, oids, count, area, out);
    return 0;
  });
}

extern "C" int32_t db_do_data_many(db_handle_t* h, int32_t count, const db_dbid_t* containers,
                                   const tbs_oid_t* oids, stg_area_t area, const char** pnames,
                                   db_dbid_t* crs) {
  static const db_call_spec s = {"db_do_data_many", DB_KIND_READ};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count < 0 || (count > 0 && ((pnames && (!containers || !area)) || (crs && !oids))))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__do_data_many, h, count, containers, oids, area, pnames, crs);
    return 0;
  });
}
