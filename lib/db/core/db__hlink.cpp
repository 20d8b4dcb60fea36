// db__hlink.cpp - hyperlinks and their arrows, hyperlink types, the
// hyperlinks a version inherits, and the merge lookup.
//
// A hyperlink links a from end to a to end, possibly across repositories.
// Its own repository keeps a hyperlink record; the repository of an end
// that lives elsewhere keeps an arrow record naming the hyperlink by OID.
// The hobj is the end in the hyperlink's repository, the oobj the other.
//
// hlink_rec (10052; 54: 10034), 48 bytes:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     hlink_dbid (52000, unique key): the hyperlink object
//   4       4     hlink_hobj (52001)
//   8       4     hlink_oobj (52002): 0 when the oobj is elsewhere
//   12      16    hlink_oobj_vob_oid (52003): the oobj's repository, when elsewhere
//   28      16    hlink_oobj_oid (52004): the oobj, when elsewhere
//   44      1     hlink_hobj_is_from (52005): 1 when the hobj is the from end
//   45      3     padding
// Keys: 52006 (hobj, is_from, dbid); 52007 (oobj, is_from, dbid), stored
// only when the oobj is here.  Key values are packed: 4 + 1 + 4 bytes.
//
// arrow_rec (10053; 54: 10035), 68 bytes:
//   0       4     arrow_dbid (53000, optional unique key): generated ids only
//   4       4     arrow_hltype (53001)
//   8       16    arrow_hlink_oid (53002)
//   24      4     arrow_hash (53003, key): hash id of the hyperlink's OID
//   28      4     arrow_oobj (53004): the end in this repository
//   32      16    arrow_hobj_vob_oid (53005)
//   48      16    arrow_hobj_oid (53006)
//   64      1     arrow_hobj_is_from (53007)
//   65      3     padding
// Key 53008 (oobj, is_from, dbid).
//
// Arrow ids: a hyperlink record's is its dbid (top bits 0); an arrow
// record's is its hash id (0x40000000 set) or, when another arrow holds
// that hash, a generated dbid (0x20000000 set).
//
// hltype_rec (10051; 54: 10033), 32 bytes: hltype_dbid (51000, unique key)
// at 0, hltype_info1 (51001) at 4, hltype_text1 (51002) at 8, hltype_text2
// (51003) at 16, hltype_info2 (51004) at 24, hltype_info3 (51005) at 28.
#include "db/db_hlink.h"

#include <cstring>
#include <map>
#include <vector>

#include "db/db_kinds.h"
#include "db/db_lock.h"
#include "db/db_misc.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db/db_vtree.h"
#include "db__rec.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__hlink"

namespace {

constexpr uint32_t KIND_BITS = 0xE0000000u, KIND_GENERATED = 0x20000000u, KIND_HASH = 0x40000000u;
constexpr uint32_t LOCKED_END = 0x1000000u;  // lock flag that forbids new arrows

uint32_t hash_id(const tbs_oid_t* oid) {
  return (tbs_oid_to_hash32(oid) & 0x1FFFFFFFu) | KIND_HASH;
}

// A packed (dbid, is_from, dbid) key value.
db__kv end_key(uint32_t obj, int is_from, uint32_t id) {
  db__kv k;
  k.put(obj);
  k.b[k.n++] = (uint8_t)(is_from ? 1 : 0);
  db__put32(k.b + k.n, id);
  k.n += 4;
  return k;
}

void get_oid(db__img& img, int f, tbs_oid_t* oid) {
  memcpy(oid->bytes, img.at(f), 16);
}
void set_oid(db__img& img, int f, const tbs_oid_t* oid) {
  memcpy(img.at(f), oid->bytes, 16);
}

bool is_version(vob_mtype_t m) {
  return m == VOB_MTYPE_VERSION || m == VOB_MTYPE_DO_VERSION || m == VOB_MTYPE_NSDIR_VERSION;
}

// This repository's identity: the OID of its repository object.
tbs_oid_t this_vob(db_handle_t* h) {
  tbs_oid_t oid = tbs_oid_null;
  db_dbid_t vob = db__obj_lookup_wk_obj_80(h, DB_WK_VOB);
  if (vob) db__obj_dbid_to_oid_80(h, vob, &oid);
  return oid;
}

db_dbid_t here(db_handle_t* h, const tbs_oid_t* oid) {
  return tbs_oid_is_null(oid) ? 0 : db__obj_oid_to_dbid_80(h, oid);
}

// The OID of an arrow's end object held here.  An end whose object record
// is gone (damage the method's repair removes) reads as the null OID, so
// the arrow can still be read and deleted.
void end_oid(db_handle_t* h, db_dbid_t end, tbs_oid_t* oid) {
  {
    db_inhibit_scope defer;
    db__kv k{end};
    if (!end || !DBR_FIND(DB_FLD_OBJ_DBID, k)) {
      memset(oid->bytes, 0, sizeof oid->bytes);
      return;
    }
  }
  db__obj_dbid_to_oid_80(h, end, oid);
}

// A local version or branch end whose lock forbids new arrows.
void check_end(db_handle_t* h, db_dbid_t end) {
  if (!end) return;
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, end);
  if (!is_version(m) && m != VOB_MTYPE_BRANCH) return;
  db_lock_info_t li{};
  uint32_t flags = 0;
  int locked = db__lock_get_lock_info_80(h, end, &li, &flags);
  db__lock_free_lock_info_80(h, &li);
  if (locked && (flags & LOCKED_END)) DB_INTERNAL(h);
}

