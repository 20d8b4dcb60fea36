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
// evicted from the cache); a miss is found by key as before.  Objects
// looked up by OID and well-known objects by number are kept the same way.
// Only addresses are kept: the record is always read from the pages as
// they are now.
#include <cstring>

#include "db/db_obj.h"
#include "db__rec.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__obj_memo"

namespace {

constexpr uint32_t kSlots = 4096, kFirstSlots = 256;       // powers of 2: most, first
constexpr uint32_t kWkSlots = 64;                          // a power of 2
constexpr uint32_t kOidSlots = 1024, kFirstOidSlots = 64;  // powers of 2: most, first

// The kinds kept, 0 for any other.
enum { kNone, kObj, kElem, kBra, kVer, kType, kContainer, kWk };
int kind_of(int rec) {
  switch (rec) {
    case DB_REC_OBJ:
      return kObj;
    case DB_REC_ELEM:
      return kElem;
    case DB_REC_BRA:
      return kBra;
    case DB_REC_VER:
      return kVer;
    case DB_REC_TYPE:
      return kType;
    case DB_REC_CONTAINER:
      return kContainer;
    case DB_REC_WKOBJ:  // by its number
      return kWk;
    default:
      return kNone;
  }
}

}  // namespace

struct db__obj_memo {  // e and oids lie behind it, in its block
  struct entry {
    uint32_t key;           // key_of(dbid, kind), or the OID's hash in oids
    uint32_t at;            // pack_at(address), 0 none
  } wk[kWkSlots];           // keys hold the well-known number
  uint32_t mask, oid_mask;  // slots less one: few first, the most once two keys meet
  entry *e, *oids;          // oids' keys hold the OID's hash
};

namespace {
uint32_t key_of(db_dbid_t dbid, int kind), pack_at(dbk_addr_t at);
dbk_addr_t unpack_at(uint32_t at);
db__obj_memo* memo_make(uint32_t slots, uint32_t oid_slots);
db__obj_memo::entry &put(db_handle_t*, db_dbid_t, int kind), &put_oid(db_handle_t*, uint32_t hash);
// An object's record and its kind's (element, branch, version, type) lie side by side.
db__obj_memo::entry& slot_of(db__obj_memo* m, db_dbid_t dbid, int kind) {
  if (kind == kWk) return m->wk[dbid & (kWkSlots - 1)];
  return m->e[(dbid * 2 + (kind != kObj)) & m->mask];
}
}  // namespace

bool db__rec_memo_read(db_handle_t* h, int rec, int fld, db_dbid_t dbid, db__img& img) {
  db__obj_memo* m = h->obj_memo;
  const int kind = kind_of(rec);
  if (!m || !dbid || !kind) return false;
  const db__obj_memo::entry& e = slot_of(m, dbid, kind);
  if (!e.at || e.key != key_of(dbid, kind)) return false;
  db_inhibit_scope defer;
  const dbk_addr_t at = unpack_at(e.at);
  return db__read_if_holds(h, at, rec, db__fld_off(h, fld), dbid, img, DB__UNIT, __LINE__);
}

// Where the current record lies, with the handle's table made when it has none; false
// without either (a handle without its table finds every record by key, as it can).
static bool current_at(db_handle_t* h, dbk_addr_t* at) {
  if (!h->obj_memo) {
    h->obj_memo = memo_make(kFirstSlots, kFirstOidSlots);
    if (!h->obj_memo) return false;
  }
  *at = 0;
  return dbk_cur_get_addr(at, h->task, -1) == 0 && *at;
}

void db__rec_memo_keep(db_handle_t* h, int rec, db_dbid_t dbid) {
  const int kind = kind_of(rec);
  dbk_addr_t at;
  if (!kind || !key_of(dbid, kind) || !current_at(h, &at) || !pack_at(at)) return;
  put(h, dbid, kind) = {key_of(dbid, kind), pack_at(at)};
}

// OIDs are unique among the objects (a creation or a change to one held
// already is refused), so the live object record that holds the OID is
// the one the walk of the OID hash key would find.
bool db__obj_memo_oid_read(db_handle_t* h, const tbs_oid_t* oid, db__img& img) {
  const db__obj_memo* m = h->obj_memo;
  if (!m) return false;
  const uint32_t hash = tbs_oid_to_hash32(oid);
  const db__obj_memo::entry& e = m->oids[hash & m->oid_mask];
  if (!e.at || e.key != hash) return false;
  db_inhibit_scope defer;
  const dbk_addr_t at = unpack_at(e.at);
  return db__err_kcheck(h, dbk_rec_read_if(&at, DB_REC(h, DB_REC_OBJ), img.b, h->task, -1),
                        DB__UNIT, __LINE__, DBK_NOT_FOUND) == 0 &&
         memcmp(img.at(DB_FLD_OBJ_OID), oid->bytes, 16) == 0;
}

