// db__ns.cpp - the namespace: name entries of directory versions, the
// parent index, evil-twin detection, symbolic-link texts and containers.
//
// nsdir_rec image (record type 10034; schema 54: 10016):
//   0   4   nsdir_dbid (34000, unique key): the directory version
//   4   4   nsdir_next_entry (34001): next entry number, 3 at creation
//
// nsent_rec image (record type 10035; schema 54: 10017), one per entry:
//   0   4   nsent_dirver (35000)
//   4   4   nsent_number (35001): entry number in insertion order
//   8   4   nsent_name_hash (35002): string hash of the name as given
//   12  4   nsent_obj (35003): the object named
//   16  4   nsent_fold_hash (35004): hash of the case-folded name
//   20  4   nsent_direlem (35005): the directory element of the version
//   24  4   nsent_name_len (35006)
//   28  4   padding
//   32  8   nsent_name_ovf (35007): shared string of the bytes beyond 81
//   40  81  nsent_name_head (35008): the first bytes of the name
// Keys: 35009 (dirver, name hash); 35010 (dirver, number); 35011 (direlem,
// fold hash, obj), optional: the twin key; 35012 (direlem, fold hash).
// Schema 54 has neither the fold hash nor the directory element: its later
// fields and keys are numbered two lower and it keeps no twin keys.
//
// nsparent_rec image (10033; 54: 10015): obj, direlem, dirver, count (i32
// each); key 33004 (obj, direlem, dirver).
// slink_rec image (10036; 54: 10018): slink_dbid (36000) at 0, padding,
// slink_text (36001, shared string id) at 8.
// container_rec image (10031; 54: 10013): container_dbid (31000) at 0,
// padding, container_pname (31001, key) at 8, container_refcount (31002)
// at 16, 12 reserved bytes.
#include "db/db_ns.h"

#include <string>
#include <string_view>
#include <vector>

#include "db/db_msg.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db/db_vob.h"
#include "db/db_vtree.h"
#include "db__rec.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "ks/strutl.h"

#define DB__UNIT "lib/db/db__ns"

namespace {

#define NS_HEAD 81

bool is54(db_handle_t* h) {
  return DB_IS_54(h);
}

// An nsent_rec field or key in the handle's schema.
int NF(db_handle_t* h, int f80) {
  return is54(h) && f80 >= DB_FLD_NSENT_NAME_LEN ? f80 - 2 : f80;
}

[[noreturn]] void refused54(db_handle_t* h, int line) {
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_INVALID_RPC, h->client ? h->client : "<unknown>",
             h->db_dir ? h->db_dir : "<unknown>");
  db__err_internal(h, DB__UNIT, line);
}

uint32_t name_hash(const char* name) {
  return db__misc_hash(name, strlen(name));
}

uint32_t fold_hash(const char* name) {
  char buf[1024];
  strutl_cvt_case_string(name, buf, sizeof buf, 0);
  return db__misc_hash(buf, strlen(buf));
}

// The full name of the entry image.
std::string entry_name(db_handle_t* h, db__img& e) {
  int32_t len = e.i32(NF(h, DB_FLD_NSENT_NAME_LEN));
  uint64_t ovf = e.u64(NF(h, DB_FLD_NSENT_NAME_OVF));
  const uint8_t* head = e.at(NF(h, DB_FLD_NSENT_NAME_HEAD));
  if (len < 0) DB_INTERNAL(h);
  if (!ovf) return std::string((const char*)head, (size_t)(len < NS_HEAD ? len : NS_HEAD));
  char* full = db__str_get_ovf_str_80(h, (size_t)len, ovf, head, NS_HEAD);
  std::string s(full, (size_t)len);
  db__str_free_str_80(h, &full);
  return s;
}

// The full name of the entry image, valid while the image and this object
// live.  A name held whole in the image is viewed in place: no copy and no
// kernel call.  Reading the rest of a longer one moves the current record,
// so the entry is made current again afterwards.
struct entry_text {
  std::string full;
  std::string_view v;
  entry_text(db_handle_t* h, db__img& e) {
    int32_t len = e.i32(NF(h, DB_FLD_NSENT_NAME_LEN));
    if (len < 0) DB_INTERNAL(h);
    if (!e.u64(NF(h, DB_FLD_NSENT_NAME_OVF))) {
      v = std::string_view((const char*)e.at(NF(h, DB_FLD_NSENT_NAME_HEAD)),
                           (size_t)(len < NS_HEAD ? len : NS_HEAD));
      return;
    }
    dbk_addr_t here = 0;
    DB_K(h, dbk_cur_get_addr(&here, h->task, -1));
    full = entry_name(h, e);
    DB_K(h, dbk_cur_set_addr(&here, h->task, -1));
    v = full;
  }
  entry_text(const entry_text&) = delete;
  entry_text& operator=(const entry_text&) = delete;
};

