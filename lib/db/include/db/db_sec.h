// db/db_sec.h - the security objects of a repository: users with their
// identities, authentication domains, roles, states and role maps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/db_cursor.h"
#include "db/db_handle.h"
#include "db/db_obj.h"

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

#define DB__SEC_DECLARE(sfx)                                                                       \
  void db__user_set_info_##sfx(db_handle_t* h, db_dbid_t user, const user_info_t* info);           \
  void db__user_get_info_##sfx(db_handle_t* h, db_dbid_t user, user_info_t* info);                 \
  void db__user_free_info_##sfx(user_info_t* info);                                                \
  void db__user_set_image_##sfx(db_handle_t* h, db_dbid_t user, int32_t word, const void* bytes,   \
                                uint32_t length);                                                  \
  void db__user_get_image_##sfx(db_handle_t* h, db_dbid_t user, int32_t* word, char** bytes,       \
                                uint32_t* length);                                                 \
  void db__user_free_image_##sfx(char* bytes);                                                     \
  db_dbid_t db__user_lookup_login_name_##sfx(db_handle_t* h, db_dbid_t domain, const char* login); \
  db_dbid_t db__user_lookup_identity_##sfx(db_handle_t* h, db_dbid_t domain,                       \
                                           const char* identity);                                  \
  void db__user_add_ref_##sfx(db_handle_t* h, db_dbid_t user);                                     \
  void db__user_drop_ref_##sfx(db_handle_t* h, db_dbid_t user);                                    \
  void db__domain_set_info_##sfx(db_handle_t* h, db_dbid_t domain, char* const* id);               \
  void db__domain_get_info_##sfx(db_handle_t* h, db_dbid_t domain, char** id);                     \
  void db__domain_free_info_##sfx(char** id);                                                      \
  void db__domain_add_ref_##sfx(db_handle_t* h, db_dbid_t domain);                                 \
  void db__domain_drop_ref_##sfx(db_handle_t* h, db_dbid_t domain);                                \
  void db__role_add_ref_##sfx(db_handle_t* h, db_dbid_t role);                                     \
  void db__role_drop_ref_##sfx(db_handle_t* h, db_dbid_t role);                                    \
  void db__state_add_ref_##sfx(db_handle_t* h, db_dbid_t state);                                   \
  void db__state_drop_ref_##sfx(db_handle_t* h, db_dbid_t state);                                  \
  void db__role_set_map_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t role, int count,            \
                              const db_dbid_t* members);                                           \
  int db__role_get_map_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t role, db_dbid_t** members,   \
                             int* count);                                                          \
  void db__role_free_map_##sfx(db_dbid_t* members);                                                \
  void db__role_delete_map_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t role);                   \
  void db__role_next_map_entries_##sfx(db_handle_t* h, db_dbid_t obj, db_cursor_t** c, int max,    \
                                       db_dbid_t* objs, db_dbid_t* roles, int* n);                 \
  int db__role_get_users_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t role, db_dbid_t** users,   \
                               int* count);                                                        \
  void db__role_free_users_##sfx(db_dbid_t* users);

DB__SEC_DECLARE(80)
DB__SEC_DECLARE(54)

// ---- principals and access decisions (schema 80 only) ----

struct credutl_whole_credentials;

enum {
  DB_PRINCIPAL_USER = 1,
  DB_PRINCIPAL_GROUP = 2,
  DB_PRINCIPAL_EVERYONE = 4,
  DB_PRINCIPAL_OWNER = 5,
  DB_PRINCIPAL_OWNER_GROUP = 6,
  DB_PRINCIPAL_ROLE = 7,
};

// Principals by kind and value (a counted SID, or a name); the lookup never
// creates, a reference creates on first use, a release deletes the last.
db_dbid_t db__security_principal_lookup_80(db_handle_t* h, int32_t kind, const void* value,
                                           uint32_t length);
db_dbid_t db__security_principal_create_80(db_handle_t* h, int32_t kind, const void* value,
                                           uint32_t length);
db_dbid_t db__security_principal_ref_80(db_handle_t* h, int32_t kind, const void* value,
                                        uint32_t length);
void db__security_principal_release_80(db_handle_t* h, db_dbid_t id);

// The effective ACL id of a role map; 0 when it has none.
db_dbid_t db__security_eacl_find_80(db_handle_t* h, db_dbid_t rolemap);
// Adds the rights the effective ACL grants the principal on objects of
// obj_kind to *accumulated; nonzero when they now cover requested.
int db__security_eacl_check_principal_80(db_handle_t* h, db_dbid_t eacl, int32_t obj_kind,
                                         int32_t kind, const void* value, uint32_t length,
                                         uint32_t requested, uint32_t* accumulated);

