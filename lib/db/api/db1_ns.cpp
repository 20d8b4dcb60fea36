// db1_ns.cpp - namespace entry points (directory versions, parents, the
// evil-twin check) and checkouts.
#include <cstring>

#include "db/db_ns.h"
#include "db/db_obj.h"
#include "db/db_view.h"
#include "db/db_vtree.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

extern "C" int32_t db_nsdir_ver_catalog_obj(db_handle_t* h, db_dbid_t dirver, const char* name,
                                            db_dbid_t obj) {
  static const db_call_spec s = {"db_nsdir_ver_catalog_obj", U};
  return db__call(s, h, {dirver, obj}, [&]() -> int32_t {
    if (!name || !*name || !strcmp(name, ".") || !strcmp(name, ".."))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__ns_add_nsdir_ver_entry, h, dirver, name, obj);
    return 0;
  });
}

DB_ENTRY_IDS(db_nsdir_ver_uncatalog_obj, U, Z, db__ns_delete_nsdir_ver_entry,
             (db_dbid_t dirver, const char* name), (dirver, name), {dirver})
DB_ENTRY_IDS(db_nsdir_ver_copy, U, Z, db__ns_copy_nsdir_ver, (db_dbid_t from, db_dbid_t to),
             (from, to), {from, to})
DB_ENTRY_IDS(db_ns_check_nsdir_ver_entry, R, Z, db__ns_check_nsdir_ver_entry,
             (db_dbid_t dirver, db_dbid_t obj, const char* name, db_dbid_t* twin_ver,
              db_dbid_t* twin_obj),
             (dirver, obj, name, twin_ver, twin_obj), {dirver})

