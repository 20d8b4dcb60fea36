// db_call_do.cpp - the tvdb call rows of derived objects, link counts,
// configuration records and request statistics.
//
// Link counts and configuration records name derived objects and views by
// identifier.  A line names them by number: OID n and view n are fixed
// identifiers made from n (view 0 is the null view), so that one script
// can refer to the same identifier again.
#include <cstring>
#include <string>
#include <vector>

#include "db_call_kinds.h"
#include "db_call_rows.h"
#include "ks/stg.h"

namespace {

const char* text_arg(db_call_ctx& c, int i) {
  return (size_t)i < c.w.size() && c.w[(size_t)i] != "-" ? c.w[(size_t)i].c_str() : nullptr;
}

tbs_oid_t oid_of(int32_t n) {
  tbs_oid_t o;
  memset(o.bytes, 0x5a, sizeof o.bytes);
  memcpy(o.bytes, &n, sizeof n);
  return o;
}

tbs_uuid_t view_of(int32_t n) {
  tbs_uuid_t u;
  if (n == 0) return TBS_UUID_NULL;
  memset(u.bytes, 0xa5, sizeof u.bytes);
  memcpy(u.bytes, &n, sizeof n);
  return u;
}

// The number a fixed identifier was made from, or -1.
int32_t number_of(const uint8_t* bytes, uint8_t tag) {
  for (int i = 4; i < 16; i++)
    if (bytes[i] != tag) return -1;
  int32_t n;
  memcpy(&n, bytes, sizeof n);
  return n;
}

void put_list(std::string& o, const db_dbid_t* d, int32_t n) {
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) o += " " + std::to_string(d[i]);
}

// ---- derived objects ----

int32_t c_do_set_info(db_call_ctx& c, const int32_t* a, std::string&) {
  // do_set_info DO DIR NAME FLAG HOLDER POOL CR: one name
  const char* name = text_arg(c, 2) ? text_arg(c, 2) : "";
  db_dbid_t dir = (db_dbid_t)a[1];
  return db_do_set_info(c.h, (db_dbid_t)a[0], &dir, &name, 1, a[3], (db_dbid_t)a[4],
                        (db_dbid_t)a[5], (db_dbid_t)a[6]);
}
int32_t c_do_move(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_do_move(c.h, (db_dbid_t)a[0], a[1], (db_dbid_t)a[2], (db_dbid_t)a[3]);
}
int32_t c_do_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t* dirs = nullptr;
  char** names = nullptr;
  int32_t n = 0, flag = 0;
  db_dbid_t holder = 0, pool = 0, cr = 0;
  int32_t st = db_do_get_info(c.h, (db_dbid_t)a[0], &dirs, &names, &n, &flag, &holder, &pool, &cr);
  if (st != 0) return st;
  put(o, "flag", flag);
  put(o, "holder", holder);
  put(o, "pool", pool);
  put(o, "cr", cr);
  put(o, "names", n);
  for (int32_t i = 0; i < n; i++) o += std::string(" ") + names[i];
  db_do_free_info(c.h, dirs, names, n);
  return 0;
}
int32_t c_named_dos(db_call_ctx& c, const int32_t* a, std::string& o) {
  // named_dos SLOT DIR NAME|- MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[3] < 0 || a[3] > 64) return DB_ST_FAIL;
  db_dbid_t out[64];
  int32_t n = 0;
  int32_t st = db_do_next_named_dos(c.h, cur, (db_dbid_t)a[1], text_arg(c, 2), a[3], out, &n);
  put_list(o, out, n);
  put(o, "cursor", *cur != 0);
  return st;
}
int32_t c_shopping(db_call_ctx& c, const int32_t* a, std::string& o) {
  // shopping SLOT DIR NAME SHOP1 SHOP2 [KEY VALUE]: the next candidate
  int32_t* cur = slot_of(c, a[0]);
  if (!cur) return DB_ST_FAIL;
  uint32_t pair[2] = {(uint32_t)a[5], (uint32_t)a[6]};
  const bool with_pair = c.w.size() > 5;
  db_dbid_t one = 0;
  int32_t st =
      db_next_shopping_dos(c.h, (db_dbid_t)a[1], text_arg(c, 2), (uint32_t)a[3], (uint32_t)a[4],
                           cur, with_pair ? pair : nullptr, with_pair ? 1 : 0, &one);
  put(o, "obj", *cur ? one : 0);
  return st;
}
int32_t storage_listing(db_call_ctx& c, const int32_t* a, std::string& o, bool pool) {
  // view_dos|pool_dos SLOT STORAGE MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] < 0 || a[2] > 64) return DB_ST_FAIL;
  db_dbid_t out[64];
  int32_t n = 0;
  int32_t st = pool ? db_pool_next_dos(c.h, (db_dbid_t)a[1], cur, a[2], out, &n)
                    : db_view_next_dos(c.h, (db_dbid_t)a[1], cur, a[2], out, &n);
  put_list(o, out, n);
  put(o, "cursor", *cur != 0);
  return st;
}
int32_t c_view_dos(db_call_ctx& c, const int32_t* a, std::string& o) {
  return storage_listing(c, a, o, false);
}
int32_t c_pool_dos(db_call_ctx& c, const int32_t* a, std::string& o) {
  return storage_listing(c, a, o, true);
}
int32_t c_do_containers(db_call_ctx& c, const int32_t* a, std::string& o) {
  // do_containers DO BUF_SIZE: the container report of the DO's OID
  if (a[1] < 0 || a[1] > 4096) return DB_ST_FAIL;
  tbs_oid_t oid;
  int32_t st = db_obj_get_oid(c.h, (db_dbid_t)a[0], &oid);
  if (st != 0) return st;
  db_do_container_info_t e{};
  std::string buf((size_t)a[1] + 1, '\0');
  int32_t used = 0, done = 0;
  st = db_do_containers(c.h, &oid, 1, &e, a[1], buf.data(), &used, &done);
  put(o, "done", done);
  put(o, "obj", e.dbid);
  put(o, "flag", e.in_container);
  put(o, "pool", e.pool);
  if (done) o += " path=" + std::string(buf.c_str());
  return st;
}

