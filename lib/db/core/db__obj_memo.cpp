// db__obj_memo.cpp - where a handle last found the records of objects.
//
// Reads by dbid come back to the same few hundred objects (an element, its
// branches and versions, their types) many times in one command.  The
// handle keeps, in a table indexed by the dbid's low bits and the kind of
// record, the address each object's record was last found at, and a load
// by dbid reads there first.  Each kind kept has its dbid as a unique key
// that every record of the kind holds, so a live record of the kind at that
// address that holds the dbid is the record the key would find: an entry
// is checked at each use and never has to be dropped when records change,
// move or go (a change by another handle or process, an abort, a page
// evicted from the cache); a miss is found by key as before.  Only
// addresses are kept: the record is always read from the pages as they
// are now.
#include <cstring>

#include "db/db_obj.h"
#include "db__rec.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__obj_memo"

namespace {

constexpr uint32_t kSlots = 4096;  // a power of 2

// The kinds kept, 0 for any other.
int kind_of(int rec) {
  switch (rec) {
    case DB_REC_OBJ:
      return 1;
    case DB_REC_ELEM:
      return 2;
    case DB_REC_BRA:
      return 3;
    case DB_REC_VER:
      return 4;
    default:
      return 0;
  }
}

// A version is both an object and a version record under one dbid: the
// kind takes the low bits, so that both are kept side by side.
uint32_t slot_of(db_dbid_t dbid, int kind) {
  return (dbid * 4 + (uint32_t)kind - 1) & (kSlots - 1);
}

}  // namespace

struct db__obj_memo {
  struct entry {
    db_dbid_t dbid;
    int32_t kind;
    dbk_addr_t at;
  } e[kSlots];
};

bool db__rec_memo_read(db_handle_t* h, int rec, int fld, db_dbid_t dbid, db__img& img) {
  const db__obj_memo* m = h->obj_memo;
  const int kind = kind_of(rec);
  if (!m || !dbid || !kind) return false;
  const db__obj_memo::entry& e = m->e[slot_of(dbid, kind)];
  if (e.dbid != dbid || e.kind != kind) return false;
  db_inhibit_scope defer;
  return db__read_if_holds(h, e.at, rec, db__fld_off(h, fld), dbid, img, DB__UNIT, __LINE__);
}

void db__rec_memo_keep(db_handle_t* h, int rec, db_dbid_t dbid) {
  const int kind = kind_of(rec);
  if (!kind || !dbid) return;
  if (!h->obj_memo) {
    // Without its table a handle finds every record by key, as it can.
    h->obj_memo = static_cast<db__obj_memo*>(stg_calloc(1, sizeof(db__obj_memo)));
    if (!h->obj_memo) return;
  }
  dbk_addr_t at = 0;
  if (dbk_cur_get_addr(&at, h->task, -1) != 0) return;
  h->obj_memo->e[slot_of(dbid, kind)] = {dbid, kind, at};
}

void db__obj_memo_forget(db_handle_t* h) {
  stg_free(h->obj_memo);
  h->obj_memo = nullptr;
}