extern "C" int32_t db_nsdir_ver_lookup_entry(db_handle_t* h, db_dbid_t dirver, const char* name,
                                             db_dbid_t* obj) {
  static const db_call_spec s = {"db_nsdir_ver_lookup_entry", R};
  return db__call(s, h, {dirver}, [&]() -> int32_t {
    if (!name) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__ns_lookup_nsdir_ver_entry, h, dirver, name, obj, nullptr);
    return *obj ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_nsdir_ver_count_obj_names(db_handle_t* h, db_dbid_t dirver, db_dbid_t obj,
                                                int32_t* count) {
  static const db_call_spec s = {"db_nsdir_ver_count_obj_names", R};
  return db__call(s, h, {dirver, obj}, [&]() -> int32_t {
    if (!count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *count = DB_SCHEMA(h, db__ns_count_obj_names, h, dirver, obj);
    return 0;
  });
}

extern "C" int32_t db_nsdir_ver_next_entries(db_handle_t* h, db_dbid_t dirver, db_dbid_t filter,
                                             int32_t last, char* text, int32_t size, int32_t* used,
                                             db_nsent_t* entries, int32_t max, int32_t* count,
                                             int32_t* done) {
  static const db_call_spec s = {"db_nsdir_ver_next_entries", R};
  return db__call(s, h, {dirver, filter}, [&]() -> int32_t {
    if (max < 0 || size < 0 || !text || !entries) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int u = 0, n = 0, d = 0;
    int st = DB_SCHEMA(h, db__ns_get_nsdir_ver_entries, h, dirver, filter, last, text, size, &u,
                       entries, max, &n, &d);
    *used = u, *count = n, *done = d;
    return st;
  });
}

DB_SCAN_IDS(db_obj_next_parent_nsdirs, db__ns_next_parent_nsdirs, (db_dbid_t obj, int32_t elems),
            (obj, elems), {obj})
DB_SCAN_IDS(db_obj_next_parent_nsdir_vers_byelem, db__ns_next_parent_nsdir_vers_byelem,
            (db_dbid_t obj, db_dbid_t direlem), (obj, direlem), {obj, direlem})

// ---- checkouts ----

extern "C" int32_t db_ckout_create(db_handle_t* h, db_dbid_t ver, db_dbid_t bra, int32_t pred_gen,
                                   db_dbid_t view, int32_t locking, int32_t value, db_dbid_t* out) {
  static const db_call_spec s = {"db_ckout_create", U};
  return db__call(s, h, {ver, bra, view}, [&]() -> int32_t {
    DB_SCHEMA(h, db__ckout_store_ckout, h, ver, bra, pred_gen, view, locking, value);
    if (out) *out = ver;
    return 0;
  });
}

extern "C" int32_t db_dl_utl_ckout_create(db_handle_t* h, db_dbid_t ver, db_dbid_t bra,
                                          int32_t pred_gen, db_dbid_t view, int32_t locking,
                                          int32_t value, db_dbid_t* out) {
  static const db_call_spec s = {"db_dl_utl_ckout_create", U};
  return db__call(s, h, {ver, bra, view}, [&]() -> int32_t {
    DB_SCHEMA(h, db__ckout_store_ckout, h, ver, bra, pred_gen, view, locking, value);
    if (out) *out = ver;
    return 0;
  });
}

DB_ENTRY_IDS(db_ckout_set_info, U, Z, db__ckout_set_info,
             (db_dbid_t ver, int32_t locking, int32_t value), (ver, locking, value), {ver})
DB_ENTRY_IDS(db_ckout_delete, U, Z, db__ckout_delete_ckout, (db_dbid_t ver), (ver), {ver})

extern "C" int32_t db_ckout_find(db_handle_t* h, db_dbid_t bra, db_dbid_t view, db_dbid_t* ver) {
  static const db_call_spec s = {"db_ckout_find", R};
  return db__call(s, h, {bra, view}, [&]() -> int32_t {
    *ver = DB_SCHEMA(h, db__ckout_find_view_ckout, h, bra, view);
    return *ver ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_branch_get_locking_ckout(db_handle_t* h, db_dbid_t bra, db_dbid_t* ver) {
  static const db_call_spec s = {"db_branch_get_locking_ckout", R};
  return db__call(s, h, {bra}, [&]() -> int32_t {
    *ver = DB_SCHEMA(h, db__ckout_find_locking_ckout, h, bra);
    return *ver ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_ver_get_ckout(db_handle_t* h, db_dbid_t ver, db_dbid_t* ckout) {
  static const db_call_spec s = {"db_ver_get_ckout", R};
  return db__call(s, h, {ver}, [&]() -> int32_t {
    int32_t ck = 0;
    DB_SCHEMA(h, db__ver_get_ver, h, ver, nullptr, nullptr, nullptr, nullptr, &ck);
    if (!ck) return DB_ST_NOTHING;
    *ckout = ver;
    return 0;
  });
}

DB_SCAN_IDS(db_next_ckouts, db__ckout_next_ckouts, (db_dbid_t elem, db_dbid_t view), (elem, view),
            {elem, view})

extern "C" int32_t db_ckout_get_info(db_handle_t* h, db_dbid_t ver, db_dbid_t* ckout,
                                     db_dbid_t* bra, db_dbid_t* view, int32_t* locking,
                                     int32_t* value, db_dbid_t* pred, int32_t* pred_num,
                                     db_dbid_t* master, tbs_uuid_t* view_uuid, int32_t size1,
                                     char* buf1, int32_t size2, char* buf2) {
  static const db_call_spec s = {"db_ckout_get_info", R};
  return db__call(s, h, {ver}, [&]() -> int32_t {
    *ckout = ver;
    *master = DB_SCHEMA(h, db__obj_get_obj_master, h, ver);
    DB_SCHEMA(h, db__ckout_get_ckout, h, ver, bra, pred, pred_num, view, locking, value);
    return DB_SCHEMA(h, db__view_get_view, h, *view, view_uuid, size1, buf1, size2, buf2);
  });
}

extern "C" int32_t db_ckout_get_view_info(db_handle_t* h, db_dbid_t bra,
                                          const tbs_uuid_t* view_uuid, db_dbid_t* ckout,
                                          db_dbid_t* ckout2, db_dbid_t* out_bra, db_dbid_t* view,
                                          int32_t* locking, int32_t* value, db_dbid_t* pred,
                                          int32_t* pred_num, int32_t size1, char* buf1,
                                          int32_t size2, char* buf2) {
  static const db_call_spec s = {"db_ckout_get_view_info", R};
  return db__call(s, h, {bra}, [&]() -> int32_t {
    *view = DB_SCHEMA(h, db__view_find_view, h, view_uuid);
    *ckout = *view ? DB_SCHEMA(h, db__ckout_find_view_ckout, h, bra, *view) : 0;
    if (!*ckout) {
      *view = 0;
      return DB_ST_NOTHING;
    }
    *ckout2 = *ckout;
    DB_SCHEMA(h, db__ckout_get_ckout, h, *ckout, out_bra, pred, pred_num, view, locking, value);
    tbs_uuid_t u;
    return DB_SCHEMA(h, db__view_get_view, h, *view, &u, size1, buf1, size2, buf2);
  });
}