// The directory element of a directory version; none is an internal error.
db_dbid_t dir_elem(db_handle_t* h, db_dbid_t dirver) {
  db_dbid_t elem = 0;
  db__ver_get_ver_80(h, dirver, &elem, nullptr, nullptr, nullptr, nullptr);
  if (!elem) DB_INTERNAL(h);
  return elem;
}

// Finds the entry of the exact name in the version and leaves it current
// with its image read; false when there is none.
bool entry_find(db_handle_t* h, db_dbid_t dirver, const char* name, db__img& e) {
  db_inhibit_scope defer;
  uint32_t hash = name_hash(name);
  db__kv k{dirver, hash};
  for (bool ok = DBR_FIND(NF(h, DB_FLD_NSENT_NAME_KEY), k); ok;
       ok = DBR_NEXT(NF(h, DB_FLD_NSENT_NAME_KEY))) {
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != dirver || v.w(1) != hash) break;
    DBR_READ(e);
    bool same = entry_text(h, e).v == name;
    if (same) return true;
  }
  return false;
}

bool vob_exact(db_handle_t* h) {
  vob_evil_twin_info_t info{};
  db__vob_evil_twin_get_info_80(h, &info);
  return info.flag != 0;
}

int vob_twin_mode(db_handle_t* h) {
  vob_evil_twin_info_t info{};
  db__vob_evil_twin_get_info_80(h, &info);
  return info.mode;
}

bool names_equal(bool exact, const std::string& a, const std::string& b) {
  return exact ? a == b : strutl_stricoll(a.c_str(), b.c_str()) == 0;
}

// Gives the twin key to the first entry of the directory element with
// exactly this name.
void give_twin_key(db_handle_t* h, db_dbid_t direlem, const char* name) {
  db_inhibit_scope defer;
  uint32_t fh = fold_hash(name);
  db__kv k{direlem, fh};
  for (bool ok = DBR_FIND(DB_FLD_NSENT_FOLD_KEY, k) || DBR_NEXT(DB_FLD_NSENT_FOLD_KEY); ok;
       ok = DBR_NEXT(DB_FLD_NSENT_FOLD_KEY)) {
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != direlem || v.w(1) != fh) break;
    db__img e(h);
    DBR_READ(e);
    bool same = entry_text(h, e).v == name;
    if (same) {
      if (DB_K_OK(h, dbk_key_exists(DB_FLD_NSENT_TWIN_KEY, h->task, -1), DBK_NOT_FOUND))
        DBR_KSTORE(DB_FLD_NSENT_TWIN_KEY);
      return;
    }
  }
}

void parent_add(db_handle_t* h, db_dbid_t obj, db_dbid_t direlem, db_dbid_t dirver, int delta) {
  db_inhibit_scope defer;
  db__kv k{obj, direlem, dirver};
  if (!DBR_FIND(DB_FLD_NSPARENT_KEY, k)) {
    if (delta < 0) DB_INTERNAL(h);
    db__img p(h);
    p.set(DB_FLD_NSPARENT_OBJ, obj);
    p.set(DB_FLD_NSPARENT_DIRELEM, direlem);
    p.set(DB_FLD_NSPARENT_DIRVER, dirver);
    p.set(DB_FLD_NSPARENT_COUNT, 1);
    DBR_CREATE(DB_REC_NSPARENT, p);
    return;
  }
  db__img p(h);
  DBR_READ(p);
  int32_t count = p.i32(DB_FLD_NSPARENT_COUNT) + delta;
  if (count < 0) DB_INTERNAL(h);
  if (count < 1) {
    DBR_DELETE();
  } else {
    p.set(DB_FLD_NSPARENT_COUNT, (uint32_t)count);
    DBR_WRITE(p);
  }
}

// Deletes the current entry (image e, full name given) with what hangs on it.
void entry_remove(db_handle_t* h, db__img& e, const std::string& name) {
  db_dbid_t dirver = e.u32(DB_FLD_NSENT_DIRVER), obj = e.u32(DB_FLD_NSENT_OBJ);
  uint64_t ovf = e.u64(NF(h, DB_FLD_NSENT_NAME_OVF));
  bool twin = false;
  db_dbid_t direlem = 0;
  {
    db_inhibit_scope defer;
    if (!is54(h)) {
      twin = DB_K_OK(h, dbk_key_exists(DB_FLD_NSENT_TWIN_KEY, h->task, -1), DBK_NOT_FOUND) == 0;
      direlem = e.u32(DB_FLD_NSENT_DIRELEM);
    }
    DBR_DELETE();
  }
  if (twin) give_twin_key(h, direlem, name.c_str());
  db__str_delete_str_80(h, ovf);
  if (is54(h)) direlem = dir_elem(h, dirver);
  parent_add(h, obj, direlem, dirver, -1);
}

