// db/db_sec.h - the security objects of a repository: users with their
// identities, authentication domains, roles, states and role maps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/db_cursor.h"
#include "db/db_handle.h"

// One identity of a user: a login name and an identity string in a domain.
typedef struct user_ident {
  db_dbid_t domain;
  char* login;
  char* identity;
} user_ident_t;

typedef struct user_info {
  char* full_name;
  char* email;
  int32_t ident_count;
  user_ident_t* idents;
} user_info_t;

// A role-map member carrying this bit is a role, not a user; dbids at or
// above it cannot be stored as members.
constexpr uint32_t DB_ROLE_MEMBER_MARK = 0x08000000u;
// The well-known role whose users fall back to an activity's own users.
constexpr db_dbid_t DB_ROLE_ACTIVITY_USERS = 54;

#define DB__SEC_DECLARE(sfx)                                                                                \
  void db__user_set_info_##sfx(db_handle_t* h, db_dbid_t user, const user_info_t* info);                   \
  void db__user_get_info_##sfx(db_handle_t* h, db_dbid_t user, user_info_t* info);                         \
  void db__user_free_info_##sfx(user_info_t* info);                                                        \
  void db__user_set_image_##sfx(db_handle_t* h, db_dbid_t user, int32_t word, const void* bytes,            \
                                uint32_t length);                                                          \
  void db__user_get_image_##sfx(db_handle_t* h, db_dbid_t user, int32_t* word, char** bytes,                \
                                uint32_t* length);                                                         \
  void db__user_free_image_##sfx(char* bytes);                                                             \
  db_dbid_t db__user_lookup_login_name_##sfx(db_handle_t* h, db_dbid_t domain, const char* login);          \
  db_dbid_t db__user_lookup_identity_##sfx(db_handle_t* h, db_dbid_t domain, const char* identity);         \
  void db__user_add_ref_##sfx(db_handle_t* h, db_dbid_t user);                                             \
  void db__user_drop_ref_##sfx(db_handle_t* h, db_dbid_t user);                                            \
  void db__domain_set_info_##sfx(db_handle_t* h, db_dbid_t domain, char* const* id);                       \
  void db__domain_get_info_##sfx(db_handle_t* h, db_dbid_t domain, char** id);                             \
  void db__domain_free_info_##sfx(char** id);                                                              \
  void db__domain_add_ref_##sfx(db_handle_t* h, db_dbid_t domain);                                         \
  void db__domain_drop_ref_##sfx(db_handle_t* h, db_dbid_t domain);                                        \
  void db__role_add_ref_##sfx(db_handle_t* h, db_dbid_t role);                                             \
  void db__role_drop_ref_##sfx(db_handle_t* h, db_dbid_t role);                                            \
  void db__state_add_ref_##sfx(db_handle_t* h, db_dbid_t state);                                           \
  void db__state_drop_ref_##sfx(db_handle_t* h, db_dbid_t state);                                          \
  void db__role_set_map_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t role, int count,                    \
                              const db_dbid_t* members);                                                   \
  int db__role_get_map_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t role, db_dbid_t** members,            \
                             int* count);                                                                  \
  void db__role_free_map_##sfx(db_dbid_t* members);                                                        \
  void db__role_delete_map_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t role);                           \
  void db__role_next_map_entries_##sfx(db_handle_t* h, db_dbid_t obj, db_cursor_t** c, int max,             \
                                       db_dbid_t* objs, db_dbid_t* roles, int* n);                         \
  int db__role_get_users_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t role, db_dbid_t** users,            \
                               int* count);                                                                \
  void db__role_free_users_##sfx(db_dbid_t* users);

DB__SEC_DECLARE(80)
DB__SEC_DECLARE(54)

// ---- principals and access decisions (schema 80 only) ----

struct credutl_whole_credentials;

enum {
  DB_PRINCIPAL_USER = 1, DB_PRINCIPAL_GROUP = 2, DB_PRINCIPAL_EVERYONE = 4, DB_PRINCIPAL_OWNER = 5,
  DB_PRINCIPAL_OWNER_GROUP = 6, DB_PRINCIPAL_ROLE = 7,
};

// Principals by kind and value (a counted SID, or a name); the lookup never
// creates, a reference creates on first use, a release deletes the last.
db_dbid_t db__security_principal_lookup_80(db_handle_t* h, int32_t kind, const void* value, uint32_t length);
db_dbid_t db__security_principal_create_80(db_handle_t* h, int32_t kind, const void* value, uint32_t length);
db_dbid_t db__security_principal_ref_80(db_handle_t* h, int32_t kind, const void* value, uint32_t length);
void db__security_principal_release_80(db_handle_t* h, db_dbid_t id);

// The effective ACL id of a role map; 0 when it has none.
db_dbid_t db__security_eacl_find_80(db_handle_t* h, db_dbid_t rolemap);
// Adds the rights the effective ACL grants the principal on objects of
// obj_kind to *accumulated; nonzero when they now cover requested.
int db__security_eacl_check_principal_80(db_handle_t* h, db_dbid_t eacl, int32_t obj_kind, int32_t kind,
                                         const void* value, uint32_t length, uint32_t requested,
                                         uint32_t* accumulated);

// The access decision: everyone, then owner and group of the object, then
// the caller's user and groups.  Check mode stops at the first grant; query
// mode accumulates every right.  A refusal is written to the access log.
void db__security_check_access_80(db_handle_t* h, const credutl_whole_credentials* creds, db_dbid_t obj,
                                  int32_t op, int query, uint32_t mask, uint32_t* rights, int32_t* allowed);
void db__obj_check_permission_whole_80(db_handle_t* h, db_dbid_t obj, int32_t op,
                                       const credutl_whole_credentials* creds, uint32_t mask, int32_t* allowed);
void db__obj_get_permission_whole_80(db_handle_t* h, db_dbid_t obj, const credutl_whole_credentials* creds,
                                     uint32_t* rights);
// With the compact SID credentials of the caller (null grants nothing).
void db__obj_check_permission_80(db_handle_t* h, db_dbid_t obj, int32_t op, const void* creds, uint32_t mask,
                                 int32_t* allowed);
void db__obj_get_permission_80(db_handle_t* h, db_dbid_t obj, const void* creds, uint32_t* rights);
void db__security_log_denial_80(db_handle_t* h, int32_t op, db_dbid_t obj);
// The operation's name in the refusal log, in a buffer of 256 bytes.
void db__security_op_kind_name_80(int32_t op, char* buf);
