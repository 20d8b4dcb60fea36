// db__rec.h - record images and key values of the storage modules, reached
// only through the dictionary's field places, and the kernel calls every
// module makes around them.  Each including unit defines DB__UNIT and names
// its handle h.
#pragma once

#include <cstring>
#include <initializer_list>

#include "db/db_cursor.h"
#include "db/db_err.h"
#include "db/db_misc.h"
#include "db/db_msg.h"
#include "db/db_obj.h"
#include "db/db_schema.h"
#include "ks/imsg.h"

// A record image addressed by schema-80 field numbers.  A 64-bit value is
// read and written at its field's width in the dictionary (string ids and
// strings-file offsets are 4 bytes in schema 53).
struct db__img {
  db_handle_t* h;
  uint8_t b[DB_IMAGE_MAX];
  explicit db__img(db_handle_t* hh) : h(hh) { memset(b, 0, sizeof b); }
  uint8_t* at(int f) { return b + db__fld_off(h, f); }
  uint32_t u32(int f) { return db__get32(at(f)); }
  int32_t i32(int f) { return (int32_t)db__get32(at(f)); }
  uint64_t u64(int f) { return db__get_fld(h, b, f); }
  void set(int f, uint32_t v) { db__put32(at(f), v); }
  void set64(int f, uint64_t v) { db__put_fld(h, b, f, v); }
};

// A key value: 32-bit components one after another, as the compound keys
// of the schema lay them out.
struct db__kv {
  uint8_t b[64] = {0};
  int n = 0;
  db__kv() = default;
  db__kv(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) put(w);
  }
  db__kv& put(uint32_t v) {
    db__put32(b + n, v);
    n += 4;
    return *this;
  }
  db__kv& put64(uint64_t v) {
    db__put64(b + n, v);
    n += 8;
    return *this;
  }
  // A string-id component, DB_SID_BYTES wide.
  db__kv& put_sid(db_handle_t* h, uint64_t v) {
    db__put_sid(h, b + n, v);
    n += DB_SID_BYTES;
    return *this;
  }
  uint32_t w(int i) const { return db__get32(b + 4 * i); }
  int32_t s(int i) const { return (int32_t)db__get32(b + 4 * i); }
};

// Records of one kind made one after another lie at a steady step: where
// the next of a run is looked for first, once two steps in a row were the
// same (the caller checks what it finds there, and else finds it by key).
// Records made in turn with one of another kind lie at two steps taken in
// turn: guess_cycle looks there too, once two steps came back.
struct db__stride {
  dbk_addr_t last = 0;
  int64_t step = 0;
  bool steady = false;
  int64_t before = 0;  // the step before step, and whether it and the one
  bool cycle = false;  // before it were step and before again
  // The slot the next record is expected at, 0 when none.
  dbk_addr_t guess() const { return steady ? at(step) : 0; }
  dbk_addr_t guess_cycle() const { return steady ? at(step) : cycle ? at(before) : 0; }
  void found(dbk_addr_t a) {
    const bool same_file = last && DBK_ADDR_FILE(a) == DBK_ADDR_FILE(last);
    const int64_t s = same_file ? (int64_t)DBK_ADDR_SLOT(a) - (int64_t)DBK_ADDR_SLOT(last) : 0;
    cycle = same_file && s == before && before != 0;
    steady = same_file && s == step;
    before = same_file ? step : 0;
    step = s;
    last = a;
  }

 private:
  dbk_addr_t at(int64_t by) const {
    const int64_t slot = (int64_t)DBK_ADDR_SLOT(last);
    if (!last || slot + by <= 0) return 0;
    return DBK_ADDR_MAKE(DBK_ADDR_FILE(last), (uint64_t)(slot + by));
  }
};

// The record of kind rec at addr (0: none) into img, and current, when it
// holds dbid at dbid_at: with dbid a unique key of the kind, the record
// that key names.  False otherwise (the caller then finds it by key, which
// makes its own record current and reads it again).  db__read_at_step
// reads at the stride's guess.
inline bool db__read_if_holds(db_handle_t* h, dbk_addr_t addr, int rec, int dbid_at, db_dbid_t dbid,
                              db__img& img, const char* unit, int line) {
  return addr &&
         db__err_kcheck(h, dbk_rec_read_if(&addr, DB_REC(h, rec), img.b, h->task, -1), unit, line,
                        DBK_NOT_FOUND) == 0 &&
         db__get32(img.b + dbid_at) == dbid;
}
inline bool db__read_at_step(db_handle_t* h, const db__stride& at, int rec, int dbid_at,
                             db_dbid_t dbid, db__img& img, const char* unit, int line) {
  return db__read_if_holds(h, at.guess_cycle(), rec, dbid_at, dbid, img, unit, line);
}
#define DBR_READ_AT_STEP(at, rec, dbid_at, dbid, img) \
  db__read_at_step(h, (at), (rec), (dbid_at), (dbid), (img), DB__UNIT, __LINE__)

