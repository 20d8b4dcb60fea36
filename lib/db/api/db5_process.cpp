// db5_process.cpp - entry points of process definitions, rule lookups and
// process variables.  The lookups by UUID pass the storage's 0 or 2
// through and record no identifier; a missing variable answers 2.
#include "db/db_api_proc.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define S DB_RESULT_STATUS
#define Z DB_RESULT_ZERO

#define DB_UNIT_PROC "lib/db/db5"

namespace {

template <class Fn>
int32_t proc_free(const char* name, db_handle_t* h, Fn f) {
  db_call_spec s = {.kind = DB_KIND_FREE, .given = name};
  return db__call(s, h, {}, [&]() -> int32_t {
    f();
    return 0;
  });
}

}  // namespace

// ---- definitions ----

extern "C" int32_t db_process_set_procdef(db_handle_t* h, const tbs_uuid_t* uuid, db_dbid_t obj,
                                          const vob_procdef_rec_t* def) {
  static const db_call_spec s = {"db_process_set_procdef", U};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    if (!uuid || !def || tbs_uuid_is_null(uuid)) DB_CALLER_ERR(h, DB_UNIT_PROC);
    DB_SCHEMA(h, db__process_set_procdef, h, uuid, obj, def);
    return 0;
  });
}

extern "C" int32_t db_process_get_procdef(db_handle_t* h, const tbs_uuid_t* uuid, db_dbid_t* obj,
                                          vob_procdef_rec_t** def) {
  static const db_call_spec s = {"db_process_get_procdef", R};
  if (obj) *obj = 0;
  if (def) *def = nullptr;
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!def) DB_CALLER_ERR(h, DB_UNIT_PROC);
    return DB_SCHEMA(h, db__process_get_procdef, h, uuid, obj, def);
  });
}

extern "C" int32_t db_process_free_procdef(db_handle_t* h, vob_procdef_rec_t* def) {
  return proc_free("db_process_free_procdef", h,
                   [&] { DB_SCHEMA(h, db__process_free_procdef, def); });
}

DB_ENTRY(db_process_delete_procdef, U, S, db__process_delete_procdef, (const tbs_uuid_t* uuid),
         (uuid))
DB_ENTRY(db_process_add_procdef_ref, U, S, db__process_add_procdef_ref, (const tbs_uuid_t* uuid),
         (uuid))
DB_ENTRY(db_process_get_procdef_ref_cnt, R, S, db__process_get_procdef_ref_cnt,
         (const tbs_uuid_t* uuid, int32_t* count), (uuid, count))
DB_ENTRY(db_process_set_procdef_ref_cnt, U, S, db__process_set_procdef_ref_cnt,
         (const tbs_uuid_t* uuid, int32_t count), (uuid, count))
DB_ENTRY(db_process_rm_procdef_ref, U, S, db__process_rm_procdef_ref,
         (const tbs_uuid_t* uuid, int32_t unlink, int32_t* count), (uuid, unlink, count))
DB_ENTRY_IDS(db_process_get_procdef_ver_uuid, R, Z, db__process_get_procdef_ver_uuid,
             (db_dbid_t version, tbs_uuid_t* uuid), (version, uuid), {version})

extern "C" int32_t db_process_find_subr_libs(db_handle_t* h, const tbs_uuid_t* uuid,
                                             uint32_t selector, int32_t* count,
                                             vob_procdef_lib_t** libs) {
  static const db_call_spec s = {"db_process_find_subr_libs", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!count || !libs) DB_CALLER_ERR(h, DB_UNIT_PROC);
    int n = 0;
    int32_t st = DB_SCHEMA(h, db__process_find_subr_libs, h, uuid, selector, &n, libs);
    *count = n;
    return st;
  });
}

extern "C" int32_t db_process_free_subr_libs(db_handle_t* h, int32_t count,
                                             vob_procdef_lib_t* libs) {
  return proc_free("db_process_free_subr_libs", h,
                   [&] { DB_SCHEMA(h, db__process_free_subr_libs, count, libs); });
}

extern "C" int32_t db_process_next_procdef(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                           tbs_uuid_t* uuids, int32_t* versions, int32_t* count) {
  static const db_call_spec s = {"db_process_next_procdef", DB_KIND_SCAN, 1, true, true};
  if (!cursor_id) return DB_ST_FAIL;
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !uuids || !versions || !count) DB_CALLER_ERR(h, DB_UNIT_PROC);
    int n = 0;
    DB_SCHEMA(h, db__process_next_procdef, h, c, max, uuids, (db_dbid_t*)versions, &n);
    *count = n;
    return 0;
  });
}

// ---- rule lookups ----

extern "C" int32_t db_process_find_app_rules(db_handle_t* h, int32_t n, const db_dbid_t* objects,
                                             const uint32_t* flags, uint32_t op, uint32_t value,
                                             uint32_t mask, int32_t n_attrs,
                                             const proc_attr_t* attrs, db_dbid_t user,
                                             int32_t all_rules, int32_t* count,
                                             proc_rule_result_t** results) {
  static const db_call_spec s = {"db_process_find_app_rules", R};
  return db__call(s, h, {user}, [&]() -> int32_t {
    if (!count || !results || n < 0 || (n > 0 && !objects) || n_attrs < 0 ||
        (n_attrs > 0 && !attrs))
      DB_CALLER_ERR(h, DB_UNIT_PROC);
    for (int32_t i = 0; i < n; i++)
      if (objects[i]) db__err_input_dbids(1, objects[i]);
    int k = 0;
    DB_SCHEMA(h, db__process_find_app_rules, h, n, objects, flags, op, value, mask, n_attrs, attrs,
              user, all_rules, &k, results);
    *count = k;
    return 0;
  });
}

