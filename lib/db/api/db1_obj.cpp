// db1_obj.cpp - generic object entry points: creation and deletion, names,
// OIDs, kinds (translated for older clients), types, info words, masters,
// the reload's type map, well-known objects, the generation number and the
// sequence states a dump carries.
#include <cstring>

#include "db/db_misc.h"
#include "db/db_obj.h"
#include "db/db_vtree.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

extern "C" int32_t db_obj_create(db_handle_t* h, const tbs_oid_t* oid, int32_t mtype,
                                 const char* name, db_dbid_t type, db_dbid_t master,
                                 const void* creds, db_dbid_t* out) {
  static const db_call_spec s = {"db_obj_create", U};
  return db__call(s, h, {type, master}, [&]() -> int32_t {
    if (!out || mtype == VOB_MTYPE_VIEW_PVT ||
        (mtype >= VOB_MTYPE_VIEW_ABO && mtype <= VOB_MTYPE_VIEW_ABO_NLC) ||
        mtype == VOB_MTYPE_NSHAREABLE_DO)
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    vob_mtype_t m = db__obj_compat_mtype_on_create(h, mtype, type, 0);
    *out = DB_SCHEMA(h, db__obj_create_obj, h, oid, m, name, type, master, creds, 0);
    return 0;
  });
}

extern "C" int32_t db_obj_delete(db_handle_t* h, db_dbid_t obj) {
  static const db_call_spec s = {"db_obj_delete", U};
  return db__call(s, h, {obj},
                  [&]() -> int32_t { return DB_SCHEMA(h, db__obj_delete_obj, h, obj); });
}

//           entry point       kind result storage operation         params after the handle args
//           ids
DB_ENTRY_IDS(db_obj_set_name, U, Z, db__obj_update_obj_name, (db_dbid_t obj, const char* name),
             (obj, name), {obj})
DB_ENTRY_IDS(db_obj_set_type, U, Z, db__obj_set_type, (db_dbid_t obj, db_dbid_t type), (obj, type),
             {obj, type})
DB_ENTRY_IDS(db_obj_set_oid, U, Z, db__obj_update_obj_oid, (db_dbid_t obj, const tbs_oid_t* oid),
             (obj, oid), {obj})
DB_ENTRY_IDS(db_obj_set_mtype, U, Z, db__obj_set_obj_mtype, (db_dbid_t obj, int32_t mtype),
             (obj, mtype), {obj})
DB_ENTRY_IDS(db_obj_set_master, U, Z, db__obj_set_obj_master, (db_dbid_t obj, db_dbid_t replica),
             (obj, replica), {obj, replica})
DB_ENTRY(db_obj_type_set_type, U, Z, db__obj_type_set_type,
         (const tbs_oid_t* obj, const tbs_oid_t* type), (obj, type))
DB_ENTRY(db_obj_type_get_and_rm_type, U, Z, db__obj_type_get_and_rm_type,
         (const tbs_oid_t* obj, tbs_oid_t* type), (obj, type))

extern "C" int32_t db_obj_get_info(db_handle_t* h, db_dbid_t obj, uint32_t* info, int32_t* mtype,
                                   db_dbid_t* type, tbs_oid_t* oid) {
  static const db_call_spec s = {"db_obj_get_info", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    vob_mtype_t m = 0;
    DB_SCHEMA(h, db__obj_get_obj, h, obj, oid, &m, nullptr, type, info);
    if (mtype) *mtype = db__obj_compat_mtype_on_get(h, m);
    return 0;
  });
}

extern "C" int32_t db_obj_get_info_quick(db_handle_t* h, db_dbid_t obj, uint32_t* info,
                                         int32_t* mtype, db_dbid_t* type, tbs_oid_t* oid) {
  static const db_call_spec s = {"db_obj_get_info_quick", DB_KIND_SELF_READ};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    vob_mtype_t m = 0;
    DB_SCHEMA(h, db__obj_get_obj, h, obj, oid, &m, nullptr, type, info);
    if (mtype) *mtype = db__obj_compat_mtype_on_get(h, m);
    return 0;
  });
}

extern "C" int32_t db_obj_get_mtype(db_handle_t* h, db_dbid_t obj, int32_t* mtype) {
  static const db_call_spec s = {"db_obj_get_mtype", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    *mtype = db__obj_compat_mtype_on_get(h, DB_SCHEMA(h, db__obj_get_obj_mtype, h, obj));
    return 0;
  });
}

extern "C" int32_t db_obj_get_type(db_handle_t* h, db_dbid_t obj, db_dbid_t* type) {
  static const db_call_spec s = {"db_obj_get_type", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    *type = DB_SCHEMA(h, db__obj_get_obj_type, h, obj);
    return 0;
  });
}

