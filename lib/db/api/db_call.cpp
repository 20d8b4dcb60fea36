// db_call.cpp - a line-driven driver of the public entry points, for tests
// and for trying a database by hand ("tvdb call DIR").
//
// Input: one call a line, its name then decimal arguments; blank lines and
// lines starting with '#' are skipped.  Output: one line a call, the name,
// the status and the call's outputs as name=value:
//
//   create 80          ->  create 0
//   open               ->  open 0
//   start 2 1          ->  start 0
//   area_get_lock 1    ->  area_get_lock 0 flag=0
//
// Calls on objects take texts too (names; "-" for none), and a line
// "NAME = call ..." keeps the call's first output value for later lines as
// $NAME:
//
//   elem = obj_create 5 a.c        ->  obj_create 0 obj=7
//   obj_name $elem 16              ->  obj_name 0 name=a.c
//
// One handle at a time; the calls that need it fail with "no handle" when
// none is open.  At the end of the input an open handle is closed (its
// transaction abandoned first).  Adding a call is one row of the table.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "db/db_call.h"

namespace {

struct db_call_ctx {
  const char* dir;
  FILE* out;
  db_handle_t* h = nullptr;
  std::vector<int32_t> cursors;   // scan cursor ids, by the driver's slot
  std::vector<std::string> w;     // the call's argument words as written
};

typedef int32_t (*db_call_fn)(db_call_ctx& c, const int32_t* a, std::string& outs);

struct db_call_row {
  const char* name;
  int min_args, max_args;
  bool needs_handle;
  db_call_fn fn;
  bool text = false;              // words that are no numbers are texts
};

#define DB_CALL_MAX_ARGS 8

void put(std::string& o, const char* key, long long v) {
  o += " ";
  o += key;
  o += "=";
  o += std::to_string(v);
}

int32_t c_create(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_create_db_schema(0, c.dir, 0, a[0]);
}
int32_t c_open(db_call_ctx& c, const int32_t* a, std::string&) {
  if (c.h) return DB_ST_FAIL;
  return db_open_db_skip_host_check("tvdb call", c.dir, a[0], a[1], &c.h);
}
int32_t c_open_no_trans(db_call_ctx& c, const int32_t* a, std::string&) {
  if (c.h) return DB_ST_FAIL;
  return db_open_db_no_trans("tvdb call", c.dir, a[0], a[1], 0, &c.h);
}
int32_t c_close(db_call_ctx& c, const int32_t*, std::string&) {
  int32_t st = db_close_db(c.h);
  if (st == 0) c.h = nullptr;
  return st;
}
int32_t c_start(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_start_trans(c.h, a[0], a[1]);
}
int32_t c_end(db_call_ctx& c, const int32_t*, std::string&) { return db_end_trans(c.h); }
int32_t c_abort(db_call_ctx& c, const int32_t*, std::string&) { return db_abort_trans(c.h); }
int32_t c_area_lock(db_call_ctx& c, const int32_t*, std::string&) { return db_area_lock(c.h); }
int32_t c_area_unlock(db_call_ctx& c, const int32_t*, std::string&) {
  return db_area_unlock(c.h);
}
int32_t c_area_get_lock(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t flag = 0;
  int32_t st = db_area_get_lock(c.h, a[0], &flag);
  if (st == 0) put(o, "flag", flag);
  return st;
}
int32_t c_intent(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_set_intent(c.h, a[0]);
}
int32_t c_client_version(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_client_version(c.h, a[0]);
}
int32_t c_schema_version(db_call_ctx& c, const int32_t*, std::string& o) {
  int32_t v = 0, cur = 0;
  int32_t st = db_get_schema_version(0, c.dir, &v, &cur);
  put(o, "version", v);
  put(o, "current", cur);
  return st;
}
int32_t c_schema_versions(db_call_ctx&, const int32_t* a, std::string& o) {
  int32_t sup = 0, list[2] = {0, 0}, n = 0, total = 0;
  int32_t cap = a[1] < 0 ? 0 : (a[1] > 2 ? 2 : a[1]);
  int32_t st = db_get_schema_versions(0, a[0], &sup, cap, list, &n, &total);
  put(o, "supported", sup);
  for (int32_t i = 0; i < n && i < 2; i++) put(o, "v", list[i]);
  put(o, "total", total);
  return st;
}
int32_t c_get_acl(db_call_ctx& c, const int32_t*, std::string& o) {
  int32_t v = -1;
  int32_t st = db_vob_get_acl_enforcement(c.h, &v);
  if (st == 0) put(o, "level", v);
  return st;
}
int32_t c_set_acl(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_vob_set_acl_enforcement(c.h, a[0]);
}
int32_t c_get_min_fl(db_call_ctx& c, const int32_t*, std::string& o) {
  int32_t v = -1;
  int32_t st = db_vob_get_min_client_fl(c.h, &v);
  if (st == 0) put(o, "level", v);
  return st;
}
int32_t c_set_min_fl(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_vob_set_min_client_fl(c.h, a[0]);
}
int32_t c_get_twins(db_call_ctx& c, const int32_t*, std::string& o) {
  vob_evil_twin_info_t t = {-1, -1};
  int32_t st = db_vob_evil_twin_get_info(c.h, &t);
  if (st == 0) {
    put(o, "mode", t.mode);
    put(o, "case", t.flag);
  }
  return st;
}
int32_t c_set_twins(db_call_ctx& c, const int32_t* a, std::string&) {
  vob_evil_twin_info_t t = {a[0], a[1]};
  return db_vob_evil_twin_set_info(c.h, &t);
}
int32_t c_get_owner(db_call_ctx& c, const int32_t*, std::string& o) {
  vob_owner_info_t w;
  memset(&w, 0, sizeof w);
  int32_t st = db_vob_get_vob_owner(c.h, &w);
  if (st == 0) {
    put(o, "owner_len", w.owner[0]);
    put(o, "group_len", w.group[0]);
    put(o, "groups", w.ngroups);
  }
  return st;
}
int32_t c_delete_owner(db_call_ctx& c, const int32_t*, std::string&) {
  return db_vob_delete_vob_owner(c.h);
}
int32_t c_twins(db_call_ctx& c, const int32_t* a, std::string& o) {
  // twins SLOT ELEM KIND ANY: one step of the evil-twin scan in cursor slot
  if (a[0] < 0 || a[0] > 63) return DB_ST_FAIL;
  if ((size_t)a[0] >= c.cursors.size()) c.cursors.resize((size_t)a[0] + 1, 0);
  db_dbid_t e = 0, v1 = 0, v2 = 0, o1 = 0, o2 = 0;
  int32_t st = db_ns_find_evil_twins(c.h, (db_dbid_t)a[1], a[2], &c.cursors[(size_t)a[0]], a[3],
                                     &e, &v1, &v2, &o1, &o2);
  if (st == 0) {
    put(o, "cursor", c.cursors[(size_t)a[0]]);
    put(o, "elem", e);
    put(o, "obj1", o1);
    put(o, "obj2", o2);
  }
  return st;
}
int32_t c_cursor_close(db_call_ctx& c, const int32_t* a, std::string&) {
  if (a[0] < 0 || (size_t)a[0] >= c.cursors.size()) return DB_ST_FAIL;
  return db_cursor_close(c.h, &c.cursors[(size_t)a[0]]);
}
int32_t c_delete(db_call_ctx& c, const int32_t*, std::string&) { return db_delete_db(0, c.dir); }


// ---- objects, the version tree, the namespace and checkouts ----

// A text word: "-" stands for none.
const char* text_arg(db_call_ctx& c, int i) {
  return (size_t)i < c.w.size() && c.w[(size_t)i] != "-" ? c.w[(size_t)i].c_str() : nullptr;
}

int32_t* slot_of(db_call_ctx& c, int32_t slot) {
  if (slot < 0 || slot > 63) return nullptr;
  if ((size_t)slot >= c.cursors.size()) c.cursors.resize((size_t)slot + 1, 0);
  return &c.cursors[(size_t)slot];
}

int32_t c_obj_create(db_call_ctx& c, const int32_t* a, std::string& o) {
  // obj_create MTYPE NAME|- TYPE MASTER: a fresh OID each time
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t d = 0;
  int32_t st = db_obj_create(c.h, &oid, a[0], text_arg(c, 1), (db_dbid_t)a[2], (db_dbid_t)a[3], nullptr, &d);
  if (st == 0) put(o, "obj", d);
  return st;
}
int32_t c_obj_delete(db_call_ctx& c, const int32_t* a, std::string&) { return db_obj_delete(c.h, (db_dbid_t)a[0]); }
int32_t c_obj_set_name(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_obj_set_name(c.h, (db_dbid_t)a[0], text_arg(c, 1) ? text_arg(c, 1) : "");
}
int32_t c_obj_name(db_call_ctx& c, const int32_t* a, std::string& o) {
  // obj_name OBJ SIZE: the name read into a buffer of SIZE bytes
  if (a[1] < 0 || a[1] > 4096) return DB_ST_FAIL;
  std::string buf((size_t)a[1] + 1, '\0');
  int32_t st = db_obj_get_name(c.h, (db_dbid_t)a[0], a[1], buf.data());
  if (a[1] > 0) o += " name=" + std::string(buf.c_str());
  return st;
}
int32_t c_obj_resolve(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t d = 0;
  int32_t st = db_obj_resolve_name(c.h, a[0], text_arg(c, 1) ? text_arg(c, 1) : "", &d);
  put(o, "obj", d);
  return st;
}
int32_t c_obj_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  uint32_t info = 0;
  int32_t mtype = 0;
  db_dbid_t type = 0;
  int32_t st = db_obj_get_info(c.h, (db_dbid_t)a[0], &info, &mtype, &type, nullptr);
  if (st == 0) {
    put(o, "mtype", mtype);
    put(o, "type", type);
    put(o, "info", info);
  }
  return st;
}
int32_t c_set_wk(db_call_ctx& c, const int32_t* a, std::string&) { return db_set_wk_obj(c.h, a[0], (db_dbid_t)a[1]); }
int32_t c_get_wk(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t d = 0;
  int32_t st = db_get_wk_obj(c.h, a[0], &d);
  put(o, "obj", d);
  return st;
}
int32_t c_sprout_main(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_elem_sprout_main_branch(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1]);
}
int32_t c_sprout(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_ver_sprout_branch(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1]);
}
int32_t c_add_ver(db_call_ctx& c, const int32_t* a, std::string&) {
  // add_ver BRA VER SECONDS
  db_ctime_t t{a[2], 0};
  return db_branch_add_ver(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], &t);
}
int32_t c_branch_ver(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t v = 0;
  int32_t st = db_branch_get_ver(c.h, (db_dbid_t)a[0], a[1], &v);
  put(o, "ver", v);
  return st;
}
int32_t c_main_branch(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t b = 0;
  int32_t st = db_elem_get_main_branch(c.h, (db_dbid_t)a[0], &b);
  put(o, "branch", b);
  return st;
}
int32_t c_latest(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_ctime_t t{a[1], 0};
  db_dbid_t v = 0;
  int32_t latest = 0;
  int32_t st = db_branch_get_latest_ver(c.h, (db_dbid_t)a[0], &t, &v, &latest);
  put(o, "ver", v);
  put(o, "latest", latest);
  return st;
}
int32_t c_pred(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t p = 0;
  int32_t ck = 0, same = 0;
  int32_t st = db_ver_get_pred_ver(c.h, (db_dbid_t)a[0], &p, &ck, &same);
  put(o, "pred", p);
  put(o, "ckout", ck);
  put(o, "same", same);
  return st;
}
// A scan step: "<call> SLOT ARGS... MAX" prints the count and the dbids.
int32_t scan_out(int32_t st, int32_t* cur, const db_dbid_t* out, int32_t n, std::string& o) {
  if (st) return st;
  put(o, "cursor", *cur);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) put(o, "id", out[i]);
  return st;
}
int32_t c_branch_vers(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_branch_next_vers(c.h, (db_dbid_t)a[1], cur, a[2], out, &n);
  return scan_out(st, cur, out, n, o);
}
int32_t c_next_ckouts(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[3] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_next_ckouts(c.h, (db_dbid_t)a[1], (db_dbid_t)a[2], cur, a[3], out, &n);
  return scan_out(st, cur, out, n, o);
}
int32_t c_type_objs(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_type_next_objs(c.h, (db_dbid_t)a[1], cur, a[2], out, &n);
  return scan_out(st, cur, out, n, o);
}
int32_t c_catalog(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_nsdir_ver_catalog_obj(c.h, (db_dbid_t)a[0], text_arg(c, 1), (db_dbid_t)a[2]);
}
int32_t c_uncatalog(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_nsdir_ver_uncatalog_obj(c.h, (db_dbid_t)a[0], text_arg(c, 1) ? text_arg(c, 1) : "");
}
int32_t c_lookup(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t d = 0;
  int32_t st = db_nsdir_ver_lookup_entry(c.h, (db_dbid_t)a[0], text_arg(c, 1) ? text_arg(c, 1) : "", &d);
  put(o, "obj", d);
  return st;
}
int32_t c_entries(db_call_ctx& c, const int32_t* a, std::string& o) {
  // entries DIRVER TEXT_SIZE: the first 16 entries' names
  if (a[1] < 0 || a[1] > 65536) return DB_ST_FAIL;
  std::string text((size_t)a[1] + 1, '\0');
  db_nsent_t ents[16];
  int32_t used = 0, n = 0, done = 0;
  int32_t st = db_nsdir_ver_next_entries(c.h, (db_dbid_t)a[0], 0, 0, text.data(), a[1], &used, ents, 16, &n, &done);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) o += std::string(" ") + ents[i].name + "=" + std::to_string(ents[i].obj);
  return st;
}
int32_t c_ckout(db_call_ctx& c, const int32_t* a, std::string&) {
  // ckout VER BRA PRED_NUM VIEW LOCKING
  db_dbid_t out = 0;
  return db_ckout_create(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], a[2], (db_dbid_t)a[3], a[4], 0, &out);
}
int32_t c_ckout_delete(db_call_ctx& c, const int32_t* a, std::string&) { return db_ckout_delete(c.h, (db_dbid_t)a[0]); }
int32_t c_ckout_find(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t v = 0;
  int32_t st = db_ckout_find(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], &v);
  put(o, "ckout", v);
  return st;
}
int32_t c_view_create(db_call_ctx& c, const int32_t*, std::string& o) {
  // view_create HOST PATH: a view of a fresh identity
  tbs_oid_t oid;
  tbs_uuid_t uuid;
  tbs_oid_create(&oid);
  tbs_oid_to_uuid(&oid, &uuid);
  db_dbid_t v = 0;
  int32_t created = 0;
  int32_t st = db_view_create(c.h, &uuid, text_arg(c, 0) ? text_arg(c, 0) : "", text_arg(c, 1) ? text_arg(c, 1) : "",
                              &v, &created);
  put(o, "view", v);
  put(o, "created", created);
  return st;
}
int32_t c_records(db_call_ctx& c, const int32_t* a, std::string& o) {
  // records REC: how many records of the kernel record type (schema-80 number) exist
  int rec = c.h->schema_version == 54 && a[0] >= 10026 ? a[0] - 18 : a[0];
  long n = 0;
  for (int st = dbk_rec_scan_first(rec, c.h->task, -1); st == 0; st = dbk_rec_scan_next(c.h->task, -1)) n++;
  put(o, "count", n);
  return 0;
}

