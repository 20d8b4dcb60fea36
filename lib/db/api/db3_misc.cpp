// db3_misc.cpp - file status, object listings by kind, an object's view
// information, containers, and types with their supertypes and attribute
// types.
#include <cstring>

#include "db/db_ns.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db/db_type.h"
#include "db/db_vtree.h"
#include "db_frame.h"
#include "ks/strutl.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

DB_ENTRY_IDS(db_obj_set_fstat_db, U, Z, db__obj_store_fstat_db,
             (db_dbid_t obj, const fstat_db_t* st), (obj, st), {obj})

extern "C" int32_t db_obj_get_fstat_db(db_handle_t* h, db_dbid_t obj, fstat_db_t* st) {
  static const db_call_spec s = {"db_obj_get_fstat_db", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    return DB_SCHEMA(h, db__obj_get_fstat_db, h, obj, st) ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_next_objs(db_handle_t* h, int32_t mtype, int32_t* cursor_id, int32_t max,
                                db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_next_objs", DB_KIND_SCAN};
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    // The walk's kind stays with its cursor.
    int32_t kind = *c && (*c)->owner ? (int32_t)(*c)->owner : mtype;
    int n = 0;
    if (DB_IS_54(h)) {
      db__obj_next_objs_54(h, kind, c, max, out, &n);
    } else if (kind == VOB_MTYPE_CG_ACTIVITY) {
      db__obj_next_objs_wkf_80(h, c, max, out, &n);
    } else {
      db__obj_next_objs_80(h, kind == VOB_MTYPE_CHECKPOINT ? VOB_MTYPE_WKF_BASELINE : kind, c, max,
                           out, &n);
    }
    if (*c) (*c)->owner = kind;
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_obj_get_view_info(db_handle_t* h, db_dbid_t obj, int32_t with_fstat,
                                        db_dbid_t view, tbs_oid_t* oid, int32_t* mtype,
                                        db_dbid_t* elem, fstat_db_t* obj_st, fstat_db_t* elem_st,
                                        int32_t* ckout) {
  static const db_call_spec s = {"db_obj_get_view_info", R};
  return db__call(s, h, {obj, view}, [&]() -> int32_t {
    vob_mtype_t m = 0;
    DB_SCHEMA(h, db__obj_get_obj, h, obj, oid, &m, nullptr, nullptr, nullptr);
    if (with_fstat) DB_SCHEMA(h, db__obj_get_fstat_db, h, obj, obj_st);
    *mtype = m;
    db_dbid_t e = 0;
    if (m == VOB_MTYPE_NSDIR_ELEM || m == VOB_MTYPE_FILE_ELEM)
      e = obj;
    else if (m == VOB_MTYPE_NSDIR_VERSION || m == VOB_MTYPE_DO_VERSION || m == VOB_MTYPE_VERSION)
      DB_SCHEMA(h, db__ver_get_ver, h, obj, &e, nullptr, nullptr, nullptr, nullptr);
    else if (m == VOB_MTYPE_BRANCH)
      DB_SCHEMA(h, db__bra_get_bra, h, obj, &e, nullptr, nullptr, nullptr);
    *elem = e;
    if (with_fstat && e) {
      if (e == obj)
        memcpy(elem_st, obj_st, sizeof *elem_st);
      else
        DB_SCHEMA(h, db__obj_get_fstat_db, h, e, elem_st);
    }
    *ckout = 0;
    if (e == obj && e && view) {
      db_cursor_t* c = nullptr;
      db_dbid_t one = 0;
      int n = 0;
      do {
        DB_SCHEMA(h, db__ckout_next_ckouts, h, e, view, &c, 1, &one, &n);
      } while (c && n == 0);
      if (n) *ckout = 1;
      if (c) db__cursor_close(h, &c);
    }
    return 0;
  });
}

// ---- containers ----

extern "C" int32_t db_container_create(db_handle_t* h, const char* pname, db_dbid_t* out) {
  static const db_call_spec s = {"db_container_create", U};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!pname || !*pname) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *out = DB_SCHEMA(h, db__container_store_container, h, pname);
    return 0;
  });
}

