// db__dump_vtree.cpp - the version tree's records: element information
// (0x26), branches (6) and their next version numbers (0x2e), versions (7),
// checkouts (8), labels (0x11), directory entries (9) and symbolic links
// (0xa).  Pass 1 carries what refers only to objects created earlier; pass
// 2 the relations between arbitrary objects.
#include <cstring>
#include <vector>

#include "db__dump.h"
#include "db/db_obj.h"
#include "db/db_vtree.h"

// Where the own record of the object being written from the listing is
// looked for: after its object record by the offset the last one of its
// kind had (0: not known, or not that object).
static dbk_addr_t after_listed(const db__dump_state_t* st, db_dbid_t obj, int64_t after) {
  const dbk_addr_t obj_at = st->listed_addr;
  const int64_t slot = (int64_t)DBK_ADDR_SLOT(obj_at) + after;
  if (obj != st->listed_obj || !after || slot <= 0) return 0;
  return DBK_ADDR_MAKE(DBK_ADDR_FILE(obj_at), (uint64_t)slot);
}

// The offset from its object record of the own record read at at.
static int64_t offset_after(const db__dump_state_t* st, dbk_addr_t at) {
  const dbk_addr_t obj_at = st->listed_addr;
  return DBK_ADDR_FILE(at) == DBK_ADDR_FILE(obj_at)
             ? (int64_t)DBK_ADDR_SLOT(at) - (int64_t)DBK_ADDR_SLOT(obj_at)
             : 0;
}

void db__dump_elem(db__dump_state_t* st, db_dbid_t elem) {
  db_dbid_t info[4] = {0, 0, 0, 0};
  int n = 0;
  db_dbid_t crde = 0;
  if (elem == st->listed_obj) {
    dbk_addr_t at = after_listed(st, elem, st->elem_after_obj);
    db__elem_get_info_crde_at_80(st->h, elem, &at, 4, info, &n, &crde);
    st->elem_after_obj = offset_after(st, at);
  } else {
    DB_SCHEMA(st->h, db__elem_get_info_crde, st->h, elem, 4, info, &n, &crde);
  }
  if (n > 4) db__dump_internal(st, __LINE__);
  if (n < 1) n = 1;
  info[0] = crde;
  db__dump_begin(st, DB_REC_ELEM_INFO, 2);
  db__dump_put_oid(st, elem);
  db__dump_put_w(st, (uint32_t)n);
  for (int i = 0; i < n; i++) db__dump_put_oid(st, info[i]);
  db__dump_end(st);
}

void db__load_elem_info(db__load_state_t* st) {
  db_dbid_t elem = DL_O(st);
  uint32_t n = DL_N(st);
  if (!elem || n > 4) db__load_decode_error(st, __LINE__);
  if (n == 0) return;
  db_dbid_t info[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < n; i++) info[i] = DL_O(st);
  DL_CHECK(st, db_elem_set_crde(st->h, elem, info[0]));
  info[0] = 0;
  DL_CHECK(st, db_elem_set_info(st->h, elem, info, (int32_t)n));
}

void db__dump_branch(db__dump_state_t* st, db_dbid_t bra) {
  db_handle_t* h = st->h;
  db_dbid_t elem = 0, pred = 0, sprout = 0;
  int32_t next = 0;
  // One read of the branch record, not one per field.
  if (bra == st->listed_obj) {
    dbk_addr_t at = after_listed(st, bra, st->bra_after_obj);
    db__bra_get_bra_at_80(h, bra, &at, &elem, nullptr, &pred, &next);
    st->bra_after_obj = offset_after(st, at);
  } else {
    DB_SCHEMA(h, db__bra_get_bra, h, bra, &elem, nullptr, &pred, &next);
  }
  int main = pred == 0;
  sprout = main ? elem : pred;
  int32_t complete = 0;
  db_dbid_t latest = DB_SCHEMA(h, db__ver_get_latest_bra_ver, h, bra, nullptr, &complete);
  if (!complete) db__dump_internal(st, __LINE__);
  db__dump_need(st, sprout);
  db__dump_begin(st, DB_REC_BRANCH);
  db__dump_put_oid(st, bra);
  db__dump_put_w(st, (uint32_t)main);
  db__dump_put_oid(st, sprout);
  db__dump_put_oid(st, latest);
  db__dump_put_w(st, (uint32_t)next);
  db__dump_end(st);
  db__dump_begin(st, DB_REC_NEXT_VER_NUM, 2);
  db__dump_put_oid(st, bra);
  db__dump_put_w(st, (uint32_t)next);
  db__dump_end(st);
}

