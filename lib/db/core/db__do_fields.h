// db__do_fields.h - field, key and position numbers of the derived-object
// records (do_rec, do_name_rec, do_lc_rec, do_view_lc_rec) that the
// single-object calls and the directory walk both read.
#ifndef DB__DO_FIELDS_H
#define DB__DO_FIELDS_H

#include <cstdint>

#include "db__rec.h"

namespace db__do_fields {

enum {
  F_DBID = 44000,
  F_IN_CONT = 44001,
  F_HOLDER = 44002,
  F_POOL = 44003,
  F_STORAGE = 44004,
  F_CR = 44005,
  K_STORAGE = 44006,
  F_N_DO = 45000,
  F_N_DIR = 45001,
  F_N_SHOP1 = 45002,
  F_N_SHOP2 = 45003,
  F_N_PAIRS = 45004,
  F_N_NAME = 45005,
  F_N_IN_CONT = 45006,
  K_NAME = 45007,
  F_LC_OID = 46000,
  F_LC_HASH = 46001,
  F_LC_TOTAL = 46002,
  F_VLC_OID = 47000,
  F_VLC_OHASH = 47001,
  F_VLC_VIEW = 47002,
  F_VLC_VHASH = 47003,
  F_VLC_COUNT = 47004,
  K_VLC_DO = 47005,
  K_VLC_VIEW = 47006,
};

// Position of the named searches before a directory's first entry: the
// smallest name id, and the largest values of the two descending parts.
constexpr uint32_t FLAG_START = 2, DO_START = 0x7fffffff;

// The name key's value at a named search's position (cursor words 0 to 5):
// directory, name, the two descending parts and the object.
inline db__kv name_key_at(db_handle_t* h, const db_cursor_t* k) {
  db__kv pos;
  pos.put((uint32_t)k->w[0])
      .put_sid(h, (uint64_t)k->w[1])
      .put((uint32_t)k->w[2])
      .put((uint32_t)k->w[3]);
  pos.put((uint32_t)k->w[4]).put((uint32_t)k->w[5]);
  return pos;
}

// The set of a directory's derived-object names.
inline int name_set(const db_handle_t* h) {
  return DB_IS_54(h) ? 20001 : 20014;
}

}  // namespace db__do_fields

#endif  // DB__DO_FIELDS_H
