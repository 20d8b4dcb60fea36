// db__dump_do.cpp - configuration records (0x13, pass 1), derived objects
// (0x12, pass 2) and their link counts (0x2c and 0x1b, pass 2, area 2).
//
// A configuration record is named in the dump by the first derived-object
// identifier of its list; its children are written before it, so that the
// reader finds each of them by that identifier.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db__dump.h"
#include "db/db_str.h"

// E fields: an identifier kept as a shared text of the string dump file.
static void put_e(db__dump_state_t* st, const void* id16) {
  char text[64];
  db__dump_oid_text(id16, text, sizeof text);
  db__dump_put_s(st, text);
}

static void read_e(db__load_state_t* st, tbs_oid_t* out, int line) {
  uint64_t ix = db__load_read_index(st, line);
  const char* text = ix ? db__load_get_str(st, ix) : nullptr;
  if (!text || !db__load_parse_oid(text, out)) db__load_decode_error(st, line);
}

// The view identity: identifier, host text and path text.
static void put_view(db__dump_state_t* st, db_dbid_t view) {
  tbs_uuid_t uuid;
  char host[256] = "", path[1024] = "";
  DD_CHECK_OK(st, db_view_get(st->h, view, &uuid, sizeof host, host, sizeof path, path), 14);
  put_e(st, &uuid);
  db__dump_put_s(st, host);
  db__dump_put_s(st, path);
}

static db_dbid_t read_view(db__load_state_t* st, const tbs_oid_t* id) {
  uint64_t hi = DL_S(st), pi = DL_S(st);
  char* host = db__load_dup_str(st, hi);
  char* path = db__load_dup_str(st, pi);
  tbs_uuid_t uuid;
  static_assert(sizeof uuid == sizeof *id);
  memcpy(&uuid, id, sizeof uuid);
  return db__load_find_or_create_view(st, &uuid, host ? host : "", path ? path : "");
}

void db__dump_cr(db__dump_state_t* st, db_dbid_t cr, tbs_oid_t* name) {
  auto it = st->crs_written.find(cr);
  if (it != st->crs_written.end()) {
    *name = it->second;
    return;
  }
  db_handle_t* h = st->h;
  db_dbid_t view = 0;
  db_cr_data_t* data = nullptr;
  tbs_oid_t* oids = nullptr;
  db_dbid_t* subs = nullptr;
  uint32_t* pairs = nullptr;
  int32_t n_oids = 0, n_subs = 0, n_pairs = 0;
  uint32_t shop1 = 0, shop2 = 0;
  db__dump_release freed{[&] { db_cr_free(h, data, oids, n_oids, subs, n_subs, pairs, n_pairs); }};
  DD_CHECK(st, db_cr_get(h, cr, &view, &data, &oids, &n_oids, &subs, &n_subs, &shop1, &shop2,
                         &pairs, &n_pairs));
  if (n_oids < 1 || !oids || n_subs < 0 || n_pairs < 0) db__dump_internal(st, __LINE__);
  std::vector<tbs_oid_t> children((size_t)n_subs);
  for (int32_t i = 0; i < n_subs; i++) db__dump_cr(st, subs[i], &children[(size_t)i]);
  db__dump_begin(st, DB_REC_CR);
  db__dump_put_w(st, (uint32_t)cr);
  db__dump_put_w(st, (uint32_t)n_oids);
  db__dump_put_w(st, (uint32_t)n_subs);
  db__dump_put_w(st, shop1);
  db__dump_put_w(st, shop2);
  db__dump_put_w(st, (uint32_t)n_pairs);
  if (view) {
    put_view(st, view);
  } else {
    db__dump_put_s(st, nullptr);  // no view: index 0
    uint32_t len = data ? data->length : 0;
    const void* bytes = data && data->data ? data->data : "";
    db__dump_put_w(st, (uint32_t)(data ? data->kind : 0));
    db__dump_put_bytes(st, len, bytes);
    db__dump_put_w(st, db__misc_hash(bytes, len));
  }
  for (int32_t i = 0; i < n_oids; i++) db__dump_put_u(st, &oids[i]);
  for (auto& c : children) db__dump_put_u(st, &c);
  for (int32_t i = 0; i < 2 * n_pairs; i++) db__dump_put_w(st, pairs[i]);
  db__dump_end(st);
  st->crs_written[cr] = oids[0];
  *name = oids[0];
}

