// db6_sec.cpp - security entry points: users, roles and domains; policies,
// role maps and effective ACLs; permission checks and object security;
// reads and listings that check the caller; where a principal is named.
// The storage of everything but users, roles and domains exists in schema
// 80 only: its operations refuse an older database themselves.
#include <cstring>

#include "db/db_sec.h"
#include "db/db_sec_api.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define F DB_KIND_FREE
#define Z DB_RESULT_ZERO

namespace {

// A release with no call frame: the statistics bracket when there is a
// handle, the schema's release, and 0.
template <class Fn>
int32_t light_release(const char* name, db_handle_t* h, Fn fn) {
  db_this_call = name;
  if (h) {
    db__stats_collect_test(h->stats);
    db__stats_print_cond(h->stats);
    db__stats_start_call(h->stats, name);
  }
  fn();
  if (h) db__stats_end_call(h->stats, name);
  return 0;
}

// A read that keeps a cursor like a scan but returns the storage's result
// and records its identifier on every call.
template <class Body>
int32_t batch_read(const char* name, db_handle_t* h, db_dbid_t id, int32_t* cursor_id, Body body) {
  static thread_local db_call_spec s;
  s = {.kind = DB_KIND_SCAN, .given = name};
  return db__scan(s, h, {id}, cursor_id, body);
}

void refuse_54(db_handle_t* h) {
  db__security_refuse_54(h);
}

}  // namespace

// ---- users, domains and roles ----

extern "C" int32_t db_user_set_info(db_handle_t* h, db_dbid_t user, const user_info_t* info) {
  static const db_call_spec s = {"db_user_set_info", U};
  return db__call(s, h, {user}, [&]() -> int32_t {
    if (!info) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    // The domains of the entries are recorded too, in array order.
    for (int32_t i = 0; i < info->ident_count && info->idents; i++)
      db__frame_record_ids({info->idents[i].domain});
    DB_SCHEMA(h, db__user_set_info, h, user, info);
    return 0;
  });
}

DB_ENTRY_IDS(db_user_get_info, R, Z, db__user_get_info, (db_dbid_t user, user_info_t* info),
             (user, info), {user})
DB_ENTRY_IDS(db_user_set_image, U, Z, db__user_set_image,
             (db_dbid_t user, int32_t word, const void* bytes, uint32_t length),
             (user, word, bytes, length), {user})
DB_ENTRY_IDS(db_user_get_image, R, Z, db__user_get_image,
             (db_dbid_t user, int32_t* word, char** bytes, uint32_t* length),
             (user, word, bytes, length), {user})
DB_ENTRY_IDS(db_role_set_map, U, Z, db__role_set_map,
             (db_dbid_t activity, db_dbid_t role, const db_dbid_t* members, int32_t count),
             (activity, role, count, members), {activity, role})
DB_ENTRY_IDS(db_role_delete_map, U, Z, db__role_delete_map, (db_dbid_t activity, db_dbid_t role),
             (activity, role), {activity, role})
DB_ENTRY_IDS(db_domain_set_info, U, Z, db__domain_set_info, (db_dbid_t domain, char* const* name),
             (domain, name), {domain})
DB_ENTRY_IDS(db_domain_get_info, R, Z, db__domain_get_info, (db_dbid_t domain, char** name),
             (domain, name), {domain})

extern "C" int32_t db_user_free_info(db_handle_t* h, user_info_t* info) {
  static const db_call_spec s = {"db_user_free_info", F};
  return db__call(s, h, {}, [&]() -> int32_t {
    DB_SCHEMA(h, db__user_free_info, info);
    return 0;
  });
}

extern "C" int32_t db_user_free_image(db_handle_t* h, char* bytes) {
  static const db_call_spec s = {"db_user_free_image", F};
  return db__call(s, h, {}, [&]() -> int32_t {
    DB_SCHEMA(h, db__user_free_image, bytes);
    return 0;
  });
}

extern "C" int32_t db_domain_free_info(db_handle_t* h, char** name) {
  static const db_call_spec s = {"db_domain_free_info", F};
  return db__call(s, h, {}, [&]() -> int32_t {
    DB_SCHEMA(h, db__domain_free_info, name);
    return 0;
  });
}