// Makes the record of an arrow current and reads it; true for a hyperlink
// record, false for an arrow record.
bool locate(db_handle_t* h, db_dbid_t arrow, db__img& img) {
  db_inhibit_scope defer;
  switch (arrow & KIND_BITS) {
    case 0:
      DBR_LOAD(img, DB_FLD_HLINK_DBID, arrow);
      return true;
    case KIND_GENERATED:
      DBR_LOAD(img, DB_FLD_ARROW_DBID, arrow);
      return false;
    case KIND_HASH: {
      db__kv k{arrow};
      for (bool ok = DBR_FIND(DB_FLD_ARROW_HASH, k); ok; ok = DBR_NEXT(DB_FLD_ARROW_HASH)) {
        db__kv v;
        DBR_KREAD(v);
        if (v.w(0) != arrow) break;
        DBR_READ(img);
        if (img.u32(DB_FLD_ARROW_DBID) == arrow) return false;
      }
      // No record holds it: the standard report of an unknown dbid.
      DBR_LOCATE(DB_FLD_ARROW_DBID, arrow);
      DB_INTERNAL(h);
    }
    default:
      DB_INTERNAL(h);
  }
}

}  // namespace

db_dbid_t db__hlink_create_arrow_80(db_handle_t* h, const db_arrow_info_t* info) {
  const tbs_oid_t me = this_vob(h);
  db_dbid_t from = here(h, &info->from_oid), to = here(h, &info->to_oid);
  check_end(h, from);
  check_end(h, to);
  db_dbid_t hl = here(h, &info->hlink_oid);
  if (hl) {
    // Only a hyperlink object gets a hyperlink record: readers take the
    // record's presence for the object's kind.
    if (db__hlink_find_arrow_80(h, &info->hlink_oid) || !tbs_oid_eq(&me, &info->hlink_vob_oid) ||
        db__obj_get_obj_mtype_80(h, hl) != VOB_MTYPE_HLINK)
      DB_INTERNAL(h);
    const bool hobj_is_from = tbs_oid_eq(&me, &info->from_vob_oid);
    if (!hobj_is_from && !tbs_oid_eq(&me, &info->to_vob_oid)) DB_INTERNAL(h);
    db_dbid_t hobj = hobj_is_from ? from : to;
    const tbs_oid_t& oobj_vob = hobj_is_from ? info->to_vob_oid : info->from_vob_oid;
    const tbs_oid_t& oobj_oid = hobj_is_from ? info->to_oid : info->from_oid;
    if (!hobj) DB_INTERNAL(h);
    db__img img(h);
    img.set(DB_FLD_HLINK_DBID, hl);
    img.set(DB_FLD_HLINK_HOBJ, hobj);
    db_dbid_t oobj = 0;
    if (tbs_oid_eq(&oobj_vob, &me)) {
      oobj = hobj_is_from ? to : from;
      if (!oobj) DB_INTERNAL(h);
    } else {
      set_oid(img, DB_FLD_HLINK_OOBJ_VOB_OID, &oobj_vob);
      set_oid(img, DB_FLD_HLINK_OOBJ_OID, &oobj_oid);
    }
    img.set(DB_FLD_HLINK_OOBJ, oobj);
    *img.at(DB_FLD_HLINK_HOBJ_IS_FROM) = hobj_is_from ? 1 : 0;
    db_inhibit_scope defer;
    DBR_CREATE(DB_REC_HLINK, img);
    if (oobj) DBR_KSTORE(DB_FLD_HLINK_OOBJ_KEY);
    return hl;
  }
  if (tbs_oid_eq(&me, &info->hlink_vob_oid)) DB_INTERNAL(h);
  const bool hobj_is_from = tbs_oid_eq(&info->hlink_vob_oid, &info->from_vob_oid);
  const tbs_oid_t& hobj_vob = hobj_is_from ? info->from_vob_oid : info->to_vob_oid;
  const tbs_oid_t& hobj_oid = hobj_is_from ? info->from_oid : info->to_oid;
  const tbs_oid_t& oobj_vob = hobj_is_from ? info->to_vob_oid : info->from_vob_oid;
  db_dbid_t oobj = hobj_is_from ? to : from;
  if (!tbs_oid_eq(&hobj_vob, &info->hlink_vob_oid) || !oobj || !tbs_oid_eq(&oobj_vob, &me))
    DB_INTERNAL(h);
  uint32_t id = hash_id(&info->hlink_oid);
  bool taken;
  {
    db_inhibit_scope defer;
    db__kv k{id};
    taken = DBR_FIND(DB_FLD_ARROW_HASH, k);
  }
  if (taken) id = db__misc_gen_dbid_80(h);
  db__img img(h);
  img.set(DB_FLD_ARROW_DBID, id);
  img.set(DB_FLD_ARROW_HLTYPE, info->hlink_type);
  set_oid(img, DB_FLD_ARROW_HLINK_OID, &info->hlink_oid);
  img.set(DB_FLD_ARROW_HASH, hash_id(&info->hlink_oid));
  img.set(DB_FLD_ARROW_OOBJ, oobj);
  set_oid(img, DB_FLD_ARROW_HOBJ_VOB_OID, &hobj_vob);
  set_oid(img, DB_FLD_ARROW_HOBJ_OID, &hobj_oid);
  *img.at(DB_FLD_ARROW_HOBJ_IS_FROM) = hobj_is_from ? 1 : 0;
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_ARROW, img);
  if (taken) DBR_KSTORE(DB_FLD_ARROW_DBID);
  return id;
}