void db__load_branch(db__load_state_t* st) {
  tbs_oid_t bra_oid;
  DL_U(st, &bra_oid);
  uint32_t main = DL_W(st);
  db_dbid_t sprout = DL_O(st);
  tbs_oid_t latest;
  DL_U(st, &latest);  // created later in this pass: parsed, not resolved
  (void)DL_W(st);
  if (main == 1 && sprout) {
    // The branch object its object record held back is made on the element.
    db_obj_place place{0, {0, 0}, 0, sprout};
    if (db__load_place_held(st, &bra_oid, VOB_MTYPE_BRANCH, &place)) return;
  }
  db__load_make_held(st);
  db_dbid_t bra = db__load_map_oid(st, &bra_oid, __LINE__);
  if (!bra || !sprout || main > 1) db__load_decode_error(st, __LINE__);
  if (main)
    DL_CHECK(st, db_elem_sprout_main_branch(st->h, sprout, bra));
  else
    DL_CHECK(st, db_ver_sprout_branch(st->h, sprout, bra));
}

void db__load_next_ver_num(db__load_state_t* st) {
  db_dbid_t bra = DL_O(st);
  uint32_t n = DL_W(st);
  if (!bra) db__load_decode_error(st, __LINE__);
  DL_CHECK(st, db_dl_utl_set_next_ver_num(st->h, bra, (int32_t)n));
}

// A listing through a cursor id, collected whole.
template <class F>
static std::vector<db_dbid_t> collect(db__dump_state_t* st, F next) {
  std::vector<db_dbid_t> all;
  int32_t cursor = 0;
  db_dbid_t batch[32];
  do {
    int32_t n = 0;
    DD_CHECK(st, next(&cursor, 32, batch, &n));
    if (n < 0 || n > 32) db__dump_internal(st, __LINE__);
    all.insert(all.end(), batch, batch + n);
  } while (cursor != 0);
  return all;
}

static void dump_dir_entries(db__dump_state_t* st, db_dbid_t dirver) {
  db__dump_held_entries take(st);
  std::vector<char> text(1024);
  db_nsent_t ents[64];
  int32_t last = 0;
  for (;;) {
    int32_t used = 0, count = 0, done = 0;
    int32_t s = db_nsdir_ver_next_entries(st->h, dirver, 0, last, text.data(), (int32_t)text.size(),
                                          &used, ents, 64, &count, &done);
    if (s == 14) {
      // One name longer than the buffer: make room and ask again.
      if (text.size() >= (1u << 24)) db__dump_internal(st, __LINE__);
      text.resize(text.size() * 2);
      continue;
    }
    DD_CHECK(st, s);
    for (int32_t i = 0; i < count; i++) {
      db__dump_begin(st, DB_REC_DIRENT, 2);
      db__dump_put_oid(st, dirver);
      db__dump_put_s(st, ents[i].name);
      db__dump_put_oid(st, ents[i].obj);
      db__dump_end(st);
    }
    if (done || count == 0) break;
    last = ents[count - 1].number;
  }
}

// The load appends a branch's versions in number order: the earlier
// versions of the branch that nothing has brought out yet go first.  One
// walk back, then oldest first, so each of them finds its own predecessor
// written.
static void need_earlier_versions(db__dump_state_t* st, db_dbid_t ver) {
  std::vector<db_dbid_t> earlier;
  for (db_dbid_t at = ver;;) {
    db_dbid_t pred = 0;
    int32_t is_ckout = 0, same_branch = 0;
    DB_SCHEMA(st->h, db__ver_get_pred_ver, st->h, at, &pred, &is_ckout, &same_branch);
    if (!same_branch || !pred || st->dumped.count(pred)) break;
    earlier.push_back(pred);
    at = pred;
  }
  for (size_t i = earlier.size(); i-- > 0;) db__dump_need(st, earlier[i]);
}

