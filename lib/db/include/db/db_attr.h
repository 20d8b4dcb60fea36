// db/db_attr.h - attribute types (atype_rec, enum_rec, bounds_rec), the
// values objects carry (attr_rec) and the byte buffers through which
// string and opaque values cross to clients.  Every backend exists as _80
// and _54 (the same code over that schema's record numbers).
#pragma once

#include <cstdint>

#include "db/db_handle.h"

// Value kinds of an attribute type.
enum {
  DB_ATTR_INT = 1,
  DB_ATTR_REAL = 2,
  DB_ATTR_TIME = 3,
  DB_ATTR_STRING = 4,
  DB_ATTR_OPAQUE = 5
};
// Constraint kinds.
enum { DB_ATTR_NONE = 1, DB_ATTR_ENUM = 2, DB_ATTR_BOUNDS = 3 };
// A bound of this kind is absent and stores no value.
#define DB_ATTR_UNBOUNDED 1

// An attribute value in memory, 32 bytes: only the field of the type's
// kind is meaningful; readers clear all four first.  Offsets 4 and 28 are
// not used.
typedef struct db_attr_value {
  int32_t av_int;      // 0: kind 1
  int32_t av_unused0;  // 4
  double av_real;      // 8: kind 2
  int32_t av_time[2];  // 16: kind 3, seconds then microseconds
  uint32_t av_bytes;   // 24: kinds 4 and 5, byte buffer handle (0 none)
  int32_t av_unused1;  // 28
} db_attr_value_t;
static_assert(sizeof(db_attr_value_t) == 32, "attribute value is 32 bytes");

#define DB__ATTR_DECLARE(sfx)                                                                      \
  void db__attr_create_obj_##sfx(db_handle_t* h, db_dbid_t atype);                                 \
  void db__attr_set_info_##sfx(db_handle_t* h, db_dbid_t atype, int32_t value_type, int32_t info); \
  void db__attr_get_info_##sfx(db_handle_t* h, db_dbid_t atype, int32_t* value_type,               \
                               int32_t* constraint, int32_t* has_default, int32_t* info);          \
  void db__attr_set_default_##sfx(db_handle_t* h, db_dbid_t atype, const db_attr_value_t* v);      \
  void db__attr_get_default_##sfx(db_handle_t* h, db_dbid_t atype, db_attr_value_t* v);            \
  void db__attr_delete_default_##sfx(db_handle_t* h, db_dbid_t atype);                             \
  void db__attr_set_enum_##sfx(db_handle_t* h, db_dbid_t atype, const db_attr_value_t* values,     \
                               int n);                                                             \
  void db__attr_next_enums_##sfx(db_handle_t* h, db_dbid_t atype, db_cursor_t** c, int max,        \
                                 db_attr_value_t* out, int* n);                                    \
  void db__attr_delete_enum_##sfx(db_handle_t* h, db_dbid_t atype);                                \
  void db__attr_set_bounds_##sfx(db_handle_t* h, db_dbid_t atype, int32_t lower_kind,              \
                                 const db_attr_value_t* lower, int32_t upper_kind,                 \
                                 const db_attr_value_t* upper);                                    \
  void db__attr_get_bounds_##sfx(db_handle_t* h, db_dbid_t atype, int32_t* lower_kind,             \
                                 db_attr_value_t* lower, int32_t* upper_kind,                      \
                                 db_attr_value_t* upper);                                          \
  void db__attr_delete_bounds_##sfx(db_handle_t* h, db_dbid_t atype);                              \
  uint32_t db__attr_create_bytes_value_##sfx(db_handle_t* h, const void* bytes, uint32_t len);     \
  void db__attr_get_bytes_value_##sfx(db_handle_t* h, uint32_t id, const uint8_t** bytes,          \
                                      uint32_t* len);                                              \
  void db__attr_free_bytes_value_##sfx(db_handle_t* h, uint32_t* id);                              \
  void db__attr_type_next_objs_##sfx(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,      \
                                     db_dbid_t* out, int* n);                                      \
  void db__attr_next_types_##sfx(db_handle_t* h, db_dbid_t atype, db_cursor_t** c, int max,        \
                                 db_dbid_t* out, int* n);                                          \
  void db__attr_delete_obj_##sfx(db_handle_t* h, db_dbid_t atype);                                 \
  void db__attr_set_obj_attr_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t atype,                 \
                                   const db_attr_value_t* v);                                      \
  int db__attr_get_obj_attr_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t atype,                  \
                                  db_attr_value_t* v);                                             \
  int db__attr_drop_obj_attr_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t atype);                \
  void db__attr_next_obj_attrs_##sfx(db_handle_t* h, db_dbid_t obj, db_cursor_t** c, int max,      \
                                     db_dbid_t* out_atypes, db_attr_value_t* out_values, int* n);  \
  void db__attr_next_objs_##sfx(db_handle_t* h, db_dbid_t atype, db_dbid_t scope,                  \
                                int32_t skip_ckouts, db_cursor_t** c, int max, db_dbid_t* out,     \
                                int* n);                                                           \
  void db__attr_next_attr_value_objs_##sfx(                                                        \
      db_handle_t* h, db_dbid_t atype, const db_attr_value_t* v, db_dbid_t scope,                  \
      int32_t skip_ckouts, db_cursor_t** c, int max, db_dbid_t* out, int* n);                      \
  void db__attr_append_ver_to_bra_##sfx(db_handle_t* h, db_dbid_t ver, db_dbid_t elem,             \
                                        db_dbid_t bra, int32_t gen);

DB__ATTR_DECLARE(80)
DB__ATTR_DECLARE(54)

// The first 32-bit word of an object's value of an attribute type, read
// without the type's definition (integer values such as feature levels);
// false when the object has no value of that type.
bool db__attr_first_word_80(db_handle_t* h, db_dbid_t obj, db_dbid_t atype, int32_t* word);
