/*
 * mmake/tva.h - the audit API for build tools other than the make engine:
 * a tool brackets each build step with tva_start_audit/tva_stop_audit and
 * gets it audited in the snapshot view of its working directory; outside
 * such a view the calls only pretend (tva_initialize answers 3).
 *
 * Results: tva_initialize 1 initialized, 2 failure, 3 no build view;
 * the others as each comment says.  Controls are process-wide and keep
 * their values across tva_shutdown and a new tva_initialize.
 */
#ifndef MMAKE_TVA_H
#define MMAKE_TVA_H
#include <stdint.h>
#include "ks/imsg.h"
#ifdef __cplusplus
extern "C" {
#endif

typedef struct audit_record audit_record_t;
#define TVA_AUDIT_HANDLE_NULL ((audit_record_t*)0)

typedef enum {
  TVA_STATE_UNINITIALIZED = 0,
  TVA_STATE_NOOP = 1,
  TVA_STATE_INITIALIZED = 2,
  TVA_STATE_READY_TO_AUDIT = 3,
  TVA_STATE_AUDIT_STARTED = 4
} tva_api_state_t;

typedef enum {
  TVA_CONTROL_TYPE_NONE = 0,
  TVA_CONTROL_TYPE_BOOLEAN = 1,
  TVA_CONTROL_TYPE_INTEGER = 2,
  TVA_CONTROL_TYPE_STRING = 3,
  TVA_CONTROL_TYPE_PATHLIST = 4
} tva_control_type_t;

int tva_initialize(audit_record_t** handle);
/* 1 the audit runs (or NOOP), 2 failure. */
int tva_start_audit(audit_record_t* handle, const char* build_name, const char* build_qualifier,
                    const char* primary_dependency_name);
/* 1 stopped (or NOOP / no CR wanted), 2 failure or no audit running. */
int tva_stop_audit(audit_record_t* handle, int32_t create_crs, int32_t incremental,
                   const char* unused, const char** additional_strings, int32_t count);
/* 1 saluted or nothing to salute, 0 refused or failed. */
int tva_salute_most_recent_stopped_audit(audit_record_t* handle, const char* saluted_do_name);
/* 1 renamed, 2 out of memory, 0 refused. */
int tva_update_build_name(audit_record_t* handle, const char* build_name);
/* 1 avoidable, 2 must run, 0 cannot be defined for lookup. */
int tva_is_build_avoidable(audit_record_t* handle, const char* build_name,
                           const char* build_qualifier, const char* dependent_file);
int tva_shutdown(audit_record_t** handle);
const imsg_catalog_t* _tva_mmake_msg_table_adr(void);

/* Controls. */
void tva_print_controls(void);
int tva_get_boolean_control_value(const char* control_name);
int tva_set_boolean_control_value(const char* control_name, int32_t control_value);
int tva_is_pathlist_control_empty(const char* control_name);
int tva_is_pathlist_control_wildcard(const char* control_name);
int tva_set_pathlist_control_wildcard(const char* control_name);
int tva_append_pathlist_control(const char* control_name, const char* value);
intptr_t tva_next_pathlist_control_value(const char* control_name, intptr_t cursor,
                                         const char** value_p);
int tva_controls_init(void);
int tva_controls_term(void);

/* The process-wide API state (for tests and the bindings). */
tva_api_state_t tva_get_api_state(void);

#ifdef __cplusplus
}
#endif
#endif /* MMAKE_TVA_H */