// Arguments beyond those given take these defaults, per position.
struct db_call_defaults {
  const char* name;
  int32_t v[DB_CALL_MAX_ARGS];
};
const db_call_defaults defaults[] = {
    {"create", {DB_SCHEMA_CURRENT_ARG}},
    {"open", {2, 10}},
    {"open_no_trans", {2, 0}},
    {"schema_versions", {80, 2}},
};

const db_call_row rows[] = {
    {"create", 0, 1, false, c_create},
    {"delete", 0, 0, false, c_delete},
    {"open", 0, 2, false, c_open},
    {"open_no_trans", 0, 2, false, c_open_no_trans},
    {"close", 0, 0, true, c_close},
    {"start", 2, 2, true, c_start},
    {"end", 0, 0, true, c_end},
    {"abort", 0, 0, true, c_abort},
    {"intent", 1, 1, true, c_intent},
    {"client_version", 1, 1, true, c_client_version},
    {"area_lock", 0, 0, true, c_area_lock},
    {"area_unlock", 0, 0, true, c_area_unlock},
    {"area_get_lock", 1, 1, true, c_area_get_lock},
    {"schema_version", 0, 0, false, c_schema_version},
    {"schema_versions", 0, 2, false, c_schema_versions},
    {"get_acl", 0, 0, true, c_get_acl},
    {"set_acl", 1, 1, true, c_set_acl},
    {"get_min_fl", 0, 0, true, c_get_min_fl},
    {"set_min_fl", 1, 1, true, c_set_min_fl},
    {"get_twins", 0, 0, true, c_get_twins},
    {"set_twins", 2, 2, true, c_set_twins},
    {"get_owner", 0, 0, true, c_get_owner},
    {"delete_owner", 0, 0, true, c_delete_owner},
    {"twins", 4, 4, true, c_twins},
    {"cursor_close", 1, 1, true, c_cursor_close},
    {"obj_create", 2, 4, true, c_obj_create, true},
    {"obj_delete", 1, 1, true, c_obj_delete},
    {"obj_set_name", 2, 2, true, c_obj_set_name, true},
    {"obj_name", 2, 2, true, c_obj_name},
    {"obj_resolve", 2, 2, true, c_obj_resolve, true},
    {"obj_info", 1, 1, true, c_obj_info},
    {"set_wk", 2, 2, true, c_set_wk},
    {"get_wk", 1, 1, true, c_get_wk},
    {"sprout_main", 2, 2, true, c_sprout_main},
    {"sprout", 2, 2, true, c_sprout},
    {"add_ver", 3, 3, true, c_add_ver},
    {"branch_ver", 2, 2, true, c_branch_ver},
    {"main_branch", 1, 1, true, c_main_branch},
    {"latest", 2, 2, true, c_latest},
    {"pred", 1, 1, true, c_pred},
    {"branch_vers", 3, 3, true, c_branch_vers},
    {"next_ckouts", 4, 4, true, c_next_ckouts},
    {"type_objs", 3, 3, true, c_type_objs},
    {"catalog", 3, 3, true, c_catalog, true},
    {"uncatalog", 2, 2, true, c_uncatalog, true},
    {"lookup", 2, 2, true, c_lookup, true},
    {"entries", 2, 2, true, c_entries},
    {"ckout", 5, 5, true, c_ckout},
    {"ckout_delete", 1, 1, true, c_ckout_delete},
    {"ckout_find", 2, 2, true, c_ckout_find},
    {"view_create", 2, 2, true, c_view_create, true},
    {"records", 1, 1, true, c_records},
};

