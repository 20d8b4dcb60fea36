// db__do_dir.cpp - the derived objects a directory names, read for the
// listings in few passes over the files: each name record of the directory
// in the name key's order, with its derived object's record (reached as
// the owner of the name's set, not through a key), the object record's
// kind, identifier and status time, the name's text and (when asked) the
// container's pathname; then for many objects at once their link counts
// (area 2), their containers and their configuration records.  Lookups by
// an OID hash walk the key in its order for the sorted hashes and then read
// the records found in file order, so that each page is read once; the
// link counts of most of the repository's objects are read by a scan of
// their records instead, which gives the same records in the same order.
// Nothing here changes the database.
//
// The records read (drawn whole in db__do.cpp, db__cr.cpp, db__obj.cpp):
//   do_name_rec (10045; schema 54: 10027), member of set 20014 (20001)
//     owned by its do_rec: 0 do_name_do, 4 do_name_dir, 8 and 12 the two
//     matching words, 24 do_name_name (string id), 32 do_name_in_container;
//     key 45007 (dir, name, shop1, shop2, in_container desc, do desc)
//   do_rec (10044; 10026): 0 do_dbid, 4 do_in_container, 8 do_holder,
//     12 do_pool, 20 do_cr
//   obj_rec (10006): 0 obj_oid (16), 20 obj_mtype, 36 obj_dbid (unique
//     key), 56 stored status word 0 (-1: no status stored), 88 and 92 the
//     status's 64-bit time v64, low word first; schema 54 numbers the
//     fields from the reserved word on one lower
//   container_rec (10031; 10013): its dbid (unique key), its pathname
//   do_lc_rec (10046; 10028, area 2): 0 oid (16), 16 oid hash (key),
//     20 total
//   do_view_lc_rec (10047; 10029, area 2): 0 oid (16), 16 oid hash,
//     20 view (16), 36 view hash, 40 count; key 47005 (oid hash, view hash)
//   cr_do_rec (10049; 10031): 0 oid (16), 16 oid hash (key); member of set
//     20016 (20003) owned by its cr_rec (10048; 10030: 0 cr_dbid)
#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/db_do.h"
#include "db/db_str.h"
#include "db__do_fields.h"
#include "db__rec.h"
#include "dbk/dbk.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__do_dir"

