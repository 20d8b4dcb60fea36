// db2_open.cpp - database handles: the open variants, close, the table of
// known handles, shut-down and detach, and the small per-handle settings.
//
// Known-database table: db_known_dbs points at an array of handle pointers
// (created with room for 5 on the first open, doubled when full);
// db_num_known_dbs counts the slots in use as a high-water mark.  A closed
// handle's slot becomes null and is reused by the next open.
#include <cstring>
#include <string>

#include "db/db_msg.h"
#include "db_frame.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "tbs/log.h"

db_handle_t** db_known_dbs = nullptr;
int32_t db_num_known_dbs = 0;
static int32_t db__known_cap = 0;

// Enters h in the first free slot; false on exhaustion.
static bool db__known_add(db_handle_t* h) {
  for (int32_t i = 0; i < db_num_known_dbs; i++)
    if (!db_known_dbs[i]) {
      db_known_dbs[i] = h;
      return true;
    }
  if (db_num_known_dbs == db__known_cap) {
    int32_t cap = db__known_cap ? db__known_cap * 2 : 5;
    if (cap <= db_num_known_dbs) cap = db_num_known_dbs + 1;
    auto* arr = static_cast<db_handle_t**>(stg_malloc(sizeof(db_handle_t*) * (size_t)cap));
    if (!arr) return false;
    if (db_num_known_dbs)
      memcpy(arr, db_known_dbs, sizeof(db_handle_t*) * (size_t)db_num_known_dbs);
    stg_free(db_known_dbs);
    db_known_dbs = arr;
    db__known_cap = cap;
  }
  db_known_dbs[db_num_known_dbs++] = h;
  return true;
}

static void db__known_remove(db_handle_t* h) {
  for (int32_t i = 0; i < db_num_known_dbs; i++)
    if (db_known_dbs[i] == h) {
      db_known_dbs[i] = nullptr;
      return;
    }
}

// Frees what the open allocated for h itself.
static void db__handle_free(db_handle_t* h) {
  if (!h) return;
  h->magic = 0;
  stg_free(h->client);
  stg_free(h->db_dir);
  stg_free(h);
}

// ---- open ----