void db__dump_version(db__dump_state_t* st, db_dbid_t ver, int32_t mtype) {
  db_handle_t* h = st->h;
  int32_t num = 0, checked_out = 0;
  db_dbid_t bra = 0, cont = 0, ckout = 0;
  db_ctime_t t{0, 0};
  // One read of the version record gives every field of its record.
  if (ver == st->listed_obj) {
    dbk_addr_t at = after_listed(st, ver, st->ver_after_obj);
    db__ver_get_ver_dump_at_80(h, ver, &at, &bra, &num, &cont, &checked_out, &t);
    st->ver_after_obj = offset_after(st, at);
  } else {
    DB_SCHEMA(h, db__ver_get_ver_dump, h, ver, &bra, &num, &cont, &checked_out, &t);
  }
  char path[1024];
  bool has_path = false;
  if (cont) {
    DD_CHECK(st, db_container_get_pname(h, cont, sizeof path, path));
    has_path = true;
  }
  // A checked-out version is its own checkout, and has no creation time.
  if (checked_out) {
    ckout = ver;
    t = db_ctime_t{0, 0};
  }
  db__dump_need(st, bra);
  if (!checked_out) {
    auto last = st->last_ver_num.find(bra);
    if (last == st->last_ver_num.end() ? num != 0 : num != last->second + 1)
      need_earlier_versions(st, ver);
  }
  db__dump_begin(st, DB_REC_VERSION);
  db__dump_put_oid(st, ver);
  db__dump_put_oid(st, bra);
  db__dump_put_w(st, (uint32_t)num);
  if (has_path)
    db__dump_put_p(st, path);
  else
    db__dump_put_x(st, 0);
  db__dump_put_w(st, (uint32_t)checked_out);
  db__dump_put_d(st, (uint32_t)t.sec, (uint32_t)t.usec);
  db__dump_end(st);
  if (!checked_out) st->last_ver_num[bra] = num;
  if (checked_out) {
    db_dbid_t cver = 0, cbra = 0, view = 0, pred = 0, master = 0;
    int32_t locking = 0, value = 0, gen = 0;
    tbs_uuid_t uuid = TBS_UUID_NULL;
    char host[256] = "", vpath[1024] = "";
    DD_CHECK_OK(st,
                db_ckout_get_info(h, ckout, &cver, &cbra, &view, &locking, &value, &pred, &gen,
                                  &master, &uuid, sizeof host, host, sizeof vpath, vpath),
                14);
    if (cver != ver || cbra != bra) db__dump_internal(st, __LINE__);
    db__dump_begin(st, DB_REC_CKOUT);
    db__dump_put_w(st, ckout);
    db__dump_put_oid(st, ver);
    db__dump_put_oid(st, bra);
    db__dump_put_w(st, (uint32_t)gen);
    db__dump_put_s(st, host);
    db__dump_put_s(st, vpath);
    db__dump_put_u(st, &uuid);
    db__dump_put_w(st, (uint32_t)locking);
    db__dump_put_w(st, (uint32_t)value);
    db__dump_end(st);
  }
  std::vector<db_dbid_t> labels;
  if (!st->presence_listed || db__dump_listed(st->labeled_vers, ver))
    labels = collect(st, [&](int32_t* c, int32_t max, db_dbid_t* out, int32_t* n) {
      return db_ver_next_labels(h, ver, c, max, out, n);
    });
  for (size_t i = labels.size(); i-- > 0;) {
    db__dump_begin(st, DB_REC_LABEL, 2);
    db__dump_put_oid(st, labels[i]);
    db__dump_put_oid(st, ver);
    db__dump_end(st);
  }
  if (mtype == VOB_MTYPE_NSDIR_VERSION) dump_dir_entries(st, ver);
  if (mtype == VOB_MTYPE_DO_VERSION) db__dump_do(st, ver, 1);
}

