// db/db_event.h - the event history (event_rec).  Every backend exists as
// _80 and _54 (the same code over that schema's numbers); the visible scan
// of schema 54 refuses the call.
#pragma once

#include <cstdint>

#include "db/db_handle.h"

// An event as created and read.  On read the first word is 0 and the
// texts are allocated: ei_login holds the group and full name too (they
// point into it), ei_host and ei_comment are one block each; released by
// db__event_free_event_info.  Absent texts read back empty.
typedef struct db_event_info {
  int32_t ei_reserved;  // ignored on create, 0 on read
  uint32_t ei_kind;     // 1: the object's creation
  int32_t ei_time;      // seconds, low word
  uint32_t ei_extra;    // high word of the time (0 on schema 54)
  char* ei_login;
  char* ei_group;
  char* ei_full_name;
  char* ei_host;
  char* ei_comment;
  db_dbid_t ei_ref_obj;  // related object
  uint32_t ei_op;        // operation kind
} db_event_info_t;

#define DB__EVENT_DECLARE(sfx)                                                                     \
  db_dbid_t db__event_create_event_##sfx(db_handle_t* h, const db_event_info_t* info,              \
                                         db_dbid_t obj, db_dbid_t sec_obj);                        \
  void db__event_get_event_info_##sfx(db_handle_t* h, db_dbid_t event, db_event_info_t* info,      \
                                      db_dbid_t* out);                                             \
  void db__event_free_event_info_##sfx(db_event_info_t* info);                                     \
  void db__event_get_random_long_info_##sfx(db_handle_t* h, db_dbid_t event, uint32_t* kind,       \
                                            uint32_t* op, int64_t* time, db_dbid_t* obj,           \
                                            db_dbid_t* ref_obj, db_dbid_t* out);                   \
  void db__event_get_event_obj_##sfx(db_handle_t* h, db_dbid_t event, db_dbid_t* obj,              \
                                     db_dbid_t* sec);                                              \
  void db__event_update_comment_##sfx(db_handle_t* h, db_dbid_t event, const char* comment);       \
  void db__event_update_info_##sfx(db_handle_t* h, db_dbid_t event, db_dbid_t ref_obj,             \
                                   uint32_t op);                                                   \
  void db__event_next_obj_events_ext_##sfx(db_handle_t* h, db_dbid_t obj, int32_t dir,             \
                                           db_cursor_t** c, int64_t start, int64_t limit, int max, \
                                           db_dbid_t* out, int* n);                                \
  void db__event_next_obj_events_##sfx(db_handle_t* h, db_dbid_t obj, int32_t dir,                 \
                                       db_cursor_t** c, int max, db_dbid_t* out, int* n);          \
  void db__event_next_events_##sfx(db_handle_t* h, int32_t reverse, db_dbid_t start, int max,      \
                                   db_dbid_t* out, int* n);                                        \
  void db__event_scan_events_ext_##sfx(db_handle_t* h, db_dbid_t sec_obj, db_cursor_t** c,         \
                                       int64_t start, int64_t limit, int max, db_dbid_t* out,      \
                                       int* n);                                                    \
  void db__event_scan_events_##sfx(db_handle_t* h, db_dbid_t sec_obj, db_cursor_t** c, int max,    \
                                   db_dbid_t* out, int* n);                                        \
  void db__event_scan_events_visible_##sfx(db_handle_t* h, db_dbid_t sec_obj, db_cursor_t** c,     \
                                           int max, const void* creds, uint32_t obj_mask,          \
                                           uint32_t sec_mask, db_dbid_t* out, int* n);             \
  void db__event_delete_event_##sfx(db_handle_t* h, db_dbid_t event);                              \
  void db__event_delete_obj_##sfx(db_handle_t* h, db_dbid_t obj);

DB__EVENT_DECLARE(80)
DB__EVENT_DECLARE(54)

// The access decision of the security model: *allowed stays nonzero when
// the credentials grant mask on obj.
void db__obj_check_permission_80(db_handle_t* h, db_dbid_t obj, int32_t op, const void* creds,
                                 uint32_t mask, int32_t* allowed);
