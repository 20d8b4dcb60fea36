// db1_frame.cpp - the call frame's module state and steps, the scan-cursor
// table of a handle, and the failure of a broken caller contract.
//
// Module state (one set per process, unguarded: one call at a time):
//   db_this_call   name of the entry point in progress ("No Call" at load)
//   db__err_info   {flag, dbid}: an input identifier was not found
//   db__next_h     next scan-cursor id handed out (1 at load; 0 never names one)
#include <cerrno>

#include "db/db_msg.h"
#include "db_frame.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "tbs/log.h"

const char* db_this_call = "No Call";
int32_t db__next_h = 1;
db_err_info_t db__err_info = {0, 0};

[[noreturn]] void db__caller_err(db_handle_t* h, const char* unit, int line) {
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_INTERNAL_ERROR, unit, line);
  tbs_log_int_error("libdb", "Unexpected error in database library", unit, line);
  // Leave no locks behind a refused request; a failure to abandon has
  // printed its own messages and changes nothing about the outcome.
  if (h && h->magic == DB_HANDLE_MAGIC && h->trans_kind != 0)
    (void)pfm_cleanup_run([&] { db__trans_abandon(h); });
  pfm_raise(DB_RAISE_CODE);
}

void db__frame_enter(const db_call_spec& s, db_handle_t* h) {
  if (!h || h->magic != DB_HANDLE_MAGIC) pfm_raise(DB_RAISE_CODE);
  if (db__ctrl_become_vob_owner(h) != 0) pfm_raise(DB_RAISE_CODE);
  h->called = 1;
  db__stats_collect_test(h->stats);
  db__stats_print_cond(h->stats);
  db__stats_start_call(h->stats, s.name());
}

void db__frame_record_ids(std::initializer_list<db_dbid_t> ids) {
  for (db_dbid_t id : ids) db__err_input_dbid(id);
}

void db__frame_leave(const db_call_spec& s, db_handle_t* h) {
  db__stats_end_call(h->stats, s.name());
  db__ctrl_become_root(h);
}

void db__frame_release(pfm_cleanup_t* frame, int inhibit, const char* unit, int line) {
  if (pfm_cleanup_rls(frame) != 0) pfm_panic(unit, line);
  if (pfm_inhibit_count() != inhibit) pfm_panic(unit, line);
}

int32_t db__frame_raised(const db_call_spec& s, db_handle_t* h, bool handle_ok, int code) {
  if (code != DB_RAISE_CODE) pfm_raise(code);
  if (handle_ok) {
    // The storage found an internal error inside this update: it may only
    // be abandoned, and is abandoned now so that it holds no locks.
    if (h->trans_doomed && h->trans_kind != 0) (void)pfm_cleanup_run([&] { db__trans_abandon(h); });
    db__stats_end_call(h->stats, s.name());
    db__ctrl_become_root(h);
  }
  pfm_enable();
  return (db__err_info.client_dbid_missing && db__err_info.missing_dbid != 0) ? DB_ST_NOT_FOUND
                                                                              : DB_ST_FAIL;
}

int32_t db__frame_trans_check(const db_call_spec& s, db_handle_t* h) {
  switch (s.kind) {
    case DB_KIND_UPDATE:
      if (h->deadman_count < 0) return DB_ST_FAIL;
      if (h->trans_kind != 2 || h->trans_area != s.area) DB_CALLER_ERR(h, DB_UNIT_FRAME);
      return -1;
    case DB_KIND_READ:
    case DB_KIND_SCAN:
      if (h->deadman_count < 0) return DB_ST_FAIL;
      if (h->trans_kind == 0) {
        db__stats_abort_call(h->stats, s.name());
        int32_t st = db_start_trans_piggy(h, 1, s.area);
        db__stats_start_call(h->stats, s.name());
        if (st != 0) return st;
      }
      if (h->trans_area != s.area && h->trans_area != 3) DB_CALLER_ERR(h, DB_UNIT_FRAME);
      return -1;
    default:
      return -1;
  }
}