// Cursor of the parent listings: words 0..2 the last key (obj, direlem,
// dirver), 3 the distinct flag, 4 whether one directory element is asked.
void parents(db_handle_t* h, db_dbid_t obj, db_dbid_t direlem, int distinct, db_cursor_t** c,
             int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = obj, (*c)->w[1] = direlem, (*c)->w[2] = 0, (*c)->w[3] = distinct,
    (*c)->w[4] = direlem != 0;
  }
  db_cursor_t* k = *c;
  db_inhibit_scope defer;
  db__kv pos{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
  (void)DBR_FIND(DB_FLD_NSPARENT_KEY, pos);
  while (*n < max) {
    if (!DBR_NEXT(DB_FLD_NSPARENT_KEY)) break;
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != (uint32_t)k->w[0]) break;
    if (k->w[4] && v.w(1) != (uint32_t)k->w[1]) break;
    if (k->w[3]) {
      out[(*n)++] = v.w(1);
      // Skip the element's further versions.
      k->w[1] = v.w(1), k->w[2] = 0xffffffffu >> 1;
      db__kv skip{v.w(0), v.w(1), 0x7fffffffu};
      (void)DBR_FIND(DB_FLD_NSPARENT_KEY, skip);
      continue;
    }
    k->w[1] = v.w(1), k->w[2] = v.w(2);
    out[(*n)++] = v.w(2);
  }
  if (*n < max) db__cursor_close(h, c);
}

}  // namespace

void db__ns_create_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t mtype) {
  switch (mtype) {
    case VOB_MTYPE_NSDIR_ELEM:
      db__elem_create_obj_80(h, dbid);
      return;
    case VOB_MTYPE_NSDIR_VERSION: {
      db__ver_create_obj_80(h, dbid);
      db__img d(h);
      d.set(DB_FLD_NSDIR_DBID, dbid);
      d.set(DB_FLD_NSDIR_NEXT, 3);
      db_inhibit_scope defer;
      DBR_CREATE(DB_REC_NSDIR, d);
      return;
    }
    case VOB_MTYPE_SLINK: {
      db__img s(h);
      s.set(DB_FLD_SLINK_DBID, dbid);
      db_inhibit_scope defer;
      DBR_CREATE(DB_REC_SLINK, s);
      return;
    }
    default:
      DB_INTERNAL(h);
  }
}

void db__ns_delete_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t mtype) {
  switch (mtype) {
    case VOB_MTYPE_NSDIR_ELEM:
      db__elem_delete_obj_80(h, dbid);
      return;
    case VOB_MTYPE_NSDIR_VERSION: {
      for (;;) {
        db__img e(h);
        {
          db_inhibit_scope defer;
          db__kv k{dbid, 0};
          if (!DBR_FIND(NF(h, DB_FLD_NSENT_NUMBER_KEY), k) &&
              !DBR_NEXT(NF(h, DB_FLD_NSENT_NUMBER_KEY)))
            break;
          db__kv v;
          DBR_KREAD(v);
          if (v.w(0) != dbid) break;
          DBR_READ(e);
        }
        dbk_addr_t here = 0;
        DB_K(h, dbk_cur_get_addr(&here, h->task, -1));
        std::string name = entry_name(h, e);
        DB_K(h, dbk_cur_set_addr(&here, h->task, -1));
        entry_remove(h, e, name);
      }
      {
        db_inhibit_scope defer;
        DBR_LOCATE(DB_FLD_NSDIR_DBID, dbid);
        DBR_DELETE();
      }
      db__ver_delete_obj_80(h, dbid);
      return;
    }
    case VOB_MTYPE_SLINK: {
      db__img s(h);
      {
        db_inhibit_scope defer;
        DBR_LOAD(s, DB_FLD_SLINK_DBID, dbid);
        DBR_DELETE();
      }
      db__str_delete_str_80(h, s.u64(DB_FLD_SLINK_TEXT));
      return;
    }
    default:
      DB_INTERNAL(h);
  }
}

void db__ns_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                         int* n) {
  switch (mtype) {
    case VOB_MTYPE_NSDIR_ELEM:
      return db__elem_next_objs_80(h, mtype, c, max, out, n);
    case VOB_MTYPE_NSDIR_VERSION:
      return db__obj_next_objs_util_80(h, mtype, DB_FLD_NSDIR_DBID, 0, c, max, out, n);
    case VOB_MTYPE_SLINK:
      return db__obj_next_objs_util_80(h, mtype, DB_FLD_SLINK_DBID, 0, c, max, out, n);
    default:
      DB_INTERNAL(h);
  }
}