extern "C" int32_t db_user_lookup_login_name(db_handle_t* h, db_dbid_t domain, const char* login,
                                             db_dbid_t* user) {
  static const db_call_spec s = {"db_user_lookup_login_name", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    *user = DB_SCHEMA(h, db__user_lookup_login_name, h, domain, login);
    return *user ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_user_lookup_identity(db_handle_t* h, db_dbid_t domain, const char* identity,
                                           db_dbid_t* user) {
  static const db_call_spec s = {"db_user_lookup_identity", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    *user = DB_SCHEMA(h, db__user_lookup_identity, h, domain, identity);
    return *user ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_role_get_map(db_handle_t* h, db_dbid_t activity, db_dbid_t role,
                                   db_dbid_t** members, int32_t* count) {
  static const db_call_spec s = {"db_role_get_map", R};
  return db__call(s, h, {activity, role}, [&]() -> int32_t {
    int n = 0;
    int found = DB_SCHEMA(h, db__role_get_map, h, activity, role, members, &n);
    *count = n;
    return found ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_role_get_users(db_handle_t* h, db_dbid_t activity, db_dbid_t role,
                                     db_dbid_t** users, int32_t* count) {
  static const db_call_spec s = {"db_role_get_users", R};
  return db__call(s, h, {activity, role}, [&]() -> int32_t {
    int n = 0;
    int found = DB_SCHEMA(h, db__role_get_users, h, activity, role, users, &n);
    *count = n;
    return found ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_role_free_map(db_handle_t* h, db_dbid_t* members, int32_t) {
  static const db_call_spec s = {"db_role_free_map", F};
  return db__call(s, h, {}, [&]() -> int32_t {
    DB_SCHEMA(h, db__role_free_map, members);
    return 0;
  });
}

extern "C" int32_t db_role_free_users(db_handle_t* h, db_dbid_t* users, int32_t) {
  static const db_call_spec s = {"db_role_free_users", F};
  return db__call(s, h, {}, [&]() -> int32_t {
    DB_SCHEMA(h, db__role_free_users, users);
    return 0;
  });
}

extern "C" int32_t db_role_next_map_entries(db_handle_t* h, db_dbid_t activity, int32_t* cursor_id,
                                            int32_t max, db_dbid_t* activities, db_dbid_t* roles,
                                            int32_t* count) {
  static const db_call_spec s = {"db_role_next_map_entries", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {activity}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !activities || !roles || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__role_next_map_entries, h, activity, c, max, activities, roles, &n);
    *count = n;
    return 0;
  });
}

// ---- policies, role maps and effective ACLs ----

extern "C" int32_t db_policy_set_info(db_handle_t* h, db_dbid_t policy,
                                      const db_policy_data_t* data, int32_t* ok,
                                      db_dbid_t* failed_rolemap) {
  static const db_call_spec s = {"db_policy_set_info", U};
  return db__call(s, h, {policy}, [&]() -> int32_t {
    if (!data || !ok || !failed_rolemap) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db__security_policy_set_info_80(h, policy, data, ok, failed_rolemap);
    return 0;
  });
}

extern "C" int32_t db_policy_get_info(db_handle_t* h, db_dbid_t policy, int32_t* cursor_id,
                                      db_policy_data_t* data, int32_t max) {
  return batch_read("db_policy_get_info", h, policy, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (!data) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    return db__security_policy_get_info_80(h, policy, c, data, max);
  });
}

extern "C" int32_t db_policy_free_data(db_handle_t* h, db_policy_data_t* data) {
  return light_release("db_policy_free_data", h, [&] { db__security_policy_free_data_80(data); });
}

extern "C" int32_t db_rolemap_set_info(db_handle_t* h, db_dbid_t rolemap,
                                       const db_rolemap_data_t* data, int32_t* ok) {
  static const db_call_spec s = {"db_rolemap_set_info", U};
  return db__call(s, h, {rolemap}, [&]() -> int32_t {
    if (!data || !ok) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db__security_rolemap_set_info_80(h, rolemap, data, ok);
    return 0;
  });
}

extern "C" int32_t db_rolemap_set_policy(db_handle_t* h, db_dbid_t rolemap, db_dbid_t policy,
                                         int32_t* ok) {
  static const db_call_spec s = {"db_rolemap_set_policy", U};
  return db__call(s, h, {rolemap, policy}, [&]() -> int32_t {
    if (!ok) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db__security_rolemap_set_policy_80(h, rolemap, policy, ok);
    return 0;
  });
}

extern "C" int32_t db_rolemap_get_info(db_handle_t* h, db_dbid_t rolemap, int32_t* cursor_id,
                                       db_rolemap_data_t* data, int32_t max) {
  return batch_read("db_rolemap_get_info", h, rolemap, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (!data) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    return db__security_rolemap_get_info_80(h, rolemap, c, data, max);
  });
}

extern "C" int32_t db_rolemap_free_data(db_handle_t* h, db_rolemap_data_t* data) {
  return light_release("db_rolemap_free_data", h, [&] { db__security_rolemap_free_data_80(data); });
}

extern "C" int32_t db_effective_acl_get_info(db_handle_t* h, db_dbid_t rolemap, int32_t* cursor_id,
                                             db_eacl_data_t* data, int32_t unused,
                                             const db_eacl_filter_t* filter) {
  return batch_read(
      "db_effective_acl_get_info", h, rolemap, cursor_id, [&](db_cursor_t** c) -> int32_t {
        if (!data) DB_CALLER_ERR(h, DB_UNIT_FRAME);
        return db__security_effective_acl_get_info_80(h, rolemap, c, data, unused, filter);
      });
}

extern "C" int32_t db_effective_acl_get_info_whole(db_handle_t* h, db_dbid_t rolemap,
                                                   int32_t* cursor_id, db_eacl_data_t* data,
                                                   int32_t unused, const db_eacl_filter_t* filter) {
  return batch_read(
      "db_effective_acl_get_info_whole", h, rolemap, cursor_id, [&](db_cursor_t** c) -> int32_t {
        if (!data) DB_CALLER_ERR(h, DB_UNIT_FRAME);
        return db__security_effective_acl_get_info_whole_80(h, rolemap, c, data, unused, filter);
      });
}

extern "C" int32_t db_effective_acl_free_data(db_handle_t* h, db_eacl_data_t* data) {
  return light_release("db_effective_acl_free_data", h,
                       [&] { db__security_effective_acl_free_data_80(data); });
}

extern "C" int32_t db_policy_get_rolemaps(db_handle_t* h, db_dbid_t policy, int32_t* cursor_id,
                                          int32_t max, db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_policy_get_rolemaps", DB_KIND_SCAN};
  return db__scan(s, h, {policy}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (!out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    db__security_policy_get_rolemaps_80(h, policy, c, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_rolemap_get_eacl(db_handle_t* h, db_dbid_t rolemap, db_dbid_t* eacl) {
  static const db_call_spec s = {"db_rolemap_get_eacl", R};
  return db__call(s, h, {rolemap}, [&]() -> int32_t {
    *eacl = db__security_rolemap_get_eacl_80(h, rolemap);
    return 0;
  });
}

extern "C" int32_t db_rolemap_next_objs(db_handle_t* h, db_dbid_t eacl, int32_t mtype,
                                        int32_t* cursor_id, int32_t max, db_dbid_t* out,
                                        int32_t* count) {
  static const db_call_spec s = {"db_rolemap_next_objs", DB_KIND_SCAN};
  return db__scan(s, h, {eacl}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (!out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    db__security_rolemap_next_objs_80(h, eacl, mtype, c, max, out, &n);
    *count = n;
    return 0;
  });
}

// ---- permission checks and object security ----

extern "C" int32_t db_obj_get_permission(db_handle_t* h, db_dbid_t obj, const void* creds,
                                         uint32_t* rights) {
  static const db_call_spec s = {"db_obj_get_permission", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    refuse_54(h);
    db__obj_get_permission_80(h, obj, creds, rights);
    return 0;
  });
}

extern "C" int32_t db_obj_get_permission_whole(db_handle_t* h, db_dbid_t obj,
                                               const credutl_whole_credentials* creds,
                                               uint32_t* rights) {
  static const db_call_spec s = {"db_obj_get_permission_whole", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    refuse_54(h);
    *rights = 0;
    if (creds) db__obj_get_permission_whole_80(h, obj, creds, rights);
    return 0;
  });
}

extern "C" int32_t db_obj_check_permission(db_handle_t* h, db_dbid_t obj, int32_t op,
                                           const void* creds, uint32_t mask, uint32_t* allowed) {
  static const db_call_spec s = {"db_obj_check_permission", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    refuse_54(h);
    int32_t a = 0;
    db__obj_check_permission_80(h, obj, op, creds, mask, &a);
    *allowed = (uint32_t)a;
    return 0;
  });
}

extern "C" int32_t db_obj_check_permission_whole(db_handle_t* h, db_dbid_t obj, int32_t op,
                                                 const credutl_whole_credentials* creds,
                                                 uint32_t mask, uint32_t* allowed) {
  static const db_call_spec s = {"db_obj_check_permission_whole", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    refuse_54(h);
    int32_t a = 0;
    if (creds) db__obj_check_permission_whole_80(h, obj, op, creds, mask, &a);
    *allowed = (uint32_t)a;
    return 0;
  });
}

extern "C" int32_t db_obj_create_with_security(db_handle_t* h, const tbs_oid_t* oid, int32_t mtype,
                                               const char* name, db_dbid_t type, db_dbid_t master,
                                               const void* fstat, db_dbid_t rolemap,
                                               db_dbid_t* out) {
  static const db_call_spec s = {"db_obj_create_with_security", U};
  return db__call(s, h, {type, master, rolemap}, [&]() -> int32_t {
    if (!out) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    // A name in use is answered on either schema before anything is made.
    if (name && *name && DB_SCHEMA(h, db__obj_resolve_obj_name, h, mtype, name, 0)) return 17;
    *out =
        db__obj_create_obj_with_security_80(h, oid, mtype, name, type, master, fstat, 0, rolemap);
    return 0;
  });
}

extern "C" int32_t db_obj_assoc_rolemap(db_handle_t* h, db_dbid_t obj, db_dbid_t rolemap) {
  static const db_call_spec s = {"db_obj_assoc_rolemap", U};
  return db__call(s, h, {obj, rolemap}, [&]() -> int32_t {
    db__obj_assoc_rolemap_80(h, obj, rolemap);
    return 0;
  });
}

extern "C" int32_t db_obj_get_rolemap(db_handle_t* h, db_dbid_t obj, db_dbid_t* rolemap) {
  static const db_call_spec s = {"db_obj_get_rolemap", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    *rolemap = db__obj_get_rolemap_80(h, obj);
    return 0;
  });
}

extern "C" int32_t db_obj_set_default_rolemap(db_handle_t* h, int32_t mtype, int32_t* cursor_id,
                                              int32_t* count) {
  static const db_call_spec s = {"db_obj_set_default_rolemap", U};
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (!count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *count = db__obj_set_default_rolemap_80(h, mtype, c);
    return 0;
  });
}

// ---- reads and listings that check the caller ----

namespace {

// The name read of the four entry points: nothing for a buffer below one
// byte, 17 when refused, 1 when the name was cut.
template <class Read>
int32_t name_cred(db_handle_t* h, int32_t size, char* buf, Read read) {
  refuse_54(h);
  if (size < 1 || !buf) return 1;
  int32_t len = 0;
  int st = read(&len);
  if (st) return st;
  return len >= size ? 1 : 0;
}

}  // namespace

extern "C" int32_t db_obj_get_name_cred(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                        int32_t size, const void* creds, uint32_t mask, char* buf) {
  static const db_call_spec s = {"db_obj_get_name_cred", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    return name_cred(h, size, buf, [&](int32_t* len) {
      return db__obj_get_obj_name_cred_80(h, obj, perm_obj, creds, mask, buf, size, len);
    });
  });
}

extern "C" int32_t db_obj_get_name_whole_cred(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                              int32_t size, const credutl_whole_credentials* creds,
                                              uint32_t mask, char* buf) {
  static const db_call_spec s = {"db_obj_get_name_whole_cred", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    return name_cred(h, size, buf, [&](int32_t* len) {
      return db__obj_get_obj_name_whole_cred_80(h, obj, perm_obj, creds, mask, buf, size, len);
    });
  });
}

extern "C" int32_t db_obj_get_name_cred_quick(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                              int32_t size, const void* creds, uint32_t mask,
                                              char* buf) {
  static const db_call_spec s = {"db_obj_get_name_cred_quick", DB_KIND_SELF_READ};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    return name_cred(h, size, buf, [&](int32_t* len) {
      return db__obj_get_obj_name_cred_80(h, obj, perm_obj, creds, mask, buf, size, len);
    });
  });
}