static int32_t db__open(const char* client, const char* dir, int32_t intent, int32_t single_user,
                        int32_t page_buffers, int32_t client_fl, int32_t host_check,
                        db_handle_t** out) {
  if (out) *out = nullptr;
  db__conf_read_once();
  db_this_call = "open_db";
  static const db_call_spec s = {"open_db", DB_KIND_PLAIN};
  pfm_cleanup_t frame;
  pfm_cleanup_start(&frame);
  const int inhibit = pfm_inhibit_count();
  db_handle_t* h = nullptr;
  bool opened = false, bracket = false;
  int32_t status = 0;
  try {
    db__err_init_call();
    if (intent != 1 && intent != 2) DB_CALLER_ERR(nullptr, DB_UNIT_OPEN);
    if (!dir || !out) DB_CALLER_ERR(nullptr, DB_UNIT_OPEN);
    pfm_inhibit();
    h = static_cast<db_handle_t*>(stg_calloc(1, sizeof(db_handle_t)));
    if (!h) DB_CALLER_ERR(nullptr, DB_UNIT_OPEN);
    h->magic = DB_HANDLE_MAGIC;
    h->str_fd = -1;
    std::string path = dir;
    std::unique_ptr<db__host_names> hn(host_check ? new (std::nothrow) db__host_names : nullptr);
    int32_t rgy = 2;
    if (host_check) {
      if (!hn || fileutl_strip_leaf(dir, hn->parent, sizeof hn->parent, hn->leaf, sizeof hn->leaf))
        DB_CALLER_ERR(nullptr, DB_UNIT_OPEN);
      rgy = db__rgy_host_check(hn->parent, hn->host, sizeof hn->host, hn->local, sizeof hn->local);
      if (rgy == 1) {
        db__handle_free(h);
        h = nullptr;
        status = DB_ST_FAIL;
      } else if (rgy == 2) {
        imsg_print(IMSG_WARNING, DB_CAT, 84, client ? client : "", dir);
      } else {
        path = std::string(hn->local) + "/" + hn->leaf;
      }
    }
    if (h) {
      h->db_dir = stg_strdup(path.c_str());
      h->client = stg_strdup(client ? client : "");
      if (!h->db_dir || !h->client) DB_CALLER_ERR(nullptr, DB_UNIT_OPEN);
      if (host_check) {
        bool here;
        if (rgy == 0) {
          here = fileutl_is_localhost(hn->host) != 0;
        } else {
          std::string up = std::string(hn->parent) + "/..";
          here = server_validate_hostname(up.c_str(), hn->host, sizeof hn->host) == 0;
          if (!here)
            imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_WRONG_HOST,
                              "vob", up.c_str(), hn->host, h->client, "vob");
        }
        if (!here) {
          imsg_print_shared(IMSG_ERROR, "libdb", DB_CAT, 83, hn->host);
          db__handle_free(h);
          h = nullptr;
          status = DB_ST_FAIL;
        }
      }
    }
    if (h) {
      h->stats = db__stats_alloc(h);
      db__stats_collect_test(h->stats);
      db__stats_print_cond(h->stats);
      db__stats_start_call(h->stats, s.name());
      bracket = true;
      h->intent = intent;
      h->trans_id = 0;
      h->client_version = 0;
      h->client_fl = client_fl;
      h->family_fl = DB_FAMILY_FL_UNREAD;
      h->str_releases = nullptr;
      h->force_write = 1;
      h->fl_vob_dbid = h->fl_attr_type_dbid = 0;
      status = db__ctrl_open_db(h->db_dir, page_buffers, single_user, h);
      if (status != 0) {
        db__stats_free(&h->stats);
        db__handle_free(h);
        h = nullptr;
      } else {
        opened = true;
        h->deadman_timer = nullptr;
        h->deadman_count = 0;
      }
    }
    if (h && h->schema_version >= 80) {
      int32_t min_fl = 5, acl = 0;
      // The reads answer their defaults when the repository object is
      // missing; a failed read leaves the defaults in force.
      if (db_start_trans(h, 1, 1) == 0) {
        db_vob_get_min_client_fl(h, &min_fl);
        db_vob_get_acl_enforcement(h, &acl);
        db_end_trans(h);
      }
      db_this_call = "open_db";
      if (client_fl < min_fl || (acl == 2 && client_fl < 8) || (acl == 3 && client_fl < 10)) {
        db_close_db(h);
        h = nullptr;
        status = DB_ST_FL_TOO_LOW;
      }
    }
    // A shared open's last word to the lock manager rides with the check's
    // lock request above; without one it goes now.
    if (h && dbk_lock_flush(h->task) != 0) {
      db__err_print_err_info(h);
      db_close_db(h);
      h = nullptr;
      status = DB_ST_FAIL;
    }
    if (h) {
      if (!db__known_add(h)) DB_CALLER_ERR(nullptr, DB_UNIT_OPEN);
      *out = h;
    }
    pfm_enable();
    if (h) {
      db__stats_end_call(h->stats, s.name());
      db__ctrl_become_root(h);
    }
  } catch (const pfm_raise_error& e) {
    int code = pfm_cleanup_caught(&frame, e);
    if (h) {
      db__known_remove(h);
      if (bracket) db__stats_end_call(h->stats, s.name());
      if (opened) (void)pfm_cleanup_run([&] { db__ctrl_close_db(h); });
      if (h->stats) db__stats_free(&h->stats);
      db__handle_free(h);
    }
    if (out) *out = nullptr;
    if (code != DB_RAISE_CODE) pfm_raise(code);
    pfm_enable();
    return DB_ST_FAIL;
  }
  db__frame_release(&frame, inhibit, DB_UNIT_OPEN, __LINE__);
  return status;
}

extern "C" int32_t db_open_db(const char* client, const char* db_dir, int32_t intent,
                              int32_t client_fl, db_handle_t** out) {
  return db__open(client, db_dir, intent, 0, 0, client_fl, 1, out);
}

extern "C" int32_t db_open_db_skip_host_check(const char* client, const char* db_dir,
                                              int32_t intent, int32_t client_fl,
                                              db_handle_t** out) {
  return db__open(client, db_dir, intent, 0, 0, client_fl, 0, out);
}

extern "C" int32_t db_open_db_no_trans(const char* client, const char* db_dir, int32_t intent,
                                       int32_t page_buffers, int32_t host_check,
                                       db_handle_t** out) {
  return db__open(client, db_dir, intent, 1, page_buffers, 9, host_check, out);
}

// ---- close ----

