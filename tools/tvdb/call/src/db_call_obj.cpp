// db_call_obj.cpp - the tvdb call rows of objects, the version tree, the
// namespace, checkouts, views, file status, containers, types, storage
// pools and the reload utilities.
#include <cstring>
#include <string>
#include <vector>

#include "db/db_obj_kind_api.h"
#include "db_call_kinds.h"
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
  int32_t st =
      db_obj_create(c.h, &oid, a[0], text_arg(c, 1), (db_dbid_t)a[2], (db_dbid_t)a[3], nullptr, &d);
  if (st == 0) put(o, "obj", d);
  return st;
}
int32_t c_obj_delete(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_obj_delete(c.h, (db_dbid_t)a[0]);
}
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
int32_t c_objs_idents(db_call_ctx& c, const int32_t* a, std::string& o) {
  // objs_idents SIZE OBJ...: done=, then each answered object's kind,
  // whether its name was cut, and its name read into SIZE bytes
  if (a[0] < 1 || a[0] > 4096) return DB_ST_FAIL;
  const int32_t n = static_cast<int32_t>(c.w.size()) - 1;
  const size_t size = static_cast<size_t>(a[0]);
  std::vector<db_dbid_t> ids(a + 1, a + 1 + n);
  std::vector<int32_t> m(static_cast<size_t>(n)), cut(static_cast<size_t>(n));
  std::vector<tbs_oid_t> oids(static_cast<size_t>(n));
  std::vector<char> names(static_cast<size_t>(n) * size);
  int32_t done = 0;
  int32_t st = db_objs_get_idents(c.h, n, ids.data(), m.data(), oids.data(), a[0], names.data(),
                                  cut.data(), &done);
  put(o, "done", done);
  for (int32_t i = 0; i < done; i++) {
    put(o, "mtype", m[i]), put(o, "cut", cut[i]);
    o += " name=" + std::string(names.data() + static_cast<size_t>(i) * size);
  }
  return st;
}
int32_t c_objs_kinds(db_call_ctx& c, const int32_t* a, std::string& o) {
  // objs_kinds OBJ...: done=, then each answered object's kind
  const int32_t n = static_cast<int32_t>(c.w.size());
  std::vector<db_dbid_t> ids(a, a + n);
  std::vector<int32_t> m(static_cast<size_t>(n));
  int32_t done = 0;
  int32_t st = db_objs_get_kinds(c.h, n, ids.data(), m.data(), &done);
  put(o, "done", done);
  for (int32_t i = 0; i < done; i++) put(o, "mtype", m[static_cast<size_t>(i)]);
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
int32_t c_set_wk(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_set_wk_obj(c.h, a[0], (db_dbid_t)a[1]);
}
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
  int32_t st =
      db_nsdir_ver_lookup_entry(c.h, (db_dbid_t)a[0], text_arg(c, 1) ? text_arg(c, 1) : "", &d);
  put(o, "obj", d);
  return st;
}
int32_t c_entries(db_call_ctx& c, const int32_t* a, std::string& o) {
  // entries DIRVER TEXT_SIZE: the first 16 entries' names
  if (a[1] < 0 || a[1] > 65536) return DB_ST_FAIL;
  std::string text((size_t)a[1] + 1, '\0');
  db_nsent_t ents[16];
  int32_t used = 0, n = 0, done = 0;
  int32_t st = db_nsdir_ver_next_entries(c.h, (db_dbid_t)a[0], 0, 0, text.data(), a[1], &used, ents,
                                         16, &n, &done);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++)
    o += std::string(" ") + ents[i].name + "=" + std::to_string(ents[i].obj);
  return st;
}
int32_t c_ckout(db_call_ctx& c, const int32_t* a, std::string&) {
  // ckout VER BRA PRED_NUM VIEW LOCKING
  db_dbid_t out = 0;
  return db_ckout_create(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], a[2], (db_dbid_t)a[3], a[4], 0,
                         &out);
}
int32_t c_ckout_delete(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_ckout_delete(c.h, (db_dbid_t)a[0]);
}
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
  int32_t st = db_view_create(c.h, &uuid, text_arg(c, 0) ? text_arg(c, 0) : "",
                              text_arg(c, 1) ? text_arg(c, 1) : "", &v, &created);
  put(o, "view", v);
  put(o, "created", created);
  return st;
}
int32_t c_records(db_call_ctx& c, const int32_t* a, std::string& o) {
  // records REC: how many records of the kernel record type (schema-80 number) exist
  int rec = c.h->schema_version == 54 && a[0] >= 10026 ? a[0] - 18 : a[0];
  long n = 0;
  for (int st = dbk_rec_scan_first(rec, c.h->task, -1); st == 0;
       st = dbk_rec_scan_next(c.h->task, -1))
    n++;
  put(o, "count", n);
  return 0;
}