// ---- link counts ----

int32_t c_lc_create(db_call_ctx& c, const int32_t* a, std::string&) {
  tbs_oid_t oid = oid_of(a[0]);
  return db_do_lc_create(c.h, &oid);
}
int32_t c_lc_delete(db_call_ctx& c, const int32_t* a, std::string&) {
  tbs_oid_t oid = oid_of(a[0]);
  return db_do_lc_delete(c.h, &oid);
}
int32_t c_lc_update(db_call_ctx& c, const int32_t* a, std::string&) {
  // lc_update OIDN VIEWN DELTA
  tbs_oid_t oid = oid_of(a[0]);
  tbs_uuid_t view = view_of(a[1]);
  return db_do_lc_update(c.h, &oid, &view, a[2]);
}
int32_t c_lc_update_batch(db_call_ctx& c, const int32_t* a, std::string&) {
  // lc_update_batch VIEWN OIDN DELTA [OIDN DELTA ...]
  if (c.w.size() % 2 == 0) return DB_ST_FAIL;
  tbs_uuid_t view = view_of(a[0]);
  std::vector<tbs_oid_t> oids;
  std::vector<int32_t> deltas;
  for (size_t i = 1; i + 1 < c.w.size(); i += 2) {
    oids.push_back(oid_of(a[i]));
    deltas.push_back(a[i + 1]);
  }
  return db_do_lc_update_batch(c.h, oids.data(), &view, deltas.data(), (int32_t)oids.size());
}
int32_t c_lc_get(db_call_ctx& c, const int32_t* a, std::string& o) {
  tbs_oid_t oid = oid_of(a[0]);
  int32_t total = 0;
  int32_t st = db_do_lc_get(c.h, &oid, &total);
  if (st == 0) put(o, "total", total);
  return st;
}
int32_t c_lc_view_counts(db_call_ctx& c, const int32_t* a, std::string& o) {
  // lc_view_counts VIEWN OIDN [OIDN ...]: one count per OID
  tbs_uuid_t view = view_of(a[0]);
  std::vector<tbs_oid_t> oids;
  for (size_t i = 1; i < c.w.size(); i++) oids.push_back(oid_of(a[i]));
  std::vector<int32_t> counts(oids.size());
  int32_t n = 0;
  int32_t st =
      db_do_get_view_link_counts(c.h, &view, oids.data(), (int32_t)oids.size(), counts.data(), &n);
  put(o, "count", n);
  for (int32_t i = 0; i < n && st == 0; i++) o += " " + std::to_string(counts[(size_t)i]);
  return st;
}
int32_t c_lc_views(db_call_ctx& c, const int32_t* a, std::string& o) {
  // lc_views SLOT OIDN|-1 MAX: the views of one OID (with counts), or of all
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] < 0 || a[2] > 64) return DB_ST_FAIL;
  tbs_uuid_t views[64];
  int32_t counts[64], n = 0;
  tbs_oid_t oid = oid_of(a[1]);
  int32_t st = a[1] < 0 ? db_do_lc_all_next_views(c.h, cur, a[2], views, &n)
                        : db_do_lc_next_views(c.h, &oid, cur, a[2], views, counts, &n);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) {
    o += " " + std::to_string(number_of(views[i].bytes, 0xa5));
    if (a[1] >= 0) o += ":" + std::to_string(counts[i]);
  }
  put(o, "cursor", *cur != 0);
  return st;
}
int32_t c_lc_totals(db_call_ctx& c, const int32_t* a, std::string& o) {
  // lc_totals SLOT MAX_TOTAL MAX, or lc_view_dos SLOT VIEWN MAX: OIDs with counts
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] < 0 || a[2] > 64) return DB_ST_FAIL;
  tbs_oid_t oids[64];
  int32_t counts[64], n = 0;
  int32_t st = db_do_lc_next_link_counts(c.h, a[1], cur, a[2], oids, counts, &n);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++)
    o += " " + std::to_string(number_of(oids[i].bytes, 0x5a)) + ":" + std::to_string(counts[i]);
  put(o, "cursor", *cur != 0);
  return st;
}
int32_t c_lc_view_dos(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] < 0 || a[2] > 64) return DB_ST_FAIL;
  tbs_oid_t oids[64];
  int32_t counts[64], n = 0;
  tbs_uuid_t view = view_of(a[1]);
  int32_t st = db_do_lc_next_view_link_counts(c.h, &view, cur, a[2], oids, counts, &n);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++)
    o += " " + std::to_string(number_of(oids[i].bytes, 0x5a)) + ":" + std::to_string(counts[i]);
  put(o, "cursor", *cur != 0);
  return st;
}

