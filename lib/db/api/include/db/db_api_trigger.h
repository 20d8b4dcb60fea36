// db/db_api_trigger.h - entry points of trigger types and attachments.
// The legacy forms carry a 4-word operation set and the older kind numbers
// (28 and 33), converted on the way in and out.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_trigger.h"

typedef struct db_trtype_legacy_info {
  int32_t ti_all;
  int32_t ti_unused;
  int32_t ti_flags;
  int32_t ti_scope;
  uint32_t ti_ops[4];
  int32_t ti_action_count;
  db_trtype_action_t* ti_actions;
  int32_t ti_name_count;
  char** ti_names;
  int32_t ti_restriction_count;
  db_trtype_restriction_t* ti_restrictions;
} db_trtype_legacy_info_t;

extern "C" {

int32_t db_trtype_set_info(db_handle_t* h, db_dbid_t trtype, const db_trtype_info_t* info);
// Converts the caller's kind list in place.
int32_t db_trtype_legacy_set_info(db_handle_t* h, db_dbid_t trtype, db_trtype_legacy_info_t* info);
int32_t db_trtype_get_info(db_handle_t* h, db_dbid_t trtype, db_trtype_info_t* info);
int32_t db_trtype_legacy_get_info(db_handle_t* h, db_dbid_t trtype, db_trtype_legacy_info_t* info);
int32_t db_trtype_free_info(db_handle_t* h, db_trtype_info_t* info);
int32_t db_trtype_legacy_free_info(db_handle_t* h, db_trtype_legacy_info_t* info);
int32_t db_obj_add_trtype(db_handle_t* h, db_dbid_t obj, db_dbid_t trtype, int32_t list);
// An attachment that is not there fails (1) and abandons the transaction.
int32_t db_obj_drop_trtype(db_handle_t* h, db_dbid_t obj, db_dbid_t trtype, int32_t list);
int32_t db_obj_next_trtypes(db_handle_t* h, db_dbid_t obj, int32_t list, int32_t* cursor_id,
                            int32_t max, db_dbid_t* out, int32_t* count);
int32_t db_trtype_next_objs(db_handle_t* h, db_dbid_t trtype, int32_t list, int32_t* cursor_id,
                            int32_t max, db_dbid_t* out, int32_t* count);
// The attached trigger types, then the all-objects ones, whose operation
// sets share a bit with ops.
int32_t db_obj_next_trtype_candidates(db_handle_t* h, db_dbid_t obj, const uint32_t* ops,
                                      int32_t* cursor_id, int32_t max, db_dbid_t* out,
                                      int32_t* count);
int32_t db_obj_next_trtype_legacy_candidates(db_handle_t* h, db_dbid_t obj, const uint32_t* ops4,
                                             int32_t* cursor_id, int32_t max, db_dbid_t* out,
                                             int32_t* count);

}  // extern "C"
