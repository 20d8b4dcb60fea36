// db_model.cpp - the scripted storage side and kernel (see db_model.h).
#include "db_model.h"

#include <cstdarg>
#include <cstring>

#include "db/db_msg.h"
#include "db_backend.h"
#include "dbk/dbk.h"
#include "ks/imsg.h"
#include "ks/pfm.h"
#include "ks/stg.h"

struct dbk_task {
  model::Db* db;
  bool trans = false;
  bool pending_set[3] = {false, false, false};
  int32_t pending[3] = {0, 0, 0};
};

struct db_stats {
  int depth;
};

namespace model {

State& st() {
  static State s;
  return s;
}
void reset() {
  st() = State();
}

void check_dbid(db_handle_t* h, db_dbid_t id) {
  for (db_dbid_t x : st().input_ids)
    if (x == id) {
      db__err_info.client_dbid_missing = 1;
      db__err_info.missing_dbid = id;
      pfm_raise(666);
    }
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_DBID_NOT_FOUND, (long)id, h->client, h->db_dir, "model", 1);
  pfm_raise(666);
}

db_cursor_t* cursor_new() {
  auto* c = static_cast<db_cursor_t*>(stg_calloc(1, sizeof(db_cursor_t)));
  st().live_cursors++;
  return c;
}

}  // namespace model

using model::st;

// ---- kernel ----
int dbk_trans_begin(const char*, dbk_task_t* t) {
  if (t->trans || st().fail_begin) return DBK_ERR_TRACTIVE;
  t->trans = true;
  st().kernel_begins++;
  return 0;
}
int dbk_trans_end(dbk_task_t* t) {
  if (st().fail_commit) return DBK_ERR_SYSERR;
  for (int a = 1; a <= 2; a++)
    if (t->pending_set[a]) t->db->area_lock[a] = t->pending[a];
  *t = dbk_task{t->db};
  st().kernel_commits++;
  return 0;
}
int dbk_trans_abort(dbk_task_t* t) {
  *t = dbk_task{t->db};
  st().kernel_aborts++;
  return 0;
}
int dbk_lock_free_all(dbk_task_t*) {
  st().lock_frees++;
  return 0;
}
int dbk_lock_flush(dbk_task_t*) {
  return 0;
}

int dbk_lock_set_timeout(int seconds, dbk_task_t*) {
  st().timeouts_set++;
  st().last_timeout = seconds;
  return 0;
}
// The model task has no options: a bulk mark leaves them alone.
int dbk_options_get(uint32_t* bits, dbk_task_t*) {
  *bits = 0;
  return 0;
}
int dbk_options_on(uint32_t, dbk_task_t*) {
  return 0;
}
int dbk_options_off(uint32_t, dbk_task_t*) {
  return 0;
}
// The model prints no kernel lines: the call driver's output hook has nowhere to go.
void dbk_set_output_hook(dbk_output_fn, void*) {}
int dbk_checkpoint_request(dbk_task_t*) {
  if (st().fail_checkpoint) return DBK_ERR_NOLOCKMGR;
  st().checkpoints++;
  return 0;
}

// ---- control files ----
int db__ctrl_open_db(const char* dir, int, int, db_handle_t* h) {
  auto it = st().dbs.find(dir);
  if (it == st().dbs.end()) return 1;
  h->schema_version = it->second.schema;
  h->task = new dbk_task{&it->second};
  return 0;
}
int db__ctrl_close_db(db_handle_t* h) {
  delete h->task;
  h->task = nullptr;
  return 1;
}
int db__ctrl_create_db(const char* dir, int32_t version) {
  if (version == 0x7fffffff) version = 80;
  if (version != 54 && version != 80) {
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_SCHEMA_UNSUPPORTED, version);
    return version < 54 ? 5 : version > 80 ? 6 : 1;
  }
  model::Db d;
  d.schema = version;
  st().dbs[dir] = d;
  return 0;
}
int db__ctrl_delete_db(const void*, const void*) {
  return 1;
}
int32_t db__ctrl_get_schema_version(const char* dir) {
  auto it = st().dbs.find(dir);
  return it == st().dbs.end() ? 0 : it->second.schema;
}
int db__ctrl_get_schema_versions(int32_t v, int* sup, int cap, int32_t* list, int* count,
                                 int* total) {
  static const int32_t vs[2] = {54, 80};
  *sup = (v == 54 || v == 80) ? 1 : 0;
  int32_t n = cap < 2 ? cap : 2;
  for (int32_t i = 0; i < n; i++) list[i] = vs[i];
  *count = n < 0 ? 0 : n;
  *total = 2;
  return 0;
}
int db__ctrl_read_replica_uuid(const char*, tbs_uuid_t* u) {
  memset(u, 0, sizeof *u);
  return 0;
}
int32_t db__ctrl_schema_version(void) {
  return 80;
}
int db__ctrl_set_effective_ids_from_db_dir(const char*, int, int) {
  return 0;
}
int db__ctrl_become_vob_owner(db_handle_t*) {
  return 0;
}
int db__ctrl_become_root(db_handle_t*) {
  return 0;
}
int32_t db__load_get_schema_version(const char*) {
  return 0;
}

