// db__view.cpp - views and view databases.
//
// view_rec image (record type 10054; schema 54: 10036):
//   0   4   view_dbid (54000, unique key)
//   4   4   padding
//   8   8   view_uuid (54001, key): shared string of the UUID's 16 bytes
//   16  8   view_host (54002): shared string
//   24  8   view_path (54003): shared string
//   32  4   view_ref_count (54004)
//   36  20  schema 80 only: view_activity (54005, key), view_stream (54006),
//           view_activity_assoc (54007, key), view_stream_assoc (54008,
//           key), padding
// Keys 54009 to 54012 (schema 80); the enumeration key view_path_key
// (path, dbid) is 54012 in schema 80 and 36005 in schema 54.
//
// view_db_rec image (10055; schema 54: 10037): view_db_dbid (55000, unique
// key) at 0, view_db_view (55001) at 4: the view it names, 0 until texts
// were stored.
#include "db/db_view.h"

#include <cstring>

#include "db/db_kinds.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db__rec.h"
#include "ks/strutl.h"

#define DB__UNIT "lib/db/db__view"

namespace {

enum {
  F_DBID = 54000,
  F_UUID = 54001,
  F_HOST = 54002,
  F_PATH = 54003,
  F_REFS = 54004,
  F_PATH_KEY = 54012,
  F_VDB_DBID = 55000,
  F_VDB_VIEW = 55001,
  R_VIEW = 10054,
  R_VIEW_DB = 10055
};

int path_key(db_handle_t* h) {
  return DB_IS_54(h) ? 54005 : F_PATH_KEY;
}

uint64_t store_text(db_handle_t* h, const char* t) {
  return db__str_store_ascii_str_80(h, t ? t : "");
}

void load(db_handle_t* h, db_dbid_t view, db__img& v) {
  db_inhibit_scope defer;
  DBR_LOAD(v, F_DBID, view);
}

void adjust(db_handle_t* h, db_dbid_t view, int delta) {
  db__img v(h);
  load(h, view, v);
  int32_t count = v.i32(F_REFS) + delta;
  if (count < 0) DB_INTERNAL(h);
  if (count > 0) {
    v.set(F_REFS, (uint32_t)count);
    db_inhibit_scope defer;
    DBR_WRITE(v);
    return;
  }
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  db__str_delete_str_80(h, v.u64(F_UUID));
  db__str_delete_str_80(h, v.u64(F_HOST));
  db__str_delete_str_80(h, v.u64(F_PATH));
}

}  // namespace

void db__view_add_ref_80(db_handle_t* h, db_dbid_t view) {
  adjust(h, view, 1);
}
void db__view_drop_ref_80(db_handle_t* h, db_dbid_t view) {
  adjust(h, view, -1);
}

db_dbid_t db__view_create_view_80(db_handle_t* h, const tbs_uuid_t* uuid, const char* host,
                                  const char* path) {
  db_dbid_t dbid = db__misc_gen_dbid_80(h);
  db__img v(h);
  v.set(F_DBID, dbid);
  v.set64(F_UUID, db__str_store_str_80(h, uuid->bytes, 16));
  v.set64(F_HOST, store_text(h, host));
  v.set64(F_PATH, store_text(h, path));
  db_inhibit_scope defer;
  DBR_CREATE(R_VIEW, v);
  return dbid;
}

void db__view_update_view_80(db_handle_t* h, db_dbid_t view, const char* host, const char* path) {
  uint64_t nh = store_text(h, host), np = store_text(h, path);
  db__img v(h);
  load(h, view, v);
  uint64_t oh = v.u64(F_HOST), op = v.u64(F_PATH);
  v.set64(F_HOST, nh);
  v.set64(F_PATH, np);
  {
    db_inhibit_scope defer;
    DBR_WRITE(v);
  }
  db__str_delete_str_80(h, oh);
  db__str_delete_str_80(h, op);
}

db_dbid_t db__view_find_view_80(db_handle_t* h, const tbs_uuid_t* uuid) {
  uint64_t id = db__str_find_str_80(h, uuid->bytes, 16);
  if (!id) return 0;
  db_inhibit_scope defer;
  db__kv k;
  k.put_sid(h, id);
  if (!DBR_FIND(F_UUID, k)) return 0;
  db__img v(h);
  DBR_READ(v);
  return v.u32(F_DBID);
}

int db__view_get_view_80(db_handle_t* h, db_dbid_t view, tbs_uuid_t* uuid, int host_size,
                         char* host, int path_size, char* path) {
  db__img v(h);
  load(h, view, v);
  char* text = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, v.u64(F_UUID), &text, &len);
  if (len != 16) {
    db__str_free_str_80(h, &text);
    DB_INTERNAL(h);
  }
  if (uuid) memcpy(uuid->bytes, text, 16);
  db__str_free_str_80(h, &text);
  int cut = 0;
  char* hs = db__str_get_ascii_str_80(h, v.u64(F_HOST));
  char* ps = db__str_get_ascii_str_80(h, v.u64(F_PATH));
  if (host && host_size > 0)
    cut |= strutl_cpy_buf(host, (size_t)host_size, hs ? hs : "");
  else if (hs && *hs)
    cut = 1;
  if (path && path_size > 0)
    cut |= strutl_cpy_buf(path, (size_t)path_size, ps ? ps : "");
  else if (ps && *ps)
    cut = 1;
  db__str_free_str_80(h, &hs);
  db__str_free_str_80(h, &ps);
  return cut ? 14 : 0;
}