// ---- scan cursors ----
//
// The handle's call-object table, newest first; scan cursors are the nodes
// of kind DB_CALL_OBJ_CURSOR.  A caller holds a node's id; 0 names none.

static db_call_obj_t** db__scan_find(db_handle_t* h, int32_t id) {
  for (db_call_obj_t** p = &h->cursors; *p; p = &(*p)->next)
    if ((*p)->id == id && (*p)->kind == DB_CALL_OBJ_CURSOR) return p;
  return nullptr;
}

// Frees the attribute value's byte buffer with this id; 1 when there is none.
static int32_t db__buffer_release(db_handle_t* h, int32_t* id) {
  for (db_call_obj_t** p = &h->cursors; *p; p = &(*p)->next) {
    if ((*p)->id != *id || (*p)->kind != DB_CALL_OBJ_BUFFER) continue;
    pfm_inhibit();
    db_call_obj_t* node = *p;
    *p = node->next;
    if (auto* b = static_cast<db_byte_buffer_t*>(node->obj)) stg_free(b->bytes), stg_free(b);
    stg_free(node);
    *id = 0;
    pfm_enable();
    return 0;
  }
  return 1;
}

db_cursor_t* db__scan_lookup(db_handle_t* h, int32_t id) {
  if (id == 0) return nullptr;
  db_call_obj_t** p = db__scan_find(h, id);
  if (!p || !(*p)->obj) pfm_raise(DB_RAISE_CODE);
  return static_cast<db_cursor_t*>((*p)->obj);
}

void db__scan_update(db_handle_t* h, int32_t* id, db_cursor_t* old_cursor,
                     db_cursor_t* new_cursor) {
  if (old_cursor == new_cursor) return;
  pfm_inhibit();
  if (old_cursor) {
    db_call_obj_t** p = db__scan_find(h, *id);
    if (!p) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db_call_obj_t* node = *p;
    *p = node->next;
    stg_free(node);
  }
  *id = 0;
  if (new_cursor) {
    auto* node = static_cast<db_call_obj_t*>(stg_malloc(sizeof(db_call_obj_t)));
    if (!node || db__next_h == 0) {
      stg_free(node);
      // The storage's cursor has nowhere to live: close it so nothing leaks.
      db__cursor_close(h, &new_cursor);
      pfm_enable();
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    }
    node->id = db__next_h++;
    node->kind = DB_CALL_OBJ_CURSOR;
    node->obj = new_cursor;
    node->next = h->cursors;
    h->cursors = node;
    *id = node->id;
  }
  pfm_enable();
}

// Releases every call object of the handle: scan cursors through the
// storage's close, attribute byte values with their bytes.
void db__scan_free_all(db_handle_t* h) {
  pfm_inhibit();
  while (db_call_obj_t* node = h->cursors) {
    h->cursors = node->next;
    if (node->kind == DB_CALL_OBJ_CURSOR) {
      auto* c = static_cast<db_cursor_t*>(node->obj);
      if (c) (void)pfm_cleanup_run([&] { db__cursor_close(h, &c); });
    } else if (auto* b = static_cast<db_byte_buffer_t*>(node->obj)) {
      stg_free(b->bytes);
      stg_free(b);
    }
    stg_free(node);
  }
  pfm_enable();
}

extern "C" int32_t db_cursor_close(db_handle_t* h, int32_t* cursor_id) {
  static const db_call_spec s = {"db_cursor_close", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!cursor_id || *cursor_id == 0) return 0;
    db_call_obj_t** p = db__scan_find(h, *cursor_id);
    if (!p) return db__buffer_release(h, cursor_id);
    if (!(*p)->obj) return 1;
    pfm_inhibit();
    db_call_obj_t* node = *p;
    auto* c = static_cast<db_cursor_t*>(node->obj);
    *p = node->next;
    stg_free(node);
    *cursor_id = 0;
    db__cursor_close(h, &c);
    pfm_enable();
    return 0;
  });
}
