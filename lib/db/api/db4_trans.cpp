// db4_trans.cpp - transactions of a handle, the deadman timer, and area
// locks with their persistent form.
//
// Per handle: no transaction (trans_kind 0) -> read (1, lock 'r'; in area 1,
// area 2 or both, area 3) or write
// (2, lock 'i' in area 1, 'w' in area 2, a kernel transaction) -> none, by
// the end (a write is promoted from 'i' to 'w' and committed), the abandon
// or the deadman.  While a transaction is open a one-second tick of the
// libks scheduler counts the idle seconds of the client; after
// db_deadman_timeout of them it abandons the transaction and marks the
// handle dead (deadman_count -1) until the next end or abort.
//
// Start, end and abandon run with interruption inhibited, so that the tick
// (delivered only where interruption is enabled) never sees them half done.
#include <cstring>
#include <unordered_set>

#include "db/db_msg.h"
#include "db_frame.h"
#include "ks/imsg.h"
#include "ks/rt.h"

char db_debug_string[1024];

// ---- deadman ----

static void db__deadman_tick(void* arg);

static void db__deadman_schedule(db_handle_t* h) {
  if (h->deadman_timer) DB_CALLER_ERR(h, DB_UNIT_TRANS);
  if (rt_sched_rel(1, 0, db__deadman_tick, h, &h->deadman_timer) != 0) {
    h->deadman_timer = nullptr;
    DB_CALLER_ERR(h, DB_UNIT_TRANS);
  }
}

static void db__deadman_arm(db_handle_t* h) {
  if (db_deadman_timeout == DB_NO_TIMEOUT) return;
  h->called = 0;
  h->deadman_count = db_deadman_timeout - 1;
  db__deadman_schedule(h);
}

void db__deadman_cancel(db_handle_t* h) {
  if (h->deadman_timer) {
    rt_handle_t t = h->deadman_timer;
    h->deadman_timer = nullptr;
    // The scheduler forgets a timer as it fires it; an unknown one here
    // means the table of timers and the handle disagree.
    if (rt_unsched(t) != 0) DB_CALLER_ERR(h, DB_UNIT_TRANS);
  }
  h->deadman_count = 0;
}

static void db__deadman_tick(void* arg) {
  auto* h = static_cast<db_handle_t*>(arg);
  int code = pfm_cleanup_run([&] {
    if (!h->deadman_timer) DB_CALLER_ERR(h, DB_UNIT_TRANS);
    h->deadman_timer = nullptr;
    if (h->called == 0) {
      if (--h->deadman_count < 0) {
        imsg_print(IMSG_ERROR, DB_CAT, 64, h->client ? h->client : "");
        db__trans_abandon(h);
        h->deadman_count = -1;
      } else {
        db__deadman_schedule(h);
      }
    } else if (db_deadman_timeout != DB_NO_TIMEOUT) {
      h->called = 0;
      h->deadman_count = db_deadman_timeout - 1;
      db__deadman_schedule(h);
    }
  });
  if (code != 0) {
    // A failure inside the tick has been reported; the handle stays dead
    // rather than holding its locks with no timer left to free them.
    pfm_enable();
    h->deadman_count = -1;
  }
}

// ---- area locks ----

int32_t db__lock_area(db_handle_t* h, int32_t area, char letter) {
  pfm_inhibit();
  db__conf_read();
  if (db_transaction_timeout != h->lock_timeout) {
    h->lock_timeout = db_transaction_timeout;
    if (dbk_lock_set_timeout(db_transaction_timeout, h->task) != 0)
      db__err_dbms(h, DB_UNIT_TRANS, __LINE__);
  }
  db__stats_request_locks(h->stats);
  int32_t granted = DB_SCHEMA(h, db__lock_area, h, area, letter, 1);
  if (granted && letter == 'w' && h->lock_mode == 'i') db__stats_locks_promoted(h->stats, h);
  db__stats_locks_granted(h->stats, h, granted ? 0 : 1, area, letter);
  pfm_enable();
  return granted ? 1 : 0;
}

// ---- start ----