extern "C" int32_t db_obj_get_master(db_handle_t* h, db_dbid_t obj, db_dbid_t* replica) {
  static const db_call_spec s = {"db_obj_get_master", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    *replica = DB_SCHEMA(h, db__obj_get_obj_master, h, obj);
    return 0;
  });
}

extern "C" int32_t db_obj_get_oid(db_handle_t* h, db_dbid_t obj, tbs_oid_t* oid) {
  static const db_call_spec s = {"db_obj_get_oid", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    DB_SCHEMA(h, db__obj_dbid_to_oid, h, obj, oid);
    return 0;
  });
}

namespace {
// The name into a caller's buffer: 0 when it fitted, 1 when it was cut; a
// buffer of less than one byte gets nothing.
int32_t get_name(db_handle_t* h, db_dbid_t obj, int32_t size, char* buf) {
  if (size < 1 || !buf) return 1;
  int32_t len = 0;
  DB_SCHEMA(h, db__obj_get_obj_name, h, obj, buf, size, &len);
  return len >= size ? 1 : 0;
}
}  // namespace

extern "C" int32_t db_obj_get_name(db_handle_t* h, db_dbid_t obj, int32_t size, char* buf) {
  static const db_call_spec s = {"db_obj_get_name", R};
  return db__call(s, h, {obj}, [&]() -> int32_t { return get_name(h, obj, size, buf); });
}

extern "C" int32_t db_obj_get_name_quick(db_handle_t* h, db_dbid_t obj, int32_t size, char* buf) {
  static const db_call_spec s = {"db_obj_get_name_quick", DB_KIND_SELF_READ};
  return db__call(s, h, {obj}, [&]() -> int32_t { return get_name(h, obj, size, buf); });
}

extern "C" int32_t db_obj_oid_to_dbid(db_handle_t* h, const tbs_oid_t* oid, db_dbid_t* obj) {
  static const db_call_spec s = {"db_obj_oid_to_dbid", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    *obj = oid ? DB_SCHEMA(h, db__obj_oid_to_dbid, h, oid) : 0;
    return *obj ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_obj_oids_to_dbids(db_handle_t* h, const tbs_oid_t* oids, int32_t count,
                                        db_dbid_t* objs, int32_t* out_count) {
  static const db_call_spec s = {"db_obj_oids_to_dbids", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count < 0) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < count; i++) objs[i] = DB_SCHEMA(h, db__obj_oid_to_dbid, h, &oids[i]);
    *out_count = count;
    return 0;
  });
}

extern "C" int32_t db_obj_oid_get_info(db_handle_t* h, const tbs_oid_t* oid, db_dbid_t* obj,
                                       uint32_t* info, int32_t* mtype, db_dbid_t* type) {
  static const db_call_spec s = {"db_obj_oid_get_info", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    vob_mtype_t m = 0;
    *obj = DB_SCHEMA(h, db__obj_oid_get_obj, h, oid, &m, type, info);
    if (!*obj) return DB_ST_NOTHING;
    if (mtype) *mtype = db__obj_compat_mtype_on_get(h, m);
    return 0;
  });
}

extern "C" int32_t db_obj_resolve_name(db_handle_t* h, int32_t mtype, const char* name,
                                       db_dbid_t* obj) {
  static const db_call_spec s = {"db_obj_resolve_name", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    int fold = db__obj_compat_mtype_on_resolve(h, mtype) == mtype ? 1 : 0;
    *obj = DB_SCHEMA(h, db__obj_resolve_obj_name, h, mtype, name, fold);
    return *obj ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_obj_set_info(db_handle_t* h, db_dbid_t obj, uint32_t info) {
  static const db_call_spec s = {"db_obj_set_info", U};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    uint32_t cur = 0;
    int32_t mtype = 0;
    int32_t st = db_obj_get_info(h, obj, &cur, &mtype, nullptr, nullptr);
    if (st) return st;
    if (mtype == VOB_MTYPE_VOB && (info & DB_OBJ_FLAG_MODMASTER)) {
      db_dbid_t me = 0;
      DB_SCHEMA(h, db__misc_access_this_replica_dbid, h, 0, &me);
      uint32_t rinfo = 0;
      if ((st = db_obj_get_info(h, me, &rinfo, nullptr, nullptr, nullptr))) return st;
      if (!(rinfo & 0x100u) && !(rinfo & 0x10000u)) return DB_ST_FL_TOO_LOW;
    }
    db_this_call = s.name();
    DB_SCHEMA(h, db__obj_set_obj_info, h, obj, info);
    return 0;
  });
}