void db__load_version(db__load_state_t* st) {
  tbs_oid_t ver_oid;
  DL_U(st, &ver_oid);
  db_dbid_t bra = DL_O(st);
  uint32_t num = DL_W(st);
  uint64_t path_ix = DL_S(st);
  uint32_t ckout = DL_W(st);
  db_ctime_t t;
  t.sec = (int32_t)DL_W(st);
  t.usec = (int32_t)DL_W(st);
  if (bra && !ckout && !path_ix) {
    // The version object its object record held back is made on the branch.
    db_obj_place place{bra, t, 0, 0};
    if (db_dbid_t ver = db__load_place_held(st, &ver_oid, VOB_MTYPE_VERSION, &place)) {
      if (place.gen != (int32_t)num) DL_CHECK(st, db_ver_set_ver_num(st->h, ver, (int32_t)num));
      return;
    }
  }
  db__load_make_held(st);
  db_dbid_t ver = db__load_map_oid(st, &ver_oid, __LINE__);
  if (!ver || !bra || ckout > 1) db__load_decode_error(st, __LINE__);
  if (path_ix) {
    char* path = db__load_dup_str(st, path_ix);
    db_dbid_t cont = 0;
    if (DL_CHECK_OK(st, db_container_lookup(st->h, path, &cont), DB_ST_NOTHING) == DB_ST_NOTHING)
      DL_CHECK(st, db_container_create(st->h, path, &cont));
    DL_CHECK(st, db_ver_set_container(st->h, ver, cont));
  }
  if (!ckout) {
    DL_CHECK(st, db_branch_add_ver(st->h, bra, ver, &t));
    DL_CHECK(st, db_ver_set_ver_num(st->h, ver, (int32_t)num));
  }
}

void db__load_ckout(db__load_state_t* st) {
  (void)DL_W(st);
  db_dbid_t ver = DL_O(st);
  db_dbid_t bra = DL_O(st);
  int32_t gen = (int32_t)DL_W(st);
  uint64_t host_ix = DL_S(st), path_ix = DL_S(st);
  tbs_oid_t id;
  DL_U(st, &id);
  int32_t locking = (int32_t)DL_W(st);
  int32_t value = (int32_t)DL_W(st);
  if (!ver || !bra) db__load_decode_error(st, __LINE__);
  char* host = db__load_dup_str(st, host_ix);
  char* path = db__load_dup_str(st, path_ix);
  tbs_uuid_t uuid;
  memcpy(uuid.bytes, id.bytes, 16);
  db_dbid_t view = db__load_find_or_create_view(st, &uuid, host ? host : "", path ? path : "");
  db_dbid_t out = 0;
  DL_CHECK(st, db_dl_utl_ckout_create(st->h, ver, bra, gen, view, locking, value, &out));
}

void db__load_label(db__load_state_t* st) {
  db_dbid_t type = DL_O(st);
  db_dbid_t ver = DL_O(st);
  if (!type || !ver) db__load_decode_error(st, __LINE__);
  DL_CHECK(st, db_label_apply(st->h, type, ver));
}

void db__load_dir_entry(db__load_state_t* st) {
  db_dbid_t dirver = DL_O(st);
  uint64_t name_ix = DL_S(st);
  db_dbid_t obj = DL_O(st);
  if (!dirver || !name_ix) db__load_decode_error(st, __LINE__);
  DL_CHECK(st, db_nsdir_ver_catalog_obj(st->h, dirver, db__load_dup_str(st, name_ix), obj));
}

void db__dump_slink(db__dump_state_t* st, db_dbid_t link) {
  std::vector<char> text(1024);
  while (DD_CHECK_OK(st, db_slink_get_text(st->h, link, (int32_t)text.size(), text.data()), 1) ==
         1) {
    if (text.size() >= (1u << 24)) db__dump_internal(st, __LINE__);
    text.resize(text.size() * 2);
  }
  db__dump_begin(st, DB_REC_SLINK);
  db__dump_put_oid(st, link);
  db__dump_put_s(st, text.data());
  db__dump_end(st);
}

void db__load_slink(db__load_state_t* st) {
  db_dbid_t link = DL_O(st);
  uint64_t ix = DL_S(st);
  if (!link) db__load_decode_error(st, __LINE__);
  char* text = db__load_dup_str(st, ix);
  DL_CHECK(st, db_slink_set_text(st->h, link, text ? text : ""));
}