// ---- error state ----
void db__err_init_call(void) {
  db__err_info.client_dbid_missing = 0;
  st().input_ids.clear();
}
void db__err_input_dbids(int n, ...) {
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; i++) st().input_ids.push_back(va_arg(ap, db_dbid_t));
  va_end(ap);
}
void db__err_input_dbid(db_dbid_t dbid) {
  if (dbid) st().input_ids.push_back(dbid);
}
void db__err_print_err_info(db_handle_t*) {
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_DBMS_ERROR);
}
void db__err_abort_call(void) {
  pfm_raise(666);
}

void db__cursor_close(db_handle_t*, db_cursor_t** c) {
  if (!*c) return;
  stg_free(*c);
  *c = nullptr;
  st().live_cursors--;
}

// ---- statistics: only the bracket depth is kept ----
db_stats_t* db__stats_alloc(db_handle_t*) {
  st().stats_allocs++;
  return static_cast<db_stats_t*>(stg_calloc(1, sizeof(db_stats_t)));
}
void db__stats_collect_test(db_stats_t*) {}
void db__stats_print_cond(db_stats_t*) {}
void db__stats_start_call(db_stats_t*, const char*) {
  st().stats_depth++;
}
void db__stats_end_call(db_stats_t*, const char*) {
  st().stats_depth--;
}
void db__stats_abort_call(db_stats_t*, const char*) {
  st().stats_depth--;
}
void db__stats_pre_free(db_stats_t*) {}
void db__stats_print(db_stats_t*, int) {}
void db__stats_free(db_stats_t** s) {
  stg_free(*s);
  *s = nullptr;
  st().stats_allocs--;
}
void db__stats_request_locks(db_stats_t*) {}
void db__stats_locks_granted(db_stats_t*, db_handle_t*, int, int, char) {}
void db__stats_locks_promoted(db_stats_t*, db_handle_t*) {}
void db__stats_locks_freed(db_stats_t*, db_handle_t*) {}

// ---- storage, both schemas alike ----
static int32_t lock_area(db_handle_t* h, int32_t area, char letter, int32_t) {
  if (st().refuse_locks > 0 && (!st().refuse_letter || st().refuse_letter == letter)) {
    st().refuse_locks--;
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_LOCK_TIMEOUT, h->db_dir);
    return 0;
  }
  st().locks.push_back(std::to_string(area) + letter);
  return 1;
}
int db__lock_area_80(db_handle_t* h, int a, char l, int t) {
  return lock_area(h, a, l, t);
}
int db__lock_area_54(db_handle_t* h, int a, char l, int t) {
  return lock_area(h, a, l, t);
}

static void access_area_lock(db_handle_t* h, int32_t area, int32_t write, int32_t* flag) {
  dbk_task_t* t = h->task;
  if (write) {
    t->pending_set[area] = true;
    t->pending[area] = *flag;
  } else {
    *flag = t->pending_set[area] ? t->pending[area] : t->db->area_lock[area];
  }
}
void db__misc_access_area_lock_80(db_handle_t* h, int a, int w, int32_t* f) {
  access_area_lock(h, a, w, f);
}
void db__misc_access_area_lock_54(db_handle_t* h, int a, int w, int32_t* f) {
  access_area_lock(h, a, w, f);
}
static int32_t gen_tid(db_handle_t* h, int32_t area, int32_t* locked) {
  *locked = h->task->db->area_lock[area];
  return h->task->db->next_tid[area]++;
}
int32_t db__misc_gen_tid_80(db_handle_t* h, int a, int32_t* l) {
  return gen_tid(h, a, l);
}
int32_t db__misc_gen_tid_54(db_handle_t* h, int a, int32_t* l) {
  return gen_tid(h, a, l);
}
void db__str_file_really_free_80(db_handle_t*, int) {}
void db__str_file_really_free_54(db_handle_t*, int) {}
void db__str_file_fsync_80(db_handle_t*, int) {}
void db__str_file_fsync_54(db_handle_t*, int) {}
static int32_t family_fl(db_handle_t* h, int32_t* fl) {
  *fl = h->task->db->family_fl;
  return *fl == DB_FAMILY_FL_UNREAD ? 0 : 1;
}
int db__vob_get_family_fl_80(db_handle_t* h, int32_t* fl) {
  return family_fl(h, fl);
}
int db__vob_get_family_fl_54(db_handle_t* h, int32_t* fl) {
  return family_fl(h, fl);
}