#define DBR_FIND(fld, kv) \
  (DB_K_OK(h, dbk_key_find(DB_FLD(h, fld), (kv).b, h->task, -1), DBK_NOT_FOUND) == 0)
#define DBR_NEXT(fld) (DB_K_OK(h, dbk_key_next(DB_FLD(h, fld), h->task, -1), DBK_NOT_FOUND) == 0)
#define DBR_PREV(fld) (DB_K_OK(h, dbk_key_prev(DB_FLD(h, fld), h->task, -1), DBK_NOT_FOUND) == 0)
#define DBR_FIRST(fld) (DB_K_OK(h, dbk_key_first(DB_FLD(h, fld), h->task, -1), DBK_NOT_FOUND) == 0)
#define DBR_KREAD(kv) DB_K(h, dbk_key_read((kv).b, h->task))
#define DBR_READ(img) DB_K(h, dbk_rec_read((img).b, h->task, -1))
#define DBR_WRITE(img) DB_K(h, dbk_rec_write((img).b, h->task, -1))
// The current record's one field fld (no key field) written from img, the
// rest of the record left as it is: a rewrite without the walk of every field.
#define DBR_WRITE_FIELD(img, fld)                                         \
  do {                                                                    \
    db_inhibit_scope dbr_field;                                           \
    DB_K(h, dbk_field_write(DB_FLD(h, fld), (img).at(fld), h->task, -1)); \
  } while (0)
#define DBR_CREATE(rec, img) DB_K(h, dbk_rec_create(DB_REC(h, rec), (img).b, h->task, -1))
#define DBR_DELETE() DB_K(h, dbk_rec_disconnect_delete(h->task, -1))
#define DBR_KSTORE(fld) DB_K(h, dbk_key_store(DB_FLD(h, fld), h->task, -1))
#define DBR_KDELETE(fld) DB_K(h, dbk_key_delete(DB_FLD(h, fld), h->task, -1))
// Makes the record with this dbid current (a missing one ends the call).
#define DBR_LOCATE(key, dbid) db__misc_find_dbid_80(h, DB_FLD(h, key), (dbid))

// The address of the current record; the record at an address made current.
inline dbk_addr_t db__cur_addr(db_handle_t* h, const char* unit, int line) {
  dbk_addr_t a = 0;
  db__err_kcheck(h, dbk_cur_get_addr(&a, h->task, -1), unit, line);
  return a;
}
inline void db__set_cur(db_handle_t* h, dbk_addr_t a, const char* unit, int line) {
  db__err_kcheck(h, dbk_cur_set_addr(&a, h->task, -1), unit, line);
}
#define DBR_CUR_ADDR() db__cur_addr(h, DB__UNIT, __LINE__)
#define DBR_SET_CUR(a) db__set_cur(h, (a), DB__UNIT, __LINE__)

// Reads the record with this dbid into img.
#define DBR_LOAD(img, key, dbid) \
  do {                           \
    DBR_LOCATE(key, dbid);       \
    DBR_READ(img);               \
  } while (0)

// The same steps, each one with interruption held off, for a caller that
// holds no scope of its own: the record with this dbid read into img; img
// written over the current record; img written over the record with this
// dbid.
#define DBR_LOAD_HELD(img, key, dbid) \
  do {                                \
    db_inhibit_scope dbr_held;        \
    DBR_LOAD(img, key, dbid);         \
  } while (0)
#define DBR_WRITE_HELD(img)    \
  do {                         \
    db_inhibit_scope dbr_held; \
    DBR_WRITE(img);            \
  } while (0)
#define DBR_REWRITE_HELD(img, key, dbid) \
  do {                                   \
    db_inhibit_scope dbr_held;           \
    DBR_LOCATE(key, dbid);               \
    DBR_WRITE(img);                      \
  } while (0)