namespace {

using namespace db__do_fields;

enum {
  F_CR_DBID = 48000,
  F_CRDO_OID = 49000,
  F_CRDO_HASH = 49001,
  F_OBJ_FSTAT0 = 6010,
  F_OBJ_V64 = 6016,
  REC_LC = 10046,
  REC_VLC = 10047,
};

// The set linking a configuration record to its derived objects' OIDs.
int cr_do_set(const db_handle_t* h) {
  return DB_IS_54(h) ? 20003 : 20016;
}

// An obj_rec field from the reserved word on is one lower in schema 54.
int obj_fld(const db_handle_t* h, int f80) {
  return DB_IS_54(h) && f80 >= 6007 ? f80 - 1 : f80;
}

// A field of a stored width (4 or 8 bytes) at its place in an image.
struct wide_fld {
  int off, len;
  wide_fld(db_handle_t* h, int f) : off(db__fld_off(h, f)), len(db__fld_len(h, f)) {}
  uint64_t of(const uint8_t* img) const {
    return len == 4 ? db__get32(img + off) : db__get64(img + off);
  }
};

// A record image the kernel fills before any of its fields is read, so
// not cleared first: a listing reads several for each object.
struct read_img {
  db_handle_t* h;
  uint8_t b[DB_IMAGE_MAX];
  explicit read_img(db_handle_t* hh) : h(hh) {}
};

// Where the fields a walk reads lie in their images, looked up once a call.
struct places {
  int n_do, n_dir, n_shop1, n_shop2, n_in_cont;
  int d_dbid, d_in_cont, d_holder, d_pool, d_cr;
  int o_oid, o_mtype, o_fstat0, o_v64;
  int s_len, s_head;  // a string record's length and its text kept in it
  wide_fld n_name, c_pname;
  explicit places(db_handle_t* h)
      : n_do(db__fld_off(h, F_N_DO)),
        n_dir(db__fld_off(h, F_N_DIR)),
        n_shop1(db__fld_off(h, F_N_SHOP1)),
        n_shop2(db__fld_off(h, F_N_SHOP2)),
        n_in_cont(db__fld_off(h, F_N_IN_CONT)),
        d_dbid(db__fld_off(h, F_DBID)),
        d_in_cont(db__fld_off(h, F_IN_CONT)),
        d_holder(db__fld_off(h, F_HOLDER)),
        d_pool(db__fld_off(h, F_POOL)),
        d_cr(db__fld_off(h, F_CR)),
        o_oid(db__fld_off(h, DB_FLD_OBJ_OID)),
        o_mtype(db__fld_off(h, DB_FLD_OBJ_MTYPE)),
        o_fstat0(db__fld_off(h, obj_fld(h, F_OBJ_FSTAT0))),
        o_v64(db__fld_off(h, obj_fld(h, F_OBJ_V64))),
        s_len(db__fld_off(h, DB_FLD_STR_LEN)),
        s_head(db__fld_off(h, DB_FLD_STR_HEAD)),
        n_name(h, F_N_NAME),
        c_pname(h, DB_FLD_CONTAINER_PNAME) {}
};

// Makes the record of dbid current through the unique dbid key fld.  *at
// is the dbid the key's position was left on (0: none); dbids asked in
// rising order (objects made one after another) are met by a few steps on
// from it, which cost less than a search.  Errors are the caller's to defer.
bool find_dbid(db_handle_t* h, int fld, db_dbid_t dbid, db_dbid_t* at) {
  constexpr int kSteps = 3;
  for (int i = 0; i < kSteps && *at && *at < dbid; i++) {
    if (!DBR_NEXT(fld)) {
      *at = 0;
      break;
    }
    db__kv got;
    DBR_KREAD(got);
    *at = got.w(0);
    if (*at == dbid) return true;
  }
  db__kv k{dbid};
  const bool found = DBR_FIND(fld, k);
  *at = found ? dbid : 0;
  return found;
}

// The object record of dbid read into e; false (e left as it is) when the
// repository has none.  *at as find_dbid's.
bool read_obj(db_handle_t* h, const places& p, db_dbid_t dbid, db_do_dir_entry_t* e,
              db_dbid_t* at) {
  read_img img(h);
  {
    db_inhibit_scope defer;
    if (!find_dbid(h, DB_FLD_OBJ_DBID, dbid, at)) return false;
    DBR_READ(img);
  }
  memcpy(e->oid.bytes, img.b + p.o_oid, 16);
  e->mtype = (int32_t)db__get32(img.b + p.o_mtype);
  if ((int32_t)db__get32(img.b + p.o_fstat0) != -1)
    e->mtime = db__get32(img.b + p.o_v64) | (uint64_t)db__get32(img.b + p.o_v64 + 4) << 32;
  return true;
}

// The text of stored string id (0: none, read as "") in the area, up to its
// first zero byte.  One that its record holds whole (names and container
// pathnames are that short) is taken from the record's image; a longer one
// is read as the strings module reads it.
const char* str_in_area(db_handle_t* h, const places& p, uint64_t id, stg_area_t area) {
  const char* copy = nullptr;
  if (id == 0) {
    copy = stg_area_strdup(area, "");
  } else {
    read_img img(h);
    {
      db_inhibit_scope defer;
      if (id > (DB_SID_BYTES == 8 ? UINT64_MAX : UINT32_MAX)) DB_INTERNAL(h);
      const dbk_addr_t a =
          DB_SID_BYTES == 8 ? (dbk_addr_t)id : DBK_ADDR_MAKE((unsigned)(id >> 24), id & 0xffffff);
      int rec = 0;
      DB_K(h, dbk_rec_read_at(&a, &rec, img.b, h->task, -1));
      if (rec != DB_REC_STR) DB_INTERNAL(h);
    }
    const uint32_t len = db__get32(img.b + p.s_len);
    if (len <= DB_STR_INLINE) {
      const char* head = (const char*)img.b + p.s_head;
      const size_t n = strnlen(head, len);
      if (char* out = (char*)stg_alloc(area, n + 1)) {
        memcpy(out, head, n);
        out[n] = 0;
        copy = out;
      }
    } else {
      char* text = nullptr;
      db__str_get_str_80(h, id, &text, nullptr);
      copy = stg_area_strdup(area, text);
      db__str_free_str_80(h, &text);
    }
  }
  if (!copy) DB_INTERNAL(h);
  return copy;
}

// The pathname of container cont in the area; null when the repository
// has no such container.  *at as find_dbid's.
const char* container_pname(db_handle_t* h, const places& p, db_dbid_t cont, stg_area_t area,
                            db_dbid_t* at) {
  read_img c(h);
  {
    db_inhibit_scope defer;
    if (!find_dbid(h, DB_FLD_CONTAINER_DBID, cont, at)) return nullptr;
    DBR_READ(c);
  }
  return str_in_area(h, p, p.c_pname.of(c.b), area);
}

// Sorts v stably by key(x), an unsigned word: one counting pass for each
// byte of the key that differs among the elements (the addresses and
// hashes sorted here differ in few of theirs).  Short lists are sorted by
// comparison.
template <class T, class Key>
void sort_stably_by(std::vector<T>& v, Key key) {
  using K = decltype(key(v[0]));
  static_assert(std::is_unsigned_v<K>);
  // Lists often come in order already (records read in the order they were
  // made): those are left as they are, without a copy.
  if (std::is_sorted(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); }))
    return;
  if (v.size() < 256) {
    std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return;
  }
  K any = 0, all = ~(K)0;
  for (const T& x : v) any |= key(x), all &= key(x);
  const K varies = any ^ all;
  std::vector<T> to(v.size());
  for (unsigned shift = 0; shift < sizeof(K) * 8; shift += 8) {
    if (((varies >> shift) & 0xff) == 0) continue;
    size_t at[256] = {0};
    for (const T& x : v) at[(key(x) >> shift) & 0xff]++;
    size_t sum = 0;
    for (size_t& c : at) {
      const size_t here = c;
      c = sum;
      sum += here;
    }
    for (const T& x : v) to[at[(key(x) >> shift) & 0xff]++] = x;
    v.swap(to);
  }
}