void db__ns_add_nsdir_ver_entry_80(db_handle_t* h, db_dbid_t dirver, const char* name,
                                   db_dbid_t obj) {
  if (!name || !*name || !strcmp(name, ".") || !strcmp(name, "..")) DB_INTERNAL(h);
  db__img e(h);
  if (entry_find(h, dirver, name, e)) DB_INTERNAL(h);
  int32_t number = 0;
  {
    db__img d(h);
    db_inhibit_scope defer;
    DBR_LOAD(d, DB_FLD_NSDIR_DBID, dirver);
    number = d.i32(DB_FLD_NSDIR_NEXT);
    d.set(DB_FLD_NSDIR_NEXT, (uint32_t)number + 1);
    DBR_WRITE(d);
  }
  size_t len = strlen(name);
  db__img ne(h);
  ne.set(DB_FLD_NSENT_DIRVER, dirver);
  ne.set(DB_FLD_NSENT_NUMBER, (uint32_t)number);
  ne.set(DB_FLD_NSENT_NAME_HASH, name_hash(name));
  ne.set(DB_FLD_NSENT_OBJ, obj);
  ne.set(NF(h, DB_FLD_NSENT_NAME_LEN), (uint32_t)len);
  ne.set64(NF(h, DB_FLD_NSENT_NAME_OVF),
           db__str_store_ovf_str_80(h, name, len, ne.at(NF(h, DB_FLD_NSENT_NAME_HEAD)), NS_HEAD));
  db_dbid_t direlem = dir_elem(h, dirver);
  if (!is54(h)) {
    uint32_t fh = fold_hash(name);
    ne.set(DB_FLD_NSENT_FOLD_HASH, fh);
    ne.set(DB_FLD_NSENT_DIRELEM, direlem);
    db_inhibit_scope defer;
    db__kv k{direlem, fh, obj};
    for (bool ok = DBR_FIND(DB_FLD_NSENT_TWIN_KEY, k); ok; ok = DBR_NEXT(DB_FLD_NSENT_TWIN_KEY)) {
      db__kv v;
      DBR_KREAD(v);
      if (v.w(0) != direlem || v.w(1) != fh || v.w(2) != obj) break;
      db__img o(h);
      DBR_READ(o);
      bool same = entry_text(h, o).v == name;
      if (same) {
        DBR_KDELETE(DB_FLD_NSENT_TWIN_KEY);
        break;
      }
    }
  }
  {
    db_inhibit_scope defer;
    DBR_CREATE(DB_REC_NSENT, ne);
    if (!is54(h)) DBR_KSTORE(DB_FLD_NSENT_TWIN_KEY);
  }
  parent_add(h, obj, direlem, dirver, 1);
}

void db__ns_delete_nsdir_ver_entry_80(db_handle_t* h, db_dbid_t dirver, const char* name) {
  db__img e(h);
  if (!name || !entry_find(h, dirver, name, e)) DB_INTERNAL(h);
  entry_remove(h, e, name);
}

void db__ns_lookup_nsdir_ver_entry_80(db_handle_t* h, db_dbid_t dirver, const char* name,
                                      db_dbid_t* obj, int32_t* number) {
  db__img e(h);
  *obj = 0;
  if (number) *number = 0;
  if (!name || !entry_find(h, dirver, name, e)) return;
  *obj = e.u32(DB_FLD_NSENT_OBJ);
  if (number) *number = e.i32(DB_FLD_NSENT_NUMBER);
}

int32_t db__ns_count_obj_names_80(db_handle_t* h, db_dbid_t dirver, db_dbid_t obj) {
  db_inhibit_scope defer;
  db__kv k{obj, dir_elem(h, dirver), dirver};
  if (!DBR_FIND(DB_FLD_NSPARENT_KEY, k)) return 0;
  db__img p(h);
  DBR_READ(p);
  return p.i32(DB_FLD_NSPARENT_COUNT);
}

