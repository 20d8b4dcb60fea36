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
#include "db/db_schema.h"

// A record image addressed by schema-80 field numbers.
struct db__img {
  db_handle_t* h;
  uint8_t b[DB_IMAGE_MAX];
  explicit db__img(db_handle_t* hh) : h(hh) { memset(b, 0, sizeof b); }
  uint8_t* at(int f) { return b + db__fld_off(h, f); }
  uint32_t u32(int f) { return db__get32(at(f)); }
  int32_t i32(int f) { return (int32_t)db__get32(at(f)); }
  uint64_t u64(int f) { return db__get64(at(f)); }
  void set(int f, uint32_t v) { db__put32(at(f), v); }
  void set64(int f, uint64_t v) { db__put64(at(f), v); }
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
  uint32_t w(int i) const { return db__get32(b + 4 * i); }
  int32_t s(int i) const { return (int32_t)db__get32(b + 4 * i); }
};

#define DBR_FIND(fld, kv) \
  (DB_K_OK(h, dbk_key_find(DB_FLD(h, fld), (kv).b, h->task, -1), DBK_NOT_FOUND) == 0)
#define DBR_NEXT(fld) (DB_K_OK(h, dbk_key_next(DB_FLD(h, fld), h->task, -1), DBK_NOT_FOUND) == 0)
#define DBR_PREV(fld) (DB_K_OK(h, dbk_key_prev(DB_FLD(h, fld), h->task, -1), DBK_NOT_FOUND) == 0)
#define DBR_FIRST(fld) (DB_K_OK(h, dbk_key_first(DB_FLD(h, fld), h->task, -1), DBK_NOT_FOUND) == 0)
#define DBR_KREAD(kv) DB_K(h, dbk_key_read((kv).b, h->task))
#define DBR_READ(img) DB_K(h, dbk_rec_read((img).b, h->task, -1))
#define DBR_WRITE(img) DB_K(h, dbk_rec_write((img).b, h->task, -1))
#define DBR_CREATE(rec, img) DB_K(h, dbk_rec_create(DB_REC(h, rec), (img).b, h->task, -1))
#define DBR_DELETE() DB_K(h, dbk_rec_disconnect_delete(h->task, -1))
#define DBR_KSTORE(fld) DB_K(h, dbk_key_store(DB_FLD(h, fld), h->task, -1))
#define DBR_KDELETE(fld) DB_K(h, dbk_key_delete(DB_FLD(h, fld), h->task, -1))
// Makes the record with this dbid current (a missing one ends the call).
#define DBR_LOCATE(key, dbid) db__misc_find_dbid_80(h, DB_FLD(h, key), (dbid))

// Reads the record with this dbid into img.
#define DBR_LOAD(img, key, dbid) \
  do {                           \
    DBR_LOCATE(key, dbid);       \
    DBR_READ(img);               \
  } while (0)

// Both names of a backend whose schema-54 form is the same code over the
// schema-54 dictionary.
#define DB__TWIN(ret, name, params, args) \
  ret name##_54 params {                  \
    return name##_80 args;                \
  }