db_dbid_t db__hlink_find_arrow_80(db_handle_t* h, const tbs_oid_t* hlink_oid) {
  db_dbid_t hl = here(h, hlink_oid);
  db_inhibit_scope defer;
  if (hl) {
    db__kv k{hl};
    return DBR_FIND(DB_FLD_HLINK_DBID, k) ? hl : 0;
  }
  uint32_t hid = hash_id(hlink_oid);
  db__kv k{hid};
  for (bool ok = DBR_FIND(DB_FLD_ARROW_HASH, k); ok; ok = DBR_NEXT(DB_FLD_ARROW_HASH)) {
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != hid) break;
    db__img img(h);
    DBR_READ(img);
    tbs_oid_t oid;
    get_oid(img, DB_FLD_ARROW_HLINK_OID, &oid);
    if (tbs_oid_eq(&oid, hlink_oid)) return img.u32(DB_FLD_ARROW_DBID);
  }
  return 0;
}

void db__hlink_get_arrow_80(db_handle_t* h, db_dbid_t arrow, db_arrow_info_t* info) {
  db__img img(h);
  tbs_oid_t hobj_vob, hobj, oobj_vob, oobj;
  bool hobj_is_from;
  if (locate(h, arrow, img)) {
    vob_mtype_t m = 0;
    db__obj_get_obj_80(h, arrow, &info->hlink_oid, &m, nullptr, &info->hlink_type, nullptr);
    if (m != VOB_MTYPE_HLINK) DB_INTERNAL(h);
    info->hlink_vob_oid = this_vob(h);
    hobj_vob = info->hlink_vob_oid;
    end_oid(h, img.u32(DB_FLD_HLINK_HOBJ), &hobj);
    if (db_dbid_t o = img.u32(DB_FLD_HLINK_OOBJ)) {
      oobj_vob = info->hlink_vob_oid;
      end_oid(h, o, &oobj);
    } else {
      get_oid(img, DB_FLD_HLINK_OOBJ_VOB_OID, &oobj_vob);
      get_oid(img, DB_FLD_HLINK_OOBJ_OID, &oobj);
    }
    hobj_is_from = *img.at(DB_FLD_HLINK_HOBJ_IS_FROM) != 0;
  } else {
    info->hlink_type = img.u32(DB_FLD_ARROW_HLTYPE);
    get_oid(img, DB_FLD_ARROW_HLINK_OID, &info->hlink_oid);
    get_oid(img, DB_FLD_ARROW_HOBJ_VOB_OID, &info->hlink_vob_oid);
    hobj_vob = info->hlink_vob_oid;
    get_oid(img, DB_FLD_ARROW_HOBJ_OID, &hobj);
    oobj_vob = this_vob(h);
    end_oid(h, img.u32(DB_FLD_ARROW_OOBJ), &oobj);
    hobj_is_from = *img.at(DB_FLD_ARROW_HOBJ_IS_FROM) != 0;
  }
  info->from_vob_oid = hobj_is_from ? hobj_vob : oobj_vob;
  info->from_oid = hobj_is_from ? hobj : oobj;
  info->to_vob_oid = hobj_is_from ? oobj_vob : hobj_vob;
  info->to_oid = hobj_is_from ? oobj : hobj;
}

void db__hlink_delete_arrow_80(db_handle_t* h, db_dbid_t arrow) {
  db__img img(h);
  locate(h, arrow, img);
  db_inhibit_scope defer;
  DBR_DELETE();
}

// Cursor words: 0 obj, 1 from_end, 2 hltype filter, 3 phase, 4 last id.
// Each phase's key is found once per call and then stepped: its value holds
// the end, the direction and the id, so a record is read only to filter by
// type (and a type looked up through the object's record finds it again).
void db__hlink_next_obj_batch_arrows_80(db_handle_t* h, db_dbid_t obj, int32_t from_end,
                                        db_dbid_t hltype, db_cursor_t** c, int max,
                                        int32_t scan_limit, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = obj, (*c)->w[1] = from_end != 0, (*c)->w[2] = hltype;
  }
  db_cursor_t* k = *c;
  static const int keys[3] = {DB_FLD_HLINK_HOBJ_KEY, DB_FLD_HLINK_OOBJ_KEY, DB_FLD_ARROW_OOBJ_KEY};
  while (*n < max && k->w[3] < 3) {
    const int phase = (int)k->w[3];
    const int key = keys[phase];
    const int dir = phase == 0 ? (int)k->w[1] : !k->w[1];
    const bool arrow_rec = phase == 2;
    const uint32_t end = (uint32_t)k->w[0];
    bool ended = false, early = false, placed = false;
    int seen = 0;
    while (*n < max) {
      db__kv v;
      {
        db_inhibit_scope defer;
        if (!placed) {
          db__kv pos = end_key(end, dir, (uint32_t)k->w[4]);
          (void)DBR_FIND(key, pos);
          placed = true;
        }
        if (!DBR_NEXT(key)) {
          ended = true;
          break;
        }
        DBR_KREAD(v);
      }
      if (v.w(0) != end || (v.b[4] != 0) != (dir != 0)) {
        ended = true;
        break;
      }
      const db_dbid_t id = db__get32(v.b + 5);
      seen++;
      bool keep = true;
      if (k->w[2]) {
        db_dbid_t t;
        if (arrow_rec) {
          db__img img(h);
          {
            db_inhibit_scope defer;
            DBR_READ(img);
          }
          t = img.u32(DB_FLD_ARROW_HLTYPE);
        } else {
          t = db__obj_get_obj_type_80(h, id);
          placed = false;
        }
        keep = t == (db_dbid_t)k->w[2];
        // A long run of other types ends the call early; the next resumes here.
        if (!keep && !arrow_rec && scan_limit > 0 && seen >= scan_limit) {
          k->w[4] = id;
          early = true;
          break;
        }
      }
      k->w[4] = id;
      if (keep) out[(*n)++] = id;
    }
    if (early) return;
    if (ended) k->w[3]++, k->w[4] = 0;
  }
  if (k->w[3] >= 3) db__cursor_close(h, c);
}