int db__ns_get_nsdir_ver_entries_80(db_handle_t* h, db_dbid_t dirver, db_dbid_t filter,
                                    int32_t start, char* text, int size, int* used,
                                    db_nsent_t* entries, int max, int* count, int* done) {
  *used = 0, *count = 0, *done = 0;
  if (max < 0 || size < 0) DB_INTERNAL(h);
  db_inhibit_scope defer;
  db__kv k{dirver, (uint32_t)start};
  (void)DBR_FIND(NF(h, DB_FLD_NSENT_NUMBER_KEY), k);
  while (*count < max) {
    if (!DBR_NEXT(NF(h, DB_FLD_NSENT_NUMBER_KEY))) {
      *done = 1;
      break;
    }
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != dirver) {
      *done = 1;
      break;
    }
    db__img e(h);
    if (!h->nsent_held || !db__ns_take_held_80(h, v.b, e.b)) DBR_READ(e);
    if (filter && e.u32(DB_FLD_NSENT_OBJ) != filter) continue;
    entry_text t(h, e);
    const std::string_view name = t.v;
    if ((int)name.size() + 1 > size - *used) {
      if (*count == 0) return 14;
      break;
    }
    memcpy(text + *used, name.data(), name.size());
    text[*used + (int)name.size()] = '\0';
    entries[*count] = {e.i32(DB_FLD_NSENT_NUMBER), e.u32(DB_FLD_NSENT_OBJ), text + *used};
    *used += (int)name.size() + 1;
    (*count)++;
  }
  return 0;
}

void db__ns_copy_nsdir_ver_80(db_handle_t* h, db_dbid_t from, db_dbid_t to) {
  if (from == to) DB_INTERNAL(h);
  int size = DB_NS_COPY_TEXT;
  std::string text((size_t)size, '\0');
  db_nsent_t ents[DB_NS_COPY_BATCH];
  int32_t last = 0;
  for (;;) {
    int used = 0, count = 0, done = 0;
    int st = db__ns_get_nsdir_ver_entries_80(h, from, 0, last, text.data(), size, &used, ents,
                                             DB_NS_COPY_BATCH, &count, &done);
    if (st == 14) {
      // A name longer than the buffer: make room for it and ask again.
      size *= 2;
      if (size > (1 << 24)) DB_INTERNAL(h);
      text.assign((size_t)size, '\0');
      continue;
    }
    for (int i = 0; i < count; i++) {
      std::string name = ents[i].name;
      db__ns_add_nsdir_ver_entry_80(h, to, name.c_str(), ents[i].obj);
      last = ents[i].number;
    }
    if (done) break;
  }
}

void db__ns_next_parent_nsdirs_80(db_handle_t* h, db_dbid_t obj, int distinct, db_cursor_t** c,
                                  int max, db_dbid_t* out, int* n) {
  parents(h, obj, 0, distinct, c, max, out, n);
}

void db__ns_next_parent_nsdir_vers_byelem_80(db_handle_t* h, db_dbid_t obj, db_dbid_t direlem,
                                             db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  parents(h, obj, direlem, 0, c, max, out, n);
}

void db__ns_check_nsdir_ver_entry_80(db_handle_t* h, db_dbid_t dirver, db_dbid_t obj,
                                     const char* name, db_dbid_t* twin_ver, db_dbid_t* twin_obj) {
  *twin_ver = 0, *twin_obj = 0;
  int mode = vob_twin_mode(h);
  if (mode != 1 && mode != 2) return;
  bool exact = vob_exact(h);
  db_dbid_t direlem = dir_elem(h, dirver);
  uint32_t fh = fold_hash(name);
  db_inhibit_scope defer;
  db__kv k{direlem, fh, 0};
  (void)DBR_FIND(DB_FLD_NSENT_TWIN_KEY, k);
  while (DBR_NEXT(DB_FLD_NSENT_TWIN_KEY)) {
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != direlem || v.w(1) != fh) break;
    if (v.w(2) == obj) continue;
    db__img e(h);
    DBR_READ(e);
    dbk_addr_t here = 0;
    DB_K(h, dbk_cur_get_addr(&here, h->task, -1));
    bool same = names_equal(exact, entry_name(h, e), name);
    DB_K(h, dbk_cur_set_addr(&here, h->task, -1));
    if (same) {
      *twin_ver = e.u32(DB_FLD_NSENT_DIRVER);
      *twin_obj = e.u32(DB_FLD_NSENT_OBJ);
      return;
    }
  }
}

