// db/db_api_event.h - entry points of the event history.  Direction 1
// walks from the newest event to the oldest, 0 the other way.  The legacy
// forms carry one 64-bit time: created from its low word, read back as the
// 32-bit time sign-extended.
#pragma once

#include <cstdint>

#include "db/db_event.h"
#include "db/db_handle.h"
#include "tbs/oid.h"

typedef struct db_event_legacy_info {
  int32_t ei_reserved;
  uint32_t ei_kind;
  int64_t ei_time;
  char* ei_login;
  char* ei_group;
  char* ei_full_name;
  char* ei_host;
  char* ei_comment;
  db_dbid_t ei_ref_obj;
  uint32_t ei_op;
} db_event_legacy_info_t;

// One event of a batch, with its object and (when asked) its element.
typedef struct db_event_long_info {
  db_dbid_t event;
  db_dbid_t event_again;
  uint32_t kind;
  int32_t time;
  uint32_t extra;
  db_dbid_t obj;
  tbs_oid_t obj_oid;  // object details only
  int32_t obj_mtype;  // object details only
  db_dbid_t elem;     // element details only: 0 otherwise
  tbs_oid_t elem_oid;
  db_dbid_t ref_obj;
  uint32_t op;
} db_event_long_info_t;

typedef struct db_event_legacy_long_info {
  db_dbid_t event;
  db_dbid_t event_again;
  uint32_t kind;
  int64_t time;
  db_dbid_t obj;
  tbs_oid_t obj_oid;
  int32_t obj_mtype;
  db_dbid_t elem;
  tbs_oid_t elem_oid;
  db_dbid_t ref_obj;
  uint32_t op;
} db_event_legacy_long_info_t;

extern "C" {

int32_t db_event_create(db_handle_t* h, db_dbid_t obj, db_dbid_t elem, const db_event_info_t* info,
                        db_dbid_t* event);
int32_t db_event_legacy_create(db_handle_t* h, db_dbid_t obj, db_dbid_t elem,
                               const db_event_legacy_info_t* info, db_dbid_t* event);
int32_t db_event_set_comment(db_handle_t* h, db_dbid_t event, const char* comment);
int32_t db_event_set_info(db_handle_t* h, db_dbid_t event, db_dbid_t ref_obj, uint32_t op);
int32_t db_event_get_info(db_handle_t* h, db_dbid_t event, db_event_info_t* info);  // db_event_free
int32_t db_event_legacy_get_info(db_handle_t* h, db_dbid_t event, db_event_legacy_info_t* info);
int32_t db_event_free(db_handle_t* h, db_event_info_t* info);
int32_t db_event_legacy_free(db_handle_t* h, db_event_legacy_info_t* info);
int32_t db_event_get_obj(db_handle_t* h, db_dbid_t event, db_dbid_t* obj, db_dbid_t* elem);
int32_t db_obj_next_events(db_handle_t* h, db_dbid_t obj, int32_t dir, int32_t* cursor_id,
                           int32_t max, db_dbid_t* out, int32_t* count);
// All events by identifier after start (0: from the end dir begins with);
// no cursor: pass the last identifier received; a count of 0 is the end.
int32_t db_next_events(db_handle_t* h, int32_t dir, db_dbid_t start, int32_t max,
                       db_event_long_info_t* out, int32_t* count);
int32_t db_next_events_legacy(db_handle_t* h, int32_t dir, db_dbid_t start, int32_t max,
                              db_event_legacy_long_info_t* out, int32_t* count);
// All events, newest first.
int32_t db_next_lh_events(db_handle_t* h, int32_t* cursor_id, int32_t max,
                          db_event_long_info_t* out, int32_t* count);
int32_t db_next_lh_events_legacy(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                 db_event_legacy_long_info_t* out, int32_t* count);
// The same, keeping only the events the credentials may see: a batch may
// be short while the scan goes on.
int32_t db_next_lh_events_visible(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                  const void* creds, uint32_t obj_mask, uint32_t elem_mask,
                                  db_event_long_info_t* out, int32_t* count);
// The events created with the element, newest first, within the bounds
// (seconds; 0 none); detail 1 fills the element fields.
int32_t db_elem_next_events_ext(db_handle_t* h, db_dbid_t elem, int32_t* cursor_id, int64_t start,
                                int64_t stop, int32_t max, int32_t detail,
                                db_event_long_info_t* out, int32_t* count);
int32_t db_elem_next_events(db_handle_t* h, db_dbid_t elem, int32_t* cursor_id, int32_t max,
                            db_event_long_info_t* out, int32_t* count);
int32_t db_elem_next_events_legacy(db_handle_t* h, db_dbid_t elem, int32_t* cursor_id, int32_t max,
                                   db_event_legacy_long_info_t* out, int32_t* count);
// The events created with obj of meta-type mtype, newest first, within the
// bounds: for an element, as db_elem_next_events_ext.  Element details
// (detail 1) only for versions and branches; without them each record
// names obj and mtype.
int32_t db_obj_next_long_events(db_handle_t* h, db_dbid_t obj, int32_t mtype, int32_t* cursor_id,
                                int64_t start, int64_t stop, int32_t max, int32_t detail,
                                db_event_long_info_t* out, int32_t* count);
int32_t db_obj_next_long_events_legacy(db_handle_t* h, db_dbid_t obj, int32_t mtype,
                                       int32_t* cursor_id, int64_t start, int64_t stop, int32_t max,
                                       int32_t detail, db_event_legacy_long_info_t* out,
                                       int32_t* count);
int32_t db_event_delete(db_handle_t* h, db_dbid_t event);
int32_t db_events_delete(db_handle_t* h, const db_dbid_t* events, int32_t count);

}  // extern "C"