// Both ends at once: each key is found once at the object's first value
// and stepped over both of its directions.  Per end the phases keep their
// order, as the scan above gives them.
bool db__hlink_obj_both_arrows_80(db_handle_t* h, db_dbid_t obj, db_dbid_t hltype, int max,
                                  db_dbid_t* to, int* n_to, db_dbid_t* from, int* n_from) {
  static const int keys[3] = {DB_FLD_HLINK_HOBJ_KEY, DB_FLD_HLINK_OOBJ_KEY, DB_FLD_ARROW_OOBJ_KEY};
  *n_to = *n_from = 0;
  if (max < 0) DB_INTERNAL(h);
  std::vector<db_dbid_t> got[2][3];  // [from_end][phase]
  for (int phase = 0; phase < 3; phase++) {
    db_inhibit_scope defer;
    db__kv pos = end_key(obj, 0, 0);
    (void)DBR_FIND(keys[phase], pos);
    while (DBR_NEXT(keys[phase])) {
      db__kv v;
      DBR_KREAD(v);
      if (v.w(0) != obj) break;
      const int is_from = v.b[4] != 0;
      // The hyperlink's own end is its hobj; the other key holds the oobj.
      const int from_end = phase == 0 ? is_from : !is_from;
      const db_dbid_t id = db__get32(v.b + 5);
      if (hltype && phase == 2) {
        db__img img(h);
        DBR_READ(img);
        if (img.u32(DB_FLD_ARROW_HLTYPE) != hltype) continue;
      }
      got[from_end][phase].push_back(id);
    }
  }
  // The type of a hyperlink here is its object's: looked up once the keys
  // are walked, as the lookup moves the current record.
  if (hltype) {
    for (auto& end : got)
      for (int phase = 0; phase < 2; phase++)
        std::erase_if(end[phase],
                      [&](db_dbid_t id) { return db__obj_get_obj_type_80(h, id) != hltype; });
  }
  for (int from_end = 0; from_end < 2; from_end++) {
    db_dbid_t* out = from_end ? from : to;
    int* n = from_end ? n_from : n_to;
    for (auto& ids : got[from_end]) {
      if (*n + (int)ids.size() > max) return false;
      for (db_dbid_t id : ids) out[(*n)++] = id;
    }
  }
  return true;
}

void db__hlink_next_obj_arrows_80(db_handle_t* h, db_dbid_t obj, int32_t from_end, db_dbid_t hltype,
                                  db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  db__hlink_next_obj_batch_arrows_80(h, obj, from_end, hltype, c, max, 0, out, n);
}

// One end of an arrow: its dbid when it is here, else its repository's OID
// and the hyperlink's OID.
namespace {
void report_end(db_handle_t* h, db_dbid_t arrow, int32_t from_end, int32_t i, db_dbid_t* dbids,
                db_dbid_t* types, tbs_oid_t* vob_oids, tbs_oid_t* oids) {
  db_arrow_info_t info{};
  db__hlink_get_arrow_80(h, arrow, &info);
  const tbs_oid_t& vob = from_end ? info.from_vob_oid : info.to_vob_oid;
  const tbs_oid_t& end = from_end ? info.from_oid : info.to_oid;
  types[i] = info.hlink_type;
  tbs_oid_t me = this_vob(h);
  if (tbs_oid_eq(&vob, &me)) {
    dbids[i] = here(h, &end);
  } else {
    vob_oids[i] = vob;
    oids[i] = info.hlink_oid;
  }
}
}  // namespace

void db__hlink_get_arrows_dbids_80(db_handle_t* h, const db_dbid_t* arrows, int32_t count,
                                   int32_t from_end, db_dbid_t* dbids, db_dbid_t* types,
                                   tbs_oid_t* vob_oids, tbs_oid_t* oids, int32_t* n) {
  const int32_t m = count < DB_ARROWS_PER_CALL ? count : DB_ARROWS_PER_CALL;
  *n = m;
  for (int32_t i = 0; i < m; i++)
    report_end(h, arrows[i], from_end, i, dbids, types, vob_oids, oids);
}

void db__hlink_oids_get_objs_80(db_handle_t* h, const tbs_oid_t* hlink_oids, int32_t count,
                                int32_t from_end, db_dbid_t* dbids, db_dbid_t* types,
                                tbs_oid_t* vob_oids, tbs_oid_t* oids, int32_t* n) {
  const int32_t m = count < DB_ARROWS_PER_CALL ? count : DB_ARROWS_PER_CALL;
  *n = m;
  for (int32_t i = 0; i < m; i++) {
    if (db_dbid_t arrow = db__hlink_find_arrow_80(h, &hlink_oids[i])) {
      report_end(h, arrow, from_end, i, dbids, types, vob_oids, oids);
    } else {
      dbids[i] = 0;
      vob_oids[i] = tbs_oid_null;
      oids[i] = tbs_oid_null;
    }
  }
}