// Cursor words: 0..2 the last twin key (direlem, fold hash, obj) and 3 the
// address of its entry, 4 the meta-type filter, 5 the any-kind flag, 6
// whether the walk keeps to one directory element, 7 started.
int32_t db__ns_find_evil_twins_80(db_handle_t* h, db_dbid_t dir_elem_, int32_t mtype,
                                  db_cursor_t** c, int32_t any_kind, db_dbid_t* elem,
                                  db_dbid_t* ver1, db_dbid_t* ver2, db_dbid_t* obj1,
                                  db_dbid_t* obj2) {
  *elem = *ver1 = *ver2 = *obj1 = *obj2 = 0;
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = dir_elem_, (*c)->w[4] = mtype, (*c)->w[5] = any_kind, (*c)->w[6] = dir_elem_ != 0;
  }
  db_cursor_t* k = *c;
  bool exact = vob_exact(h);
  for (int budget = 0; budget < DB_NS_TWIN_BUDGET; budget++) {
    db__img first(h);
    dbk_addr_t first_addr = 0;
    {
      db_inhibit_scope defer;
      bool ok;
      if (!k->w[7]) {
        db__kv pos{(uint32_t)k->w[0], 0, 0};
        ok = DBR_FIND(DB_FLD_NSENT_TWIN_KEY, pos) || DBR_NEXT(DB_FLD_NSENT_TWIN_KEY);
        k->w[7] = 1;
      } else {
        // Back on the last entry (by its key and record), then one further.
        db__kv pos{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
        ok = DBR_FIND(DB_FLD_NSENT_TWIN_KEY, pos);
        dbk_addr_t last = (dbk_addr_t)k->w[3];
        while (ok) {
          dbk_addr_t a = 0;
          DB_K(h, dbk_cur_get_addr(&a, h->task, -1));
          db__kv v;
          DBR_KREAD(v);
          if (v.w(0) != (uint32_t)k->w[0] || v.w(1) != (uint32_t)k->w[1] ||
              v.w(2) != (uint32_t)k->w[2])
            break;
          if (a == last) break;
          ok = DBR_NEXT(DB_FLD_NSENT_TWIN_KEY);
        }
        if (ok) ok = DBR_NEXT(DB_FLD_NSENT_TWIN_KEY);
      }
      if (!ok) {
        db__cursor_close(h, c);
        return 0;
      }
      db__kv v;
      DBR_KREAD(v);
      if (k->w[6] && v.w(0) != (uint32_t)k->w[0]) {
        db__cursor_close(h, c);
        return 0;
      }
      DBR_READ(first);
      DB_K(h, dbk_cur_get_addr(&first_addr, h->task, -1));
      k->w[0] = v.w(0), k->w[1] = v.w(1), k->w[2] = v.w(2), k->w[3] = (int64_t)first_addr;
    }
    db_dbid_t o1 = first.u32(DB_FLD_NSENT_OBJ);
    vob_mtype_t filt = (vob_mtype_t)k->w[4];
    if (filt && db__obj_get_obj_mtype_80(h, o1) != filt) continue;
    std::string n1 = entry_name(h, first);
    // The later entries of the same (directory element, fold hash).
    std::vector<std::pair<db_dbid_t, dbk_addr_t>> later;
    {
      db_inhibit_scope defer;
      db__kv pos{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
      bool ok = DBR_FIND(DB_FLD_NSENT_TWIN_KEY, pos);
      bool past = false;
      for (; ok; ok = DBR_NEXT(DB_FLD_NSENT_TWIN_KEY)) {
        db__kv v;
        DBR_KREAD(v);
        if (v.w(0) != (uint32_t)k->w[0] || v.w(1) != (uint32_t)k->w[1]) break;
        dbk_addr_t a = 0;
        DB_K(h, dbk_cur_get_addr(&a, h->task, -1));
        if (!past) {
          if (a == first_addr) past = true;
          continue;
        }
        later.emplace_back(v.w(2), a);
      }
    }
    for (auto& [o2, a2] : later) {
      if (!k->w[5] && filt && db__obj_get_obj_mtype_80(h, o2) != filt) continue;
      db__img second(h);
      {
        db_inhibit_scope defer;
        DB_K(h, dbk_cur_set_addr(&a2, h->task, -1));
        DBR_READ(second);
      }
      if (names_equal(exact, n1, entry_name(h, second))) {
        *elem = (db_dbid_t)k->w[0];
        *ver1 = first.u32(DB_FLD_NSENT_DIRVER);
        *ver2 = second.u32(DB_FLD_NSENT_DIRVER);
        *obj1 = o1;
        *obj2 = o2;
        return 0;
      }
    }
  }
  return 0;
}

void db__ns_create_evil_twin_lookup_80(db_handle_t* h, db_dbid_t direlem, const char* name,
                                       db_dbid_t) {
  give_twin_key(h, direlem, name);
}

uint64_t db__ns_get_slink_text_80(db_handle_t* h, db_dbid_t dbid) {
  db__img s(h);
  db_inhibit_scope defer;
  DBR_LOAD(s, DB_FLD_SLINK_DBID, dbid);
  return s.u64(DB_FLD_SLINK_TEXT);
}

void db__ns_update_slink_text_80(db_handle_t* h, db_dbid_t dbid, const char* text) {
  uint64_t id = text && *text ? db__str_store_ascii_str_80(h, text) : 0;
  db__img s(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(s, DB_FLD_SLINK_DBID, dbid);
  }
  uint64_t old = s.u64(DB_FLD_SLINK_TEXT);
  s.set64(DB_FLD_SLINK_TEXT, id);
  {
    db_inhibit_scope defer;
    DBR_WRITE(s);
  }
  db__str_delete_str_80(h, old);
}

// ---- containers ----

#undef DB__UNIT
#define DB__UNIT "lib/db/db__container"

db_dbid_t db__container_store_container_80(db_handle_t* h, const char* pname) {
  if (!pname || !*pname) DB_INTERNAL(h);
  db_dbid_t dbid = db__misc_gen_dbid_80(h);
  db__img c(h);
  c.set(DB_FLD_CONTAINER_DBID, dbid);
  c.set64(DB_FLD_CONTAINER_PNAME, db__str_store_ascii_str_80(h, pname));
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_CONTAINER, c);
  return dbid;
}

