// db/db_api_attr.h - entry points of attribute types and attribute values.
// String and opaque contents travel as byte values: handles registered
// with the database handle (strings count their NUL), read in pieces and
// released with db_attr_free_value (or by db_cursor_close and closing the
// handle).
#pragma once

#include <cstdint>

#include "db/db_attr.h"
#include "db/db_handle.h"

extern "C" {

int32_t db_attr_type_next_types(db_handle_t* h, db_dbid_t atype, int32_t* cursor_id, int32_t max,
                                db_dbid_t* out, int32_t* count);
int32_t db_attr_type_set_info(db_handle_t* h, db_dbid_t atype, int32_t kind, int32_t info);
int32_t db_attr_type_get_info(db_handle_t* h, db_dbid_t atype, int32_t* kind, int32_t* constraint,
                              int32_t* has_default, int32_t* info);
int32_t db_attr_create_value(db_handle_t* h, const void* bytes, int32_t len, uint32_t* value);
// 1 for a handle that names no byte value (a second free); 0 frees nothing.
int32_t db_attr_free_value(db_handle_t* h, uint32_t value);
// Copies min(max, size - offset) bytes from offset; 0 bytes when the offset
// is negative or past the end or max is 0 or less.
int32_t db_attr_next_bytes(db_handle_t* h, uint32_t value, int32_t offset, int32_t max, void* buf,
                           int32_t* count);
int32_t db_attr_get_value_size(db_handle_t* h, uint32_t value, int32_t* size);
int32_t db_attr_type_set_default(db_handle_t* h, db_dbid_t atype, const db_attr_value_t* v);
int32_t db_attr_type_get_default(db_handle_t* h, db_dbid_t atype, db_attr_value_t* v);
int32_t db_attr_type_delete_default(db_handle_t* h, db_dbid_t atype);
int32_t db_attr_type_set_enum(db_handle_t* h, db_dbid_t atype, const db_attr_value_t* v, int32_t n);
int32_t db_attr_type_next_enums(db_handle_t* h, db_dbid_t atype, int32_t* cursor_id, int32_t max,
                                db_attr_value_t* out, int32_t* count);
int32_t db_attr_type_delete_enum(db_handle_t* h, db_dbid_t atype);
// A bound of kind 1 is open: its value is neither read nor written.
int32_t db_attr_type_set_bounds(db_handle_t* h, db_dbid_t atype, int32_t lower_kind,
                                const db_attr_value_t* lower, int32_t upper_kind,
                                const db_attr_value_t* upper);
int32_t db_attr_type_get_bounds(db_handle_t* h, db_dbid_t atype, int32_t* lower_kind,
                                db_attr_value_t* lower, int32_t* upper_kind,
                                db_attr_value_t* upper);
// Only inside a write transaction: 1 otherwise, nothing changed.
int32_t db_attr_type_delete_bounds(db_handle_t* h, db_dbid_t atype);
int32_t db_obj_set_attr(db_handle_t* h, db_dbid_t obj, db_dbid_t atype, const db_attr_value_t* v);
// 2 when the object has no value of that type (v untouched).
int32_t db_obj_get_attr(db_handle_t* h, db_dbid_t obj, db_dbid_t atype, db_attr_value_t* v);
int32_t db_obj_drop_attr(db_handle_t* h, db_dbid_t obj, db_dbid_t atype);  // 2: none
int32_t db_obj_next_attrs(db_handle_t* h, db_dbid_t obj, int32_t* cursor_id, int32_t max,
                          db_dbid_t* out_atypes, db_attr_value_t* out_values, int32_t* count);
// Without a scope: objects that are not versions, then versions (a batch
// may end short between the two); with an element or branch: its versions.
int32_t db_attr_type_next_objs(db_handle_t* h, db_dbid_t atype, db_dbid_t scope,
                               int32_t skip_ckouts, int32_t* cursor_id, int32_t max, db_dbid_t* out,
                               int32_t* count);
int32_t db_next_attr_value_objs(db_handle_t* h, db_dbid_t atype, const db_attr_value_t* v,
                                db_dbid_t scope, int32_t skip_ckouts, int32_t* cursor_id,
                                int32_t max, db_dbid_t* out, int32_t* count);

}  // extern "C"