int32_t db__trans_start(db_handle_t* h, int32_t kind, int32_t area, bool read_fl) {
  pfm_cleanup_t frame;
  pfm_cleanup_start(&frame);
  const int inhibit = pfm_inhibit_count();
  bool kernel_begun = false, area_locked = false;
  int32_t status = 0;
  try {
    // Area 3, both areas under one lock request, is for reads only.
    if ((kind != 1 && kind != 2 && kind != 3) || (area != 1 && area != 2 && area != 3) ||
        (area == 3 && kind != 1))
      DB_CALLER_ERR(h, DB_UNIT_TRANS);
    const int32_t stored_kind = kind == 3 ? 2 : kind;
    if (h->trans_kind != 0 || (stored_kind == 2 && h->intent != 2)) DB_CALLER_ERR(h, DB_UNIT_TRANS);
    h->this_replica_valid = 0;
    h->this_replica = 0;
    h->vob_oid = TBS_OID_NULL;
    h->ckpt_pending = 0;
    pfm_inhibit();
    char letter = 'r';
    if (stored_kind == 2) {
      if (dbk_trans_begin("tid", h->task) != 0) db__err_dbms(h, DB_UNIT_TRANS, __LINE__);
      kernel_begun = true;
      letter = area == 1 ? 'i' : 'w';
    }
    int32_t tid = 0;
    bool undo = false;
    if (!db__lock_area(h, area, letter)) {
      status = DB_ST_LOCK_TIMEOUT;
      undo = true;
    } else {
      area_locked = true;
      // A level that stays unknown after the read means the repository
      // object could not be read: refuse the start rather than run blind.
      if (area != 2 && read_fl) {
        (void)DB_SCHEMA(h, db__vob_get_family_fl, h, &h->family_fl);
      }
      if (area != 2 && read_fl && h->family_fl == DB_FAMILY_FL_UNREAD) {
        status = DB_ST_FAIL;
        undo = true;
      }
      if (!undo && stored_kind == 2) {
        int32_t locked = 0;
        tid = DB_SCHEMA(h, db__misc_gen_tid, h, area, &locked);
        if (locked && kind == 2) {
          status = DB_ST_AREA_LOCKED;
          undo = true;
        }
      }
    }
    if (undo) {
      if (kernel_begun) {
        kernel_begun = false;
        if (dbk_trans_abort(h->task) != 0) db__err_dbms(h, DB_UNIT_TRANS, __LINE__);
      } else if (area_locked) {
        area_locked = false;
        if (dbk_lock_free_all(h->task) != 0) db__err_dbms(h, DB_UNIT_TRANS, __LINE__);
      }
      db__deadman_cancel(h);
    } else {
      h->trans_id = tid;
      h->trans_doomed = 0;
      h->trans_kind = stored_kind;
      h->trans_area = area;
      h->lock_mode = letter;
      db__deadman_arm(h);
    }
    pfm_enable();
  } catch (const pfm_raise_error& e) {
    int code = pfm_cleanup_caught(&frame, e);
    (void)pfm_cleanup_run([&] {
      int rc = 0;
      if (kernel_begun)
        rc = dbk_trans_abort(h->task);
      else if (area_locked)
        rc = dbk_lock_free_all(h->task);
      if (rc != 0) db__err_print_err_info(h);
    });
    if (h->deadman_timer) {
      rt_unsched(h->deadman_timer);
      h->deadman_timer = nullptr;
    }
    h->deadman_count = 0;
    if (code != DB_RAISE_CODE) pfm_raise(code);
    pfm_enable();
    return DB_ST_FAIL;
  }
  db__frame_release(&frame, inhibit, DB_UNIT_TRANS, __LINE__);
  return status;
}

extern "C" int32_t db_start_trans(db_handle_t* h, int32_t kind, int32_t area) {
  static const db_call_spec s = {"db_start_trans", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&] { return db__trans_start(h, kind, area, true); });
}

extern "C" int32_t db_start_trans_piggy(db_handle_t* h, int32_t kind, int32_t area) {
  if (!h) return DB_ST_FAIL;
  db__stats_start_call(h->stats, "db_start_trans");
  int32_t st = db__trans_start(h, kind, area, false);
  db__stats_end_call(h->stats, "db_start_trans");
  return st;
}

// ---- abandon ----

int32_t db__trans_abandon(db_handle_t* h) {
  db__deadman_cancel(h);
  if (h->trans_kind == 0) return 0;
  pfm_inhibit();
  DB_SCHEMA(h, db__str_file_really_free, h, 1);
  DB_SCHEMA(h, db__str_file_fsync, h, 1);
  int rc = h->trans_kind == 2 ? dbk_trans_abort(h->task) : dbk_lock_free_all(h->task);
  if (rc != 0) db__err_dbms(h, DB_UNIT_TRANS, __LINE__);
  db__stats_locks_freed(h->stats, h);
  h->trans_kind = 0;
  h->trans_area = 0;
  h->trans_id = 0;
  h->lock_mode = 0;
  h->ckpt_pending = 0;
  h->trans_doomed = 0;
  pfm_enable();
  return 0;
}