db_dbid_t db__container_lookup_container_80(db_handle_t* h, const char* pname) {
  if (!pname || !*pname) return 0;
  uint64_t id = db__str_find_ascii_str_80(h, pname);
  if (!id) return 0;
  db_inhibit_scope defer;
  db__kv k;
  k.put_sid(h, id);
  if (!DBR_FIND(DB_FLD_CONTAINER_PNAME, k)) return 0;
  db__img c(h);
  DBR_READ(c);
  return c.u32(DB_FLD_CONTAINER_DBID);
}

uint64_t db__container_get_pname_80(db_handle_t* h, db_dbid_t dbid) {
  db__img c(h);
  db_inhibit_scope defer;
  DBR_LOAD_KEPT(c, DB_REC_CONTAINER, DB_FLD_CONTAINER_DBID, dbid);
  return c.u64(DB_FLD_CONTAINER_PNAME);
}

void db__container_update_pname_80(db_handle_t* h, db_dbid_t dbid, const char* pname) {
  if (!pname || !*pname) DB_INTERNAL(h);
  uint64_t id = db__str_store_ascii_str_80(h, pname);
  db__img c(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(c, DB_FLD_CONTAINER_DBID, dbid);
  }
  uint64_t old = c.u64(DB_FLD_CONTAINER_PNAME);
  c.set64(DB_FLD_CONTAINER_PNAME, id);
  {
    db_inhibit_scope defer;
    DBR_WRITE(c);
  }
  db__str_delete_str_80(h, old);
}

void db__container_add_ref_80(db_handle_t* h, db_dbid_t dbid) {
  db__img c(h);
  db_inhibit_scope defer;
  DBR_LOAD(c, DB_FLD_CONTAINER_DBID, dbid);
  c.set(DB_FLD_CONTAINER_REFCOUNT, (uint32_t)c.i32(DB_FLD_CONTAINER_REFCOUNT) + 1);
  DBR_WRITE(c);
}

void db__container_drop_ref_80(db_handle_t* h, db_dbid_t dbid) {
  db__img c(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(c, DB_FLD_CONTAINER_DBID, dbid);
  }
  int32_t count = c.i32(DB_FLD_CONTAINER_REFCOUNT) - 1;
  if (count < 0) DB_INTERNAL(h);
  if (count > 0) {
    c.set(DB_FLD_CONTAINER_REFCOUNT, (uint32_t)count);
    db_inhibit_scope defer;
    DBR_WRITE(c);
    return;
  }
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  db__str_delete_str_80(h, c.u64(DB_FLD_CONTAINER_PNAME));
}

// ---- schema 54 ----