// The access decision: everyone, then owner and group of the object, then
// the caller's user and groups.  Check mode stops at the first grant; query
// mode accumulates every right.  A refusal is written to the access log.
void db__security_check_access_80(db_handle_t* h, const credutl_whole_credentials* creds,
                                  db_dbid_t obj, int32_t op, int query, uint32_t mask,
                                  uint32_t* rights, int32_t* allowed);
void db__obj_check_permission_whole_80(db_handle_t* h, db_dbid_t obj, int32_t op,
                                       const credutl_whole_credentials* creds, uint32_t mask,
                                       int32_t* allowed);
void db__obj_get_permission_whole_80(db_handle_t* h, db_dbid_t obj,
                                     const credutl_whole_credentials* creds, uint32_t* rights);
// With the compact SID credentials of the caller (null grants nothing).
void db__obj_check_permission_80(db_handle_t* h, db_dbid_t obj, int32_t op, const void* creds,
                                 uint32_t mask, int32_t* allowed);
void db__obj_get_permission_80(db_handle_t* h, db_dbid_t obj, const void* creds, uint32_t* rights);
void db__security_log_denial_80(db_handle_t* h, int32_t op, db_dbid_t obj);
// The operation's name in the refusal log, in a buffer of 256 bytes.
void db__security_op_kind_name_80(int32_t op, char* buf);

// ---- policies, role maps and effective ACLs (schema 80 only) ----

struct tbs_sid_acl;
struct tbs_rolemap_acl;
struct tbs_acl_principal_s;

// One ACL of a policy or of an effective ACL: the object kind it covers and
// the packed SID ACL.
typedef struct db_policy_entry {
  int32_t kind;
  struct tbs_sid_acl* acl;
} db_policy_entry_t;

// A policy's ACLs, or an effective ACL's: entries in ascending kind.
typedef struct db_policy_data {
  db_policy_entry_t* entries;
  int32_t count;
} db_policy_data_t;
typedef db_policy_data_t db_eacl_data_t;

// A role map: the policy it implements and its packed role bindings.
typedef struct db_rolemap_data {
  db_dbid_t policy;
  struct tbs_rolemap_acl* acl;
} db_rolemap_data_t;

// What an effective-ACL listing keeps: entries naming the credentials'
// principals (when given), of one object kind, with one mask.
typedef struct db_eacl_filter {
  const void* creds;  // whole or compact, as the listing's name says; null: any
  int32_t* kind;      // null: every kind; 2 is changed to 5 in place
  uint32_t* mask;     // null: every mask
} db_eacl_filter_t;

// A principal passed by value: kind, a word 0, name (kinds looked up by
// name), SID (kinds 1, 2, 5, 6).  The first 48 bytes of an ACL entry.
typedef struct db_principal_desc {
  uint32_t kind;
  uint32_t reserved;
  const char* name;
  uint8_t sid[34];
} db_principal_desc_t;

// Maximum object kind an effective ACL covers, plus one.
constexpr int DB_EACL_KINDS = 45;

// Every call below but the frees refuses a schema-54 database.
void db__security_refuse_54(db_handle_t* h);

void db__security_policy_create_obj_80(db_handle_t* h, db_dbid_t policy);
void db__security_rolemap_create_obj_80(db_handle_t* h, db_dbid_t rolemap);
void db__security_policy_set_info_80(db_handle_t* h, db_dbid_t policy, const db_policy_data_t* data,
                                     int32_t* ok, db_dbid_t* failed_rolemap);
int db__security_policy_get_info_80(db_handle_t* h, db_dbid_t policy, db_cursor_t** c,
                                    db_policy_data_t* out, int32_t max);
void db__security_policy_free_data_80(db_policy_data_t* data);
void db__security_policy_delete_obj_80(db_handle_t* h, db_dbid_t policy);
void db__security_rolemap_set_info_80(db_handle_t* h, db_dbid_t rolemap,
                                      const db_rolemap_data_t* data, int32_t* ok);
void db__security_rolemap_set_policy_80(db_handle_t* h, db_dbid_t rolemap, db_dbid_t policy,
                                        int32_t* ok);
int db__security_rolemap_get_info_80(db_handle_t* h, db_dbid_t rolemap, db_cursor_t** c,
                                     db_rolemap_data_t* out, int32_t max);
void db__security_rolemap_free_data_80(db_rolemap_data_t* data);
void db__security_rolemap_delete_obj_80(db_handle_t* h, db_dbid_t rolemap);

db_dbid_t db__security_eacl_generate_80(db_handle_t* h, db_dbid_t policy, db_dbid_t rolemap,
                                        db_dbid_t id, int32_t* ok);
