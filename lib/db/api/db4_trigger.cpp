// db4_trigger.cpp - trigger-type entry points: definitions in the current
// and the legacy form, attachments and their scans, and the candidates for
// an operation.
#include <cstring>

#include "db/db_obj.h"
#include "db/db_trigger.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

namespace {

// Well-known ids a legacy kind-28 entry may name directly.
bool direct_wk(db_dbid_t id) {
  switch (id) {
    case 34:
    case 55:
    case 56:
    case 57:
    case 58:
    case 61:
    case 62:
    case 63:
      return true;
    default:
      return false;
  }
}

void copy_lists(db_trtype_info_t& to, const db_trtype_legacy_info_t& from) {
  to.ti_action_count = from.ti_action_count, to.ti_actions = from.ti_actions;
  to.ti_name_count = from.ti_name_count, to.ti_names = from.ti_names;
  to.ti_restriction_count = from.ti_restriction_count, to.ti_restrictions = from.ti_restrictions;
}

}  // namespace

DB_ENTRY_IDS(db_trtype_set_info, U, Z, db__trigger_set_info,
             (db_dbid_t trtype, const db_trtype_info_t* info), (trtype, info), {trtype})
DB_ENTRY_IDS(db_trtype_get_info, R, Z, db__trigger_get_info,
             (db_dbid_t trtype, db_trtype_info_t* info), (trtype, info), {trtype})
DB_ENTRY_IDS(db_obj_add_trtype, U, Z, db__trigger_add_obj_trtype,
             (db_dbid_t obj, db_dbid_t trtype, int32_t list), (obj, trtype, list), {obj, trtype})
DB_ENTRY_IDS(db_obj_drop_trtype, U, Z, db__trigger_drop_obj_trtype,
             (db_dbid_t obj, db_dbid_t trtype, int32_t list), (obj, trtype, list), {obj, trtype})

extern "C" int32_t db_trtype_free_info(db_handle_t* h, db_trtype_info_t* info) {
  static const db_call_spec s = {"db_trtype_free_info", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (info) DB_SCHEMA(h, db__trigger_free_info, info);
    return 0;
  });
}

extern "C" int32_t db_trtype_legacy_free_info(db_handle_t* h, db_trtype_legacy_info_t* info) {
  static const db_call_spec s = {"db_trtype_legacy_free_info", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!info) return 0;
    db_trtype_info_t cur{};
    copy_lists(cur, *info);
    DB_SCHEMA(h, db__trigger_free_info, &cur);
    info->ti_actions = nullptr, info->ti_names = nullptr, info->ti_restrictions = nullptr;
    info->ti_action_count = info->ti_name_count = info->ti_restriction_count = 0;
    return 0;
  });
}

extern "C" int32_t db_trtype_legacy_set_info(db_handle_t* h, db_dbid_t trtype,
                                             db_trtype_legacy_info_t* info) {
  static const db_call_spec s = {"db_trtype_legacy_set_info", U};
  return db__call(s, h, {trtype}, [&]() -> int32_t {
    if (!info || info->ti_restriction_count < 0 ||
        (info->ti_restriction_count > 0 && !info->ti_restrictions))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < info->ti_restriction_count; i++) {
      db_trtype_restriction_t& r = info->ti_restrictions[i];
      db__frame_record_ids({r.dbid});
      if (info->ti_scope != 3) continue;
      if (info->ti_all != 0 && (info->ti_ops[0] & 0x180u) && direct_wk(r.dbid)) {
        r.mtype = db__obj_compat_mtype_on_create(h, r.mtype, 0, (int32_t)r.dbid);
      } else {
        db_dbid_t type = r.dbid ? DB_SCHEMA(h, db__obj_get_obj_type, h, r.dbid) : 0;
        r.mtype = db__obj_compat_mtype_on_create(h, r.mtype, type, 0);
      }
    }
    db_trtype_info_t cur{};
    cur.ti_all = info->ti_all, cur.ti_unused = info->ti_unused, cur.ti_flags = info->ti_flags;
    cur.ti_scope = info->ti_scope;
    memcpy(cur.ti_ops, info->ti_ops, sizeof info->ti_ops);
    copy_lists(cur, *info);
    DB_SCHEMA(h, db__trigger_set_info, h, trtype, &cur);
    return 0;
  });
}

