// db4_view.cpp - view entry points: creating or rewriting a view record,
// reading, finding and listing views, and the view of a view's database
// object.
#include <cstring>
#include <string>

#include "db/db_view.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

extern "C" int32_t db_view_create(db_handle_t* h, const tbs_uuid_t* uuid, const char* host,
                                  const char* path, db_dbid_t* view, int32_t* created) {
  static const db_call_spec s = {"db_view_create", U};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!uuid || !host || !path) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *view = DB_SCHEMA(h, db__view_find_view, h, uuid);
    if (!*view) {
      *view = DB_SCHEMA(h, db__view_create_view, h, uuid, host, path);
      *created = 1;
      return 0;
    }
    std::string hb(strlen(host) + 1, '\0'), pb(strlen(path) + 1, '\0');
    tbs_uuid_t u;
    int st = DB_SCHEMA(h, db__view_get_view, h, *view, &u, (int)hb.size(), hb.data(),
                       (int)pb.size(), pb.data());
    if (st != 0 || strcmp(hb.c_str(), host) != 0 || strcmp(pb.c_str(), path) != 0)
      DB_SCHEMA(h, db__view_update_view, h, *view, host, path);
    *created = 0;
    return 0;
  });
}

extern "C" int32_t db_view_get(db_handle_t* h, db_dbid_t view, tbs_uuid_t* uuid, int32_t host_size,
                               char* host, int32_t path_size, char* path) {
  static const db_call_spec s = {"db_view_get", R};
  return db__call(s, h, {view}, [&]() -> int32_t {
    return DB_SCHEMA(h, db__view_get_view, h, view, uuid, host_size, host, path_size, path);
  });
}

extern "C" int32_t db_view_find(db_handle_t* h, const tbs_uuid_t* uuid, db_dbid_t* view) {
  static const db_call_spec s = {"db_view_find", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    *view = DB_SCHEMA(h, db__view_find_view, h, uuid);
    return *view ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_next_views(db_handle_t* h, const char* host, const char* path,
                                 int32_t* cursor_id, int32_t max, db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_next_views", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count || (!*c && (host == nullptr) != (path == nullptr)))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__view_next_views, h, host, path, c, max, out, &n);
    *count = n;
    return 0;
  });
}

DB_ENTRY_IDS(db_view_db_set_info, U, Z, db__view_db_set_info,
             (db_dbid_t obj, const char* host, const char* path), (obj, host, path), {obj})

extern "C" int32_t db_view_db_get_info(db_handle_t* h, db_dbid_t obj, int32_t host_size, char* host,
                                       int32_t path_size, char* path) {
  static const db_call_spec s = {"db_view_db_get_info", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    return DB_SCHEMA(h, db__view_db_get_info, h, obj, host_size, host, path_size, path);
  });
}