// The records a key whose first word is an OID hash files under the
// hashes of order (sorted; equal hashes side by side), as (address, the
// first index of order with that hash).  The key is walked in its order: a
// hash a few entries on is reached by stepping, a farther one is found
// afresh.  Only the key's entries are read here: the records are read
// afterwards in file order (read_in_file_order), each page once.
template <class Each>
void hash_walk(db_handle_t* h, int key, const std::vector<std::pair<uint32_t, int32_t>>& order,
               Each&& each) {
  constexpr int kSteps = 3;
  bool placed = false, end = false;
  uint32_t at = 0;  // the first word of the entry at the position
  auto settle = [&](bool ok) {
    end = !ok;
    if (ok) {
      db__kv got;
      DBR_KREAD(got);
      at = got.w(0);
    }
  };
  for (size_t from = 0; from < order.size() && !end;) {
    db_inhibit_scope defer;
    const uint32_t hash = order[from].first;
    size_t to = from;
    while (to < order.size() && order[to].first == hash) to++;
    if (placed && at < hash)
      for (int i = 0; i < kSteps && !end && at < hash; i++) settle(DBR_NEXT(key));
    if (!placed || (!end && at < hash)) {
      db__kv k{hash, 0};
      settle(DBR_FIND(key, k) || DBR_NEXT(key));
      placed = true;
    }
    for (; !end && at == hash; settle(DBR_NEXT(key))) each(from);
    from = to;
  }
}

std::vector<std::pair<dbk_addr_t, size_t>> hash_walk(
    db_handle_t* h, int key, const std::vector<std::pair<uint32_t, int32_t>>& order) {
  std::vector<std::pair<dbk_addr_t, size_t>> found;
  hash_walk(h, key, order, [&](size_t from) { found.emplace_back(DBR_CUR_ADDR(), from); });
  return found;
}

// Reads the records at the addresses found, in file order: visit(record,
// first index of order) for each.  Records of one key value keep their
// order (they are filed in address order).
template <class Visit>
void read_in_file_order(db_handle_t* h, std::vector<std::pair<dbk_addr_t, size_t>>& found,
                        Visit&& visit) {
  // Entries come in the order of their first indexes: sorting them stably
  // by address orders them as (address, first index).
  sort_stably_by(found, [](const std::pair<dbk_addr_t, size_t>& x) { return (uint64_t)x.first; });
  for (const auto& [addr, from] : found) {
    read_img r(h);
    {
      db_inhibit_scope defer;
      int rec = 0;
      DB_K(h, dbk_rec_read_at(&addr, &rec, r.b, h->task, -1));
    }
    visit(r, from);
  }
}