extern "C" int32_t db_type_next_objs(db_handle_t* h, db_dbid_t type, int32_t* cursor_id,
                                     int32_t max, db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_type_next_objs", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {type}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__obj_next_typed_objs, h, type, c, max, out, &n);
    *count = n;
    return 0;
  });
}

// ---- well-known objects and the generation number ----

extern "C" int32_t db_set_wk_obj(db_handle_t* h, int32_t index, db_dbid_t obj) {
  static const db_call_spec s = {"db_set_wk_obj", U};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    if (obj)
      DB_SCHEMA(h, db__obj_add_wk_obj, h, index, obj);
    else
      DB_SCHEMA(h, db__obj_drop_wk_obj, h, index);
    return 0;
  });
}

extern "C" int32_t db_get_wk_obj(db_handle_t* h, int32_t index, db_dbid_t* obj) {
  static const db_call_spec s = {"db_get_wk_obj", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    *obj = DB_SCHEMA(h, db__obj_lookup_wk_obj, h, index);
    return *obj ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_dl_utl_next_wk_obj(db_handle_t* h, db_cursor_t** cursor, int32_t* index,
                                         db_dbid_t* obj) {
  static const db_call_spec s = {"db_dl_utl_next_wk_obj", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    DB_SCHEMA(h, db__obj_next_wk_obj, h, cursor, index, obj);
    return 0;
  });
}

extern "C" int32_t db_get_db_gen_num(db_handle_t* h, int32_t* gen) {
  static const db_call_spec s = {"db_get_db_gen_num", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    *gen = DB_SCHEMA(h, db__misc_get_db_gen_num, h);
    return 0;
  });
}

DB_ENTRY(db_dl_utl_set_db_gen_num, U, Z, db__misc_set_db_gen_num, (int32_t gen), (gen))

// The sequences a dump carries: operation-log ids and the spare one.  Object
// identifiers and orders are handed out anew by a reload.
static const int32_t carried_seqs[] = {DB_SEQ_OPLOG_ID, DB_SEQ_SPARE};
enum { CARRIED_SEQS = sizeof carried_seqs / sizeof carried_seqs[0] };

extern "C" int32_t db_dl_utl_get_seq_state(db_handle_t* h, int32_t capacity, int32_t* seqs,
                                           int32_t* states, int32_t* count) {
  static const db_call_spec s = {"db_dl_utl_get_seq_state", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!count || (capacity > 0 && (!seqs || !states))) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < CARRIED_SEQS && i < capacity; i++) {
      seqs[i] = carried_seqs[i];
      states[i] = DB_SCHEMA(h, db__seq_get_seq_state, h, carried_seqs[i]);
    }
    // The count of the sequences carried, whatever room the caller gave.
    *count = CARRIED_SEQS;
    return 0;
  });
}

// Each pair without force: the storage refuses a sequence outside 0 to 4 and
// a state below the current one.
extern "C" int32_t db_dl_utl_set_seq_state(db_handle_t* h, const int32_t* seqs,
                                           const int32_t* states, int32_t count) {
  static const db_call_spec s = {"db_dl_utl_set_seq_state", U};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count > 0 && (!seqs || !states)) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < count; i++)
      DB_SCHEMA(h, db__seq_set_seq_state, h, seqs[i], states[i], 0);
    return 0;
  });
}

// No transaction and no deadman check: it works on the kernel task alone.
extern "C" int32_t db_dl_utl_set_force_write(db_handle_t* h, int32_t on) {
  static const db_call_spec s = {"db_dl_utl_set_force_write", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&]() -> int32_t {
    db__misc_set_force_write(h, on != 0);
    return 0;
  });
}
DB_ENTRY(db_dl_utl_get_ver_ctime, R, Z, db__ver_get_ctime, (db_dbid_t ver, db_ctime_t* t), (ver, t))
DB_ENTRY(db_dl_utl_set_ver_ctime, U, Z, db__ver_set_ctime, (db_dbid_t ver, const db_ctime_t* t),
         (ver, t))
DB_ENTRY(db_dl_utl_set_next_ver_num, U, Z, db__bra_set_next_gen_num, (db_dbid_t bra, int32_t n),
         (bra, n))

extern "C" int32_t db_vtr_utl_reset_next_gen_num(db_handle_t* h, db_dbid_t bra) {
  static const db_call_spec s = {"db_vtr_utl_reset_next_gen_num", U};
  return db__call(s, h, {}, [&]() -> int32_t {
    int32_t g = -1;
    db_dbid_t v = DB_SCHEMA(h, db__ver_get_latest_bra_ver_modified, h, bra, nullptr, nullptr, &g);
    DB_SCHEMA(h, db__bra_set_next_gen_num_force, h, bra, v ? g + 1 : 0, 1);
    return 0;
  });
}