// ---- configuration records ----

int32_t cr_create(db_call_ctx& c, const tbs_oid_t& oid, db_dbid_t view, const int32_t* shop,
                  int body_word, int64_t seconds, std::string& o) {
  const char* body = text_arg(c, body_word);
  db_cr_data_t data{1, body ? (uint32_t)strlen(body) : 0, (void*)body};
  db_dbid_t cr = 0;
  int32_t st = db_cr_create2(c.h, view, body ? &data : nullptr, &oid, 1, nullptr, 0,
                             (uint32_t)shop[0], (uint32_t)shop[1], nullptr, 0, seconds, &cr);
  put(o, "cr", cr);
  return st;
}
int32_t c_cr_create(db_call_ctx& c, const int32_t* a, std::string& o) {
  // cr_create VIEW OIDN SHOP1 SHOP2 BODY|- [SECONDS]: SECONDS is the creation time
  return cr_create(c, oid_of(a[1]), (db_dbid_t)a[0], a + 2, 4, c.w.size() > 5 ? a[5] : 0, o);
}
int32_t c_cr_create_for(db_call_ctx& c, const int32_t* a, std::string& o) {
  // cr_create_for DO VIEW SHOP1 SHOP2 BODY|-: a record for the DO's own OID
  tbs_oid_t oid;
  int32_t st = db_obj_get_oid(c.h, (db_dbid_t)a[0], &oid);
  if (st != 0) return st;
  return cr_create(c, oid, (db_dbid_t)a[1], a + 2, 4, 0, o);
}
int32_t c_cr_set_data(db_call_ctx& c, const int32_t* a, std::string&) {
  // cr_set_data CR VIEW BODY|-
  const char* body = text_arg(c, 2);
  db_cr_data_t data{1, body ? (uint32_t)strlen(body) : 0, (void*)body};
  return db_cr_set_data(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], body ? &data : nullptr);
}
int32_t c_cr_add_do(db_call_ctx& c, const int32_t* a, std::string&) {
  tbs_oid_t oid = oid_of(a[1]);
  return db_cr_add_do(c.h, (db_dbid_t)a[0], &oid);
}
int32_t c_cr_lookup(db_call_ctx& c, const int32_t* a, std::string& o) {
  // cr_lookup OIDN [OIDN ...]
  std::vector<tbs_oid_t> oids;
  for (size_t i = 0; i < c.w.size(); i++) oids.push_back(oid_of(a[i]));
  if (oids.size() == 1) {
    db_dbid_t cr = 0;
    int32_t st = db_cr_lookup_by_do(c.h, &oids[0], &cr);
    put(o, "cr", cr);
    return st;
  }
  std::vector<const tbs_oid_t*> ptrs;
  for (auto& x : oids) ptrs.push_back(&x);
  std::vector<db_dbid_t> crs(oids.size());
  int32_t n = 0;
  int32_t st = db_cr_lookup_by_dos(c.h, (int32_t)oids.size(), ptrs.data(), crs.data(), &n);
  put_list(o, crs.data(), n);
  return st;
}
int32_t c_cr_get(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t view = 0;
  db_cr_data_t* data = nullptr;
  tbs_oid_t* oids = nullptr;
  db_dbid_t* subs = nullptr;
  uint32_t* pairs = nullptr;
  int32_t no = 0, ns = 0, np = 0;
  uint32_t s1 = 0, s2 = 0;
  int32_t st =
      db_cr_get(c.h, (db_dbid_t)a[0], &view, &data, &oids, &no, &subs, &ns, &s1, &s2, &pairs, &np);
  if (st != 0) return st;
  put(o, "view", view);
  put(o, "dos", no);
  put(o, "subs", ns);
  put(o, "shop1", s1);
  put(o, "shop2", s2);
  put(o, "pairs", np);
  if (data) o += " body=" + std::string((const char*)data->data, data->length);
  db_cr_free(c.h, data, oids, no, subs, ns, pairs, np);
  return 0;
}
int32_t c_cr_get_head(db_call_ctx& c, const int32_t* a, std::string& o) {
  // cr_get_head CR MAX
  db_cr_data_t* data = nullptr;
  uint32_t whole = 0;
  int32_t st = db_cr_get_head(c.h, (db_dbid_t)a[0], (uint32_t)a[1], &data, &whole);
  if (st != 0) return st;
  put(o, "whole", whole);
  if (data) o += " body=" + std::string((const char*)data->data, data->length);
  db_cr_free(c.h, data, nullptr, 0, nullptr, 0, nullptr, 0);
  return 0;
}
int32_t c_cr_delete_strands(db_call_ctx& c, const int32_t* a, std::string& o) {
  // cr_delete_strands VIEW MIN_AGE MAX
  int32_t deleted = 0, left = 0;
  int32_t st = db_cr_delete_strands(c.h, (db_dbid_t)a[0], a[1], a[2], &deleted, &left);
  put(o, "deleted", deleted);
  put(o, "left", left);
  return st;
}
int32_t c_cr_remove_by_view(db_call_ctx& c, const int32_t* a, std::string& o) {
  // cr_remove_by_view SLOT VIEW
  int32_t* cur = slot_of(c, a[0]);
  if (!cur) return DB_ST_FAIL;
  int32_t removed = 0;
  int32_t st = db_cr_remove_by_view(c.h, (db_dbid_t)a[1], cur, &removed);
  put(o, "removed", removed);
  put(o, "cursor", *cur != 0);
  return st;
}