// Whether the requests of order (sorted by hash) take at least half of the
// records filed under key, judged from its first kSample entries: hashes
// are spread evenly, so those are a fair sample of all of them.
bool asks_most(db_handle_t* h, int key, const std::vector<std::pair<uint32_t, int32_t>>& order) {
  constexpr int kSample = 64;
  int seen = 0, asked = 0;
  db_inhibit_scope defer;
  for (bool ok = DBR_FIRST(key); ok && seen < kSample; ok = DBR_NEXT(key), seen++) {
    db__kv got;
    DBR_KREAD(got);
    const uint32_t hash = got.w(0);
    const auto at =
        std::lower_bound(order.begin(), order.end(), std::pair<uint32_t, int32_t>{hash, INT32_MIN});
    asked += at != order.end() && at->first == hash;
  }
  return seen > 0 && 2 * asked >= seen;
}

// The first index of order (sorted by hash) of each hash, found through a
// table of where each run of hashes with the same top bits starts: hashes
// are spread evenly, so a run holds about one.
class hash_index {
 public:
  explicit hash_index(const std::vector<std::pair<uint32_t, int32_t>>& order) : order_(order) {
    unsigned bits = 1;
    while (bits < 24 && ((size_t)1 << bits) < order.size()) bits++;
    shift_ = 32 - bits;
    start_.assign(((size_t)1 << bits) + 1, 0);
    for (const auto& x : order) start_[(x.first >> shift_) + 1]++;
    for (size_t b = 1; b < start_.size(); b++) start_[b] += start_[b - 1];
  }
  // The first index of hash in order; order.size() when none.
  size_t find(uint32_t hash) const {
    const uint32_t b = hash >> shift_;
    for (uint32_t i = start_[b]; i < start_[b + 1] && order_[i].first <= hash; i++)
      if (order_[i].first == hash) return i;
    return order_.size();
  }

 private:
  const std::vector<std::pair<uint32_t, int32_t>>& order_;
  unsigned shift_;
  std::vector<uint32_t> start_;
};

// Reads every record of type rec80 in file order, visit(record, first index
// of order) for those whose stored OID hash (at hash_off) is one of order's:
// what hash_walk finds through rec80's key over the same records, read in
// the order read_in_file_order reads them, without a search of the key for
// each hash.
template <class Visit>
void scan_in_file_order(db_handle_t* h, int rec80, int hash_off,
                        const std::vector<std::pair<uint32_t, int32_t>>& order,
                        const hash_index& index, Visit&& visit) {
  read_img r(h);
  int st;
  {
    db_inhibit_scope defer;
    st = DB_K_OK(h, dbk_rec_scan_first_read(DB_REC(h, rec80), r.b, h->task, -1), DBK_NOT_FOUND);
  }
  while (st == 0) {
    const size_t from = index.find(db__get32(r.b + hash_off));
    if (from < order.size()) visit(r, from);
    db_inhibit_scope defer;
    st = DB_K_OK(h, dbk_rec_scan_next_read(r.b, h->task, -1), DBK_NOT_FOUND);
  }
}

// The records of type rec80 filed under key for the hashes of order, read
// in file order: by a scan of all of them when the requests take most,
// else through the key.  *index is order's, made when a scan first needs it.
template <class Visit>
void read_by_hash(db_handle_t* h, int key, int rec80, int hash_off,
                  const std::vector<std::pair<uint32_t, int32_t>>& order,
                  std::optional<hash_index>* index, Visit&& visit) {
  if (asks_most(h, key, order)) {
    if (!*index) index->emplace(order);
    scan_in_file_order(h, rec80, hash_off, order, **index, visit);
    return;
  }
  std::vector<std::pair<dbk_addr_t, size_t>> found = hash_walk(h, key, order);
  read_in_file_order(h, found, visit);
}

