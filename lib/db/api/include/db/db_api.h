// db/db_api.h - the public session layer of the repository database: the
// db_* entry points and the process-wide variables they export.
//
// Every entry point returns a 32-bit status: 0 success, 1 failure (reported,
// or an invalid handle), 8 a database identifier the caller passed was not
// found, 4 an area lock was not granted in time; further statuses are named
// at the entry points below.  The library serves one call at a time per
// process.
#pragma once

#include <cstdint>

#include "db/db_err.h"
#include "db/db_handle.h"
#include "db/db_ns.h"
#include "db/db_obj.h"
#include "db/db_pool.h"
#include "db/db_view.h"
#include "db/db_vtree.h"
#include "db/db_vob.h"
#include "db/db_api_do.h"
#include "db/db_settings.h"
#include "db/db_api_label.h"
#include "db/db_api_oplog.h"
#include "db/db_api_attr.h"
#include "db/db_api_meta.h"
#include "db/db_api_event.h"
#include "db/db_api_trigger.h"
#include "db/db_api_hlink.h"
#include "db/db_api_replica.h"
#include "tbs/oid.h"

// Statuses beyond 0, 1, 4 and 8.
enum {
  DB_ST_OK = 0,
  DB_ST_FAIL = 1,
  DB_ST_NOTHING = 2,       // nothing there
  DB_ST_LOCK_TIMEOUT = 4,  // area lock not granted in time
  DB_ST_OLD_SCHEMA = 5,    // schema older than this build supports
  DB_ST_NEW_SCHEMA = 6,    // schema newer than this build supports
  DB_ST_NOT_FOUND = 8,     // an input identifier was not found
  DB_ST_AREA_LOCKED = 11,  // the area is locked persistently
  DB_ST_FL_TOO_LOW = 12,   // the client's feature level is too low
};

// The value of both timeouts that means "no timeout" (one year).
#define DB_NO_TIMEOUT 31536000

// The current schema version of this build (53 in the schema-53 engine),
// and "the current version" as an argument of the create.
#define DB_SCHEMA_CURRENT DBK_SCHEMA_VERSION
#define DB_SCHEMA_CURRENT_ARG 0x7fffffff

// Request description (input of db_start_trans_get_info).
typedef struct db_req_desc {
  int32_t type;      // 1: text describes the client's request
  const char* text;  // NUL-terminated, or null
} db_req_desc_t;

// The records of the repository-level settings are the storage's own:
// vob_owner_info_t (owner identities), vob_evil_twin_info_t (twin settings)
// and pvob_info_t (WKF project-repository record), in db/db_vob.h.

// ---- exported variables (also db__err_info in db/db_err.h, the settings
// and db_debug_string in db/db_settings.h, db_this_call and db__next_h in
// db/db_handle.h) ----
extern db_handle_t** db_known_dbs;  // open handles; slots of closed ones null
extern int32_t db_num_known_dbs;    // slots in use (high-water mark)
extern const char* db_almd_path;    // lock manager path: none on this system