bool parse_int(const char* t, int32_t* out) {
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(t, &end, 0);
  if (end == t || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *out = (int32_t)v;
  return true;
}

}  // namespace

int db_call_driver(const char* dir, FILE* in, FILE* out) {
  db_call_ctx c;
  std::map<std::string, std::string> vars;
  c.dir = dir;
  c.out = out;
  int rc = 0;
  char* line = nullptr;
  size_t cap = 0;
  long lineno = 0;
  while (getline(&line, &cap, in) > 0) {
    lineno++;
    std::vector<char*> words;
    for (char* w = strtok(line, " \t\r\n"); w; w = strtok(nullptr, " \t\r\n")) words.push_back(w);
    if (words.empty() || words[0][0] == '#') continue;
    // "NAME = call ..." keeps the call's first output value as $NAME.
    std::string var;
    if (words.size() > 2 && strcmp(words[1], "=") == 0) {
      var = words[0];
      words.erase(words.begin(), words.begin() + 2);
    }
    std::vector<std::string> subst;
    for (size_t i = 1; i < words.size(); i++) {
      std::string wd = words[i];
      if (wd.size() > 1 && wd[0] == '$') {
        auto it = vars.find(wd.substr(1));
        if (it == vars.end()) wd = "?";
        else wd = it->second;
      }
      subst.push_back(wd);
    }
    const db_call_row* row = nullptr;
    for (const auto& r : rows)
      if (strcmp(r.name, words[0]) == 0) row = &r;
    int nargs = (int)words.size() - 1;
    if (!row) {
      fprintf(out, "%s: unknown call (line %ld)\n", words[0], lineno);
      rc = 1;
      continue;
    }
    if (nargs < row->min_args || nargs > row->max_args) {
      fprintf(out, "%s: takes %d to %d arguments (line %ld)\n", row->name, row->min_args,
              row->max_args, lineno);
      rc = 1;
      continue;
    }
    int32_t a[DB_CALL_MAX_ARGS] = {0};
    for (const auto& d : defaults)
      if (strcmp(d.name, row->name) == 0) memcpy(a, d.v, sizeof a);
    bool bad = false;
    for (int i = 0; i < nargs; i++)
      if (!parse_int(subst[(size_t)i].c_str(), &a[i]) && (!row->text || subst[(size_t)i] == "?")) bad = true;
    c.w = subst;
    if (bad) {
      fprintf(out, "%s: arguments must be integers%s (line %ld)\n", row->name, row->text ? " or texts" : "", lineno);
      rc = 1;
      continue;
    }
    if (row->needs_handle && !c.h) {
      fprintf(out, "%s: no handle (line %ld)\n", row->name, lineno);
      rc = 1;
      continue;
    }
    std::string outs;
    int32_t st = row->fn(c, a, outs);
    fprintf(out, "%s %d%s\n", row->name, st, outs.c_str());
    if (!var.empty()) {
      size_t eq = outs.find('=');
      vars[var] = eq == std::string::npos ? "0" : outs.substr(eq + 1, outs.find(' ', eq) - eq - 1);
    }
    fflush(out);
  }
  free(line);
  if (c.h) {
    db_abort_trans(c.h);
    db_close_db(c.h);
  }
  return rc;
}