// ---- request statistics ----

int32_t c_rpc_start(db_call_ctx&, const int32_t*, std::string&) {
  db_start_handle_rpc();
  return 0;
}
int32_t c_rpc_data(db_call_ctx& c, const int32_t* a, std::string& o) {
  // rpc_data NUMBER TEXT: hands the text over as the request's data
  const char* t = text_arg(c, 1);
  put(o, "kept", db_stats_rpc_copy_Sover(a[0], t, t ? strlen(t) : 0) != nullptr);
  return 0;
}
int32_t c_rpc_end(db_call_ctx&, const int32_t*, std::string&) {
  db_end_handle_rpc();
  return 0;
}
int32_t c_stats(db_call_ctx&, const int32_t*, std::string& o) {
  stg_area_t area = stg_create_area(0);
  int32_t n = 0;
  db_stats_query_t* q = nullptr;
  int32_t st = db_stats_get_all_stats(area, &n, &q);
  put(o, "count", n);
  db_stats_debug_t* d = nullptr;
  if (st == 0 && (st = db_stats_get_debug(area, &n, &d)) == 0) o += std::string(" call=") + d->call;
  stg_delete_area(&area);
  return st;
}
int32_t c_dump_strings(db_call_ctx& c, const int32_t*, std::string&) {
  return db_debug_dump_str_table(c.h);
}