// ver_names SIZE OID...: each OID's version, kind, status and name, named
// in one call into slots of SIZE bytes ("-" the null OID).
int32_t c_ver_names(db_call_ctx& c, const int32_t* a, std::string& o) {
  if (a[0] < 1 || a[0] > 65536) return DB_ST_FAIL;
  std::vector<tbs_oid_t> oids;
  for (size_t i = 1; i < c.w.size(); i++) {
    tbs_oid_t oid{};
    if (c.w[i] != "-" && tbs_str_to_oid(c.w[i].c_str(), &oid) != 0) return c.bad = "not an OID", 1;
    oids.push_back(oid);
  }
  std::vector<db_ver_name_t> out(oids.size());
  std::string names(oids.size() * (size_t)a[0] + 1, '\0');
  int32_t n = 0;
  int32_t st = db_ver_get_names_by_oid(c.h, oids.data(), (int32_t)oids.size(), a[0], out.data(),
                                       names.data(), &n);
  if (st != 0) return st;
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) {
    put(o, "ver", out[(size_t)i].ver);
    put(o, "mtype", out[(size_t)i].mtype);
    put(o, "status", out[(size_t)i].status);
    o += std::string(" name=") + (names.c_str() + (size_t)i * (size_t)a[0]);
  }
  return st;
}