// Per hyperlink: its object (absent: gone), its hyperlink record and the
// object records of its ends here, each found on its dbid key alone.  The
// hyperlinks of one object come together, so the last ends found are kept.
void db__hlink_check_ends_80(db_handle_t* h, const db_dbid_t* hlinks, int32_t count,
                             int32_t* states) {
  db_dbid_t seen[2] = {0, 0};
  auto exists = [h, &seen](db_dbid_t dbid) {
    if (!dbid) return false;
    if (dbid == seen[0] || dbid == seen[1]) return true;
    db__kv k{dbid};
    if (!DBR_FIND(DB_FLD_OBJ_DBID, k)) return false;
    seen[1] = seen[0], seen[0] = dbid;
    return true;
  };
  for (int32_t i = 0; i < count; i++) {
    const db_dbid_t hl = hlinks[i];
    // The arrow of another repository's hyperlink names no object here.
    if (hl & KIND_BITS) {
      states[i] = DB_HLCHECK_ASK;
      continue;
    }
    db_inhibit_scope defer;
    db__img obj(h);
    db__kv k{hl};
    if (!hl || !DBR_FIND(DB_FLD_OBJ_DBID, k)) {
      states[i] = DB_HLCHECK_GONE;
      continue;
    }
    DBR_READ(obj);
    if (obj.i32(DB_FLD_OBJ_MTYPE) != VOB_MTYPE_HLINK || !DBR_FIND(DB_FLD_HLINK_DBID, k)) {
      states[i] = DB_HLCHECK_ASK;
      continue;
    }
    db__img img(h);
    DBR_READ(img);
    const bool hobj_is_from = *img.at(DB_FLD_HLINK_HOBJ_IS_FROM) != 0;
    const db_dbid_t hobj = img.u32(DB_FLD_HLINK_HOBJ), oobj = img.u32(DB_FLD_HLINK_OOBJ);
    int32_t st = exists(hobj) ? 0 : hobj_is_from ? DB_HLCHECK_FROM_GONE : DB_HLCHECK_TO_GONE;
    if (oobj) {
      if (!exists(oobj)) st |= hobj_is_from ? DB_HLCHECK_TO_GONE : DB_HLCHECK_FROM_GONE;
    } else {
      // No other end at all, or one in another repository.
      tbs_oid_t vob;
      get_oid(img, DB_FLD_HLINK_OOBJ_VOB_OID, &vob);
      if (!tbs_oid_is_null(&vob)) st = DB_HLCHECK_ASK;
    }
    states[i] = st;
  }
}

// One end of each hyperlink of this repository as its record holds it: the
// end's dbid when that end is here and its object exists, else 0 (the caller
// asks db_arrow_get).  A hyperlink record is made only for a hyperlink
// object, and that object cannot go while the record stays, so the record
// alone answers for the object: object records lie far apart, a page read
// each.
// A change set's hyperlinks are mostly made one after another, so their
// records lie at a steady step, and the next is often the next entry of the
// hyperlink key: a read at the step, or a step of the key, costs less than
// a search.  The record at the step is taken only when it is one of the
// kind holding the wanted dbid: the record its unique key names.
namespace {

// The walk of db__hlink_get_ends_80: end(i, dbid) says whether the end's
// object exists, with the key of the end's records its own to move.
template <class End>
void ends_walk(db_handle_t* h, const db_dbid_t* hlinks, int32_t count, int32_t from_end,
               db_dbid_t* dbids, End&& end_exists) {
  db_inhibit_scope defer;  // one deferral for the whole batch of reads
  db_dbid_t last = 0;      // the hyperlink key stands on this one's entry
  db__stride records;      // where the hyperlink records lie
  // The record's field places, asked once for the batch.
  const int dbid_at = db__fld_off(h, DB_FLD_HLINK_DBID);
  const int is_from_at = db__fld_off(h, DB_FLD_HLINK_HOBJ_IS_FROM);
  const int hobj_at = db__fld_off(h, DB_FLD_HLINK_HOBJ);
  const int oobj_at = db__fld_off(h, DB_FLD_HLINK_OOBJ);
  for (int32_t i = 0; i < count; i++) {
    dbids[i] = 0;
    const db_dbid_t hl = hlinks[i];
    if (!hl || (hl & KIND_BITS)) continue;
    db__img img(h);
    if (DBR_READ_AT_STEP(records, DB_REC_HLINK, dbid_at, hl, img)) {
      records.found(records.guess_cycle());
      last = 0;
    } else {
      bool at = false;
      if (last && hl > last) {
        db__kv v;
        if (DBR_NEXT(DB_FLD_HLINK_DBID)) {
          DBR_KREAD(v);
          at = v.w(0) == hl;
        }
      }
      last = 0;
      db__kv k{hl};
      if (!at && !DBR_FIND(DB_FLD_HLINK_DBID, k)) continue;
      last = hl;
      DBR_READ(img);
      records.found(DBR_CUR_ADDR());
    }
    const bool hobj_is_from = img.b[is_from_at] != 0;
    const db_dbid_t end = db__get32(img.b + ((from_end != 0) == hobj_is_from ? hobj_at : oobj_at));
    if (end && end_exists(i, end)) dbids[i] = end;
  }
}

}  // namespace

void db__hlink_get_ends_80(db_handle_t* h, const db_dbid_t* hlinks, int32_t count, int32_t from_end,
                           db_dbid_t* dbids) {
  ends_walk(h, hlinks, count, from_end, dbids, [h](int32_t, db_dbid_t end) {
    db__kv e{end};
    return DBR_FIND(DB_FLD_OBJ_DBID, e);
  });
}