// Cursor words: 0 the path id, 1 the host id, 2 the last dbid, 3 the filter.
void db__view_next_views_80(db_handle_t* h, const char* host, const char* path, db_cursor_t** c,
                            int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    if ((host == nullptr) != (path == nullptr)) DB_INTERNAL(h);
    uint64_t hid = 0, pid = 0;
    if (host) {
      hid = db__str_find_ascii_str_80(h, host);
      pid = db__str_find_ascii_str_80(h, path);
      if (!hid || !pid) return;
    }
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = (int64_t)pid, (*c)->w[1] = (int64_t)hid, (*c)->w[3] = host != nullptr;
  }
  db_cursor_t* k = *c;
  db_inhibit_scope defer;
  db__kv pos;
  pos.put_sid(h, (uint64_t)k->w[0]).put((uint32_t)k->w[2]);
  (void)DBR_FIND(path_key(h), pos);
  bool ended = false;
  while (*n < max) {
    if (!DBR_NEXT(path_key(h))) {
      ended = true;
      break;
    }
    db__img v(h);
    DBR_READ(v);
    if (k->w[3]) {
      if (v.u64(F_PATH) != (uint64_t)k->w[0]) {
        ended = true;
        break;
      }
      if (v.u64(F_HOST) != (uint64_t)k->w[1]) continue;
    }
    k->w[0] = (int64_t)v.u64(F_PATH), k->w[2] = v.u32(F_DBID);
    out[(*n)++] = v.u32(F_DBID);
  }
  if (ended && *n < max) db__cursor_close(h, c);
}

// ---- view databases ----

void db__view_create_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t) {
  db__img d(h);
  d.set(F_VDB_DBID, dbid);
  db_inhibit_scope defer;
  DBR_CREATE(R_VIEW_DB, d);
}

int db__view_delete_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t) {
  db__img d(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(d, F_VDB_DBID, dbid);
    DBR_DELETE();
  }
  if (d.u32(F_VDB_VIEW)) db__view_drop_ref_80(h, d.u32(F_VDB_VIEW));
  return 0;
}

void db__view_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                           int* n) {
  if (!*c && mtype != VOB_MTYPE_VIEW_DB) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, F_VDB_DBID, 0, c, max, out, n);
}

void db__view_db_set_info_80(db_handle_t* h, db_dbid_t dbid, const char* host, const char* path) {
  db__img d(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(d, F_VDB_DBID, dbid);
  }
  if (db_dbid_t view = d.u32(F_VDB_VIEW)) return db__view_update_view_80(h, view, host, path);
  tbs_oid_t oid;
  tbs_uuid_t uuid;
  db__obj_dbid_to_oid_80(h, dbid, &oid);
  tbs_oid_to_uuid(&oid, &uuid);
  db_dbid_t view = db__view_create_view_80(h, &uuid, host, path);
  db__view_add_ref_80(h, view);
  {
    db_inhibit_scope defer;
    DBR_LOAD(d, F_VDB_DBID, dbid);
    d.set(F_VDB_VIEW, view);
    DBR_WRITE(d);
  }
}

int db__view_db_get_info_80(db_handle_t* h, db_dbid_t dbid, int host_size, char* host,
                            int path_size, char* path) {
  db__img d(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(d, F_VDB_DBID, dbid);
  }
  db_dbid_t view = d.u32(F_VDB_VIEW);
  if (!view) return 0;
  tbs_uuid_t uuid;
  return db__view_get_view_80(h, view, &uuid, host_size, host, path_size, path);
}

#define T DB__TWIN
T(void, db__view_add_ref, (db_handle_t * h, db_dbid_t v), (h, v))
T(void, db__view_drop_ref, (db_handle_t * h, db_dbid_t v), (h, v))
T(db_dbid_t, db__view_create_view,
  (db_handle_t * h, const tbs_uuid_t* u, const char* a, const char* b), (h, u, a, b))
T(void, db__view_update_view, (db_handle_t * h, db_dbid_t v, const char* a, const char* b),
  (h, v, a, b))
T(db_dbid_t, db__view_find_view, (db_handle_t * h, const tbs_uuid_t* u), (h, u))
T(int, db__view_get_view,
  (db_handle_t * h, db_dbid_t v, tbs_uuid_t* u, int hs, char* a, int ps, char* b),
  (h, v, u, hs, a, ps, b))
T(void, db__view_next_views,
  (db_handle_t * h, const char* a, const char* b, db_cursor_t** c, int m, db_dbid_t* o, int* n),
  (h, a, b, c, m, o, n))
T(void, db__view_create_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(int, db__view_delete_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(void, db__view_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
T(void, db__view_db_set_info, (db_handle_t * h, db_dbid_t d, const char* a, const char* b),
  (h, d, a, b))
T(int, db__view_db_get_info, (db_handle_t * h, db_dbid_t d, int hs, char* a, int ps, char* b),
  (h, d, hs, a, ps, b))
#undef T