void db__security_eacl_delete_80(db_handle_t* h, db_dbid_t rolemap);
db_dbid_t db__security_rolemap_get_eacl_80(db_handle_t* h, db_dbid_t rolemap);
int db__security_effective_acl_get_info_whole_80(db_handle_t* h, db_dbid_t rolemap, db_cursor_t** c,
                                                 db_eacl_data_t* out, int32_t unused,
                                                 const db_eacl_filter_t* filter);
int db__security_effective_acl_get_info_80(db_handle_t* h, db_dbid_t rolemap, db_cursor_t** c,
                                           db_eacl_data_t* out, int32_t unused,
                                           const db_eacl_filter_t* filter);
void db__security_effective_acl_free_data_80(db_eacl_data_t* data);
void db__security_policy_get_rolemaps_80(db_handle_t* h, db_dbid_t policy, db_cursor_t** c, int max,
                                         db_dbid_t* out, int* n);
void db__security_rolemap_next_objs_80(db_handle_t* h, db_dbid_t eacl, int32_t kind,
                                       db_cursor_t** c, int max, db_dbid_t* out, int* n);

// Where a principal is named: the policies whose ACLs name it, the role
// maps that bind it (a role: that bind principals to it).  A counted array
// of dbids, each once; with check set and credentials given, only those the
// credentials hold mask on.  An unknown principal: count 0, list untouched.
void db__security_principal_get_policies_whole_80(db_handle_t* h, db_principal_desc_t p,
                                                  const credutl_whole_credentials* creds,
                                                  uint32_t mask, int32_t check, db_dbid_t** list,
                                                  int32_t* count);
void db__security_principal_get_policies_80(db_handle_t* h, db_principal_desc_t p,
                                            const void* creds, uint32_t mask, int32_t check,
                                            db_dbid_t** list, int32_t* count);
void db__security_principal_get_rolemaps_whole_80(db_handle_t* h, db_principal_desc_t p,
                                                  const credutl_whole_credentials* creds,
                                                  uint32_t mask, int32_t check, db_dbid_t** list,
                                                  int32_t* count);
void db__security_principal_get_rolemaps_80(db_handle_t* h, db_principal_desc_t p,
                                            const void* creds, uint32_t mask, int32_t check,
                                            db_dbid_t** list, int32_t* count);
void db__security_principal_free_list_80(db_dbid_t* list);

// ---- the object side of security (schema 80; the _54 forms refuse) ----

db_dbid_t db__obj_create_obj_with_security_80(db_handle_t* h, const tbs_oid_t* oid,
                                              vob_mtype_t mtype, const char* name, db_dbid_t type,
                                              db_dbid_t master, const void* fstat, uint32_t flags,
                                              db_dbid_t rolemap);
void db__obj_assoc_rolemap_80(db_handle_t* h, db_dbid_t obj, db_dbid_t rolemap);
db_dbid_t db__obj_get_rolemap_80(db_handle_t* h, db_dbid_t obj);
// Links the next objects of the kind without a link to the default role
// map (or the one the cursor keeps); returns the number examined.
int db__obj_set_default_rolemap_80(db_handle_t* h, vob_mtype_t mtype, db_cursor_t** c);
// Reads with a permission check first (operation 0, never logged): 17
// when refused.
int db__obj_get_obj_name_whole_cred_80(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                       const credutl_whole_credentials* creds, uint32_t mask,
                                       char* buf, int size, int32_t* length);
int db__obj_get_obj_name_cred_80(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                 const void* creds, uint32_t mask, char* buf, int size,
                                 int32_t* length);
int db__obj_resolve_obj_name_whole_cred_80(db_handle_t* h, vob_mtype_t mtype, const char* name,
                                           const credutl_whole_credentials* creds, uint32_t mask,
                                           int fold, db_dbid_t* out);
int db__obj_resolve_obj_name_cred_80(db_handle_t* h, vob_mtype_t mtype, const char* name,
                                     const void* creds, uint32_t mask, int fold, db_dbid_t* out);
int db__obj_get_fstat_db_whole_cred_80(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                       const credutl_whole_credentials* creds, uint32_t mask,
                                       void* fstat);
int db__obj_get_fstat_db_cred_80(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                 const void* creds, uint32_t mask, void* fstat);
// The generic listing of a kind; policies and role maps are filtered by
// the permission check while enforcement is at level 2 or below.
void db__obj_next_objs_visible_whole_80(db_handle_t* h, vob_mtype_t mtype, db_cursor_t** c, int max,
                                        const credutl_whole_credentials* creds, uint32_t mask,
                                        db_dbid_t* out, int* n);
void db__obj_next_objs_visible_80(db_handle_t* h, vob_mtype_t mtype, db_cursor_t** c, int max,
                                  const void* creds, uint32_t mask, db_dbid_t* out, int* n);
