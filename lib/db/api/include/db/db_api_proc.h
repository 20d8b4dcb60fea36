// db/db_api_proc.h - entry points of process definitions (named by UUID),
// the rule lookups for an operation on method objects, and process
// variables.  The lookups by UUID answer 0 when the definition exists and 2
// when it does not.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_proc.h"

extern "C" {
int32_t db_process_set_procdef(db_handle_t* h, const tbs_uuid_t* uuid, db_dbid_t obj,
                               const vob_procdef_rec_t* def);
int32_t db_process_get_procdef(db_handle_t* h, const tbs_uuid_t* uuid, db_dbid_t* obj,
                               vob_procdef_rec_t** def);
int32_t db_process_free_procdef(db_handle_t* h, vob_procdef_rec_t* def);
int32_t db_process_delete_procdef(db_handle_t* h, const tbs_uuid_t* uuid);
int32_t db_process_add_procdef_ref(db_handle_t* h, const tbs_uuid_t* uuid);
int32_t db_process_get_procdef_ref_cnt(db_handle_t* h, const tbs_uuid_t* uuid, int32_t* count);
int32_t db_process_set_procdef_ref_cnt(db_handle_t* h, const tbs_uuid_t* uuid, int32_t count);
int32_t db_process_rm_procdef_ref(db_handle_t* h, const tbs_uuid_t* uuid, int32_t unlink,
                                  int32_t* count);
int32_t db_process_get_procdef_ver_uuid(db_handle_t* h, db_dbid_t version, tbs_uuid_t* uuid);
int32_t db_process_find_subr_libs(db_handle_t* h, const tbs_uuid_t* uuid, uint32_t selector,
                                  int32_t* count, vob_procdef_lib_t** libs);
int32_t db_process_free_subr_libs(db_handle_t* h, int32_t count, vob_procdef_lib_t* libs);
int32_t db_process_next_procdef(db_handle_t* h, int32_t* cursor_id, int32_t max, tbs_uuid_t* uuids,
                                int32_t* versions, int32_t* count);

// Rules for operation op (value, mask) on n objects and their ancestors.
int32_t db_process_find_app_rules(db_handle_t* h, int32_t n, const db_dbid_t* objects,
                                  const uint32_t* flags, uint32_t op, uint32_t value, uint32_t mask,
                                  int32_t n_attrs, const proc_attr_t* attrs, db_dbid_t user,
                                  int32_t all_rules, int32_t* count, proc_rule_result_t** results);
int32_t db_process_free_app_rules(db_handle_t* h, int32_t count, proc_rule_result_t* results);
int32_t db_process_find_app_guide_rules(db_handle_t* h, db_dbid_t object, db_dbid_t user,
                                        db_dbid_t kind_object, int32_t all_rules, int32_t* count,
                                        proc_rule_result_t** results);
int32_t db_process_free_app_guide_rules(db_handle_t* h, int32_t count, proc_rule_result_t* results);
int32_t db_process_find_app_actions(db_handle_t* h, int32_t n, const proc_rule_result_t* rules,
                                    db_dbid_t user, int32_t all_actions, int32_t* count,
                                    proc_action_result_t** actions);
int32_t db_process_free_app_actions(db_handle_t* h, int32_t count, proc_action_result_t* actions);

int32_t db_process_set_var(db_handle_t* h, db_dbid_t obj, const char* name, uint32_t kind,
                           uint32_t code, const char* value);
int32_t db_process_get_var(db_handle_t* h, db_dbid_t obj, const char* name, uint32_t* kind,
                           uint32_t* code, char** value);
// The variable name of each of count objects in one read: values[i] is the
// value (freed with db_process_free_var) or null where objs[i] has none.
int32_t db_process_get_vars(db_handle_t* h, const db_dbid_t* objs, int32_t count, const char* name,
                            uint32_t* kinds, uint32_t* codes, char** values);
int32_t db_process_free_var(db_handle_t* h, char* value);
int32_t db_process_next_vars(db_handle_t* h, db_dbid_t obj, int32_t* cursor_id, char** name,
                             uint32_t* kind, uint32_t* code, char** value);
int32_t db_process_free_next_vars(db_handle_t* h, char* name, char* value);
int32_t db_process_delete_var(db_handle_t* h, db_dbid_t obj, const char* name);
int32_t db_process_delete_var_all(db_handle_t* h, db_dbid_t obj);
}