const db_call_row obj_rows[] = {
    {"obj_create", "db_obj_create", 2, 4, true, c_obj_create, true},
    {"obj_delete", "db_obj_delete", 1, 1, true, c_obj_delete},
    {"obj_set_name", "db_obj_set_name", 2, 2, true, c_obj_set_name, true},
    {"obj_name", "db_obj_get_name", 2, 2, true, c_obj_name},
    {"obj_resolve", "db_obj_resolve_name", 2, 2, true, c_obj_resolve, true},
    {"objs_idents", "db_objs_get_idents", 1, DB_CALL_MAX_ARGS, true, c_objs_idents},
    {"objs_kinds", "db_objs_get_kinds", 1, DB_CALL_MAX_ARGS, true, c_objs_kinds},
    {"obj_info", "db_obj_get_info", 1, 1, true, c_obj_info},
    {"set_wk", "db_set_wk_obj", 2, 2, true, c_set_wk},
    {"get_wk", "db_get_wk_obj", 1, 1, true, c_get_wk},
    {"sprout_main", "db_elem_sprout_main_branch", 2, 2, true, c_sprout_main},
    {"sprout", "db_ver_sprout_branch", 2, 2, true, c_sprout},
    {"add_ver", "db_branch_add_ver", 3, 3, true, c_add_ver},
    {"branch_ver", "db_branch_get_ver", 2, 2, true, c_branch_ver},
    {"main_branch", "db_elem_get_main_branch", 1, 1, true, c_main_branch},
    {"latest", "db_branch_get_latest_ver", 2, 2, true, c_latest},
    {"pred", "db_ver_get_pred_ver", 1, 1, true, c_pred},
    {"branch_vers", "db_branch_next_vers", 3, 3, true, c_branch_vers},
    {"next_ckouts", "db_next_ckouts", 4, 4, true, c_next_ckouts},
    {"type_objs", "db_type_next_objs", 3, 3, true, c_type_objs},
    {"catalog", "db_nsdir_ver_catalog_obj", 3, 3, true, c_catalog, true},
    {"uncatalog", "db_nsdir_ver_uncatalog_obj", 2, 2, true, c_uncatalog, true},
    {"lookup", "db_nsdir_ver_lookup_entry", 2, 2, true, c_lookup, true},
    {"entries", "db_nsdir_ver_next_entries", 2, 2, true, c_entries},
    DB_CALL_ROW(db_nsdir_ver_count_obj_names, "i i >i:count"),
    {"ckout", "db_ckout_create", 5, 5, true, c_ckout},
    {"ckout_delete", "db_ckout_delete", 1, 1, true, c_ckout_delete},
    {"ckout_find", "db_ckout_find", 2, 2, true, c_ckout_find},
    {"view_create", "db_view_create", 2, 2, true, c_view_create, true},
    {"records", "", 1, 1, true, c_records},
    // objects
    DB_CALL_ROW(db_obj_set_type, "i i"),
    DB_CALL_ROW(db_obj_set_oid, "i o"),
    DB_CALL_ROW(db_obj_set_mtype, "i i"),
    DB_CALL_ROW(db_obj_set_master, "i i"),
    DB_CALL_ROW(db_obj_set_info, "i i"),
    DB_CALL_ROW(db_obj_oid_to_dbid, "o >i:obj"),
    DB_CALL_ROW(db_obj_oids_to_dbids, "L # >l:obj >#"),
    DB_CALL_ROW(db_obj_oid_get_info, "o >i:obj >i:info >i:mtype >i:type"),
    DB_CALL_ROW(db_obj_get_oid, "i >o:oid"),
    DB_CALL_ROW(db_obj_get_name_quick, "i s >b:name"),
    DB_CALL_ROW(db_obj_get_mtype, "i >i:mtype"),
    DB_CALL_ROW(db_obj_get_type, "i >i:type"),
    DB_CALL_ROW(db_obj_get_info_quick, "i >i:info >i:mtype >i:type >o:oid"),
    DB_CALL_ROW(db_obj_get_master, "i >i:replica"),
    DB_CALL_ROW(db_obj_type_set_type, "o o"),
    DB_CALL_ROW(db_obj_type_get_and_rm_type, "o >o:type"),
    // well-known objects, generation numbers and the reload utilities
    DB_CALL_ROW(db_dl_utl_next_wk_obj, "p >i:index >i:obj"),
    DB_CALL_ROW(db_get_db_gen_num, ">i:gen"),
    DB_CALL_ROW(db_dl_utl_set_db_gen_num, "i"),
    DB_CALL_ROW(db_dl_utl_get_ver_ctime, "i >r"),
    DB_CALL_ROW(db_dl_utl_set_ver_ctime, "i r"),
    DB_CALL_ROW(db_dl_utl_set_next_ver_num, "i i"),
    DB_CALL_ROW(db_vtr_utl_reset_next_gen_num, "i"),
    DB_CALL_ROW(db_dl_utl_ckout_create, "i i i i i i >i:ckout"),
    DB_CALL_ROW(db_dl_utl_get_seq_state, "m >l:seq >l:state >#"),
    DB_CALL_ROW(db_dl_utl_set_seq_state, "l l #"),
    DB_CALL_ROW(db_dl_utl_set_force_write, "i"),
    // the version tree
    DB_CALL_ROW(db_ver_set_ver_num, "i i"),
    DB_CALL_ROW(db_branch_get_elem, "i >i:elem"),
    DB_CALL_ROW(db_branch_get_pred_ver, "i >i:ver"),
    DB_CALL_ROW(db_branch_get_next_ver_num, "i >i:num"),
    DB_CALL_ROW(db_branch_lookup_sub_branch, "i i >i:branch"),
    DB_CALL_ROW(db_branch_lookup_named_branch, "i i >i:branch"),
    DB_CALL_ROW(db_branch_type_elems, "i m >l:elem >l:branch >#"),
    DB_CALL_ROW(db_ver_get_elem, "i >i:elem"),
    DB_CALL_ROW(db_ver_get_branch, "i >i:branch"),
    DB_CALL_ROW(db_ver_get_ver_num, "i >i:num"),
    DB_CALL_ROW(db_ver_get_elems, "l # >l:elem >#"),
    DB_CALL_ROW(db_ver_get_details, "l # >l:elem >l:branch >l:num >#"),
    DB_CALL_ROW(db_ver_get_branch_types, "l # >l:type >#"),
    DB_CALL_ROW(db_ver_get_elems_crdes, "l # >l:elem >l:crde >l:crde_crde >#"),
    DB_CALL_ROW(db_branch_get_elems_crdes, "i l # >l:elem >l:crde >#"),
    DB_CALL_ROW(db_branch_next_sub_branches, "i c m >l:id >#"),
    DB_CALL_ROW(db_ver_next_sub_branches, "i c m >l:id >#"),
    DB_CALL_ROW(db_branch_next_named_branches, "i i c m >l:id >#"),
    // the namespace and checkouts
    DB_CALL_ROW(db_nsdir_ver_copy, "i i"),
    DB_CALL_ROW(db_obj_next_parent_nsdirs, "i i c m >l:id >#"),
    DB_CALL_ROW(db_obj_next_parent_nsdir_vers_byelem, "i i c m >l:id >#"),
    DB_CALL_ROW(db_ns_check_nsdir_ver_entry, "i i t >i:twin_ver >i:twin_obj"),
    DB_CALL_ROW(db_ckout_set_info, "i i i"),
    DB_CALL_ROW(db_ckout_get_info,
                "i >i:ckout >i:branch >i:view >i:locking >i:value >i:pred >i:pred_num >i:master "
                ">u:view_uuid "
                "s >b:host s >b:path"),
    DB_CALL_ROW(db_ckout_get_view_info,
                "i u >i:ckout >i:ckout2 >i:branch >i:view >i:locking >i:value >i:pred >i:pred_num "
                "s >b:host "
                "s >b:path"),
    DB_CALL_ROW(db_branch_get_locking_ckout, "i >i:ver"),
    DB_CALL_ROW(db_ver_get_ckout, "i >i:ckout"),
    // file status, listings by kind, view information and containers
    DB_CALL_ROW(db_obj_set_fstat_db, "i r"),
    DB_CALL_ROW(db_obj_get_fstat_db, "i >r"),
    DB_CALL_ROW(db_next_objs, "i c m >l:id >#"),
    DB_CALL_ROW(db_obj_get_view_info, "i i i >o:oid >i:mtype >i:elem >r:obj >r:elem >i:ckout"),
    DB_CALL_ROW(db_container_create, "t >i:cont"),
    DB_CALL_ROW(db_container_set_pname, "i t"),
    DB_CALL_ROW(db_container_get_pname, "i s >b:pname"),
    DB_CALL_ROW(db_container_lookup, "t >i:cont"),
    DB_CALL_ROW(db_ver_set_container, "i i"),
    DB_CALL_ROW(db_ver_get_container, "i >i:cont"),
    // types
    DB_CALL_ROW(db_type_set_info, "i i i t"),
    DB_CALL_ROW(db_type_get_info, "i >i:a >i:b s >b:text"),
    DB_CALL_ROW(db_type_set_supertypes, "i l #"),
    DB_CALL_ROW(db_type_next_supertypes, "i c m >l:id >#"),
    DB_CALL_ROW(db_type_add_attr_type, "i i"),
    DB_CALL_ROW(db_type_drop_attr_type, "i i"),
    DB_CALL_ROW(db_type_next_attr_types, "i c m >l:id >#"),
    // views
    DB_CALL_ROW(db_view_get, "i >u:uuid s >b:host s >b:path"),
    DB_CALL_ROW(db_view_find, "u >i:view"),
    DB_CALL_ROW(db_next_views, "t t c m >l:id >#"),
    DB_CALL_ROW(db_view_db_set_info, "i t t"),
    DB_CALL_ROW(db_view_db_get_info, "i s >b:host s >b:path"),
    // storage pools and element information
    DB_CALL_ROW(db_pool_set_info, "i r"),
    DB_CALL_ROW_FREE(db_pool_get_info, db_pool_free_info, "i >r"),
    DB_CALL_ROW(db_elem_set_info, "i l #"),
    DB_CALL_ROW(db_elem_get_info, "i m >l:id >#"),
    DB_CALL_ROW(db_elem_set_crde, "i i"),
    DB_CALL_ROW(db_elem_get_crde, "i >i:crde >i:crde_crde"),
    DB_CALL_ROW(db_pool_next_elems, "i c m >l:id >#"),
    // many objects deleted in one frame
    DB_CALL_ROW(db_obj_delete_list, "l # >i:deleted"),
    // versions named in bulk
    {"ver_names", "db_ver_get_names_by_oid", 1, DB_CALL_MAX_ARGS, true, c_ver_names, true},
    // version places in bulk
    DB_CALL_ROW(db_ver_get_places, "l # >l:elem >l:branch >l:num >l:ckout >l:crde >#"),
    // an object's kind, OID and name in one read
    DB_CALL_ROW(db_obj_get_ident, "i >i:mtype >o:oid s >b:name"),
};

}  // namespace

const db_call_row* db__call_obj_rows(size_t* count) {
  *count = sizeof obj_rows / sizeof obj_rows[0];
  return obj_rows;
}