extern "C" int32_t db_trtype_legacy_get_info(db_handle_t* h, db_dbid_t trtype,
                                             db_trtype_legacy_info_t* info) {
  static const db_call_spec s = {"db_trtype_legacy_get_info", R};
  return db__call(s, h, {trtype}, [&]() -> int32_t {
    db_trtype_info_t cur{};
    DB_SCHEMA(h, db__trigger_get_info, h, trtype, &cur);
    for (int32_t i = 0; i < cur.ti_restriction_count; i++)
      cur.ti_restrictions[i].mtype = db__obj_compat_mtype_on_get(h, cur.ti_restrictions[i].mtype);
    info->ti_all = cur.ti_all, info->ti_unused = cur.ti_unused, info->ti_flags = cur.ti_flags;
    info->ti_scope = cur.ti_scope;
    memcpy(info->ti_ops, cur.ti_ops, sizeof info->ti_ops);
    info->ti_action_count = cur.ti_action_count, info->ti_actions = cur.ti_actions;
    info->ti_name_count = cur.ti_name_count, info->ti_names = cur.ti_names;
    info->ti_restriction_count = cur.ti_restriction_count,
    info->ti_restrictions = cur.ti_restrictions;
    return 0;
  });
}

extern "C" int32_t db_obj_next_trtypes(db_handle_t* h, db_dbid_t obj, int32_t list,
                                       int32_t* cursor_id, int32_t max, db_dbid_t* out,
                                       int32_t* count) {
  static const db_call_spec s = {"db_obj_next_trtypes", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {obj}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__trigger_next_obj_trtypes, h, obj, list, c, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_trtype_next_objs(db_handle_t* h, db_dbid_t trtype, int32_t list,
                                       int32_t* cursor_id, int32_t max, db_dbid_t* out,
                                       int32_t* count) {
  static const db_call_spec s = {"db_trtype_next_objs", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {trtype}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__trigger_next_trtype_objs, h, trtype, list, c, max, out, &n);
    *count = n;
    return 0;
  });
}

static int32_t candidates(const db_call_spec& s, db_handle_t* h, db_dbid_t obj,
                          const uint32_t* ops8, int32_t* cursor_id, int32_t max, db_dbid_t* out,
                          int32_t* count) {
  return db__scan(s, h, {obj}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__trigger_next_candidates, h, obj, ops8, c, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_obj_next_trtype_candidates(db_handle_t* h, db_dbid_t obj, const uint32_t* ops,
                                                 int32_t* cursor_id, int32_t max, db_dbid_t* out,
                                                 int32_t* count) {
  static const db_call_spec s = {"db_obj_next_trtype_candidates", DB_KIND_SCAN, 1, true, true};
  uint32_t zero[DB_TRTYPE_OP_WORDS] = {0};
  return candidates(s, h, obj, ops ? ops : zero, cursor_id, max, out, count);
}

extern "C" int32_t db_obj_next_trtype_legacy_candidates(db_handle_t* h, db_dbid_t obj,
                                                        const uint32_t* ops4, int32_t* cursor_id,
                                                        int32_t max, db_dbid_t* out,
                                                        int32_t* count) {
  static const db_call_spec s = {"db_obj_next_trtype_legacy_candidates", DB_KIND_SCAN, 1, true,
                                 true};
  uint32_t wide[DB_TRTYPE_OP_WORDS] = {0};
  if (ops4) memcpy(wide, ops4, 4 * sizeof(uint32_t));
  return candidates(s, h, obj, wide, cursor_id, max, out, count);
}