// A version record is made and dropped with its object, so finding it
// answers for the object as well, and its fields are read in the same step.
void db__hlink_get_ver_ends_80(db_handle_t* h, const db_dbid_t* hlinks, int32_t count,
                               int32_t from_end, db_dbid_t* dbids, db_dbid_t* elems,
                               db_dbid_t* bras, int32_t* nums, int32_t* ckouts, int32_t* placed) {
  const int elem_at = db__fld_off(h, DB_FLD_VER_ELEM);
  const int bra_at = db__fld_off(h, DB_FLD_VER_BRA);
  const int gen_at = db__fld_off(h, DB_FLD_VER_GEN);
  const int ckout_at = db__fld_off(h, DB_FLD_VER_CKOUT);
  for (int32_t i = 0; i < count; i++) elems[i] = bras[i] = 0, nums[i] = ckouts[i] = placed[i] = 0;
  const int dbid_at = db__fld_off(h, DB_FLD_VER_DBID);
  db_dbid_t last = 0;  // the version key stands on this one's entry
  db__stride records;  // where the version records lie
  ends_walk(h, hlinks, count, from_end, dbids, [&](int32_t i, db_dbid_t end) {
    // A change set's versions are mostly made one after another too.
    db__img v(h);
    if (DBR_READ_AT_STEP(records, DB_REC_VER, dbid_at, end, v)) {
      records.found(records.guess_cycle());
      last = 0;
    } else {
      bool at = false;
      if (last && end > last && DBR_NEXT(DB_FLD_VER_DBID)) {
        db__kv k;
        DBR_KREAD(k);
        at = k.w(0) == end;
      }
      last = 0;
      db__kv e{end};
      if (!at && !DBR_FIND(DB_FLD_VER_DBID, e)) return DBR_FIND(DB_FLD_OBJ_DBID, e);
      last = end;
      DBR_READ(v);
      records.found(DBR_CUR_ADDR());
    }
    placed[i] = 1;
    elems[i] = db__get32(v.b + elem_at);
    bras[i] = db__get32(v.b + bra_at);
    nums[i] = (int32_t)db__get32(v.b + gen_at);
    ckouts[i] = db__get32(v.b + ckout_at) ? 1 : 0;
    return true;
  });
}

// Cursor words: 0 the type (0: all), 1 phase (0 hyperlink records on their
// dbid key, 1 arrow records on their end key), 2..4 the last key value.
// A call returns arrows of one phase only.
void db__hlink_type_next_arrows_80(db_handle_t* h, db_dbid_t hltype, db_cursor_t** c, int max,
                                   db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = hltype;
  }
  db_cursor_t* k = *c;
  if (k->w[1] > 1) DB_INTERNAL(h);
  const bool arrows = k->w[1] == 1;
  const int key = arrows ? DB_FLD_ARROW_OOBJ_KEY : DB_FLD_HLINK_DBID;
  const db_dbid_t want = (db_dbid_t)k->w[0];
  bool ended = false;
  for (int budget = max > 128 ? max : 128; *n < max && budget > 0; budget--) {
    db__img img(h);
    {
      db_inhibit_scope defer;
      db__kv pos = arrows ? end_key((uint32_t)k->w[2], (int)k->w[3], (uint32_t)k->w[4])
                          : db__kv{(uint32_t)k->w[2]};
      (void)DBR_FIND(key, pos);
      if (!DBR_NEXT(key)) {
        ended = true;
        break;
      }
      DBR_READ(img);
    }
    db_dbid_t id;
    db_dbid_t type;
    if (arrows) {
      id = img.u32(DB_FLD_ARROW_DBID);
      k->w[2] = img.u32(DB_FLD_ARROW_OOBJ);
      k->w[3] = *img.at(DB_FLD_ARROW_HOBJ_IS_FROM) != 0;
      k->w[4] = id;
      type = img.u32(DB_FLD_ARROW_HLTYPE);
    } else {
      id = img.u32(DB_FLD_HLINK_DBID);
      k->w[2] = id;
      type = want ? db__obj_get_obj_type_80(h, id) : 0;
    }
    if (!want || type == want) out[(*n)++] = id;
  }
  if (!ended) return;
  k->w[1]++;
  k->w[2] = k->w[3] = k->w[4] = 0;
  if (k->w[1] > 1) db__cursor_close(h, c);
}

db_dbid_t db__checkpoint_hlink_target_80(db_handle_t* h, db_dbid_t cp) {
  db_dbid_t hltype = db__obj_lookup_wk_obj_80(h, DB_WK_CHECKPOINT_HLTYPE);
  if (!hltype) return 0;
  db_cursor_t* c = nullptr;
  db_dbid_t found[2];
  int n = 0;
  db__hlink_next_obj_arrows_80(h, cp, 1, hltype, &c, 2, found, &n);
  db__cursor_close(h, &c);
  if (n > 1) DB_INTERNAL(h);
  if (n == 0) return 0;
  db_dbid_t target = 0, type = 0;
  tbs_oid_t vob_oid = tbs_oid_null, oid = tbs_oid_null;
  int32_t got = 0;
  db__hlink_get_arrows_dbids_80(h, found, 1, 0, &target, &type, &vob_oid, &oid, &got);
  if (got > 1) DB_INTERNAL(h);
  return got == 1 ? target : 0;
}

void db__hlink_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                            int* n) {
  if (!*c && mtype != VOB_MTYPE_HLINK) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, DB_FLD_HLINK_DBID, 0, c, max, out, n);
}

// A hyperlink object keeps nothing of its own until its arrow is created.
void db__hlink_create_obj_80(db_handle_t*, db_dbid_t, int32_t) {}

int db__hlink_delete_obj_80(db_handle_t* h, db_dbid_t hlink, int32_t) {
  tbs_oid_t oid;
  db__obj_dbid_to_oid_80(h, hlink, &oid);
  // The arrow goes first, through its own call.
  if (db__hlink_find_arrow_80(h, &oid)) DB_INTERNAL(h);
  return 0;
}

// ---- hyperlink types ----

void db__hlink_type_create_obj_80(db_handle_t* h, db_dbid_t hltype) {
  db__img img(h);
  img.set(DB_FLD_HLTYPE_DBID, hltype);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_HLTYPE, img);
}