void db__load_cr(db__load_state_t* st) {
  (void)DL_W(st);  // the source database's own number
  uint32_t d = DL_N(st), c = DL_N(st);
  uint32_t shop1 = DL_W(st), shop2 = DL_W(st);
  uint32_t p = DL_N(st);
  if (d < 1) db__load_decode_error(st, __LINE__);
  uint64_t vi = DL_S(st);
  db_dbid_t view = 0;
  db_cr_data_t data{0, 0, nullptr};
  const db_cr_data_t* pdata = nullptr;
  if (vi) {
    const char* text = db__load_get_str(st, vi);
    tbs_oid_t id;
    if (!text || !db__load_parse_oid(text, &id)) db__load_decode_error(st, __LINE__);
    view = read_view(st, &id);
  } else {
    data.kind = (int32_t)DL_W(st);
    uint32_t len = DL_W(st);
    uint64_t bi = DL_S(st);
    uint32_t check = DL_W(st);
    uint32_t got = 0;
    uint8_t* bytes = len ? db__load_get_bytes(st, bi, len, &got) : nullptr;
    if (got != len || db__misc_hash(bytes ? (const void*)bytes : "", len) != check)
      db__load_decode_error(st, __LINE__);
    data.length = len;
    data.data = bytes;
    pdata = &data;
  }
  std::vector<tbs_oid_t> oids(d);
  for (auto& o : oids) DL_U(st, &o);
  std::vector<db_dbid_t> subs(c);
  for (auto& s : subs) {
    tbs_oid_t o;
    DL_U(st, &o);
    DL_CHECK(st, db_cr_lookup_by_do(st->h, &o, &s));
  }
  // Pairs: two words each; the count is bounded by the file like the others.
  std::vector<uint32_t> pairs(2 * (size_t)p);
  for (auto& w : pairs) w = DL_W(st);
  db_dbid_t cr = 0;
  DL_CHECK(st, db_cr_create(st->h, view, pdata, oids.data(), (int32_t)d, subs.data(), (int32_t)c,
                            shop1, shop2, pairs.data(), (int32_t)p, &cr));
}

void db__dump_do(db__dump_state_t* st, db_dbid_t dobj, int version_form) {
  db_handle_t* h = st->h;
  db_dbid_t* dirs = nullptr;
  char** names = nullptr;
  int32_t count = 0, in_cont = 0;
  db_dbid_t holder = 0, pool = 0, cr = 0;
  db__dump_release freed{[&] { db_do_free_info(h, dirs, names, count); }};
  DD_CHECK(st, db_do_get_info(h, dobj, &dirs, &names, &count, &in_cont, &holder, &pool, &cr));
  if (cr) {
    tbs_oid_t name;
    db__dump_cr(st, cr, &name);
  }
  if (version_form && holder && in_cont) {
    // A checked-in derived object lives in its version's container, and its
    // element names the pool.  (A view holder has no container to take.)
    if (DD_CHECK_OK(st, db_ver_get_container(h, dobj, &holder), DB_ST_NOTHING) == DB_ST_NOTHING)
      holder = 0;
    db_dbid_t elem = 0, info[4] = {0, 0, 0, 0};
    int n = 0;
    DD_CHECK(st, db_ver_get_elem(h, dobj, &elem));
    DD_CHECK(st, db_elem_get_info(h, elem, 4, info, &n));
    if (n > 4) db__dump_internal(st, __LINE__);
    pool = n > 1 ? info[1] : 0;
  }
  db__dump_begin(st, DB_REC_DO, 2);
  db__dump_put_oid(st, dobj);
  db__dump_put_w(st, (uint32_t)in_cont);
  db__dump_put_w(st, holder ? 1u : 0u);
  if (holder && in_cont) {
    char pname[1024] = "";
    DD_CHECK(st, db_container_get_pname(h, holder, sizeof pname, pname));
    db__dump_put_p(st, pname);
  } else if (holder) {
    put_view(st, holder);
  }
  db__dump_put_oid(st, pool);
  int32_t n = count > 0 && dirs && names ? count : 0;
  db__dump_put_w(st, (uint32_t)n);
  for (int32_t i = 0; i < n; i++) {
    db__dump_put_oid(st, dirs[i]);
    char name[1024];
    snprintf(name, sizeof name, "%s", names[i] ? names[i] : "");
    db__dump_put_p(st, name);
  }
  db__dump_end(st);
}