#define T DB__TWIN
T(void, db__ns_create_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(void, db__ns_delete_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(void, db__ns_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
T(void, db__ns_add_nsdir_ver_entry, (db_handle_t * h, db_dbid_t d, const char* n, db_dbid_t o),
  (h, d, n, o))
T(void, db__ns_delete_nsdir_ver_entry, (db_handle_t * h, db_dbid_t d, const char* n), (h, d, n))
T(void, db__ns_lookup_nsdir_ver_entry,
  (db_handle_t * h, db_dbid_t d, const char* n, db_dbid_t* o, int32_t* x), (h, d, n, o, x))
T(int32_t, db__ns_count_obj_names, (db_handle_t * h, db_dbid_t d, db_dbid_t o), (h, d, o))
T(int, db__ns_get_nsdir_ver_entries,
  (db_handle_t * h, db_dbid_t d, db_dbid_t f, int32_t s, char* t, int z, int* u, db_nsent_t* e,
   int m, int* c, int* dn),
  (h, d, f, s, t, z, u, e, m, c, dn))
T(void, db__ns_copy_nsdir_ver, (db_handle_t * h, db_dbid_t f, db_dbid_t t), (h, f, t))
T(void, db__ns_next_parent_nsdirs,
  (db_handle_t * h, db_dbid_t o, int d, db_cursor_t** c, int m, db_dbid_t* x, int* n),
  (h, o, d, c, m, x, n))
T(void, db__ns_next_parent_nsdir_vers_byelem,
  (db_handle_t * h, db_dbid_t o, db_dbid_t e, db_cursor_t** c, int m, db_dbid_t* x, int* n),
  (h, o, e, c, m, x, n))
T(uint64_t, db__ns_get_slink_text, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__ns_update_slink_text, (db_handle_t * h, db_dbid_t d, const char* t), (h, d, t))
T(db_dbid_t, db__container_store_container, (db_handle_t * h, const char* p), (h, p))
T(db_dbid_t, db__container_lookup_container, (db_handle_t * h, const char* p), (h, p))
T(uint64_t, db__container_get_pname, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__container_update_pname, (db_handle_t * h, db_dbid_t d, const char* p), (h, d, p))
T(void, db__container_add_ref, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__container_drop_ref, (db_handle_t * h, db_dbid_t d), (h, d))
#undef T

void db__ns_check_nsdir_ver_entry_54(db_handle_t* h, db_dbid_t, db_dbid_t, const char*, db_dbid_t*,
                                     db_dbid_t*) {
  refused54(h, __LINE__);
}
int32_t db__ns_find_evil_twins_54(db_handle_t* h, db_dbid_t, int32_t, db_cursor_t**, int32_t,
                                  db_dbid_t*, db_dbid_t*, db_dbid_t*, db_dbid_t*, db_dbid_t*) {
  refused54(h, __LINE__);
}
void db__ns_create_evil_twin_lookup_54(db_handle_t* h, db_dbid_t, const char*, db_dbid_t) {
  refused54(h, __LINE__);
}

// ---- directory entries kept by a walk of the data file ----

void db__ns_hold_entries_80(db_handle_t* h, dbk_addr_t after, dbk_addr_t before,
                            db__nsent_held_t* held) {
  const unsigned file = DBK_ADDR_FILE(before);
  const uint64_t end = DBK_ADDR_SLOT(before);
  uint64_t s = after && DBK_ADDR_FILE(after) == file ? DBK_ADDR_SLOT(after) + 1 : 1;
  if (s >= end) return;
  const int rec = DB_REC(h, DB_REC_NSENT);
  // Only the fields of a record read into it are looked at: not cleared.
  uint8_t b[DB_IMAGE_MAX];
  auto u32 = [&](int f) { return db__get32(b + db__fld_off(h, f)); };
  db_inhibit_scope defer;
  for (; s < end; s++) {
    dbk_addr_t a = DBK_ADDR_MAKE(file, s);
    // A slot of any other kind (most of them) answers not found, quietly.
    const int rc = dbk_rec_read_if(&a, rec, b, h->task, -1);
    if (rc == DBK_NOT_FOUND) continue;
    if (rc) DB_K(h, rc);
    const int32_t len = (int32_t)u32(NF(h, DB_FLD_NSENT_NAME_LEN));
    if (len < 0 || len > NS_HEAD || db__get_fld(h, b, NF(h, DB_FLD_NSENT_NAME_OVF))) continue;
    held->at.push_back({a, u32(DB_FLD_NSENT_DIRVER), (int32_t)u32(DB_FLD_NSENT_NUMBER),
                        u32(DB_FLD_NSENT_OBJ), (uint32_t)held->names.size(), (uint32_t)len});
    held->names.append((const char*)b + db__fld_off(h, NF(h, DB_FLD_NSENT_NAME_HEAD)), (size_t)len);
  }
}

bool db__ns_take_held_80(db_handle_t* h, const uint8_t* key, uint8_t* image) {
  const db__nsent_held_t* held = h->nsent_held;
  if (!held || held->at.empty()) return false;
  const dbk_addr_t at = DBR_CUR_ADDR();
  // The kept entries lie in file order: the first at or after at.
  size_t lo = 0, hi = held->at.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (held->at[mid].addr < at)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == held->at.size()) return false;
  const db__nsent_at_t& x = held->at[lo];
  if (x.addr != at || x.dirver != db__get32(key) || x.number != (int32_t)db__get32(key + 4))
    return false;
  // The image is a fresh one, all zero: the name ends in the record.
  auto put = [&](int f, uint32_t v) { db__put32(image + db__fld_off(h, f), v); };
  put(DB_FLD_NSENT_DIRVER, x.dirver);
  put(DB_FLD_NSENT_NUMBER, (uint32_t)x.number);
  put(DB_FLD_NSENT_OBJ, x.obj);
  put(NF(h, DB_FLD_NSENT_NAME_LEN), x.name_len);
  memcpy(image + db__fld_off(h, NF(h, DB_FLD_NSENT_NAME_HEAD)), held->names.data() + x.name_off,
         x.name_len);
  return true;
}