extern "C" {

// ---- call frame (scans) ----
int32_t db_cursor_close(db_handle_t* h, int32_t* cursor_id);

// ---- handles ----
int32_t db_open_db(const char* client, const char* db_dir, int32_t intent, int32_t client_fl,
                   db_handle_t** out);
int32_t db_open_db_skip_host_check(const char* client, const char* db_dir, int32_t intent,
                                   int32_t client_fl, db_handle_t** out);
int32_t db_open_db_no_trans(const char* client, const char* db_dir, int32_t intent,
                            int32_t page_buffers, int32_t host_check, db_handle_t** out);
int32_t db_close_db(db_handle_t* h);
int32_t db_shut_all_dbs(void);
int32_t db_detach_from_vob(int32_t unused, const char* storage_dir);
int32_t db_client_version(db_handle_t* h, int32_t version);
int32_t db_set_intent(db_handle_t* h, int32_t intent);
int32_t db_set_effective_ids_from_db_dir(const char* db_dir);
void db_enable_dynamic_effective_ids_switch(void);

// ---- settings file ----
void db_enable_statistics(void);
void db_disable_statistics(void);

// ---- transactions ----
int32_t db_start_trans(db_handle_t* h, int32_t kind, int32_t area);
int32_t db_start_trans_piggy(db_handle_t* h, int32_t kind, int32_t area);
int32_t db_end_trans(db_handle_t* h);
int32_t db_abort_trans(db_handle_t* h);
int32_t db_start_trans_get_info(db_handle_t* h, int32_t kind, int32_t area,
                                const db_req_desc_t* desc, db_dbid_t* vob_dbid, uint32_t* vob_flags,
                                tbs_oid_t* vob_oid, int32_t* vob_mtype, db_dbid_t* vob_type,
                                int32_t* family_fl);

// ---- area locks ----
int32_t db_area_lock(db_handle_t* h);
int32_t db_area_unlock(db_handle_t* h);
int32_t db_area_get_lock(db_handle_t* h, int32_t area, int32_t* flag);

// ---- databases and schema versions ----
int32_t db_create_db(int32_t unused, const char* db_dir);
int32_t db_create_db_schema(int32_t unused, const char* db_dir, int32_t unused2, int32_t version);
int32_t db_delete_db(int32_t unused, const char* db_dir);
int32_t db_delete_db_log(int32_t unused, const char* db_dir, const char* who);
int32_t db_get_schema_version(int32_t unused, const char* db_dir, int32_t* version,
                              int32_t* current);
int32_t db_get_schema_versions(int32_t unused, int32_t version, int32_t* supported,
                               int32_t capacity, int32_t* list, int32_t* count, int32_t* total);

// ---- repository-level settings ----
int32_t db_vob_get_acl_enforcement(db_handle_t* h, int32_t* level);
int32_t db_vob_set_acl_enforcement(db_handle_t* h, int32_t level);
int32_t db_vob_get_min_client_fl(db_handle_t* h, int32_t* level);
int32_t db_vob_set_min_client_fl(db_handle_t* h, int32_t level);
int32_t db_vob_get_vob_owner(db_handle_t* h, vob_owner_info_t* owner);
int32_t db_vob_set_vob_owner(db_handle_t* h, const vob_owner_info_t* owner);
int32_t db_vob_delete_vob_owner(db_handle_t* h);
int32_t db_vob_get_wkf_pvob_info(db_handle_t* h, pvob_info_t* info);
int32_t db_vob_set_wkf_pvob_info(db_handle_t* h, const pvob_info_t* info);
int32_t db_vob_evil_twin_get_info(db_handle_t* h, vob_evil_twin_info_t* info);
int32_t db_vob_evil_twin_set_info(db_handle_t* h, const vob_evil_twin_info_t* info);
int32_t db_ns_find_evil_twins(db_handle_t* h, db_dbid_t dir_elem, int32_t mtype, int32_t* cursor_id,
                              int32_t any_kind, db_dbid_t* out_elem, db_dbid_t* out_ver1,
                              db_dbid_t* out_ver2, db_dbid_t* out_obj1, db_dbid_t* out_obj2);

// ---- generic objects (mtype codes: vob_mtype_t in db/db_obj.h) ----
// creds: a file status block (fstat_db_t) or null for the defaults.
int32_t db_obj_create(db_handle_t* h, const tbs_oid_t* oid, int32_t mtype, const char* name,
                      db_dbid_t type, db_dbid_t master, const void* creds, db_dbid_t* out);
int32_t db_obj_delete(db_handle_t* h, db_dbid_t obj);  // 15: a kind still in use
int32_t db_obj_set_name(db_handle_t* h, db_dbid_t obj, const char* name);
int32_t db_obj_set_type(db_handle_t* h, db_dbid_t obj, db_dbid_t type);
int32_t db_obj_set_oid(db_handle_t* h, db_dbid_t obj, const tbs_oid_t* oid);
int32_t db_obj_set_mtype(db_handle_t* h, db_dbid_t obj, int32_t mtype);
int32_t db_obj_set_master(db_handle_t* h, db_dbid_t obj, db_dbid_t replica);
int32_t db_obj_set_info(db_handle_t* h, db_dbid_t obj, uint32_t info);  // 12: refused
int32_t db_type_next_objs(db_handle_t* h, db_dbid_t type, int32_t* cursor_id, int32_t max,
                          db_dbid_t* out, int32_t* count);
int32_t db_obj_oid_to_dbid(db_handle_t* h, const tbs_oid_t* oid, db_dbid_t* obj);  // 2: none
int32_t db_obj_oids_to_dbids(db_handle_t* h, const tbs_oid_t* oids, int32_t count, db_dbid_t* objs,
                             int32_t* out_count);
int32_t db_obj_oid_get_info(db_handle_t* h, const tbs_oid_t* oid, db_dbid_t* obj, uint32_t* info,
                            int32_t* mtype, db_dbid_t* type);  // 2: none
int32_t db_obj_get_oid(db_handle_t* h, db_dbid_t obj, tbs_oid_t* oid);
int32_t db_obj_resolve_name(db_handle_t* h, int32_t mtype, const char* name, db_dbid_t* obj);
// 1 when the name was cut to size - 1 bytes, or the size is below 1.
int32_t db_obj_get_name(db_handle_t* h, db_dbid_t obj, int32_t size, char* buf);
int32_t db_obj_get_name_quick(db_handle_t* h, db_dbid_t obj, int32_t size, char* buf);
int32_t db_obj_get_mtype(db_handle_t* h, db_dbid_t obj, int32_t* mtype);
int32_t db_obj_get_type(db_handle_t* h, db_dbid_t obj, db_dbid_t* type);
int32_t db_obj_get_info(db_handle_t* h, db_dbid_t obj, uint32_t* info, int32_t* mtype,
                        db_dbid_t* type, tbs_oid_t* oid);
int32_t db_obj_get_info_quick(db_handle_t* h, db_dbid_t obj, uint32_t* info, int32_t* mtype,
                              db_dbid_t* type, tbs_oid_t* oid);
int32_t db_obj_get_master(db_handle_t* h, db_dbid_t obj, db_dbid_t* replica);
int32_t db_obj_type_set_type(db_handle_t* h, const tbs_oid_t* obj, const tbs_oid_t* type);
int32_t db_obj_type_get_and_rm_type(db_handle_t* h, const tbs_oid_t* obj, tbs_oid_t* type);

// ---- well-known objects, generation numbers, reload helpers ----
int32_t db_set_wk_obj(db_handle_t* h, int32_t index, db_dbid_t obj);
int32_t db_get_wk_obj(db_handle_t* h, int32_t index, db_dbid_t* out);  // 2: none
int32_t db_dl_utl_next_wk_obj(db_handle_t* h, db_cursor_t** cursor, int32_t* index, db_dbid_t* obj);
int32_t db_get_db_gen_num(db_handle_t* h, int32_t* gen);
int32_t db_dl_utl_set_db_gen_num(db_handle_t* h, int32_t gen);
// The sequences a dump carries (2, the operation-log ids, and 4): up to
// capacity pairs of sequence number and state; *count is their number
// whatever the capacity.
int32_t db_dl_utl_get_seq_state(db_handle_t* h, int32_t capacity, int32_t* seqs, int32_t* states,
                                int32_t* count);
// Sets each named sequence's state; none may go down.
int32_t db_dl_utl_set_seq_state(db_handle_t* h, const int32_t* seqs, const int32_t* states,
                                int32_t count);
// The kernel's forced writes on (non-zero) or off; needs no transaction.
int32_t db_dl_utl_set_force_write(db_handle_t* h, int32_t on);
int32_t db_dl_utl_get_ver_ctime(db_handle_t* h, db_dbid_t ver, db_ctime_t* t);
int32_t db_dl_utl_set_ver_ctime(db_handle_t* h, db_dbid_t ver, const db_ctime_t* t);
int32_t db_dl_utl_set_next_ver_num(db_handle_t* h, db_dbid_t bra, int32_t n);
int32_t db_vtr_utl_reset_next_gen_num(db_handle_t* h, db_dbid_t bra);
int32_t db_dl_utl_ckout_create(db_handle_t* h, db_dbid_t ver, db_dbid_t bra, int32_t pred_gen,
                               db_dbid_t view, int32_t locking, int32_t value, db_dbid_t* out);

// ---- the version tree ----
int32_t db_elem_sprout_main_branch(db_handle_t* h, db_dbid_t elem, db_dbid_t bra);
int32_t db_ver_sprout_branch(db_handle_t* h, db_dbid_t ver, db_dbid_t bra);
int32_t db_branch_add_ver(db_handle_t* h, db_dbid_t bra, db_dbid_t ver, const db_ctime_t* t);
int32_t db_ver_set_ver_num(db_handle_t* h, db_dbid_t ver, int32_t n);
int32_t db_elem_get_main_branch(db_handle_t* h, db_dbid_t elem, db_dbid_t* bra);
int32_t db_branch_get_ver(db_handle_t* h, db_dbid_t bra, int32_t num, db_dbid_t* ver);  // 2: none
int32_t db_branch_get_elem(db_handle_t* h, db_dbid_t bra, db_dbid_t* elem);
int32_t db_branch_get_pred_ver(db_handle_t* h, db_dbid_t bra, db_dbid_t* ver);
int32_t db_branch_get_next_ver_num(db_handle_t* h, db_dbid_t bra, int32_t* num);
// t both words 0: no limit; latest 1 when no later version was skipped.
int32_t db_branch_get_latest_ver(db_handle_t* h, db_dbid_t bra, const db_ctime_t* t, db_dbid_t* ver,
                                 int32_t* latest);
int32_t db_branch_lookup_sub_branch(db_handle_t* h, db_dbid_t parent, db_dbid_t type,
                                    db_dbid_t* bra);  // 2: none
int32_t db_ver_get_elem(db_handle_t* h, db_dbid_t ver, db_dbid_t* elem);
int32_t db_ver_get_branch(db_handle_t* h, db_dbid_t ver, db_dbid_t* bra);
int32_t db_ver_get_ver_num(db_handle_t* h, db_dbid_t ver, int32_t* num);
int32_t db_ver_get_pred_ver(db_handle_t* h, db_dbid_t ver, db_dbid_t* pred, int32_t* ckout,
                            int32_t* same_branch);
// Batches: the first 100 (50 with crdes or branch types) answered.
int32_t db_ver_get_elems(db_handle_t* h, const db_dbid_t* vers, int32_t count, db_dbid_t* elems,
                         int32_t* out_count);
int32_t db_ver_get_details(db_handle_t* h, const db_dbid_t* vers, int32_t count, db_dbid_t* elems,
                           db_dbid_t* bras, int32_t* nums, int32_t* out_count);
// The first 100 of count versions' elements, branches, numbers and
// checkout flags (1: a checkout), each read from its version record once,
// as db_ver_get_elem, db_ver_get_branch, db_ver_get_ver_num and
// db_ver_get_ckout read them, and (crdes not null) each element's CRDE as
// db_elem_get_crde gives it; *out_count answered.
int32_t db_ver_get_places(db_handle_t* h, const db_dbid_t* vers, int32_t count, db_dbid_t* elems,
                          db_dbid_t* bras, int32_t* nums, int32_t* ckouts, db_dbid_t* crdes,
                          int32_t* out_count);
int32_t db_ver_get_branch_types(db_handle_t* h, const db_dbid_t* vers, int32_t count,
                                db_dbid_t* types, int32_t* out_count);
int32_t db_ver_get_elems_crdes(db_handle_t* h, const db_dbid_t* vers, int32_t count,
                               db_dbid_t* elems, db_dbid_t* crdes, db_dbid_t* crde_crdes,
                               int32_t* out_count);
int32_t db_branch_get_elems_crdes(db_handle_t* h, int32_t with_crdes, const db_dbid_t* bras,
                                  int32_t count, db_dbid_t* elems, db_dbid_t* crdes,
                                  int32_t* out_count);
int32_t db_branch_next_vers(db_handle_t* h, db_dbid_t bra, int32_t* cursor_id, int32_t max,
                            db_dbid_t* out, int32_t* count);
int32_t db_branch_next_sub_branches(db_handle_t* h, db_dbid_t parent, int32_t* cursor_id,
                                    int32_t max, db_dbid_t* out, int32_t* count);
int32_t db_ver_next_sub_branches(db_handle_t* h, db_dbid_t ver, int32_t* cursor_id, int32_t max,
                                 db_dbid_t* out, int32_t* count);
int32_t db_branch_next_named_branches(db_handle_t* h, db_dbid_t type, db_dbid_t elem,
                                      int32_t* cursor_id, int32_t max, db_dbid_t* out,
                                      int32_t* count);
// The element's first branch of the type in key order, without a scan
// cursor; 2 when it has none.
int32_t db_branch_lookup_named_branch(db_handle_t* h, db_dbid_t type, db_dbid_t elem,
                                      db_dbid_t* bra);
// The elements that have a branch of the type, in order, each with the
// branch db_branch_lookup_named_branch answers for it, when there are at
// most max of them: *count their number, or -1 (the arrays then hold
// nothing of use) when there are more.
int32_t db_branch_type_elems(db_handle_t* h, db_dbid_t type, int32_t max, db_dbid_t* elems,
                             db_dbid_t* bras, int32_t* count);

// ---- namespace ----
int32_t db_nsdir_ver_catalog_obj(db_handle_t* h, db_dbid_t dirver, const char* name, db_dbid_t obj);
int32_t db_nsdir_ver_uncatalog_obj(db_handle_t* h, db_dbid_t dirver, const char* name);
int32_t db_nsdir_ver_lookup_entry(db_handle_t* h, db_dbid_t dirver, const char* name,
                                  db_dbid_t* obj);  // 2: none
// How many names obj has in the directory version (0: none).
int32_t db_nsdir_ver_count_obj_names(db_handle_t* h, db_dbid_t dirver, db_dbid_t obj,
                                     int32_t* count);
// 14 when not even the first name fits the text buffer.
int32_t db_nsdir_ver_next_entries(db_handle_t* h, db_dbid_t dirver, db_dbid_t filter, int32_t last,
                                  char* text, int32_t size, int32_t* used, db_nsent_t* entries,
                                  int32_t max, int32_t* count, int32_t* done);
int32_t db_nsdir_ver_copy(db_handle_t* h, db_dbid_t from, db_dbid_t to);
int32_t db_obj_next_parent_nsdirs(db_handle_t* h, db_dbid_t obj, int32_t elems, int32_t* cursor_id,
                                  int32_t max, db_dbid_t* out, int32_t* count);
int32_t db_obj_next_parent_nsdir_vers_byelem(db_handle_t* h, db_dbid_t obj, db_dbid_t direlem,
                                             int32_t* cursor_id, int32_t max, db_dbid_t* out,
                                             int32_t* count);
int32_t db_ns_check_nsdir_ver_entry(db_handle_t* h, db_dbid_t dirver, db_dbid_t obj,
                                    const char* name, db_dbid_t* twin_ver, db_dbid_t* twin_obj);

// ---- file status, listings by kind, view information, containers ----
int32_t db_obj_set_fstat_db(db_handle_t* h, db_dbid_t obj, const fstat_db_t* st);
int32_t db_obj_get_fstat_db(db_handle_t* h, db_dbid_t obj, fstat_db_t* st);  // 2: none stored
int32_t db_next_objs(db_handle_t* h, int32_t mtype, int32_t* cursor_id, int32_t max, db_dbid_t* out,
                     int32_t* count);
int32_t db_obj_get_view_info(db_handle_t* h, db_dbid_t obj, int32_t with_fstat, db_dbid_t view,
                             tbs_oid_t* oid, int32_t* mtype, db_dbid_t* elem, fstat_db_t* obj_st,
                             fstat_db_t* elem_st, int32_t* ckout);
int32_t db_container_create(db_handle_t* h, const char* pname, db_dbid_t* out);
int32_t db_container_set_pname(db_handle_t* h, db_dbid_t cont, const char* pname);
int32_t db_container_get_pname(db_handle_t* h, db_dbid_t cont, int32_t size, char* buf);  // 14: cut
int32_t db_container_lookup(db_handle_t* h, const char* pname, db_dbid_t* cont);          // 2: none
int32_t db_ver_set_container(db_handle_t* h, db_dbid_t ver, db_dbid_t cont);
int32_t db_ver_get_container(db_handle_t* h, db_dbid_t ver, db_dbid_t* cont);  // 2: none

// ---- types ----
int32_t db_type_set_info(db_handle_t* h, db_dbid_t type, int32_t a, int32_t b, const char* text);
int32_t db_type_get_info(db_handle_t* h, db_dbid_t type, int32_t* a, int32_t* b, int32_t size,
                         char* buf);  // 14: cut
int32_t db_type_set_supertypes(db_handle_t* h, db_dbid_t type, const db_dbid_t* supers, int32_t n);
int32_t db_type_next_supertypes(db_handle_t* h, db_dbid_t type, int32_t* cursor_id, int32_t max,
                                db_dbid_t* out, int32_t* count);
int32_t db_type_add_attr_type(db_handle_t* h, db_dbid_t type, db_dbid_t atype);
int32_t db_type_drop_attr_type(db_handle_t* h, db_dbid_t type, db_dbid_t atype);
int32_t db_type_next_attr_types(db_handle_t* h, db_dbid_t type, int32_t* cursor_id, int32_t max,
                                db_dbid_t* out, int32_t* count);

// ---- views ----
// created: 1 a new view record, 0 an existing one (its texts rewritten when
// they differ).
int32_t db_view_create(db_handle_t* h, const tbs_uuid_t* uuid, const char* host, const char* path,
                       db_dbid_t* view, int32_t* created);
int32_t db_view_get(db_handle_t* h, db_dbid_t view, tbs_uuid_t* uuid, int32_t host_size, char* host,
                    int32_t path_size, char* path);                             // 14: cut
int32_t db_view_find(db_handle_t* h, const tbs_uuid_t* uuid, db_dbid_t* view);  // 2: none
int32_t db_next_views(db_handle_t* h, const char* host, const char* path, int32_t* cursor_id,
                      int32_t max, db_dbid_t* out, int32_t* count);
int32_t db_view_db_set_info(db_handle_t* h, db_dbid_t obj, const char* host, const char* path);
int32_t db_view_db_get_info(db_handle_t* h, db_dbid_t obj, int32_t host_size, char* host,
                            int32_t path_size, char* path);  // 14: cut

// ---- storage pools and element information ----
int32_t db_pool_set_info(db_handle_t* h, db_dbid_t pool, const pool_info_t* info);
int32_t db_pool_get_info(db_handle_t* h, db_dbid_t pool, pool_info_t* info);  // db_pool_free_info
int32_t db_pool_free_info(db_handle_t* h, pool_info_t* info);
int32_t db_elem_set_info(db_handle_t* h, db_dbid_t elem, const db_dbid_t* info, int32_t n);
int32_t db_elem_get_info(db_handle_t* h, db_dbid_t elem, int32_t max, db_dbid_t* info, int* n);
int32_t db_elem_set_crde(db_handle_t* h, db_dbid_t elem, db_dbid_t crde);
int32_t db_elem_get_crde(db_handle_t* h, db_dbid_t elem, db_dbid_t* crde, db_dbid_t* crde_crde);
int32_t db_pool_next_elems(db_handle_t* h, db_dbid_t pool, int32_t* cursor_id, int32_t max,
                           db_dbid_t* out, int32_t* count);

// ---- checkouts ----
int32_t db_ckout_create(db_handle_t* h, db_dbid_t ver, db_dbid_t bra, int32_t pred_gen,
                        db_dbid_t view, int32_t locking, int32_t value, db_dbid_t* out);
int32_t db_ckout_set_info(db_handle_t* h, db_dbid_t ver, int32_t locking, int32_t value);
int32_t db_ckout_delete(db_handle_t* h, db_dbid_t ver);
// Both answer the view read's result: 0, or 14 when a view text was cut.
int32_t db_ckout_get_info(db_handle_t* h, db_dbid_t ver, db_dbid_t* ckout, db_dbid_t* bra,
                          db_dbid_t* view, int32_t* locking, int32_t* value, db_dbid_t* pred,
                          int32_t* pred_num, db_dbid_t* master, tbs_uuid_t* view_uuid,
                          int32_t size1, char* buf1, int32_t size2, char* buf2);
// 2 when the view holds no checkout of the branch.
int32_t db_ckout_get_view_info(db_handle_t* h, db_dbid_t bra, const tbs_uuid_t* view_uuid,
                               db_dbid_t* ckout, db_dbid_t* ckout2, db_dbid_t* out_bra,
                               db_dbid_t* view, int32_t* locking, int32_t* value, db_dbid_t* pred,
                               int32_t* pred_num, int32_t size1, char* buf1, int32_t size2,
                               char* buf2);
int32_t db_ckout_find(db_handle_t* h, db_dbid_t bra, db_dbid_t view, db_dbid_t* ver);  // 2: none
int32_t db_branch_get_locking_ckout(db_handle_t* h, db_dbid_t bra, db_dbid_t* ver);    // 2: none
int32_t db_ver_get_ckout(db_handle_t* h, db_dbid_t ver, db_dbid_t* ckout);             // 2: none
int32_t db_next_ckouts(db_handle_t* h, db_dbid_t elem, db_dbid_t view, int32_t* cursor_id,
                       int32_t max, db_dbid_t* out, int32_t* count);

// ---- many objects deleted in one frame ----
// Deletes objs[0..count) in order, each as db_obj_delete does; the first
// that fails ends the list with its status.  *deleted: how many went.
int32_t db_obj_delete_list(db_handle_t* h, const db_dbid_t* objs, int32_t count, int32_t* deleted);

// ---- version names in bulk ----
// A version's name as a listing shows it ("/main/3", "/main/dev/CHECKEDOUT").
typedef struct db_ver_name {
  db_dbid_t ver;   // the OID's object; 0 when it names none
  int32_t mtype;   // its kind, as db_obj_get_mtype answers
  int32_t status;  // 0 named; 2 no object; 1 not named here (no version, or
                   // its name does not fit): ask the single calls
} db_ver_name_t;
#define DB_VER_NAMES_MAX 128
// The names of the first DB_VER_NAMES_MAX of count versions given by OID,
// each into its slot of size bytes at names + i * size ("" when not
// named); *out_count answered.  Fails as a whole (8) when a record the
// single calls would read is missing.
int32_t db_ver_get_names_by_oid(db_handle_t* h, const tbs_oid_t* oids, int32_t count, int32_t size,
                                db_ver_name_t* out, char* names, int32_t* out_count);

// ---- an object's kind, OID and name in one read ----
// *mtype as db_obj_get_mtype answers it, *oid (may be null), and the name
// as db_obj_get_name reads it (1 when it was cut to size - 1 bytes, or the
// size is below 1).
int32_t db_obj_get_ident(db_handle_t* h, db_dbid_t obj, int32_t* mtype, tbs_oid_t* oid,
                         int32_t size, char* buf);
// db_obj_get_ident of objs[0..count) in one call: the names at bufs + i *
// size, cut[i] 1 where a name was cut.  The first read that fails ends the
// call with the status its own call would return; *done says how many were
// read before it.
int32_t db_objs_get_idents(db_handle_t* h, int32_t count, const db_dbid_t* objs, int32_t* mtypes,
                           tbs_oid_t* oids, int32_t size, char* bufs, int32_t* cut, int32_t* done);

}  // extern "C"
