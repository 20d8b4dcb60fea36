// db/db_sec_api.h - entry points of users, roles and domains; security
// policies, role maps and effective ACLs; permission checks; reads and
// listings that check the caller; and where a principal is named.
//
// Credentials: the entry points without "whole" in their names take the
// compact SID-credentials record of ks/credutl.h, the others the whole
// form.  Callers take them from the process's own identity
// (credutl_get_my_*).  Every call of policies, role maps, permissions and
// principals refuses a schema-54 database (status 1), except the releases.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_sec.h"
#include "tbs/oid.h"

extern "C" {

// ---- users, domains and roles (both schemas) ----
int32_t db_user_set_info(db_handle_t* h, db_dbid_t user, const user_info_t* info);
int32_t db_user_get_info(db_handle_t* h, db_dbid_t user, user_info_t* info);
int32_t db_user_free_info(db_handle_t* h, user_info_t* info);
int32_t db_user_set_image(db_handle_t* h, db_dbid_t user, int32_t word, const void* bytes,
                          uint32_t length);
int32_t db_user_get_image(db_handle_t* h, db_dbid_t user, int32_t* word, char** bytes,
                          uint32_t* length);
int32_t db_user_free_image(db_handle_t* h, char* bytes);
// 2 when no user has the name (or identity) in the domain; *user is 0 then.
int32_t db_user_lookup_login_name(db_handle_t* h, db_dbid_t domain, const char* login,
                                  db_dbid_t* user);
int32_t db_user_lookup_identity(db_handle_t* h, db_dbid_t domain, const char* identity,
                                db_dbid_t* user);
int32_t db_role_set_map(db_handle_t* h, db_dbid_t activity, db_dbid_t role,
                        const db_dbid_t* members, int32_t count);
// 2 when the activity has no entry for the role (no parent is consulted).
int32_t db_role_get_map(db_handle_t* h, db_dbid_t activity, db_dbid_t role, db_dbid_t** members,
                        int32_t* count);
int32_t db_role_free_map(db_handle_t* h, db_dbid_t* members, int32_t count);
// A null role deletes every entry of the activity.
int32_t db_role_delete_map(db_handle_t* h, db_dbid_t activity, db_dbid_t role);
int32_t db_role_next_map_entries(db_handle_t* h, db_dbid_t activity, int32_t* cursor_id,
                                 int32_t max, db_dbid_t* activities, db_dbid_t* roles,
                                 int32_t* count);
// The users playing the role, up the activity's parents and through nested
// roles, each once; 2 when no role map along the chain defines the role.
int32_t db_role_get_users(db_handle_t* h, db_dbid_t activity, db_dbid_t role, db_dbid_t** users,
                          int32_t* count);
int32_t db_role_free_users(db_handle_t* h, db_dbid_t* users, int32_t count);
int32_t db_domain_set_info(db_handle_t* h, db_dbid_t domain, char* const* name);
int32_t db_domain_get_info(db_handle_t* h, db_dbid_t domain, char** name);
int32_t db_domain_free_info(db_handle_t* h, char** name);

// ---- policies, role maps and effective ACLs ----
int32_t db_policy_set_info(db_handle_t* h, db_dbid_t policy, const db_policy_data_t* data,
                           int32_t* ok, db_dbid_t* failed_rolemap);
// max -1: every kind; 8 when a continued read lost its position.
int32_t db_policy_get_info(db_handle_t* h, db_dbid_t policy, int32_t* cursor_id,
                           db_policy_data_t* data, int32_t max);
int32_t db_policy_free_data(db_handle_t* h, db_policy_data_t* data);
int32_t db_rolemap_set_info(db_handle_t* h, db_dbid_t rolemap, const db_rolemap_data_t* data,
                            int32_t* ok);
int32_t db_rolemap_set_policy(db_handle_t* h, db_dbid_t rolemap, db_dbid_t policy, int32_t* ok);
// max -1: every binding; 0: the policy only.
int32_t db_rolemap_get_info(db_handle_t* h, db_dbid_t rolemap, int32_t* cursor_id,
                            db_rolemap_data_t* data, int32_t max);
int32_t db_rolemap_free_data(db_handle_t* h, db_rolemap_data_t* data);
// A null role map reads the default one; 8 when it has no effective ACL.
int32_t db_effective_acl_get_info(db_handle_t* h, db_dbid_t rolemap, int32_t* cursor_id,
                                  db_eacl_data_t* data, int32_t unused,
                                  const db_eacl_filter_t* filter);
int32_t db_effective_acl_get_info_whole(db_handle_t* h, db_dbid_t rolemap, int32_t* cursor_id,
                                        db_eacl_data_t* data, int32_t unused,
                                        const db_eacl_filter_t* filter);
int32_t db_effective_acl_free_data(db_handle_t* h, db_eacl_data_t* data);
int32_t db_policy_get_rolemaps(db_handle_t* h, db_dbid_t policy, int32_t* cursor_id, int32_t max,
                               db_dbid_t* out, int32_t* count);
int32_t db_rolemap_get_eacl(db_handle_t* h, db_dbid_t rolemap, db_dbid_t* eacl);
int32_t db_rolemap_next_objs(db_handle_t* h, db_dbid_t eacl, int32_t mtype, int32_t* cursor_id,
                             int32_t max, db_dbid_t* out, int32_t* count);

// ---- permission checks and object security ----
int32_t db_obj_get_permission(db_handle_t* h, db_dbid_t obj, const void* creds, uint32_t* rights);
int32_t db_obj_get_permission_whole(db_handle_t* h, db_dbid_t obj,
                                    const credutl_whole_credentials* creds, uint32_t* rights);
// *allowed 0 after a refusal, which is logged unless op is 0, 128, 129,
// 133 or 134.
int32_t db_obj_check_permission(db_handle_t* h, db_dbid_t obj, int32_t op, const void* creds,
                                uint32_t mask, uint32_t* allowed);
int32_t db_obj_check_permission_whole(db_handle_t* h, db_dbid_t obj, int32_t op,
                                      const credutl_whole_credentials* creds, uint32_t mask,
                                      uint32_t* allowed);
// 17 when the name is in use by an object of the kind.  A null role map
// gives the default one (kinds 1, 2, 5, 43 and 44 only).
int32_t db_obj_create_with_security(db_handle_t* h, const tbs_oid_t* oid, int32_t mtype,
                                    const char* name, db_dbid_t type, db_dbid_t master,
                                    const void* fstat, db_dbid_t rolemap, db_dbid_t* out);
int32_t db_obj_assoc_rolemap(db_handle_t* h, db_dbid_t obj, db_dbid_t rolemap);
int32_t db_obj_get_rolemap(db_handle_t* h, db_dbid_t obj, db_dbid_t* rolemap);
// Batches of at most 50 objects of the kind; *count is the number examined.
int32_t db_obj_set_default_rolemap(db_handle_t* h, int32_t mtype, int32_t* cursor_id,
                                   int32_t* count);

// ---- reads and listings that check the caller first (17: refused) ----
// A buffer size below 1 gets nothing and 1.  1 also when the name was cut.
int32_t db_obj_get_name_cred(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj, int32_t size,
                             const void* creds, uint32_t mask, char* buf);
int32_t db_obj_get_name_whole_cred(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj, int32_t size,
                                   const credutl_whole_credentials* creds, uint32_t mask,
                                   char* buf);
int32_t db_obj_get_name_cred_quick(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj, int32_t size,
                                   const void* creds, uint32_t mask, char* buf);
int32_t db_obj_get_name_whole_cred_quick(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                         int32_t size, const credutl_whole_credentials* creds,
                                         uint32_t mask, char* buf);
// 2 when no object of the kind has the name.
int32_t db_obj_resolve_name_cred(db_handle_t* h, int32_t mtype, const char* name, const void* creds,
                                 uint32_t mask, db_dbid_t* obj);
int32_t db_obj_resolve_name_whole_cred(db_handle_t* h, int32_t mtype, const char* name,
                                       const credutl_whole_credentials* creds, uint32_t mask,
                                       db_dbid_t* obj);
// 2 when the object has no file status.
int32_t db_obj_get_fstat_db_cred(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                 const void* creds, uint32_t mask, fstat_db_t* fstat);
int32_t db_obj_get_fstat_db_whole_cred(db_handle_t* h, db_dbid_t obj, db_dbid_t perm_obj,
                                       const credutl_whole_credentials* creds, uint32_t mask,
                                       fstat_db_t* fstat);
// Policies and role maps are filtered while enforcement is at level 2 or
// below: a batch may be short, even empty, with the scan still open.
int32_t db_next_objs_visible(db_handle_t* h, int32_t mtype, int32_t* cursor_id, int32_t max,
                             const void* creds, uint32_t mask, db_dbid_t* out, int32_t* count);
int32_t db_next_objs_visible_whole(db_handle_t* h, int32_t mtype, int32_t* cursor_id, int32_t max,
                                   const credutl_whole_credentials* creds, uint32_t mask,
                                   db_dbid_t* out, int32_t* count);

// ---- where a principal is named ----
int32_t db_security_principal_get_policies(db_handle_t* h, db_principal_desc_t p, const void* creds,
                                           int32_t check, uint32_t mask, db_dbid_t** list,
                                           int32_t* count);
int32_t db_security_principal_get_policies_whole(db_handle_t* h, db_principal_desc_t p,
                                                 const credutl_whole_credentials* creds,
                                                 int32_t check, uint32_t mask, db_dbid_t** list,
                                                 int32_t* count);
int32_t db_security_principal_get_rolemaps(db_handle_t* h, db_principal_desc_t p, const void* creds,
                                           int32_t check, uint32_t mask, db_dbid_t** list,
                                           int32_t* count);
int32_t db_security_principal_get_rolemaps_whole(db_handle_t* h, db_principal_desc_t p,
                                                 const credutl_whole_credentials* creds,
                                                 int32_t check, uint32_t mask, db_dbid_t** list,
                                                 int32_t* count);
int32_t db_security_principal_free_list(db_handle_t* h, db_dbid_t* list, int32_t count);

}  // extern "C"
