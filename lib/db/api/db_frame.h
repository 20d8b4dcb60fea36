// db_frame.h - the call frame every db_* entry point runs in, and the
// internal routines of the session layer that several of its modules share.
//
// A frame: names the call (db_this_call), sets a cleanup frame of libks,
// starts the call's error state, checks the handle, brackets the call for
// statistics, records the caller's database identifiers, refuses work on a
// handle whose deadman fired, makes sure the transaction that the kind of
// entry point needs is open, runs the body (which dispatches to the storage
// operation of the handle's schema) and turns a raise into a status.
//
// An entry point is one declaration: its spec (name, kind, area) and a body,
//   static const db_call_spec s = {"db_vob_get_min_client_fl", DB_KIND_READ};
//   return db__call(s, h, {}, [&] { DB_SCHEMA(h, db__vob_get_min_client_fl, h, level);
//                                   return 0; });
// or, for a plain storage call, one row of a family's table (DB_ENTRY_*).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "db/db_api.h"
#include "db_backend.h"
#include "ks/pfm.h"

// Kinds of entry point.
enum db_call_kind {
  DB_KIND_UPDATE,     // changes the database: a write transaction of its area
  DB_KIND_READ,       // reads: starts a piggyback read transaction when none
  DB_KIND_SCAN,       // a read that walks a result set through a cursor id
  DB_KIND_FREE,       // releases what an earlier call returned
  DB_KIND_SELF_READ,  // reads under a read transaction of its own
  DB_KIND_PLAIN,      // frame steps only: open, close, transactions, settings
};

struct db_call_spec {
  char text[52] = {};  // exported name as characters: no pointer for the loader to relocate
  db_call_kind kind;
  int32_t area = 1;             // lock area of the entry point (1, or 2)
  bool sets_name = true;        // stores name in db_this_call
  bool ids_on_start = false;    // scan: records its identifiers only when starting
  const char* given = nullptr;  // the name of a spec built at run time or on the stack
  const char* name() const { return given ? given : text; }
};

// The raise code of a reported failure.
#define DB_RAISE_CODE 666

// Source units named in the messages of this layer.
#define DB_UNIT_FRAME "lib/db/db1"
#define DB_UNIT_OPEN "lib/db/db2"
#define DB_UNIT_TRANS "lib/db/db4"

// ---- internal routines (db1 frame, db4 transactions, db5 settings) ----

// A caller's request broke a contract (message 24 and the internal-error
// log): the open transaction of h is abandoned and the call fails with
// status 1.  Never returns.
[[noreturn]] void db__caller_err(db_handle_t* h, const char* unit, int line);
#define DB_CALLER_ERR(h, unit) db__caller_err((h), (unit), __LINE__)

// Frame steps.  Each returns normally or raises.
void db__frame_enter(const db_call_spec& s, db_handle_t* h);      // step 4
void db__frame_record_ids(std::initializer_list<db_dbid_t> ids);  // step 5
void db__frame_leave(const db_call_spec& s, db_handle_t* h);      // step 9
void db__frame_release(pfm_cleanup_t* frame, int inhibit, const char* unit, int line);
int32_t db__frame_raised(const db_call_spec& s, db_handle_t* h, bool handle_ok, int code);
// Steps 6 and 7; returns -1 to go on, or the status to return at once.
int32_t db__frame_trans_check(const db_call_spec& s, db_handle_t* h);

// Scan cursors of a handle (the handle's call-object table).
db_cursor_t* db__scan_lookup(db_handle_t* h, int32_t id);  // raises when unknown
void db__scan_update(db_handle_t* h, int32_t* id, db_cursor_t* old_cursor, db_cursor_t* new_cursor);
void db__scan_free_all(db_handle_t* h);

// Transactions (db4).
int32_t db__trans_start(db_handle_t* h, int32_t kind, int32_t area, bool read_fl);
int32_t db__trans_abandon(db_handle_t* h);
int32_t db__trans_bulk_mark(db_handle_t* h, int32_t area);       // reload: an update of the area
int32_t db__trans_bulk_unmark(db_handle_t* h, int32_t durable);  // reload: its commit
void db__trans_bulk_release(db_handle_t* h);                     // reload: forced writes back on
int32_t db__lock_area(db_handle_t* h, int32_t area, char letter);
void db__deadman_cancel(db_handle_t* h);

// Settings (db5).
void db__conf_read(void);
void db__conf_read_once(void);        // when no call of the process read it yet
void db__conf_reset(void);            // all settings back to their defaults
void db__conf_force_next_read(void);  // the next read looks at the file again

// Registry host check of a repository storage directory (db2): 0 found
// (host and local storage path filled), 1 failed, 2 no registry entry.
int32_t db__rgy_host_check(const char* storage_dir, char* host, size_t host_size, char* path,
                           size_t path_size);

// ---- the frame ----

