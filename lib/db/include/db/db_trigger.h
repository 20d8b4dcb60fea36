// db/db_trigger.h - trigger types (trtype_rec) and their attachments to
// objects (trattach_rec).  Every backend exists as _80 and _54; schema 54
// keeps operation-set words 0 to 3 only.
#pragma once

#include <cstdint>

#include "db/db_handle.h"

#define DB_TRTYPE_OP_WORDS 8  // operation set: bit n is bit n%32 of word n/32
#define DB_TRTYPE_OP_WORDS_54 4

typedef struct db_trtype_action {
  int32_t kind;
  char* text;
} db_trtype_action_t;

typedef struct db_trtype_restriction {
  int32_t mtype;
  db_dbid_t dbid;  // a dbid, or a well-known id for some legacy kinds
} db_trtype_restriction_t;

// A trigger type's definition.  On read the lists and texts are allocated
// and released by db__trigger_free_info; ti_unused reads 0.
typedef struct db_trtype_info {
  int32_t ti_all;  // 1: fires for every object
  int32_t ti_unused;
  int32_t ti_flags;
  int32_t ti_scope;
  uint32_t ti_ops[DB_TRTYPE_OP_WORDS];
  int32_t ti_action_count;
  db_trtype_action_t* ti_actions;
  int32_t ti_name_count;
  char** ti_names;
  int32_t ti_restriction_count;
  db_trtype_restriction_t* ti_restrictions;
} db_trtype_info_t;

#define DB__TRIGGER_DECLARE(sfx)                                                                   \
  void db__trigger_create_obj_##sfx(db_handle_t* h, db_dbid_t trtype);                             \
  void db__trigger_set_info_##sfx(db_handle_t* h, db_dbid_t trtype, const db_trtype_info_t* info); \
  void db__trigger_get_info_##sfx(db_handle_t* h, db_dbid_t trtype, db_trtype_info_t* info);       \
  void db__trigger_free_info_##sfx(db_trtype_info_t* info);                                        \
  void db__trigger_add_obj_trtype_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t trtype,           \
                                        int32_t list);                                             \
  void db__trigger_drop_obj_trtype_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t trtype,          \
                                         int32_t list);                                            \
  void db__trigger_next_obj_trtypes_##sfx(db_handle_t* h, db_dbid_t obj, int32_t list,             \
                                          db_cursor_t** c, int max, db_dbid_t* out, int* n);       \
  void db__trigger_next_trtype_objs_##sfx(db_handle_t* h, db_dbid_t trtype, int32_t list,          \
                                          db_cursor_t** c, int max, db_dbid_t* out, int* n);       \
  void db__trigger_next_objs_##sfx(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,        \
                                   db_dbid_t* out, int* n);                                        \
  void db__trigger_delete_obj_##sfx(db_handle_t* h, db_dbid_t trtype);                             \
  void db__trigger_next_candidates_##sfx(db_handle_t* h, db_dbid_t obj, const uint32_t* ops,       \
                                         db_cursor_t** c, int max, db_dbid_t* out, int* n);

DB__TRIGGER_DECLARE(80)
DB__TRIGGER_DECLARE(54)