extern "C" int32_t db_abort_trans(db_handle_t* h) {
  static const db_call_spec s = {"db_abort_trans", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&] { return db__trans_abandon(h); });
}

// ---- end ----

static int32_t db__trans_end(db_handle_t* h) {
  if (h->trans_doomed && h->trans_kind != 0) {
    db__trans_abandon(h);
    return DB_ST_FAIL;
  }
  int32_t status = 0;
  pfm_inhibit();
  db__deadman_cancel(h);
  DB_SCHEMA(h, db__str_file_really_free, h, 0);
  if (h->trans_kind == 1) {
    if (dbk_lock_free_all(h->task) != 0) db__err_dbms(h, DB_UNIT_TRANS, __LINE__);
  } else if (h->trans_kind == 2) {
    if (h->lock_mode == 'i' && !db__lock_area(h, h->trans_area, 'w')) {
      // The transaction stays open with its 'i' lock; keep the deadman
      // watching it so that an idle client cannot hold it for ever.
      db__deadman_arm(h);
      pfm_enable();
      return DB_ST_LOCK_TIMEOUT;
    }
    if (h->lock_mode == 'i') h->lock_mode = 'w';
    if (h->lock_mode != 'w') DB_CALLER_ERR(h, DB_UNIT_TRANS);
    DB_SCHEMA(h, db__str_file_fsync, h, 0);
    if (dbk_trans_end(h->task) != 0) {
      // Past this point the kernel's state is unknown: the process ends and
      // recovery replays or discards the transaction at the next open.
      db__err_print_err_info(h);
      imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_COMMIT_TROUBLE);
      h->commit_failed = 1;
      pfm_exit(1);
    }
  }
  if (h->trans_kind != 0) {
    db__stats_locks_freed(h->stats, h);
    h->trans_kind = 0;
    h->trans_area = 0;
    h->trans_id = 0;
    h->lock_mode = 0;
    if (h->ckpt_pending) {
      if (db__trans_start(h, 1, 2, false) != 0)
        imsg_print(IMSG_WARNING, DB_CAT, 48, h->db_dir);
      else if (db__trans_abandon(h) != 0)
        DB_CALLER_ERR(h, DB_UNIT_TRANS);
      h->ckpt_pending = 0;
    }
  }
  pfm_enable();
  return status;
}

extern "C" int32_t db_end_trans(db_handle_t* h) {
  static const db_call_spec s = {"db_end_trans", DB_KIND_PLAIN, 1, false};
  return db__call(s, h, {}, [&] { return db__trans_end(h); });
}

// ---- start with the repository object's information ----

extern "C" int32_t db_start_trans_get_info(db_handle_t* h, int32_t kind, int32_t area,
                                           const db_req_desc_t* desc, db_dbid_t* vob_dbid,
                                           uint32_t* vob_flags, tbs_oid_t* vob_oid,
                                           int32_t* vob_mtype, db_dbid_t* vob_type,
                                           int32_t* family_fl) {
  if (desc && desc->type == 1 && desc->text) {
    // Always terminated: the text is printed in lock reports.
    size_t n = strnlen(desc->text, sizeof db_debug_string - 1);
    memcpy(db_debug_string, desc->text, n);
    db_debug_string[n] = '\0';
  }
  int32_t st = db_start_trans(h, kind, area);
  if (st != 0) return st;
  *vob_dbid = 0;
  *vob_flags = 0;
  *vob_oid = TBS_OID_NULL;
  *vob_mtype = 0;
  *vob_type = 0;
  *family_fl = 0;
  if (area != 1) return 0;
  db_dbid_t obj = 0;
  st = db_get_wk_obj(h, 1, &obj);
  if (st == DB_ST_NOTHING) return 0;
  uint32_t flags = 0;
  if (st == 0) st = db_obj_get_info(h, obj, &flags, vob_mtype, vob_type, vob_oid);
  if (st != 0) {
    db_abort_trans(h);
    return st;
  }
  *vob_dbid = obj;
  *vob_flags = flags;
  if (!(flags & 0x40000)) return 0;
  static const db_call_spec s = {"db_start_trans_get_info", DB_KIND_PLAIN, 1, false};
  return db__call(s, h, {}, [&]() -> int32_t {
    h->modmaster = (flags & 0x2000000) ? 1 : 0;
    h->label_order = (flags & 0x20000000) ? 1 : 0;
    *family_fl = h->family_fl;
    int write_level = (flags & 0x20000) ? ((flags & 0x100000) ? 2 : 1) : 0;
    if (write_level == 2 && kind == 2 && h->client_fl < 3 && h->family_fl >= 3) {
      db__trans_abandon(h);
      return DB_ST_FL_TOO_LOW;
    }
    return 0;
  });
}