void db__load_do(db__load_state_t* st) {
  tbs_oid_t oid;
  DL_U(st, &oid);
  if (tbs_oid_is_null(&oid)) db__load_decode_error(st, __LINE__);
  db_dbid_t cr = 0;
  DL_CHECK_OK(st, db_cr_lookup_by_do(st->h, &oid, &cr), DB_ST_NOTHING);
  uint32_t in_cont = DL_W(st), located = DL_W(st);
  if (in_cont > 1 || located > 1) db__load_decode_error(st, __LINE__);
  db_dbid_t holder = 0;
  if (located && in_cont) {
    const char* pname = db__load_get_str(st, DL_S(st));
    if (!pname) db__load_decode_error(st, __LINE__);
    std::string path = pname;
    if (DL_CHECK_OK(st, db_container_lookup(st->h, path.c_str(), &holder), DB_ST_NOTHING) ==
        DB_ST_NOTHING)
      DL_CHECK(st, db_container_create(st->h, path.c_str(), &holder));
  } else if (located) {
    tbs_oid_t id;
    read_e(st, &id, __LINE__);
    holder = read_view(st, &id);
  }
  db_dbid_t pool = DL_O(st);
  uint32_t n = DL_N(st);
  std::vector<db_dbid_t> dirs(n);
  std::vector<uint64_t> ix(n);
  for (uint32_t i = 0; i < n; i++) {
    dirs[i] = DL_O(st);
    ix[i] = DL_S(st);
  }
  std::vector<const char*> names(n);
  for (uint32_t i = 0; i < n; i++) {
    char* s = db__load_dup_str(st, ix[i]);
    names[i] = s ? s : "";
  }
  db_dbid_t dobj = 0;
  DL_CHECK(st, db_obj_oid_to_dbid(st->h, &oid, &dobj));
  DL_CHECK(st, db_do_set_info(st->h, dobj, dirs.data(), names.data(), (int32_t)n, (int32_t)in_cont,
                              holder, pool, cr));
}

bool db__dump_link_counts_step(db__dump_state_t* st) {
  db_handle_t* h = st->h;
  int32_t done = 0;
  while (done < 100) {
    tbs_oid_t oids[50];
    int32_t totals[50], n = 0;
    DD_CHECK(st, db_do_lc_next_link_counts(h, -1, &st->lc_cursor, 50, oids, totals, &n));
    for (int32_t i = 0; i < n && i < 50; i++) {
      if (totals[i] == 0) {
        db__dump_begin(st, DB_REC_DO_LC_CREATE, 2);
        db__dump_put_u(st, &oids[i]);
        db__dump_end(st);
      }
      long sum = 0;
      int32_t vc = 0;
      do {
        tbs_uuid_t views[16];
        int32_t counts[16], nv = 0;
        DD_CHECK(st, db_do_lc_next_views(h, &oids[i], &vc, 16, views, counts, &nv));
        for (int32_t k = 0; k < nv && k < 16; k++) {
          db__dump_begin(st, DB_REC_DO_LC_UPDATE, 2);
          db__dump_put_u(st, &oids[i]);
          db__dump_put_u(st, &views[k]);
          db__dump_put_w(st, (uint32_t)counts[k]);
          db__dump_end(st);
          sum += counts[k];
        }
      } while (vc != 0);
      if (sum != totals[i]) db__dump_internal(st, __LINE__);
    }
    done += n;
    st->phase_count += n;
    if (st->lc_cursor == 0) return true;
  }
  return false;
}

void db__load_do_lc_create(db__load_state_t* st) {
  tbs_oid_t oid;
  DL_U(st, &oid);
  if (tbs_oid_is_null(&oid)) db__load_decode_error(st, __LINE__);
  DL_CHECK(st, db_do_lc_create(st->h, &oid));
}

void db__load_do_lc_update(db__load_state_t* st) {
  tbs_oid_t oid, view;
  DL_U(st, &oid);
  DL_U(st, &view);
  uint32_t n = DL_W(st);
  // The store takes one link per call, so a hostile count would keep the load
  // busy for hours; no view holds anywhere near this many links to one object.
  constexpr uint32_t max_links = 65535;
  if (tbs_oid_is_null(&oid) || n > max_links) db__load_decode_error(st, __LINE__);
  tbs_uuid_t uuid;
  memcpy(&uuid, &view, sizeof uuid);
  // The store takes link counts one link at a time.
  for (uint32_t i = 0; i < n; i++) DL_CHECK(st, db_do_lc_update(st->h, &oid, &uuid, 1));
}
