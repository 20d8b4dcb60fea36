// db/db_proc.h - process definitions (their rules, triggers, actions and
// subroutine libraries), the evaluation of process rules for an operation
// on a method object, and process variables.  Both schemas keep the same
// records under their own numbers; they differ where noted.
#pragma once

#include <cstdint>

#include "db/db_cursor.h"
#include "db/db_handle.h"
#include "db/db_misc.h"
#include "tbs/oid.h"
#include "tbs/procdef.h"

// A principal dbid that names a role carries this mark.
#define DB_PROC_ROLE_MARK 0x08000000u

// One rule's result for one object (status 0 when the rule applies).
typedef struct proc_rule_result {
  db_dbid_t object;
  tbs_uuid_t def;      // the definition; null in the chain markers 2 and 4
  int32_t rule_index;  // -1 with status 17
  int32_t status;
} proc_rule_result_t;

// One action of an applicable rule.
typedef struct proc_action_result {
  db_dbid_t object;
  tbs_uuid_t def;
  int32_t rule_index;
  int32_t action_index;
  vob_procdef_action_t action;  // decoded; released with the array
  int32_t status;               // 0 allowed, 8 not, 9 role without binding, 15 bad kind
} proc_action_result_t;

// An attribute of the operation that conditions compare with.
typedef struct proc_attr {
  uint32_t kind;
  uint32_t key;
  const char* text;
} proc_attr_t;

// Statuses of the evaluation.
enum {
  DB_PROC_APPLIES = 0,
  DB_PROC_USER_LEFT_OUT = 1,
  DB_PROC_CHAIN_END = 2,
  DB_PROC_NO_RULE = 3,
  DB_PROC_SEEN = 4,
  DB_PROC_NOT_TRIGGERED = 5,
  DB_PROC_CONDITION_FALSE = 6,
  DB_PROC_NOT_TARGET = 7,
  DB_PROC_NOT_ALLOWED = 8,
  DB_PROC_NO_BINDING = 9,
  DB_PROC_BAD_CONDITION = 11,
  DB_PROC_BAD_OPERATOR = 12,
  DB_PROC_BAD_TERM = 13,
  DB_PROC_BAD_TARGET_KIND = 14,
  DB_PROC_BAD_PRINCIPAL_KIND = 15,
  DB_PROC_BAD_VARIABLE = 16,
  DB_PROC_NO_DEFINITION = 17,
  DB_PROC_BAD_ACTIVITY_KIND = 20,
};

// Operation codes from this one up ask for guidance rules.
#define DB_PROC_GUIDANCE_OP 0x40000000u

#define DB__PROC_DECLARE(sfx)                                                                      \
  /* definitions: 0 found, 2 no definition with the UUID */                                        \
  void db__process_set_procdef_##sfx(db_handle_t* h, const tbs_uuid_t* uuid, db_dbid_t version,    \
                                     const vob_procdef_rec_t* def);                                \
  int db__process_get_procdef_##sfx(db_handle_t* h, const tbs_uuid_t* uuid, db_dbid_t* version,    \
                                    vob_procdef_rec_t** def);                                      \
  void db__process_free_procdef_##sfx(vob_procdef_rec_t* def);                                     \
  int db__process_delete_procdef_##sfx(db_handle_t* h, const tbs_uuid_t* uuid);                    \
  int db__process_add_procdef_ref_##sfx(db_handle_t* h, const tbs_uuid_t* uuid);                   \
  int db__process_rm_procdef_ref_##sfx(db_handle_t* h, const tbs_uuid_t* uuid, int clear_version,  \
                                       int32_t* count);                                            \
  int db__process_get_procdef_ref_cnt_##sfx(db_handle_t* h, const tbs_uuid_t* uuid,                \
                                            int32_t* count);                                       \
  int db__process_set_procdef_ref_cnt_##sfx(db_handle_t* h, const tbs_uuid_t* uuid,                \
                                            int32_t count);                                        \
  void db__process_get_procdef_ver_uuid_##sfx(db_handle_t* h, db_dbid_t version,                   \
                                              tbs_uuid_t* uuid);                                   \
  int db__process_find_subr_libs_##sfx(db_handle_t* h, const tbs_uuid_t* uuid, uint32_t kind,      \
                                       int* n, vob_procdef_lib_t** libs);                          \
  void db__process_free_subr_libs_##sfx(int n, vob_procdef_lib_t* libs);                           \
  void db__process_next_procdef_##sfx(db_handle_t* h, db_cursor_t** c, int max, tbs_uuid_t* uuids, \
                                      db_dbid_t* versions, int* n);                                \
  /* rule evaluation */                                                                            \
  void db__process_find_app_rules_##sfx(                                                           \
      db_handle_t* h, int n, const db_dbid_t* objects, const uint32_t* flags, uint32_t op,         \
      uint32_t value, uint32_t mask, int n_attrs, const proc_attr_t* attrs, db_dbid_t user,        \
      int all_rules, int* count, proc_rule_result_t** results);                                    \
  void db__process_find_app_guide_rules_##sfx(db_handle_t* h, db_dbid_t object, db_dbid_t user,    \
                                              db_dbid_t kind_object, int all_rules, int* count,    \
                                              proc_rule_result_t** results);                       \
  void db__process_free_app_rules_##sfx(int count, proc_rule_result_t* results);                   \
  void db__process_free_app_guide_rules_##sfx(int count, proc_rule_result_t* results);             \
  int db__process_find_app_actions_##sfx(db_handle_t* h, int n, const proc_rule_result_t* rules,   \
                                         db_dbid_t user, int all_actions, int* count,              \
                                         proc_action_result_t** actions);                          \
  void db__process_free_app_actions_##sfx(int count, proc_action_result_t* actions);               \
  /* process variables: get answers 1 when found */                                                \
  void db__process_set_var_##sfx(db_handle_t* h, db_dbid_t owner, const char* name, uint32_t kind, \
                                 uint32_t code, const char* value);                                \
  int db__process_get_var_##sfx(db_handle_t* h, db_dbid_t owner, const char* name, uint32_t* kind, \
                                uint32_t* code, char** value);                                     \
  /* the same variable of many owners: values[i] null where owners[i] has none */                  \
  void db__process_get_vars_##sfx(db_handle_t* h, const db_dbid_t* owners, int count,              \
                                  const char* name, uint32_t* kinds, uint32_t* codes,              \
                                  char** values);                                                  \
  int db__process_inherited_get_var_##sfx(db_handle_t* h, db_dbid_t object, const char* name,      \
                                          uint32_t* kind, uint32_t* code, char** value);           \
  void db__process_free_var_##sfx(char* value);                                                    \
  void db__process_next_vars_##sfx(db_handle_t* h, db_dbid_t owner, db_cursor_t** c, char** name,  \
                                   uint32_t* kind, uint32_t* code, char** value);                  \
  void db__process_free_next_vars_##sfx(char* name, char* value);                                  \
  void db__process_delete_var_##sfx(db_handle_t* h, db_dbid_t owner, const char* name);            \
  void db__process_delete_var_all_##sfx(db_handle_t* h, db_dbid_t owner);

DB__PROC_DECLARE(80)
DB__PROC_DECLARE(54)

// The owners of process variables in key order (one per variable: an owner
// repeats), a batch per call of a resumable walk.
void db__process_next_var_owners_80(db_handle_t* h, db__key_walk_t* w, int max, db_dbid_t* out,
                                    int* n);
void db__process_next_var_owners_54(db_handle_t* h, db__key_walk_t* w, int max, db_dbid_t* out,
                                    int* n);