template <class Body>
int32_t db__call(const db_call_spec& s, db_handle_t* h, std::initializer_list<db_dbid_t> ids,
                 Body&& body) {
  if (s.sets_name) db_this_call = s.name();
  pfm_cleanup_t frame;
  pfm_cleanup_start(&frame);
  const int inhibit = pfm_inhibit_count();
  bool handle_ok = false;
  bool self_trans = false;
  int32_t result = 0;
  try {
    db__err_init_call();
    db__frame_enter(s, h);
    handle_ok = true;
    if (s.kind == DB_KIND_SELF_READ) {
      if (h->trans_kind != 0) {
        result = 1;
      } else if ((result = db_start_trans(h, 1, 1)) == 0) {
        self_trans = true;
        db__frame_record_ids(ids);
        result = body();
        self_trans = false;
        int32_t st = db_end_trans(h);
        if (st != 0) result = st;
      }
    } else {
      if (s.kind != DB_KIND_FREE && s.kind != DB_KIND_PLAIN) db__frame_record_ids(ids);
      int32_t early = db__frame_trans_check(s, h);
      result = early >= 0 ? early : body();
    }
    db__frame_leave(s, h);
  } catch (const pfm_raise_error& e) {
    int code = pfm_cleanup_caught(&frame, e);
    if (self_trans) db_end_trans(h);
    return db__frame_raised(s, h, handle_ok, code);
  }
  db__frame_release(&frame, inhibit, DB_UNIT_FRAME, __LINE__);
  return result;
}

// A scan: the body gets the address of the backend cursor (null to start)
// and returns the entry point's result; the frame keeps the caller's id.
// A walk that fails after changing the cursor ends the scan: a cursor it
// made is closed and the node of one it closed is dropped, so that nothing
// leaks and no node is left on freed memory.
template <class Body>
int32_t db__scan(const db_call_spec& s, db_handle_t* h, std::initializer_list<db_dbid_t> ids,
                 int32_t* cursor_id, Body&& body) {
  const bool record = !s.ids_on_start || *cursor_id == 0;
  return db__call(s, h, record ? ids : std::initializer_list<db_dbid_t>{}, [&]() -> int32_t {
    db_cursor_t* cur = db__scan_lookup(h, *cursor_id);
    db_cursor_t* const old = cur;
    int32_t r;
    try {
      r = body(&cur);
    } catch (...) {
      if (cur != old) {
        db__cursor_close(h, &cur);
        db__scan_update(h, cursor_id, old, nullptr);
      }
      throw;
    }
    db__scan_update(h, cursor_id, old, cur);
    return r;
  });
}

// ---- table rows: a plain storage call per entry point ----

// The result of a storage call as the entry point's result: 0 for an
// operation without one (or whose value is an answer, not a status), the
// storage status otherwise.
enum db_result_rule { DB_RESULT_ZERO, DB_RESULT_STATUS };

template <db_result_rule R, class F80, class F54, class... A>
int32_t db__dispatch(db_handle_t* h, F80 f80, F54 f54, A... a) {
  if constexpr (std::is_void_v<decltype(f80(h, a...))>) {
    if (DB_IS_54(h))
      f54(h, a...);
    else
      f80(h, a...);
    return 0;
  } else {
    int32_t r = (int32_t)(DB_IS_54(h) ? f54(h, a...) : f80(h, a...));
    return R == DB_RESULT_STATUS ? r : 0;
  }
}

// One exported entry point whose body is one storage call with the handle
// and the entry point's own arguments, recording no identifiers:
//   DB_ENTRY(name, kind, rule, backend, (params after the handle), (args))
#define DB_ENTRY(name, kind, rule, backend, params, args)                        \
  extern "C" int32_t name(db_handle_t* h DB__UNPAREN params) {                   \
    static const db_call_spec s = {#name, kind};                                 \
    return db__call(s, h, {}, [&] {                                              \
      return db__dispatch<rule>(h, backend##_80, backend##_54 DB__UNPAREN args); \
    });                                                                          \
  }
#define DB__UNPAREN(...) __VA_OPT__(, ) __VA_ARGS__

// The same, recording the identifiers listed (a brace list of arguments):
//   DB_ENTRY_IDS(name, kind, rule, backend, (params), (args), {ids})
#define DB_ENTRY_IDS(name, kind, rule, backend, params, args, ...)               \
  extern "C" int32_t name(db_handle_t* h DB__UNPAREN params) {                   \
    static const db_call_spec s = {#name, kind};                                 \
    return db__call(s, h, __VA_ARGS__, [&] {                                     \
      return db__dispatch<rule>(h, backend##_80, backend##_54 DB__UNPAREN args); \
    });                                                                          \
  }

// A scan that hands the backend cursor to a storage listing:
//   DB_SCAN_IDS(name, backend, (params before the cursor id), (args before the cursor), {ids})
// The listing takes (h, args..., cursor, max, out, count).
#define DB_SCAN_IDS(name, backend, params, args, ...)                                         \
  extern "C" int32_t name(db_handle_t* h DB__UNPAREN params, int32_t* cursor_id, int32_t max, \
                          db_dbid_t* out, int32_t* count) {                                   \
    static const db_call_spec s = {#name, DB_KIND_SCAN, 1, true, true};                       \
    return db__scan(s, h, __VA_ARGS__, cursor_id, [&](db_cursor_t** c) -> int32_t {           \
      if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);                         \
      int n = 0;                                                                              \
      if (DB_IS_54(h))                                                                        \
        backend##_54(h DB__UNPAREN args, c, max, out, &n);                                    \
      else                                                                                    \
        backend##_80(h DB__UNPAREN args, c, max, out, &n);                                    \
      *count = n;                                                                             \
      return 0;                                                                               \
    });                                                                                       \
  }

// The names an open checks its repository's host with: only an open that
// checks takes them (6 KiB, kept off the stack under the open's calls).
#include <memory>
#include <new>
struct db__host_names {
  char parent[4096], leaf[1024], host[65] = "", local[1025] = "";
};