DB_ENTRY_IDS(db_container_set_pname, U, Z, db__container_update_pname,
             (db_dbid_t cont, const char* pname), (cont, pname), {cont})
DB_ENTRY_IDS(db_ver_set_container, U, Z, db__ver_set_container, (db_dbid_t ver, db_dbid_t cont),
             (ver, cont), {ver, cont})

namespace {
// A stored text into a caller's buffer: 0, or 14 when it was cut.
int32_t copy_text(db_handle_t* h, uint64_t id, int32_t size, char* buf) {
  char* text = id ? db__str_get_ascii_str_80(h, id) : nullptr;
  int cut = size > 0 && buf ? strutl_cpy_buf(buf, (size_t)size, text ? text : "") : (text && *text);
  db__str_free_str_80(h, &text);
  return cut ? 14 : 0;
}
}  // namespace

extern "C" int32_t db_container_get_pname(db_handle_t* h, db_dbid_t cont, int32_t size, char* buf) {
  static const db_call_spec s = {"db_container_get_pname", R};
  return db__call(s, h, {cont}, [&]() -> int32_t {
    return copy_text(h, DB_SCHEMA(h, db__container_get_pname, h, cont), size, buf);
  });
}

extern "C" int32_t db_container_lookup(db_handle_t* h, const char* pname, db_dbid_t* cont) {
  static const db_call_spec s = {"db_container_lookup", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    *cont = DB_SCHEMA(h, db__container_lookup_container, h, pname);
    return *cont ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_ver_get_container(db_handle_t* h, db_dbid_t ver, db_dbid_t* cont) {
  static const db_call_spec s = {"db_ver_get_container", R};
  return db__call(s, h, {ver}, [&]() -> int32_t {
    DB_SCHEMA(h, db__ver_get_ver, h, ver, nullptr, nullptr, nullptr, cont, nullptr);
    return *cont ? 0 : DB_ST_NOTHING;
  });
}

// ---- types ----

DB_ENTRY_IDS(db_type_set_info, U, Z, db__type_set_info,
             (db_dbid_t type, int32_t a, int32_t b, const char* text), (type, a, b, text), {type})

extern "C" int32_t db_type_get_info(db_handle_t* h, db_dbid_t type, int32_t* a, int32_t* b,
                                    int32_t size, char* buf) {
  static const db_call_spec s = {"db_type_get_info", R};
  return db__call(s, h, {type}, [&]() -> int32_t {
    uint64_t id = 0;
    DB_SCHEMA(h, db__type_get_info, h, type, a, b, &id);
    return copy_text(h, id, size, buf);
  });
}

extern "C" int32_t db_type_set_supertypes(db_handle_t* h, db_dbid_t type, const db_dbid_t* supers,
                                          int32_t n) {
  static const db_call_spec s = {"db_type_set_supertypes", U};
  return db__call(s, h, {type}, [&]() -> int32_t {
    if (n < 0 || (n > 0 && !supers)) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < n; i++) db__frame_record_ids({supers[i]});
    DB_SCHEMA(h, db__type_set_supertypes, h, type, supers, n);
    return 0;
  });
}

DB_ENTRY_IDS(db_type_add_attr_type, U, Z, db__type_add_atype, (db_dbid_t type, db_dbid_t atype),
             (type, atype), {type, atype})

extern "C" int32_t db_type_drop_attr_type(db_handle_t* h, db_dbid_t type, db_dbid_t atype) {
  static const db_call_spec s = {"db_type_drop_attr_type", U};
  return db__call(s, h, {type, atype}, [&]() -> int32_t {
    DB_SCHEMA(h, db__type_drop_atype, h, type, atype);
    return 0;
  });
}

DB_SCAN_IDS(db_type_next_supertypes, db__type_next_supertypes, (db_dbid_t type), (type), {type})
DB_SCAN_IDS(db_type_next_attr_types, db__type_next_atypes, (db_dbid_t type), (type), {type})