// The requests of count OIDs in the order of their hashes.
std::vector<std::pair<uint32_t, int32_t>> by_hash(const tbs_oid_t* oids, int32_t count) {
  const size_t n = (size_t)count;
  std::vector<std::pair<uint32_t, int32_t>> order(n);
  auto key = [](const std::pair<uint32_t, int32_t>& x) { return x.first; };
  if (n < 256) {
    for (size_t i = 0; i < n; i++) order[i] = {tbs_oid_to_hash32(&oids[i]), (int32_t)i};
    // Made in the order of the indexes: by hash, then index.
    sort_stably_by(order, key);
    return order;
  }
  // Hashes are spread evenly: one counting pass by their top bits leaves
  // about one in each run, and the runs are then sorted in place (as the
  // indexes came, so by hash, then index).  Runs longer than a few are
  // sorted as the general case is.
  std::vector<uint32_t> hashes(n);
  for (size_t i = 0; i < n; i++) hashes[i] = tbs_oid_to_hash32(&oids[i]);
  unsigned bits = 1;
  while (bits < 24 && ((size_t)1 << bits) < n) bits++;
  const unsigned shift = 32 - bits;
  std::vector<uint32_t> at(((size_t)1 << bits) + 1, 0);
  for (const uint32_t x : hashes) at[(x >> shift) + 1]++;
  uint32_t longest = 0;
  for (size_t b = 1; b < at.size(); b++) {
    longest = std::max(longest, at[b]);
    at[b] += at[b - 1];
  }
  for (size_t i = 0; i < n; i++) order[at[hashes[i] >> shift]++] = {hashes[i], (int32_t)i};
  if (longest > 16) {
    sort_stably_by(order, key);
    return order;
  }
  // A run's hashes share their top bits, and those of a later run are
  // greater: sorting by insertion moves each only within its run.
  for (size_t k = 1; k < n; k++) {
    const std::pair<uint32_t, int32_t> x = order[k];
    size_t m = k;
    for (; m > 0 && order[m - 1].first > x.first; m--) order[m] = order[m - 1];
    order[m] = x;
  }
  return order;
}

}  // namespace

namespace {

// The walk of db__do_dir_next; crs (not null) takes each entry's
// configuration record as its derived object's record names it.
// Cursor words: 0 the directory, 1 name id, 2 shop1, 3 shop2, 4 flag
// position, 5 DO position (the last name listed, as the named search of
// db__do.cpp keeps them).
void dir_walk(db_handle_t* h, db_dbid_t dir, int32_t flags, db_cursor_t** c, int max,
              stg_area_t area, db_do_dir_entry_t* out, db_dbid_t* crs, int* n) {
  DBR_LIST_CHECK();
  if (!area || (max > 0 && !out)) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    db_cursor_t* k = *c;
    k->w[0] = dir, k->w[1] = 0, k->w[4] = FLAG_START, k->w[5] = DO_START;
  }
  db_cursor_t* k = *c;
  if (max == 0) return;
  const places p(h);
  db_dbid_t obj_at = 0, cont_at = 0;
  bool ended = false;
  while (*n < max) {
    read_img nr(h);
    read_img d(h);
    {
      db_inhibit_scope defer;
      if (*n == 0) {
        db__kv pos = name_key_at(h, k);
        (void)DBR_FIND(K_NAME, pos);
      }
      if (!DBR_NEXT(K_NAME)) {
        ended = true;
        break;
      }
      DBR_READ(nr);
      if (db__get32(nr.b + p.n_dir) != (uint32_t)k->w[0]) {
        ended = true;
        break;
      }
      // The name's derived object owns its set of names.
      DB_K(h, dbk_set_find_owner(name_set(h), h->task, -1));
      DBR_READ(d);
    }
    const db_dbid_t dobj = db__get32(nr.b + p.n_do);
    if (db__get32(d.b + p.d_dbid) != dobj) DB_INTERNAL(h);
    const uint64_t name_id = p.n_name.of(nr.b);
    k->w[1] = (int64_t)name_id, k->w[2] = db__get32(nr.b + p.n_shop1);
    k->w[3] = db__get32(nr.b + p.n_shop2), k->w[4] = db__get32(nr.b + p.n_in_cont);
    k->w[5] = dobj;
    db_do_dir_entry_t& e = out[*n];
    memset(&e, 0, sizeof e);
    e.dbid = dobj;
    e.in_container = (int32_t)db__get32(d.b + p.d_in_cont);
    e.holder = db__get32(d.b + p.d_holder);
    e.pool = db__get32(d.b + p.d_pool);
    if (crs) crs[*n] = db__get32(d.b + p.d_cr);
    read_obj(h, p, dobj, &e, &obj_at);
    e.name = str_in_area(h, p, name_id, area);
    if ((flags & DB_DO_DIR_CONTAINERS) && e.in_container && e.holder)
      e.container = container_pname(h, p, e.holder, area, &cont_at);
    ++*n;
  }
  // The position of the next call is found again from the cursor's words.
  if (ended) db__cursor_close(h, c);
}

}  // namespace