extern "C" int32_t db_process_free_app_rules(db_handle_t* h, int32_t count,
                                             proc_rule_result_t* results) {
  return proc_free("db_process_free_app_rules", h,
                   [&] { DB_SCHEMA(h, db__process_free_app_rules, count, results); });
}

extern "C" int32_t db_process_find_app_guide_rules(db_handle_t* h, db_dbid_t object, db_dbid_t user,
                                                   db_dbid_t kind_object, int32_t all_rules,
                                                   int32_t* count, proc_rule_result_t** results) {
  static const db_call_spec s = {"db_process_find_app_guide_rules", R};
  return db__call(s, h, {object, user, kind_object}, [&]() -> int32_t {
    if (!count || !results) DB_CALLER_ERR(h, DB_UNIT_PROC);
    int k = 0;
    DB_SCHEMA(h, db__process_find_app_guide_rules, h, object, user, kind_object, all_rules, &k,
              results);
    *count = k;
    return 0;
  });
}

extern "C" int32_t db_process_free_app_guide_rules(db_handle_t* h, int32_t count,
                                                   proc_rule_result_t* results) {
  return proc_free("db_process_free_app_guide_rules", h,
                   [&] { DB_SCHEMA(h, db__process_free_app_guide_rules, count, results); });
}

extern "C" int32_t db_process_find_app_actions(db_handle_t* h, int32_t n,
                                               const proc_rule_result_t* rules, db_dbid_t user,
                                               int32_t all_actions, int32_t* count,
                                               proc_action_result_t** actions) {
  static const db_call_spec s = {"db_process_find_app_actions", R};
  return db__call(s, h, {user}, [&]() -> int32_t {
    if (!count || !actions || n < 0 || (n > 0 && !rules)) DB_CALLER_ERR(h, DB_UNIT_PROC);
    int k = 0;
    DB_SCHEMA(h, db__process_find_app_actions, h, n, rules, user, all_actions, &k, actions);
    *count = k;
    return 0;
  });
}

extern "C" int32_t db_process_free_app_actions(db_handle_t* h, int32_t count,
                                               proc_action_result_t* actions) {
  return proc_free("db_process_free_app_actions", h,
                   [&] { DB_SCHEMA(h, db__process_free_app_actions, count, actions); });
}

// ---- variables ----

extern "C" int32_t db_process_set_var(db_handle_t* h, db_dbid_t obj, const char* name,
                                      uint32_t kind, uint32_t code, const char* value) {
  static const db_call_spec s = {"db_process_set_var", U};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    if (!name) DB_CALLER_ERR(h, DB_UNIT_PROC);
    DB_SCHEMA(h, db__process_set_var, h, obj, name, kind, code, value);
    return 0;
  });
}

extern "C" int32_t db_process_get_var(db_handle_t* h, db_dbid_t obj, const char* name,
                                      uint32_t* kind, uint32_t* code, char** value) {
  static const db_call_spec s = {"db_process_get_var", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    if (!value) DB_CALLER_ERR(h, DB_UNIT_PROC);
    return DB_SCHEMA(h, db__process_get_var, h, obj, name, kind, code, value) ? 0 : 2;
  });
}

extern "C" int32_t db_process_get_vars(db_handle_t* h, const db_dbid_t* objs, int32_t count,
                                       const char* name, uint32_t* kinds, uint32_t* codes,
                                       char** values) {
  static const db_call_spec s = {"db_process_get_vars", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count < 0 || (count > 0 && (!objs || !kinds || !codes || !values)))
      DB_CALLER_ERR(h, DB_UNIT_PROC);
    for (int32_t i = 0; i < count; i++) values[i] = nullptr;
    try {
      DB_SCHEMA(h, db__process_get_vars, h, objs, count, name, kinds, codes, values);
    } catch (...) {
      // A failed read hands back none of the values it made.
      for (int32_t i = 0; i < count; i++) {
        DB_SCHEMA(h, db__process_free_var, values[i]);
        values[i] = nullptr;
      }
      throw;
    }
    return 0;
  });
}

extern "C" int32_t db_process_free_var(db_handle_t* h, char* value) {
  return proc_free("db_process_free_var", h, [&] { DB_SCHEMA(h, db__process_free_var, value); });
}

extern "C" int32_t db_process_next_vars(db_handle_t* h, db_dbid_t obj, int32_t* cursor_id,
                                        char** name, uint32_t* kind, uint32_t* code, char** value) {
  static const db_call_spec s = {"db_process_next_vars", DB_KIND_SCAN, 1, true, true};
  if (!cursor_id) return DB_ST_FAIL;
  return db__scan(s, h, {obj}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (!name || !value) DB_CALLER_ERR(h, DB_UNIT_PROC);
    DB_SCHEMA(h, db__process_next_vars, h, obj, c, name, kind, code, value);
    return 0;
  });
}

extern "C" int32_t db_process_free_next_vars(db_handle_t* h, char* name, char* value) {
  return proc_free("db_process_free_next_vars", h,
                   [&] { DB_SCHEMA(h, db__process_free_next_vars, name, value); });
}

DB_ENTRY_IDS(db_process_delete_var, U, Z, db__process_delete_var, (db_dbid_t obj, const char* name),
             (obj, name), {obj})
DB_ENTRY_IDS(db_process_delete_var_all, U, Z, db__process_delete_var_all, (db_dbid_t obj), (obj),
             {obj})