// ---- a directory's derived objects and many objects' counts at once ----

// The walk of do_dir and do_dir_crs (with_crs: each entry's record too).
int32_t do_dir_walk(db_call_ctx& c, const int32_t* a, std::string& o, bool with_crs) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[3] < 0 || a[3] > 64) return DB_ST_FAIL;
  stg_area_t area = stg_create_area(1024);
  db_do_dir_entry_t out[64];
  db_dbid_t crs[64] = {};
  int32_t n = 0;
  int32_t st = with_crs
                   ? db_do_dir_next_crs(c.h, (db_dbid_t)a[1], a[2], cur, a[3], area, out, crs, &n)
                   : db_do_dir_next(c.h, (db_dbid_t)a[1], a[2], cur, a[3], area, out, &n);
  put(o, "count", n);
  for (int32_t i = 0; i < n && st == 0; i++) {
    const db_do_dir_entry_t& e = out[i];
    o += " " + std::to_string(e.dbid) + ":" + e.name;
    put(o, "mtype", e.mtype);
    put(o, "mtime", (long long)e.mtime);
    put(o, "flag", e.in_container);
    put(o, "holder", e.holder);
    put(o, "pool", e.pool);
    if (e.container) o += std::string(" path=") + e.container;
    if (with_crs) put(o, "cr", crs[i]);
  }
  put(o, "cursor", *cur != 0);
  stg_delete_area(&area);
  return st;
}
int32_t c_do_dir(db_call_ctx& c, const int32_t* a, std::string& o) {
  // do_dir SLOT DIR FLAGS MAX: the next names of the directory with their objects
  return do_dir_walk(c, a, o, false);
}
int32_t c_do_dir_crs(db_call_ctx& c, const int32_t* a, std::string& o) {
  // do_dir_crs SLOT DIR FLAGS MAX: as do_dir, with each object's record
  return do_dir_walk(c, a, o, true);
}
int32_t c_lc_many(db_call_ctx& c, const int32_t* a, std::string& o) {
  // lc_many OIDN [OIDN ...]: each one's total (-1: none) and views with counts
  std::vector<tbs_oid_t> oids;
  for (size_t i = 0; i < c.w.size(); i++) oids.push_back(oid_of(a[i]));
  std::vector<db_do_lc_entry_t> out(oids.size());
  stg_area_t area = stg_create_area(1024);
  int32_t st = db_do_lc_get_many(c.h, oids.data(), (int32_t)oids.size(), area, out.data());
  for (size_t i = 0; i < out.size() && st == 0; i++) {
    put(o, "total", out[i].total);
    for (int32_t j = 0; j < out[i].n_views; j++)
      o += " " + std::to_string(number_of(out[i].views[j].bytes, 0xa5)) + ":" +
           std::to_string(out[i].counts[j]);
  }
  stg_delete_area(&area);
  return st;
}
int32_t c_do_data(db_call_ctx& c, const int32_t* a, std::string& o) {
  // do_data CONT DO [CONT DO ...]: each container's pathname, each DO's record
  if (c.w.size() % 2) return DB_ST_FAIL;
  const size_t n = c.w.size() / 2;
  std::vector<db_dbid_t> conts(n);
  std::vector<tbs_oid_t> oids(n);
  for (size_t i = 0; i < n; i++) {
    conts[i] = (db_dbid_t)a[2 * i];
    if (db_obj_get_oid(c.h, (db_dbid_t)a[2 * i + 1], &oids[i]) != 0) oids[i] = oid_of(a[2 * i + 1]);
  }
  std::vector<const char*> pnames(n);
  std::vector<db_dbid_t> crs(n);
  stg_area_t area = stg_create_area(1024);
  int32_t st =
      db_do_data_many(c.h, (int32_t)n, conts.data(), oids.data(), area, pnames.data(), crs.data());
  for (size_t i = 0; i < n && st == 0; i++) {
    o += std::string(" path=") + (pnames[i] ? pnames[i] : "-");
    put(o, "cr", crs[i]);
  }
  stg_delete_area(&area);
  return st;
}

