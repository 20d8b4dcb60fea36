// db5_legacy.cpp - entry points of the older activity model: activity
// types, activities and checkpoints.  Most are one storage call; the
// change-set increment reads and writes in one call, the info setter
// records the identifiers its mask selects, and the filtered scans record
// their six selections when they start.
#include "db/db_api_legacy.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

#define DB_UNIT_LEGACY "lib/db/db5"

namespace {

// A release of what a get returned: the storage is not reached.
template <class Fn>
int32_t legacy_free(const char* name, db_handle_t* h, Fn f) {
  db_call_spec s = {.kind = DB_KIND_FREE, .given = name};
  return db__call(s, h, {}, [&]() -> int32_t {
    f();
    return 0;
  });
}

// A scan over a storage listing f(cursor, &n).
template <class Fn>
int32_t legacy_scan(const db_call_spec& s, db_handle_t* h, std::initializer_list<db_dbid_t> ids,
                    int32_t* cursor_id, int32_t max, db_dbid_t* out, int32_t* count, Fn f) {
  if (!cursor_id) return DB_ST_FAIL;
  return db__scan(s, h, ids, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_LEGACY);
    int n = 0;
    db_cursor_t* const before = *c;
    try {
      f(c, &n);
    } catch (...) {
      if (!before && *c) db__cursor_close(h, c);  // not yet in the handle's table
      throw;
    }
    *count = n;
    return 0;
  });
}

}  // namespace

// ---- activity types ----

extern "C" int32_t db_actype_set_info(db_handle_t* h, db_dbid_t type, const actype_info_t* info) {
  static const db_call_spec s = {"db_actype_set_info", U};
  return db__call(s, h, {type, info ? info->obj : 0}, [&]() -> int32_t {
    if (!info) DB_CALLER_ERR(h, DB_UNIT_LEGACY);
    DB_SCHEMA(h, db__activity_type_set_info, h, type, info);
    return 0;
  });
}
DB_ENTRY_IDS(db_actype_get_info, R, Z, db__activity_type_get_info,
             (db_dbid_t type, actype_info_t* info), (type, info), {type})
extern "C" int32_t db_actype_free_info(db_handle_t* h, actype_info_t* info) {
  return legacy_free("db_actype_free_info", h,
                     [&] { DB_SCHEMA(h, db__activity_type_free_info, info); });
}

// ---- activities ----

extern "C" int32_t db_activity_set_info(db_handle_t* h, db_dbid_t a, uint32_t mask,
                                        const activity_info_t* info) {
  static const db_call_spec s = {"db_activity_set_info", U};
  return db__call(s, h, {a}, [&]() -> int32_t {
    if (!info) DB_CALLER_ERR(h, DB_UNIT_LEGACY);
    // The identifiers the mask selects, after the activity.
    if ((mask & DB_ACT_PARENT) && info->parent) db__err_input_dbids(1, info->parent);
    if ((mask & DB_ACT_STATE) && info->state) db__err_input_dbids(1, info->state);
    if ((mask & DB_ACT_ROLE) && info->role) db__err_input_dbids(1, info->role);
    if (mask & DB_ACT_USERS) {
      if (info->user_count && !info->users) DB_CALLER_ERR(h, DB_UNIT_LEGACY);
      for (uint32_t i = 0; i < info->user_count; i++)
        if (info->users[i]) db__err_input_dbids(1, info->users[i]);
    }
    DB_SCHEMA(h, db__activity_set_info, h, a, mask, info);
    return 0;
  });
}

DB_ENTRY_IDS(db_activity_get_info, R, Z, db__activity_get_info,
             (db_dbid_t a, uint32_t mask, activity_info_t* info, uint64_t* time, uint32_t* counter),
             (a, mask, info, time, counter), {a})