void db__hlink_type_update_info_80(db_handle_t* h, db_dbid_t hltype, int32_t info1,
                                   const char* text1, int32_t info2, const char* text2,
                                   int32_t info3) {
  uint64_t t1 = text1 && *text1 ? db__str_store_ascii_str_80(h, text1) : 0;
  uint64_t t2 = text2 && *text2 ? db__str_store_ascii_str_80(h, text2) : 0;
  db__img img(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(img, DB_FLD_HLTYPE_DBID, hltype);
  }
  uint64_t old1 = img.u64(DB_FLD_HLTYPE_TEXT1), old2 = img.u64(DB_FLD_HLTYPE_TEXT2);
  img.set(DB_FLD_HLTYPE_INFO1, (uint32_t)info1);
  img.set64(DB_FLD_HLTYPE_TEXT1, t1);
  img.set64(DB_FLD_HLTYPE_TEXT2, t2);
  img.set(DB_FLD_HLTYPE_INFO2, (uint32_t)info2);
  img.set(DB_FLD_HLTYPE_INFO3, (uint32_t)info3);
  {
    db_inhibit_scope defer;
    DBR_WRITE(img);
  }
  if (old1) db__str_delete_str_80(h, old1);
  if (old2) db__str_delete_str_80(h, old2);
}

void db__hlink_type_get_info_80(db_handle_t* h, db_dbid_t hltype, int32_t* info1, uint64_t* text1,
                                int32_t* info2, uint64_t* text2, int32_t* info3) {
  db__img img(h);
  db_inhibit_scope defer;
  DBR_LOAD(img, DB_FLD_HLTYPE_DBID, hltype);
  if (info1) *info1 = img.i32(DB_FLD_HLTYPE_INFO1);
  if (text1) *text1 = img.u64(DB_FLD_HLTYPE_TEXT1);
  if (info2) *info2 = img.i32(DB_FLD_HLTYPE_INFO2);
  if (text2) *text2 = img.u64(DB_FLD_HLTYPE_TEXT2);
  if (info3) *info3 = img.i32(DB_FLD_HLTYPE_INFO3);
}

void db__hlink_type_delete_obj_80(db_handle_t* h, db_dbid_t hltype) {
  db__img img(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(img, DB_FLD_HLTYPE_DBID, hltype);
    DBR_DELETE();
  }
  if (uint64_t t = img.u64(DB_FLD_HLTYPE_TEXT1)) db__str_delete_str_80(h, t);
  if (uint64_t t = img.u64(DB_FLD_HLTYPE_TEXT2)) db__str_delete_str_80(h, t);
}

void db__hlink_type_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,
                                 db_dbid_t* out, int* n) {
  if (!*c && mtype != VOB_MTYPE_HLINK_TYPE) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, DB_FLD_HLTYPE_DBID, 0, c, max, out, n);
}

// ---- walks over the version tree ----

db_inherited_hlink_t* db__hlink_get_inherited_hlinks_80(db_handle_t* h, db_dbid_t ver,
                                                        db_dbid_t stop_ver, db_dbid_t hltype,
                                                        int32_t nearest_only) {
  db_inherited_hlink_t* head = nullptr;
  // Per hyperlink type, the version on which it was first seen.
  std::map<db_dbid_t, db_dbid_t> seen;
  const bool by_type = nearest_only && !hltype;
  int32_t depth = 0;
  try {
    for (db_dbid_t v = ver; v; depth++) {
      for (int32_t from_end : {1, 0}) {
        db_cursor_t* c = nullptr;
        int n = 0;
        do {
          db_dbid_t batch[64];
          db__hlink_next_obj_batch_arrows_80(h, v, from_end, hltype, &c, 64, 0, batch, &n);
          for (int i = 0; i < n; i++) {
            db_arrow_info_t a{};
            db__hlink_get_arrow_80(h, batch[i], &a);
            if (by_type) {
              auto it = seen.emplace(a.hlink_type, v).first;
              if (it->second != v) continue;
            }
            auto* node = (db_inherited_hlink_t*)stg_calloc(1, sizeof(db_inherited_hlink_t));
            if (!node) DB_INTERNAL(h);
            node->ver = v, node->hltype = a.hlink_type, node->hlink_oid = a.hlink_oid;
            node->depth = depth;
            node->next = head;
            head = node;
          }
        } while (n == 64 && c);
        db__cursor_close(h, &c);
      }
      if ((hltype && nearest_only && head) || v == stop_ver) break;
      db_dbid_t pred = 0;
      int32_t ck = 0, same = 0;
      db__ver_get_pred_ver_80(h, v, &pred, &ck, &same);
      v = pred;
    }
  } catch (...) {
    db__hlink_free_inherited_hlinks_80(&head);
    throw;
  }
  // Nodes run from the farthest version back to ver.
  return head;
}

void db__hlink_free_inherited_hlinks_80(db_inherited_hlink_t** list) {
  db_inhibit_scope defer;
  while (*list) {
    db_inherited_hlink_t* next = (*list)->next;
    stg_free(*list);
    *list = next;
  }
}