extern "C" int32_t db_close_db(db_handle_t* h) {
  db_this_call = "db_close_db";
  static const db_call_spec s = {"db_close_db", DB_KIND_PLAIN};
  pfm_cleanup_t frame;
  pfm_cleanup_start(&frame);
  const int inhibit = pfm_inhibit_count();
  bool handle_ok = false;
  db_stats_t* stats = nullptr;
  try {
    db__err_init_call();
    if (!h || h->magic != DB_HANDLE_MAGIC) pfm_raise(DB_RAISE_CODE);
    if (db__ctrl_become_vob_owner(h) != 0) pfm_raise(DB_RAISE_CODE);
    h->called = 1;
    db__stats_start_call(h->stats, s.name());
    handle_ok = true;
    if (h->trans_kind != 0) DB_CALLER_ERR(h, DB_UNIT_OPEN);
    pfm_inhibit();
    // Cursors first: their release may still read through the database.
    db__scan_free_all(h);
    db__deadman_cancel(h);
    db__ctrl_close_db(h);
    while (db_str_release_t* r = h->str_releases) {
      h->str_releases = r->next;
      stg_free(r);
    }
    db__stats_pre_free(h->stats);
    db__ctrl_become_root(h);
    stats = h->stats;
    db__known_remove(h);
    db__handle_free(h);
    h = nullptr;
    pfm_enable();
    db__stats_end_call(stats, s.name());
    db__stats_print(stats, 0);
    db__stats_free(&stats);
  } catch (const pfm_raise_error& e) {
    int code = pfm_cleanup_caught(&frame, e);
    return db__frame_raised(s, h, handle_ok && h, code);
  }
  db__frame_release(&frame, inhibit, DB_UNIT_OPEN, __LINE__);
  return 0;
}

// ---- shut-down and detach ----

extern "C" int32_t db_shut_all_dbs(void) {
  db_this_call = "db_shut_all_dbs";
  int32_t st = 0;
  for (int32_t i = 0; i < db_num_known_dbs && st == 0; i++) {
    db_handle_t* h = db_known_dbs[i];
    if (!h) continue;
    if (h->trans_kind != 0) st = db_abort_trans(h);
    if (st == 0) st = db_close_db(h);
  }
  db_this_call = "No Call";
  db_debug_string[0] = '\0';
  return st;
}

extern "C" int32_t db_detach_from_vob(int32_t, const char* storage_dir) {
  db_this_call = "db_detach_from_vob";
  char host[65] = "", local[1025] = "";
  int32_t rgy = db__rgy_host_check(storage_dir, host, sizeof host, local, sizeof local);
  if (rgy == 1) return DB_ST_FAIL;
  int32_t st = 0;
  const bool trace = imsg_get_desired_verbosity() >= 4 && imsg_should_trace("libdb", 4);
  for (int32_t i = 0; i < db_num_known_dbs && st == 0; i++) {
    db_handle_t* h = db_known_dbs[i];
    if (!h) continue;
    char parent[4096];
    if (fileutl_strip_leaf(h->db_dir, parent, sizeof parent, nullptr, 0) != 0) continue;
    // Without a registry entry no local path was read: nothing matches.
    if (rgy == 0 && strcmp(parent, local) == 0) {
      if (trace)
        imsg_print(IMSG_TRACE, nullptr, -1, "db_server closing db handle for vob %s\n", local);
      st = db_abort_trans(h);
      if (st == 0) st = db_close_db(h);
    } else if (trace) {
      imsg_print(IMSG_TRACE, nullptr, -1, "db_server ignoring db handle for vob %s\n", parent);
    }
  }
  db_this_call = "No Call";
  db_debug_string[0] = '\0';
  return st;
}

// ---- per-handle settings ----

extern "C" int32_t db_client_version(db_handle_t* h, int32_t version) {
  static const db_call_spec s = {"db_client_version", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&] {
    h->client_version = version == 0 ? 2 : version;
    return 0;
  });
}

extern "C" int32_t db_set_intent(db_handle_t* h, int32_t intent) {
  static const db_call_spec s = {"db_set_intent", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&] {
    if ((intent != 1 && intent != 2) || h->trans_kind != 0) DB_CALLER_ERR(h, DB_UNIT_OPEN);
    h->intent = intent;
    return 0;
  });
}

extern "C" int32_t db_set_effective_ids_from_db_dir(const char* db_dir) {
  return db__ctrl_set_effective_ids_from_db_dir(db_dir, 0, 0);
}

extern "C" void db_enable_dynamic_effective_ids_switch(void) {}
