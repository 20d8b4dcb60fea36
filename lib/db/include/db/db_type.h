// db/db_type.h - type objects (type_rec), their supertypes (supertype_rec)
// and the attribute types joined to them (type_atype_rec).
#pragma once

#include <cstdint>

#include "db/db_handle.h"

#define DB__TYPE_DECLARE(sfx)                                                                    \
  void db__type_create_obj_##sfx(db_handle_t* h, db_dbid_t type, int32_t mtype);                 \
  void db__type_delete_obj_##sfx(db_handle_t* h, db_dbid_t type, int32_t mtype);                 \
  void db__type_set_info_##sfx(db_handle_t* h, db_dbid_t type, int32_t info_a, int32_t info_b,   \
                               const char* text);                                                \
  void db__type_get_info_##sfx(db_handle_t* h, db_dbid_t type, int32_t* info_a, int32_t* info_b, \
                               uint64_t* text_id);                                               \
  void db__type_set_supertypes_##sfx(db_handle_t* h, db_dbid_t type, const db_dbid_t* supers,    \
                                     int n);                                                     \
  void db__type_next_supertypes_##sfx(db_handle_t* h, db_dbid_t type, db_cursor_t** c, int max,  \
                                      db_dbid_t* out, int* n);                                   \
  void db__type_add_atype_##sfx(db_handle_t* h, db_dbid_t type, db_dbid_t atype);                \
  int db__type_drop_atype_##sfx(db_handle_t* h, db_dbid_t type, db_dbid_t atype);                \
  void db__type_next_atypes_##sfx(db_handle_t* h, db_dbid_t type, db_cursor_t** c, int max,      \
                                  db_dbid_t* out, int* n);                                       \
  void db__type_next_objs_##sfx(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,         \
                                db_dbid_t* out, int* n);

DB__TYPE_DECLARE(80)
DB__TYPE_DECLARE(54)