void db__do_dir_next_80(db_handle_t* h, db_dbid_t dir, int32_t flags, db_cursor_t** c, int max,
                        stg_area_t area, db_do_dir_entry_t* out, int* n) {
  dir_walk(h, dir, flags, c, max, area, out, nullptr, n);
}

void db__do_dir_next_crs_80(db_handle_t* h, db_dbid_t dir, int32_t flags, db_cursor_t** c, int max,
                            stg_area_t area, db_do_dir_entry_t* out, db_dbid_t* crs, int* n) {
  if (max > 0 && !crs) DB_INTERNAL(h);
  dir_walk(h, dir, flags, c, max, area, out, crs, n);
}

void db__do_lc_get_many_80(db_handle_t* h, const tbs_oid_t* oids, int32_t count, stg_area_t area,
                           db_do_lc_entry_t* out) {
  if (count < 0 || (count > 0 && (!oids || !out || !area))) DB_INTERNAL(h);
  for (int32_t i = 0; i < count; i++) out[i] = db_do_lc_entry_t{-1, 0, nullptr, nullptr};
  if (count == 0) return;
  const int lc_oid = db__fld_off(h, F_LC_OID), lc_total = db__fld_off(h, F_LC_TOTAL),
            v_oid = db__fld_off(h, F_VLC_OID), v_view = db__fld_off(h, F_VLC_VIEW),
            v_vhash = db__fld_off(h, F_VLC_VHASH), v_count = db__fld_off(h, F_VLC_COUNT);
  const std::vector<std::pair<uint32_t, int32_t>> order = by_hash(oids, count);
  // An OID's total is its first record's in the key's order.
  std::vector<char> got((size_t)count, 0);
  auto total_of = [&](read_img& t, size_t from) {
    for (size_t j = from; j < order.size() && order[j].first == order[from].first; j++) {
      const int32_t i = order[j].second;
      if (got[(size_t)i] || memcmp(t.b + lc_oid, oids[i].bytes, 16) != 0) continue;
      out[i].total = (int32_t)db__get32(t.b + lc_total);
      got[(size_t)i] = 1;
    }
  };
  std::optional<hash_index> index;
  read_by_hash(h, F_LC_HASH, REC_LC, db__fld_off(h, F_LC_HASH), order, &index, total_of);
  // The views of each in the key's order (by view hash; of one view hash
  // in address order), as the views listing gives them.
  struct holding {
    int32_t i;
    uint32_t vhash;
    int32_t count;
    tbs_uuid_t view;
  };
  // Most objects are held by one view.
  std::vector<holding> held;
  held.reserve((size_t)count);
  auto view_of = [&](read_img& v, size_t from) {
    for (size_t j = from; j < order.size() && order[j].first == order[from].first; j++) {
      const int32_t i = order[j].second;
      if (memcmp(v.b + v_oid, oids[i].bytes, 16) != 0) continue;
      holding x{i, db__get32(v.b + v_vhash), (int32_t)db__get32(v.b + v_count), {}};
      memcpy(x.view.bytes, v.b + v_view, 16);
      held.push_back(x);
    }
  };
  read_by_hash(h, K_VLC_DO, REC_VLC, db__fld_off(h, F_VLC_OHASH), order, &index, view_of);
  if (held.empty()) return;
  // Every request's views and counts lie in two arrays, each its own run,
  // the runs in the order of the requests. They are found in address order:
  // each goes straight to its request's run, which is then put in view-hash
  // order stably (a run is most often one view).
  auto* u = (tbs_uuid_t*)stg_alloc(area, sizeof(tbs_uuid_t) * held.size());
  auto* c = (int32_t*)stg_alloc(area, sizeof(int32_t) * held.size());
  if (!u || !c) DB_INTERNAL(h);
  for (const holding& x : held) out[x.i].n_views++;
  size_t at = 0;
  for (int32_t i = 0; i < count; i++) {
    db_do_lc_entry_t& e = out[i];
    if (e.n_views == 0) continue;
    e.views = u + at, e.counts = c + at;
    at += (size_t)e.n_views;
    e.n_views = 0;
  }
  std::vector<uint32_t> vh(held.size());
  for (const holding& x : held) {
    db_do_lc_entry_t& e = out[x.i];
    const size_t m = (size_t)(e.views - u) + (size_t)e.n_views++;
    u[m] = x.view, c[m] = x.count, vh[m] = x.vhash;
  }
  std::vector<holding> run;
  for (int32_t i = 0; i < count; i++) {
    const db_do_lc_entry_t& e = out[i];
    if (e.n_views < 2) continue;
    const size_t from = (size_t)(e.views - u), n = (size_t)e.n_views;
    run.clear();
    for (size_t m = from; m < from + n; m++) run.push_back(holding{i, vh[m], c[m], u[m]});
    std::stable_sort(run.begin(), run.end(),
                     [](const holding& a, const holding& b) { return a.vhash < b.vhash; });
    for (size_t m = 0; m < n; m++) u[from + m] = run[m].view, c[from + m] = run[m].count;
  }
}