extern "C" int32_t db_obj_get_name_whole_cred_quick(db_handle_t* h, db_dbid_t obj,
                                                    db_dbid_t perm_obj, int32_t size,
                                                    const credutl_whole_credentials* creds,
                                                    uint32_t mask, char* buf) {
  static const db_call_spec s = {"db_obj_get_name_whole_cred_quick", DB_KIND_SELF_READ};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    return name_cred(h, size, buf, [&](int32_t* len) {
      return db__obj_get_obj_name_whole_cred_80(h, obj, perm_obj, creds, mask, buf, size, len);
    });
  });
}

extern "C" int32_t db_obj_resolve_name_cred(db_handle_t* h, int32_t mtype, const char* name,
                                            const void* creds, uint32_t mask, db_dbid_t* obj) {
  static const db_call_spec s = {"db_obj_resolve_name_cred", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    refuse_54(h);
    int fold = db__obj_compat_mtype_on_resolve(h, mtype) == mtype ? 1 : 0;
    int st = db__obj_resolve_obj_name_cred_80(h, mtype, name, creds, mask, fold, obj);
    return st ? st : *obj ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_obj_resolve_name_whole_cred(db_handle_t* h, int32_t mtype, const char* name,
                                                  const credutl_whole_credentials* creds,
                                                  uint32_t mask, db_dbid_t* obj) {
  static const db_call_spec s = {"db_obj_resolve_name_whole_cred", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    refuse_54(h);
    int fold = db__obj_compat_mtype_on_resolve(h, mtype) == mtype ? 1 : 0;
    int st = db__obj_resolve_obj_name_whole_cred_80(h, mtype, name, creds, mask, fold, obj);
    return st ? st : *obj ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_obj_get_fstat_db_cred(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                            const void* creds, uint32_t mask, fstat_db_t* fstat) {
  static const db_call_spec s = {"db_obj_get_fstat_db_cred", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    return db__obj_get_fstat_db_cred_80(h, obj, perm_obj, creds, mask, fstat);
  });
}

extern "C" int32_t db_obj_get_fstat_db_whole_cred(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                                  const credutl_whole_credentials* creds,
                                                  uint32_t mask, fstat_db_t* fstat) {
  static const db_call_spec s = {"db_obj_get_fstat_db_whole_cred", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    return db__obj_get_fstat_db_whole_cred_80(h, obj, perm_obj, creds, mask, fstat);
  });
}

extern "C" int32_t db_next_objs_visible(db_handle_t* h, int32_t mtype, int32_t* cursor_id,
                                        int32_t max, const void* creds, uint32_t mask,
                                        db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_next_objs_visible", DB_KIND_SCAN};
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    db__obj_next_objs_visible_80(h, mtype, c, max, creds, mask, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_next_objs_visible_whole(db_handle_t* h, int32_t mtype, int32_t* cursor_id,
                                              int32_t max, const credutl_whole_credentials* creds,
                                              uint32_t mask, db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_next_objs_visible_whole", DB_KIND_SCAN};
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    db__obj_next_objs_visible_whole_80(h, mtype, c, max, creds, mask, out, &n);
    *count = n;
    return 0;
  });
}

// ---- where a principal is named ----

#define DB__PRINCIPAL_QUERY(name, backend, cred_t)                                            \
  extern "C" int32_t name(db_handle_t* h, db_principal_desc_t p, cred_t creds, int32_t check, \
                          uint32_t mask, db_dbid_t** list, int32_t* count) {                  \
    static const db_call_spec s = {#name, R};                                                 \
    return db__call(s, h, {}, [&]() -> int32_t {                                              \
      if (!list || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);                                   \
      backend(h, p, creds, mask, check, list, count);                                         \
      return 0;                                                                               \
    });                                                                                       \
  }
DB__PRINCIPAL_QUERY(db_security_principal_get_policies, db__security_principal_get_policies_80,
                    const void*)
DB__PRINCIPAL_QUERY(db_security_principal_get_policies_whole,
                    db__security_principal_get_policies_whole_80, const credutl_whole_credentials*)
DB__PRINCIPAL_QUERY(db_security_principal_get_rolemaps, db__security_principal_get_rolemaps_80,
                    const void*)
DB__PRINCIPAL_QUERY(db_security_principal_get_rolemaps_whole,
                    db__security_principal_get_rolemaps_whole_80, const credutl_whole_credentials*)

extern "C" int32_t db_security_principal_free_list(db_handle_t* h, db_dbid_t* list, int32_t) {
  static const db_call_spec s = {"db_security_principal_free_list", F};
  return db__call(s, h, {}, [&]() -> int32_t {
    db__security_principal_free_list_80(list);
    return 0;
  });
}