// ---- repository settings (schema 80; schema 54 refuses) ----
[[noreturn]] static void refuse(db_handle_t* h) {
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_INVALID_RPC, h->client, h->db_dir);
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_INTERNAL_ERROR, "model", 1);
  pfm_raise(666);
}
void db__vob_get_acl_enforcement_80(db_handle_t* h, int32_t* v) {
  *v = h->task->db->acl;
}
void db__vob_get_acl_enforcement_54(db_handle_t* h, int32_t*) {
  refuse(h);
}
void db__vob_set_acl_enforcement_80(db_handle_t* h, int32_t v) {
  h->task->db->acl = v;
}
void db__vob_set_acl_enforcement_54(db_handle_t* h, int32_t) {
  refuse(h);
}
void db__vob_get_min_client_fl_80(db_handle_t* h, int32_t* v) {
  *v = h->task->db->min_fl;
}
void db__vob_get_min_client_fl_54(db_handle_t* h, int32_t*) {
  refuse(h);
}
void db__vob_set_min_client_fl_80(db_handle_t* h, int32_t v) {
  h->task->db->min_fl = v;
}
void db__vob_set_min_client_fl_54(db_handle_t* h, int32_t) {
  refuse(h);
}
void db__vob_get_vob_owner_80(db_handle_t*, vob_owner_info_t*) {}
void db__vob_get_vob_owner_54(db_handle_t* h, vob_owner_info_t*) {
  refuse(h);
}
void db__vob_set_vob_owner_80(db_handle_t*, const vob_owner_info_t*) {}
void db__vob_set_vob_owner_54(db_handle_t* h, const vob_owner_info_t*) {
  refuse(h);
}
void db__vob_delete_vob_owner_80(db_handle_t*) {}
void db__vob_delete_vob_owner_54(db_handle_t* h) {
  refuse(h);
}
int db__vob_get_wkf_pvob_info_80(db_handle_t*, pvob_info_t*) {
  return 0;
}
int db__vob_get_wkf_pvob_info_54(db_handle_t* h, pvob_info_t*) {
  refuse(h);
}
void db__vob_set_wkf_pvob_info_80(db_handle_t*, const pvob_info_t*) {}
void db__vob_set_wkf_pvob_info_54(db_handle_t* h, const pvob_info_t*) {
  refuse(h);
}
void db__vob_evil_twin_get_info_80(db_handle_t*, vob_evil_twin_info_t* t) {
  t->mode = 3;
  t->flag = 1;
}
void db__vob_evil_twin_get_info_54(db_handle_t* h, vob_evil_twin_info_t*) {
  refuse(h);
}
void db__vob_evil_twin_set_info_80(db_handle_t*, const vob_evil_twin_info_t*) {}
void db__vob_evil_twin_set_info_54(db_handle_t* h, const vob_evil_twin_info_t*) {
  refuse(h);
}

// One pair per call; the cursor counts the pairs returned and is closed
// after the last.  Element 999 is looked up and not found; element 998
// fails after making the walk's cursor, 997 after closing it.
int32_t db__ns_find_evil_twins_80(db_handle_t* h, db_dbid_t dir_elem, int32_t, db_cursor_t** c,
                                  int32_t, db_dbid_t* elem, db_dbid_t* v1, db_dbid_t* v2,
                                  db_dbid_t* o1, db_dbid_t* o2) {
  if (dir_elem == 999) model::check_dbid(h, dir_elem);
  if (dir_elem == 998 && !*c) *c = model::cursor_new();
  if (dir_elem == 997) db__cursor_close(h, c);
  if (dir_elem == 998 || dir_elem == 997) model::check_dbid(h, 999);
  *elem = *v1 = *v2 = *o1 = *o2 = 0;
  if (h->task->db->twins == 0) return 0;
  if (!*c) *c = model::cursor_new();
  int64_t n = ++(*c)->w[0];
  *elem = 100;
  *o1 = (db_dbid_t)(200 + n);
  *o2 = (db_dbid_t)(300 + n);
  if (n >= h->task->db->twins) db__cursor_close(h, c);
  return 0;
}
int32_t db__ns_find_evil_twins_54(db_handle_t* h, db_dbid_t, int32_t, db_cursor_t**, int32_t,
                                  db_dbid_t*, db_dbid_t*, db_dbid_t*, db_dbid_t*, db_dbid_t*) {
  refuse(h);
}

void db__err_dbms(db_handle_t* h, const char* unit, int line) {
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_DBMS_ERROR_AT, unit, line);
  db__err_print_err_info(h);
  pfm_raise(666);
}

// The object entry points the session layer calls, as the scripted storage
// side answers them: no well-known objects.
extern "C" int32_t db_get_wk_obj(db_handle_t*, int32_t, db_dbid_t* out) {
  if (out) *out = 0;
  return DB_ST_NOTHING;
}

extern "C" int32_t db_obj_get_info(db_handle_t*, db_dbid_t, uint32_t*, int32_t*, db_dbid_t*,
                                   tbs_oid_t*) {
  return DB_ST_FAIL;
}

// The driver's object calls are not part of the scripted storage side.
#include "db_call_rows.h"
const db_call_row* db__call_obj_rows(size_t* count) {
  *count = 0;
  return nullptr;
}
const db_call_row* db__call_do_rows(size_t* count) {
  *count = 0;
  return nullptr;
}
const db_call_row* db__call_meta_rows(size_t* count) {
  *count = 0;
  return nullptr;
}
const db_call_row* db__call_wkf_rows(size_t* count) {
  *count = 0;
  return nullptr;
}
const db_call_row* db__call_sec_rows(size_t* count) {
  *count = 0;
  return nullptr;
}
const db_call_row* db__call_proc_rows(size_t* count) {
  *count = 0;
  return nullptr;
}