extern "C" int32_t db_activity_free_info(db_handle_t* h, activity_info_t* info) {
  return legacy_free("db_activity_free_info", h,
                     [&] { DB_SCHEMA(h, db__activity_free_info, info); });
}
DB_ENTRY_IDS(db_activity_touch, U, Z, db__activity_touch, (db_dbid_t a, uint64_t* time), (a, time),
             {a})

extern "C" int32_t db_activity_set_dtsm(db_handle_t* h, db_dbid_t a, uint32_t lo, uint32_t hi) {
  static const db_call_spec s = {"db_activity_set_dtsm", U};
  return db__call(s, h, {a}, [&]() -> int32_t {
    DB_SCHEMA(h, db__activity_set_dtsm, h, a, (uint64_t)hi << 32 | lo);
    return 0;
  });
}

extern "C" int32_t db_activity_cset_modify(db_handle_t* h, db_dbid_t a, uint32_t* count) {
  static const db_call_spec s = {"db_activity_cset_modify", U};
  return db__call(s, h, {a}, [&]() -> int32_t {
    if (!count) DB_CALLER_ERR(h, DB_UNIT_LEGACY);
    uint32_t n = 0;
    DB_SCHEMA(h, db__activity_access_cset_count, h, a, 0, &n);
    n++;
    DB_SCHEMA(h, db__activity_access_cset_count, h, a, 1, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_activity_cset_set_count(db_handle_t* h, db_dbid_t a, uint32_t count) {
  static const db_call_spec s = {"db_activity_cset_set_count", U};
  return db__call(s, h, {a}, [&]() -> int32_t {
    DB_SCHEMA(h, db__activity_access_cset_count, h, a, 1, &count);
    return 0;
  });
}

extern "C" int32_t db_activity_next_sub_activities(db_handle_t* h, db_dbid_t a, DB__SCAN_ARGS) {
  static const db_call_spec s = {"db_activity_next_sub_activities", DB_KIND_SCAN, 1, true, true};
  return legacy_scan(s, h, {a}, cursor_id, max, out, count, [&](db_cursor_t** c, int* n) {
    DB_SCHEMA(h, db__activity_next_sub_activities, h, a, c, max, out, n);
  });
}

extern "C" int32_t db_activity_is_anc_activity(db_handle_t* h, db_dbid_t ancestor, db_dbid_t a,
                                               int32_t* flag) {
  static const db_call_spec s = {"db_activity_is_anc_activity", R};
  return db__call(s, h, {a, ancestor}, [&]() -> int32_t {
    if (!flag) DB_CALLER_ERR(h, DB_UNIT_LEGACY);
    DB_SCHEMA(h, db__activity_is_anc_activity, h, ancestor, a, 1, flag);
    return 0;
  });
}

extern "C" int32_t db_activity_next_entries(db_handle_t* h, db_dbid_t state_type, db_dbid_t user,
                                            db_dbid_t state, db_dbid_t role,
                                            db_dbid_t activity_type, db_dbid_t ancestor,
                                            int32_t with_work, DB__SCAN_ARGS) {
  static const db_call_spec s = {"db_activity_next_entries", DB_KIND_SCAN, 1, true, true};
  return legacy_scan(s, h, {state_type, user, state, role, activity_type, ancestor}, cursor_id, max,
                     out, count, [&](db_cursor_t** c, int* n) {
                       DB_SCHEMA(h, db__activity_next_entries, h, state_type, user, state, role,
                                 activity_type, ancestor, with_work, c, max, out, n);
                     });
}

extern "C" int32_t db_next_order_activities(db_handle_t* h, int32_t reverse, uint32_t start,
                                            uint32_t word, db_dbid_t state_type, db_dbid_t user,
                                            db_dbid_t state, db_dbid_t role,
                                            db_dbid_t activity_type, db_dbid_t ancestor,
                                            int32_t with_work, DB__SCAN_ARGS) {
  static const db_call_spec s = {"db_next_order_activities", DB_KIND_SCAN, 1, true, true};
  return legacy_scan(s, h, {state_type, user, state, role, activity_type, ancestor}, cursor_id, max,
                     out, count, [&](db_cursor_t** c, int* n) {
                       DB_SCHEMA(h, db__next_order_activities, h, reverse, start, word, state_type,
                                 user, state, role, activity_type, ancestor, with_work, c, max, out,
                                 n);
                     });
}

extern "C" int32_t db_activity_set_timeline(db_handle_t* h, db_dbid_t a, int32_t n,
                                            const wkf_cset_entry_t* e) {
  static const db_call_spec s = {"db_activity_set_timeline", U};
  return db__call(s, h, {a}, [&]() -> int32_t {
    if (n < 0 || (n > 0 && !e)) DB_CALLER_ERR(h, DB_UNIT_LEGACY);
    DB_SCHEMA(h, db__activity_set_timeline, h, a, n, e);
    return 0;
  });
}

extern "C" int32_t db_activity_get_timeline(db_handle_t* h, db_dbid_t a, uint32_t* n,
                                            wkf_cset_entry_t** e) {
  static const db_call_spec s = {"db_activity_get_timeline", R};
  return db__call(s, h, {a}, [&]() -> int32_t {
    if (!n || !e) DB_CALLER_ERR(h, DB_UNIT_LEGACY);
    int k = 0;
    DB_SCHEMA(h, db__activity_get_timeline, h, a, &k, e);
    *n = (uint32_t)k;
    return 0;
  });
}

extern "C" int32_t db_activity_free_timeline(db_handle_t* h, uint32_t, wkf_cset_entry_t* e) {
  return legacy_free("db_activity_free_timeline", h,
                     [&] { DB_SCHEMA(h, db__activity_free_timeline, e); });
}

// ---- checkpoints ----

DB_ENTRY_IDS(db_checkpoint_set_info, U, Z, db__checkpoint_set_info,
             (db_dbid_t cp, const checkpoint_info_t* info), (cp, info), {cp})
DB_ENTRY_IDS(db_checkpoint_get_info, R, Z, db__checkpoint_get_info,
             (db_dbid_t cp, checkpoint_info_t* info), (cp, info), {cp})
extern "C" int32_t db_checkpoint_free_info(db_handle_t* h, checkpoint_info_t* info) {
  return legacy_free("db_checkpoint_free_info", h,
                     [&] { DB_SCHEMA(h, db__checkpoint_free_info, info); });
}

extern "C" int32_t db_checkpoint_set_cset_list(db_handle_t* h, db_dbid_t cp, int32_t n,
                                               const wkf_baseline_cset_entry_t* e) {
  static const db_call_spec s = {"db_checkpoint_set_cset_list", U};
  return db__call(s, h, {cp}, [&]() -> int32_t {
    if (n < 0 || (n > 0 && !e)) DB_CALLER_ERR(h, DB_UNIT_LEGACY);
    DB_SCHEMA(h, db__checkpoint_set_cset_list, h, cp, n, e);
    return 0;
  });
}

extern "C" int32_t db_checkpoint_get_cset_list(db_handle_t* h, db_dbid_t cp, uint32_t* n,
                                               wkf_baseline_cset_entry_t** e) {
  static const db_call_spec s = {"db_checkpoint_get_cset_list", R};
  return db__call(s, h, {cp}, [&]() -> int32_t {
    if (!n || !e) DB_CALLER_ERR(h, DB_UNIT_LEGACY);
    int k = 0;
    DB_SCHEMA(h, db__checkpoint_get_cset_list, h, cp, &k, e);
    *n = (uint32_t)k;
    return 0;
  });
}

extern "C" int32_t db_checkpoint_free_cset_list(db_handle_t* h, uint32_t,
                                                wkf_baseline_cset_entry_t* e) {
  return legacy_free("db_checkpoint_free_cset_list", h,
                     [&] { DB_SCHEMA(h, db__checkpoint_free_cset_list, e); });
}