const db_call_row do_rows[] = {
    {"do_set_info", "db_do_set_info", 7, 7, true, c_do_set_info, true},
    {"do_move", "db_do_move", 4, 4, true, c_do_move},
    {"do_info", "db_do_free_info db_do_get_info", 1, 1, true, c_do_info},
    {"named_dos", "db_do_next_named_dos", 4, 4, true, c_named_dos, true},
    {"shopping", "db_next_shopping_dos", 5, 7, true, c_shopping, true},
    {"view_dos", "db_view_next_dos", 3, 3, true, c_view_dos},
    {"pool_dos", "db_pool_next_dos", 3, 3, true, c_pool_dos},
    {"do_containers", "db_do_containers db_obj_get_oid", 2, 2, true, c_do_containers},
    {"lc_create", "db_do_lc_create", 1, 1, true, c_lc_create},
    {"lc_delete", "db_do_lc_delete", 1, 1, true, c_lc_delete},
    {"lc_update", "db_do_lc_update", 3, 3, true, c_lc_update},
    {"lc_update_batch", "db_do_lc_update_batch", 3, 7, true, c_lc_update_batch},
    {"lc_get", "db_do_lc_get", 1, 1, true, c_lc_get},
    {"lc_view_counts", "db_do_get_view_link_counts", 2, 8, true, c_lc_view_counts},
    {"lc_views", "db_do_lc_all_next_views db_do_lc_next_views", 3, 3, true, c_lc_views},
    {"lc_totals", "db_do_lc_next_link_counts", 3, 3, true, c_lc_totals},
    {"lc_view_dos", "db_do_lc_next_view_link_counts", 3, 3, true, c_lc_view_dos},
    {"cr_create", "db_cr_create2", 5, 6, true, c_cr_create, true},
    {"cr_create_for", "db_cr_create2 db_obj_get_oid", 5, 5, true, c_cr_create_for, true},
    {"cr_set_data", "db_cr_set_data", 3, 3, true, c_cr_set_data, true},
    {"cr_add_do", "db_cr_add_do", 2, 2, true, c_cr_add_do},
    {"cr_lookup", "db_cr_lookup_by_do db_cr_lookup_by_dos", 1, 8, true, c_cr_lookup},
    {"cr_get", "db_cr_free db_cr_get", 1, 1, true, c_cr_get},
    {"cr_get_head", "db_cr_free db_cr_get_head", 2, 2, true, c_cr_get_head},
    {"cr_delete_strands", "db_cr_delete_strands", 3, 3, true, c_cr_delete_strands},
    {"cr_remove_by_view", "db_cr_remove_by_view", 2, 2, true, c_cr_remove_by_view},
    {"rpc_start", "db_start_handle_rpc", 0, 0, false, c_rpc_start},
    {"rpc_data", "db_stats_rpc_copy_Sover", 2, 2, false, c_rpc_data, true},
    {"rpc_end", "db_end_handle_rpc", 0, 0, false, c_rpc_end},
    {"stats", "db_stats_get_all_stats db_stats_get_debug", 0, 0, false, c_stats},
    {"dump_strings", "db_debug_dump_str_table", 0, 0, true, c_dump_strings},
    // cr_create is the short form of db_cr_create2 above
    DB_CALL_ROW_AS("cr_create_lists", db_cr_create, "i r L # l # i i l # >i:cr"),
    // a directory's derived objects and many objects' counts at once
    {"do_dir", "db_do_dir_next", 4, 4, true, c_do_dir},
    {"lc_many", "db_do_lc_get_many", 1, 8, true, c_lc_many},
    {"do_data", "db_do_data_many db_obj_get_oid", 2, 8, true, c_do_data},
    // a directory's derived objects with their records
    {"do_dir_crs", "db_do_dir_next_crs", 4, 4, true, c_do_dir_crs},
};

}  // namespace

const db_call_row* db__call_do_rows(size_t* count) {
  *count = sizeof do_rows / sizeof do_rows[0];
  return do_rows;
}