void db__obj_memo_oid_keep(db_handle_t* h, const tbs_oid_t* oid, db_dbid_t obj) {
  dbk_addr_t at;
  if (!current_at(h, &at) || !pack_at(at)) return;
  const uint32_t hash = tbs_oid_to_hash32(oid);
  put_oid(h, hash) = {hash, pack_at(at)};
  if (key_of(obj, kObj)) put(h, obj, kObj) = {key_of(obj, kObj), pack_at(at)};
}

void db__obj_memo_forget(db_handle_t* h) {
  stg_free(h->obj_memo);
  h->obj_memo = nullptr;
}

namespace {

// An entry is two words: the kind in the key's top 3 bits over a dbid below
// 2^29, and the address's file (below 64) in the top 6 bits over a slot below
// 2^26.  A record past either bound is found by key, as a miss is.
uint32_t key_of(db_dbid_t dbid, int kind) {
  return dbid && dbid < (1u << 29) ? uint32_t(kind) << 29 | dbid : 0;
}

uint32_t pack_at(dbk_addr_t at) {
  const uint64_t file = DBK_ADDR_FILE(at), slot = DBK_ADDR_SLOT(at);
  return file < 64 && slot < (1u << 26) ? uint32_t(file << 26 | slot) : 0;
}

dbk_addr_t unpack_at(uint32_t at) {
  return DBK_ADDR_MAKE(at >> 26, at & ((1u << 26) - 1));
}

// A table of so many slots in one block, cleared.
db__obj_memo* memo_make(uint32_t slots, uint32_t oid_slots) {
  const size_t bytes = sizeof(db__obj_memo) + (slots + oid_slots) * sizeof(db__obj_memo::entry);
  auto* m = static_cast<db__obj_memo*>(stg_calloc(1, bytes));
  if (!m) return nullptr;
  m->mask = slots - 1;
  m->oid_mask = oid_slots - 1;
  m->e = reinterpret_cast<db__obj_memo::entry*>(m + 1);
  m->oids = m->e + slots;
  return m;
}

// A command that reads a few objects keeps them in a small table, cleared
// at little cost; the first keep that finds its slot holding another key
// gives the table its full size, each entry moved to its slot there (the
// longer masks keep apart the entries the shorter kept apart).  A table
// that cannot grow stays as it is, its slot taken over as before.
void grow(db_handle_t* h) {
  db__obj_memo *m = h->obj_memo, *big = memo_make(kSlots, kOidSlots);
  if (!big) return;
  std::memcpy(big->wk, m->wk, sizeof m->wk);
  for (uint32_t i = 0; i <= m->mask; i++) {
    const db__obj_memo::entry& en = m->e[i];
    const db_dbid_t dbid = en.key & ((1u << 29) - 1);
    if (en.at) big->e[(dbid * 2 + (int(en.key >> 29) != kObj)) & big->mask] = en;
  }
  for (uint32_t i = 0; i <= m->oid_mask; i++)
    if (m->oids[i].at) big->oids[m->oids[i].key & big->oid_mask] = m->oids[i];
  stg_free(m);
  h->obj_memo = big;
}

// The slot a keep writes: the key's own, grown first when another holds it.
db__obj_memo::entry& put(db_handle_t* h, db_dbid_t dbid, int kind) {
  const db__obj_memo::entry& e = slot_of(h->obj_memo, dbid, kind);
  if (kind != kWk && e.at && e.key != key_of(dbid, kind) && h->obj_memo->mask != kSlots - 1)
    grow(h);
  return slot_of(h->obj_memo, dbid, kind);
}

db__obj_memo::entry& put_oid(db_handle_t* h, uint32_t hash) {
  const db__obj_memo::entry& e = h->obj_memo->oids[hash & h->obj_memo->oid_mask];
  if (e.at && e.key != hash && h->obj_memo->oid_mask != kOidSlots - 1) grow(h);
  return h->obj_memo->oids[hash & h->obj_memo->oid_mask];
}

}  // namespace
