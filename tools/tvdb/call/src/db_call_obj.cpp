// db_call_obj.cpp - the tvdb call rows of objects, the version tree, the
// namespace, checkouts and views.
#include <cstring>
#include <string>

#include "db_call_rows.h"

namespace {

// ---- objects, the version tree, the namespace and checkouts ----

// A text word: "-" stands for none.
const char* text_arg(db_call_ctx& c, int i) {
  return (size_t)i < c.w.size() && c.w[(size_t)i] != "-" ? c.w[(size_t)i].c_str() : nullptr;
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


const db_call_row obj_rows[] = {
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

}  // namespace

const db_call_row* db__call_obj_rows(size_t* count) {
  *count = sizeof obj_rows / sizeof obj_rows[0];
  return obj_rows;
}