// The check every listing call (DB__LIST_ARGS: c, max, out, n) opens with:
// nothing listed yet, and a negative max is the caller's internal error.
#define DBR_LIST_CHECK()         \
  do {                           \
    *n = 0;                      \
    if (max < 0) DB_INTERNAL(h); \
  } while (0)

// Deletes every object of the list and frees it; an object that will not go
// is an internal error of the calling unit.
inline void db__delete_listed_80(db_handle_t* h, db_dbid_list_t*& list, const char* unit,
                                 int line) {
  db_dbid_list_t* pos = nullptr;
  for (db_dbid_t d; (d = db__dbid_list_next_dbid(list, &pos));) {
    if (db__obj_delete_obj_80(h, d)) {
      db__dbid_list_free_list(&list);
      db__err_internal(h, unit, line);
    }
  }
  db__dbid_list_free_list(&list);
}
#define DBR_DELETE_LISTED(list) db__delete_listed_80(h, (list), DB__UNIT, __LINE__)

// A change that mastership protects (blocked: the object is mastered by
// another replica; evaluated only when the handle checks mastership), asked
// by a client other than the synchronizer: message 89, then the internal
// error.
#define DBR_REFUSE_UNMASTERED(blocked)                                            \
  do {                                                                            \
    if (h->modmaster && (blocked) && !(h->client && strstr(h->client, "sync"))) { \
      imsg_print(IMSG_ERROR, DB_CAT, 89, h->client ? h->client : "");             \
      DB_INTERNAL(h);                                                             \
    }                                                                             \
  } while (0)

// Both names of a backend whose schema-54 form is the same code over the
// schema-54 dictionary.
#define DB__TWIN(ret, name, params, args) \
  ret name##_54 params {                  \
    return name##_80 args;                \
  }

// Where a handle last found the records of objects, by dbid, of the kinds
// DB_REC_OBJ, _ELEM, _BRA, _VER, _TYPE and _CONTAINER, and the well-known
// objects' records by number (DB_REC_WKOBJ) (db__obj_memo.cpp): a load by
// dbid looks there first.  What an entry says is checked at each use, so a
// record changed, moved or deleted since costs a search only.
bool db__rec_memo_read(db_handle_t* h, int rec, int fld, db_dbid_t dbid, db__img& img);
// The current record, just found by key, is the one of kind rec of dbid.
void db__rec_memo_keep(db_handle_t* h, int rec, db_dbid_t dbid);
// The same for the object that holds an OID; keep notes that the current
// record, just found by the OID walk, is obj's.
bool db__obj_memo_oid_read(db_handle_t* h, const tbs_oid_t* oid, db__img& img);
void db__obj_memo_oid_keep(db_handle_t* h, const tbs_oid_t* oid, db_dbid_t obj);

// The record of kind rec whose unique key field fld holds dbid, read into
// img: looked for first at *at (0: nowhere) and taken there while it holds
// dbid, then where the handle last found it, else found by key; *at is then
// where it was read.  For a reader that knows where such records lie (a
// dump walking them in file order).
inline void db__load_at(db_handle_t* h, int rec, int fld, db_dbid_t dbid, dbk_addr_t* at,
                        db__img& img, const char* unit, int line) {
  db_inhibit_scope defer;
  if (db__read_if_holds(h, *at, rec, db__fld_off(h, fld), dbid, img, unit, line)) return;
  if (db__rec_memo_read(h, rec, fld, dbid, img)) {
    db__err_kcheck(h, dbk_cur_get_addr(at, h->task, -1), unit, line);
    return;
  }
  db__misc_really_find_dbid_80(h, DB_FLD(h, fld), dbid, unit, line);
  db__err_kcheck(h, dbk_rec_read(img.b, h->task, -1), unit, line);
  db__err_kcheck(h, dbk_cur_get_addr(at, h->task, -1), unit, line);
  db__rec_memo_keep(h, rec, dbid);
}
#define DBR_LOAD_AT(img, rec, key, dbid, at) \
  db__load_at(h, (rec), (key), (dbid), (at), (img), DB__UNIT, __LINE__)

// DBR_LOAD_HELD of a record of one of those kinds by its dbid key fld, from
// where it was last found when it is still there.
#define DBR_LOAD_KEPT(img, rec, key, dbid)                    \
  do {                                                        \
    db_inhibit_scope dbr_kept;                                \
    if (!db__rec_memo_read(h, (rec), (key), (dbid), (img))) { \
      DBR_LOAD(img, key, dbid);                               \
      db__rec_memo_keep(h, (rec), (dbid));                    \
    }                                                         \
  } while (0)