void db__do_data_many_80(db_handle_t* h, int32_t count, const db_dbid_t* containers,
                         const tbs_oid_t* oids, stg_area_t area, const char** pnames,
                         db_dbid_t* crs) {
  if (count < 0 || (count > 0 && ((pnames && (!containers || !area)) || (crs && !oids))))
    DB_INTERNAL(h);
  if (pnames) {
    // The containers in the order of their dbids.
    std::vector<std::pair<db_dbid_t, int32_t>> conts;
    for (int32_t i = 0; i < count; i++) {
      pnames[i] = nullptr;
      if (containers[i]) conts.emplace_back(containers[i], i);
    }
    sort_stably_by(conts, [](const std::pair<db_dbid_t, int32_t>& x) { return x.first; });
    const places p(h);
    db_dbid_t at = 0;
    for (const auto& [cont, i] : conts) pnames[i] = container_pname(h, p, cont, area, &at);
  }
  if (crs && count > 0) {
    // The record of an OID is the owner of the first of its associations
    // in the key's order (they are filed in address order).
    for (int32_t i = 0; i < count; i++) crs[i] = 0;
    const std::vector<std::pair<uint32_t, int32_t>> order = by_hash(oids, count);
    const int d_oid = db__fld_off(h, F_CRDO_OID);
    auto cr_of = [&](read_img& d, size_t from) {
      int32_t want = -1;
      for (size_t j = from; j < order.size() && order[j].first == order[from].first; j++)
        if (!crs[order[j].second] && memcmp(d.b + d_oid, oids[order[j].second].bytes, 16) == 0)
          want = order[j].second;
      if (want < 0) return;
      db__img r(h);
      {
        db_inhibit_scope defer;
        DB_K(h, dbk_set_find_owner(cr_do_set(h), h->task, -1));
        DBR_READ(r);
      }
      const db_dbid_t cr = r.u32(F_CR_DBID);
      // Every request of this OID takes it.
      for (size_t j = from; j < order.size() && order[j].first == order[from].first; j++)
        if (memcmp(d.b + d_oid, oids[order[j].second].bytes, 16) == 0 && !crs[order[j].second])
          crs[order[j].second] = cr;
    };
    std::vector<std::pair<dbk_addr_t, size_t>> found = hash_walk(h, F_CRDO_HASH, order);
    read_in_file_order(h, found, cr_of);
  }
}

#define T DB__TWIN
T(void, db__do_dir_next,
  (db_handle_t * h, db_dbid_t d, int32_t f, db_cursor_t** c, int m, stg_area_t a,
   db_do_dir_entry_t* o, int* n),
  (h, d, f, c, m, a, o, n))
T(void, db__do_dir_next_crs,
  (db_handle_t * h, db_dbid_t d, int32_t f, db_cursor_t** c, int m, stg_area_t a,
   db_do_dir_entry_t* o, db_dbid_t* crs, int* n),
  (h, d, f, c, m, a, o, crs, n))
T(void, db__do_lc_get_many,
  (db_handle_t * h, const tbs_oid_t* o, int32_t n, stg_area_t a, db_do_lc_entry_t* out),
  (h, o, n, a, out))
T(void, db__do_data_many,
  (db_handle_t * h, int32_t n, const db_dbid_t* c, const tbs_oid_t* o, stg_area_t a, const char** p,
   db_dbid_t* crs),
  (h, n, c, o, a, p, crs))
#undef T