int db__hlink_find_merge_80(db_handle_t* h, db_dbid_t hltype, db_dbid_t from_bra, db_dbid_t to_bra,
                            db_dbid_t* arrow) {
  *arrow = 0;
  int32_t unchanged = 0;
  db_dbid_t latest = db__ver_get_latest_bra_ver_80(h, from_bra, nullptr, &unchanged);
  if (!latest) return 0;
  int result = 0;
  int64_t best = -1;
  db_cursor_t* c = nullptr;
  int n = 0;
  do {
    db_dbid_t batch[16];
    db__hlink_next_obj_batch_arrows_80(h, latest, 1, hltype, &c, 16, 0, batch, &n);
    for (int i = 0; i < n; i++) {
      db_arrow_info_t a{};
      db__hlink_get_arrow_80(h, batch[i], &a);
      db_dbid_t target = here(h, &a.to_oid);
      if (!target || !is_version(db__obj_get_obj_mtype_80(h, target))) continue;
      db_dbid_t bra = 0;
      int32_t gen = 0, ck = 0;
      db__ver_get_ver_80(h, target, nullptr, &bra, &gen, nullptr, &ck);
      if (bra != to_bra) continue;
      if (best == -1 || (!ck && (uint32_t)gen > (uint64_t)best)) {
        *arrow = batch[i];
        result = 1;
        if (!ck) best = (uint32_t)gen;
      }
    }
  } while (n == 16 && c);
  db__cursor_close(h, &c);
  if (result) return 1;
  if (from_bra == to_bra) return 1;
  for (db_dbid_t b = to_bra;;) {
    db_dbid_t parent = 0, sprout = 0;
    db__bra_get_bra_80(h, b, nullptr, &parent, &sprout, nullptr);
    if (!sprout) return 0;
    if (parent == from_bra) return sprout == latest ? 1 : 0;
    b = parent;
  }
}

#define T DB__TWIN
T(db_dbid_t, db__hlink_create_arrow, (db_handle_t * h, const db_arrow_info_t* i), (h, i))
T(db_dbid_t, db__hlink_find_arrow, (db_handle_t * h, const tbs_oid_t* o), (h, o))
T(void, db__hlink_get_arrow, (db_handle_t * h, db_dbid_t a, db_arrow_info_t* i), (h, a, i))
T(void, db__hlink_delete_arrow, (db_handle_t * h, db_dbid_t a), (h, a))
T(void, db__hlink_next_obj_batch_arrows,
  (db_handle_t * h, db_dbid_t o, int32_t f, db_dbid_t t, db_cursor_t** c, int m, int32_t l,
   db_dbid_t* out, int* n),
  (h, o, f, t, c, m, l, out, n))
T(void, db__hlink_next_obj_arrows,
  (db_handle_t * h, db_dbid_t o, int32_t f, db_dbid_t t, db_cursor_t** c, int m, db_dbid_t* out,
   int* n),
  (h, o, f, t, c, m, out, n))
T(void, db__hlink_next_objs,
  (db_handle_t * h, int32_t mt, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, mt, c, m, o, n))
T(int, db__hlink_delete_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(void, db__hlink_create_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(void, db__hlink_type_create_obj, (db_handle_t * h, db_dbid_t t), (h, t))
T(void, db__hlink_type_update_info,
  (db_handle_t * h, db_dbid_t t, int32_t a, const char* x, int32_t b, const char* y, int32_t c),
  (h, t, a, x, b, y, c))
T(void, db__hlink_type_get_info,
  (db_handle_t * h, db_dbid_t t, int32_t* a, uint64_t* x, int32_t* b, uint64_t* y, int32_t* c),
  (h, t, a, x, b, y, c))
T(void, db__hlink_type_delete_obj, (db_handle_t * h, db_dbid_t t), (h, t))
T(void, db__hlink_type_next_objs,
  (db_handle_t * h, int32_t mt, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, mt, c, m, o, n))
T(db_inherited_hlink_t*, db__hlink_get_inherited_hlinks,
  (db_handle_t * h, db_dbid_t v, db_dbid_t s, db_dbid_t t, int32_t n), (h, v, s, t, n))
T(int, db__hlink_find_merge, (db_handle_t * h, db_dbid_t t, db_dbid_t f, db_dbid_t b, db_dbid_t* a),
  (h, t, f, b, a))
T(void, db__hlink_get_arrows_dbids,
  (db_handle_t * h, const db_dbid_t* a, int32_t c, int32_t f, db_dbid_t* d, db_dbid_t* t,
   tbs_oid_t* v, tbs_oid_t* o, int32_t* n),
  (h, a, c, f, d, t, v, o, n))
T(void, db__hlink_oids_get_objs,
  (db_handle_t * h, const tbs_oid_t* a, int32_t c, int32_t f, db_dbid_t* d, db_dbid_t* t,
   tbs_oid_t* v, tbs_oid_t* o, int32_t* n),
  (h, a, c, f, d, t, v, o, n))
T(void, db__hlink_check_ends, (db_handle_t * h, const db_dbid_t* l, int32_t c, int32_t* s),
  (h, l, c, s))
T(void, db__hlink_get_ends,
  (db_handle_t * h, const db_dbid_t* l, int32_t c, int32_t f, db_dbid_t* d), (h, l, c, f, d))
T(void, db__hlink_get_ver_ends,
  (db_handle_t * h, const db_dbid_t* l, int32_t c, int32_t f, db_dbid_t* d, db_dbid_t* e,
   db_dbid_t* b, int32_t* g, int32_t* k, int32_t* p),
  (h, l, c, f, d, e, b, g, k, p))
T(bool, db__hlink_obj_both_arrows,
  (db_handle_t * h, db_dbid_t o, db_dbid_t t, int m, db_dbid_t* a, int* na, db_dbid_t* b, int* nb),
  (h, o, t, m, a, na, b, nb))
T(void, db__hlink_type_next_arrows,
  (db_handle_t * h, db_dbid_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
#undef T
void db__hlink_free_inherited_hlinks_54(db_inherited_hlink_t** l) {
  db__hlink_free_inherited_hlinks_80(l);
}