// ---- persistent area locks ----

static int32_t db__area_lock_body(db_handle_t* h, bool lock) {
  if (h->trans_kind != 2) DB_CALLER_ERR(h, DB_UNIT_TRANS);
  int32_t flag = 0;
  DB_SCHEMA(h, db__misc_access_area_lock, h, h->trans_area, 0, &flag);
  if (lock) {
    if (flag) return DB_ST_AREA_LOCKED;
    flag = 1;
    DB_SCHEMA(h, db__misc_access_area_lock, h, h->trans_area, 1, &flag);
    if (dbk_checkpoint_request(h->task) != 0) {
      db__err_print_err_info(h);
      imsg_print(IMSG_WARNING, DB_CAT, DB_MSG_NO_CHECKPOINT, h->db_dir);
    } else {
      h->ckpt_pending = 1;
    }
    return 0;
  }
  if (!flag) return DB_ST_NOTHING;
  flag = 0;
  DB_SCHEMA(h, db__misc_access_area_lock, h, h->trans_area, 1, &flag);
  return 0;
}

extern "C" int32_t db_area_lock(db_handle_t* h) {
  static const db_call_spec s = {"db_area_lock", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (h->deadman_count < 0) return DB_ST_FAIL;
    return db__area_lock_body(h, true);
  });
}

extern "C" int32_t db_area_unlock(db_handle_t* h) {
  static const db_call_spec s = {"db_area_unlock", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (h->deadman_count < 0) return DB_ST_FAIL;
    return db__area_lock_body(h, false);
  });
}

extern "C" int32_t db_area_get_lock(db_handle_t* h, int32_t area, int32_t* flag) {
  const db_call_spec s = {
      .kind = DB_KIND_READ, .area = 1 + (area != 1), .given = "db_area_get_lock"};
  return db__call(s, h, {}, [&] {
    DB_SCHEMA(h, db__misc_access_area_lock, h, s.area, 0, flag);
    return 0;
  });
}

// ---- bulk writes of a reload ----

// Mark: an update transaction of the area, begun without the client's
// request so that the update entry points accept the reload's writes.
// Unmark: its commit.  The reload restarts the mark every few thousand
// records so that no transaction grows with the dump.
// Kind 3: a reload writes also into an area that the dump says is locked.
//
// The restarts bound the transaction, not what a power loss may cost: a
// reload cut short leaves a database to be removed either way.  So while a
// mark is open the kernel's forced writes are off, and the commits of the
// restarts stay in the system's cache (a killed process loses none of it);
// the durable unmark turns them on again before its commit, which then
// syncs every file written since the first mark.
static std::unordered_set<const db_handle_t*> bulk_unforced;

void db__trans_bulk_release(db_handle_t* h) {
  if (bulk_unforced.erase(h)) (void)dbk_options_on(DBK_OPT_FORCE_WRITE, h->task);
}

int32_t db__trans_bulk_mark(db_handle_t* h, int32_t area) {
  // Off before the start, whose flush would sync the previous mark's writes.
  uint32_t opts = 0;
  if (h && h->task && dbk_options_get(&opts, h->task) == 0 && (opts & DBK_OPT_FORCE_WRITE) &&
      dbk_options_off(DBK_OPT_FORCE_WRITE, h->task) == 0)
    bulk_unforced.insert(h);
  int32_t status = db__trans_start(h, 3, area, false);
  if (status != 0) db__trans_bulk_release(h);
  return status;
}

int32_t db__trans_bulk_unmark(db_handle_t* h, int32_t durable) {
  if (durable) db__trans_bulk_release(h);
  int32_t status = h->trans_kind == 0 ? 0 : db__trans_end(h);
  db__trans_bulk_release(h);
  return status;
}
