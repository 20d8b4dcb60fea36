// db__dump_obj.cpp - the records every object carries: the object record
// (kind 4), its file-system data (5), its type (0x1a) and its master
// replica (0x32).
#include <cstring>

#include "db__dump.h"
#include "db/db_obj.h"
#include "db/db_vtree.h"
#include "ks/credutl.h"

void db__dump_obj(db__dump_state_t* st, db_dbid_t obj) {
  db_handle_t* h = st->h;
  char name[256];
  db__obj_dump_t rec;
  // One read of the record gives what the object's own records carry.
  if (obj == st->listed_obj)
    db__obj_get_obj_dump_at_80(h, obj, st->listed_addr, &rec, name, (int)sizeof name);
  else
    DB_SCHEMA(h, db__obj_get_obj_dump, h, obj, &rec, name, (int)sizeof name);
  uint32_t flags = rec.flags;
  int32_t mtype = db__obj_compat_mtype_on_get(h, rec.mtype);
  db_dbid_t type = rec.type, master = rec.master;
  st->fstat_obj = obj;
  st->fstat_has = rec.has_fstat;
  st->fstat = rec.fstat;
  // The records of the object name it next: its identifier is at hand.
  db__dump_note_oid(st, obj, &rec.oid);
  // The local replica exists; another master may be gone.
  if (master && master != st->local_replica) {
    tbs_oid_t master_oid;
    int32_t s = db_obj_get_oid(h, master, &master_oid);
    if (s == DB_ST_NOT_FOUND)
      master = st->local_replica;
    else
      DD_CHECK(st, s);
  }
  if (st->skip_dos) flags &= ~0x00600000u;
  db__dump_begin(st, DB_REC_OBJ);
  db__dump_put_w(st, obj);
  db__dump_put_oid(st, obj);
  db__dump_put_w(st, (uint32_t)db__dump_fold_mtype(st, mtype));
  db__dump_put_s(st, name);
  db__dump_put_w(st, flags);
  db__dump_end(st);
  if (type) {
    db__dump_begin(st, DB_REC_OBJ_TYPE, 2);
    db__dump_put_oid(st, obj);
    db__dump_put_oid(st, type);
    db__dump_end(st);
  }
  db__dump_begin(st, DB_REC_OBJ_MASTER, 2);
  db__dump_put_oid(st, obj);
  db__dump_put_oid(st, master);
  db__dump_end(st);
  db__dump_obj_rolemap(st, obj, rec.rolemap_ref != 0);
  db__dump_procvars(st, obj);
  db__dump_obj_tasks(st, obj);
  st->dumped.insert(obj);
}

void db__dump_fstat(db__dump_state_t* st, db_dbid_t obj) {
  fstat_db_t fs;
  memset(&fs, 0, sizeof fs);
  if (obj && st->fstat_obj == obj) {
    st->fstat_obj = 0;
    if (!st->fstat_has) return;
    fs = st->fstat;
  } else if (DD_CHECK_OK(st, db_obj_get_fstat_db(st->h, obj, &fs), DB_ST_NOTHING) ==
             DB_ST_NOTHING) {
    return;
  }
  db__dump_begin(st, DB_REC_FSTAT);
  db__dump_put_oid(st, obj);
  db__dump_put_w(st, (uint32_t)fs.w[0]);
  db__dump_put_w(st, (uint32_t)fs.w[1]);
  db__dump_put_w(st, (uint32_t)fs.w[2]);
  if (st->format == DB_DUMP_FMT_34) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (fs.owner[1] >= 2) (void)credutl_sid_to_uid(fs.owner + 2, &uid);
    if (fs.group[1] >= 2) (void)credutl_sid_to_gid(fs.group + 2, &gid);
    db__dump_put_l(st, (uint32_t)uid);
    db__dump_put_l(st, (uint32_t)gid);
    db__dump_put_l(st, (uint32_t)fs.v64);
    for (int i = 0; i < 4; i++) db__dump_put_l(st, 0);
  } else {
    db__dump_put_w(st, (uint32_t)fs.w[3]);
    db__dump_put_sid(st, fs.owner);
    db__dump_put_sid(st, fs.group);
    db__dump_put_x(st, fs.v64);
  }
  db__dump_put_l(st, (uint32_t)fs.mbz0);
  if (st->format != DB_DUMP_FMT_34) db__dump_put_d(st, (uint32_t)fs.w6[0], (uint32_t)fs.w6[1]);
  db__dump_put_d(st, (uint32_t)fs.mbz1, (uint32_t)fs.mbz2);
  db__dump_put_d(st, (uint32_t)fs.w8[0], (uint32_t)fs.w8[1]);
  db__dump_put_d(st, (uint32_t)fs.w8[2], (uint32_t)fs.w8[3]);
  db__dump_end(st);
}

// An object of the dump made; place: where a version or branch is made at once.
static db_dbid_t make_obj(db__load_state_t* st, const tbs_oid_t& oid, int32_t mtype,
                          const char* name, db_dbid_t type, uint32_t flags, db_obj_place* place) {
  db_dbid_t obj = 0;
  // Before the local replica is known (a dump of a repository without one)
  // objects are created without a master.
  st->h->obj_place = place;
  int32_t s = db_obj_create(st->h, &oid, mtype, name, type, st->local_replica, nullptr, &obj);
  st->h->obj_place = nullptr;
  DL_CHECK(st, s);
  db__load_note_obj(st, &oid, obj);
  if (flags) DL_CHECK(st, db_obj_set_info(st->h, obj, flags));
  if (mtype == VOB_MTYPE_ACTIVITY_TYPE && !st->wk_cache.empty()) {
    db_dbid_t wk = 0;
    int32_t index = 0;
    if (db__load_wk_lookup(st, &oid, &wk, &index) && wk)
      DL_CHECK(st, db_set_wk_obj(st->h, index, obj));
  }
  return obj;
}

void db__load_obj(db__load_state_t* st) {
  (void)DL_W(st);
  tbs_oid_t oid;
  DL_U(st, &oid);
  int32_t mtype = (int32_t)DL_W(st);
  uint64_t name_ix = DL_S(st);
  uint32_t flags = DL_W(st);
  if (mtype <= 0 || mtype > VOB_MTYPE_MAX) db__load_decode_error(st, __LINE__);
  char* name = db__load_dup_str(st, name_ix);
  if (name && !*name) name = nullptr;
  db_dbid_t type = 0;
  if (st->legacy) {
    if (mtype == VOB_MTYPE_CG_ACTIVITY && (st->pvob || st->older_activities)) {
      // An older activity (of a project repository, or of a dump at an older
      // feature level) stands for the method object its type names.
      tbs_oid_t type_oid;
      db__load_obj_type_lookup(st, &oid, &type_oid);
      int32_t index = 0;
      if (!db__load_wk_lookup(st, &type_oid, &type, &index) || !type)
        db__load_decode_error(st, __LINE__);
      static const struct {
        int32_t index, mtype;
      } kinds[] = {{34, 38}, {55, 36}, {56, 37}, {57, 39}, {61, 35}, {62, 40}, {63, 42}};
      int32_t to = 0;
      for (auto k : kinds)
        if (k.index == index) to = k.mtype;
      if (!to) db__load_decode_error(st, __LINE__);
      mtype = to;
    } else if (mtype == VOB_MTYPE_CHECKPOINT) {
      mtype = VOB_MTYPE_WKF_BASELINE;
    } else if (st->obj_types_in_db && st->obj_types_found) {
      // The types pre-pass kept this object's type, if any: it goes.
      tbs_oid_t pending;
      DL_CHECK(st, db_obj_type_get_and_rm_type(st->h, &oid, &pending));
    }
  }
  if ((mtype == VOB_MTYPE_VERSION || mtype == VOB_MTYPE_BRANCH) && st->h->schema_version == 80) {
    // Its version or branch record follows and names its place: made then,
    // the object's own record is written once there instead of moved there.
    auto& held = st->held;
    held.mtype = mtype;
    held.oid = oid;
    held.named = name != nullptr;
    held.name = name ? name : "";
    held.type = type;
    held.flags = flags;
    return;
  }
  make_obj(st, oid, mtype, name, type, flags, nullptr);
}

void db__load_make_held(db__load_state_t* st) {
  auto& held = st->held;
  if (!held.mtype) return;
  const int32_t mtype = held.mtype;
  held.mtype = 0;
  make_obj(st, held.oid, mtype, held.named ? held.name.c_str() : nullptr, held.type, held.flags,
           nullptr);
}

db_dbid_t db__load_place_held(db__load_state_t* st, const tbs_oid_t* oid, int32_t mtype,
                              db_obj_place* place) {
  auto& held = st->held;
  if (held.mtype != mtype || memcmp(held.oid.bytes, oid->bytes, 16) != 0) return 0;
  held.mtype = 0;
  return make_obj(st, held.oid, mtype, held.named ? held.name.c_str() : nullptr, held.type,
                  held.flags, place);
}

void db__load_obj_type(db__load_state_t* st) {
  db_dbid_t obj = DL_O(st);
  db_dbid_t type = DL_O(st);
  if (!obj) db__load_decode_error(st, __LINE__);
  DL_CHECK(st, db_obj_set_type(st->h, obj, type));
}

void db__load_obj_master(db__load_state_t* st) {
  tbs_oid_t obj_oid, master_oid;
  DL_U(st, &obj_oid);
  DL_U(st, &master_oid);
  if (tbs_oid_is_null(&obj_oid)) db__load_decode_error(st, __LINE__);
  // An object was created with the local replica (none before it is known)
  // as its master: a record naming that changes nothing, and its
  // identifiers need not be looked up.
  const tbs_oid_t& local = st->local_replica_oid;
  if (memcmp(master_oid.bytes, local.bytes, 16) == 0 && memcmp(obj_oid.bytes, local.bytes, 16) != 0)
    return;
  db_dbid_t obj = db__load_map_oid(st, &obj_oid, __LINE__);
  db_dbid_t master = db__load_map_oid(st, &master_oid, __LINE__);
  DL_CHECK(st, db_obj_set_master(st->h, obj, master));
}

void db__load_fstat(db__load_state_t* st) {
  fstat_db_t fs;
  memset(&fs, 0, sizeof fs);
  db_dbid_t obj = DL_O(st);
  if (!obj) db__load_decode_error(st, __LINE__);
  fs.w[0] = (int32_t)DL_W(st);
  fs.w[1] = (int32_t)DL_W(st);
  fs.w[2] = (int32_t)DL_W(st);
  if (st->format == DB_DUMP_FMT_34) {
    credutl_sid_t sid;
    credutl_uid_to_sid((uid_t)DL_W(st), &sid);
    db__load_sid_block(sid.bytes, fs.owner);
    credutl_gid_to_sid((gid_t)DL_W(st), &sid);
    db__load_sid_block(sid.bytes, fs.group);
    fs.v64 = DL_W(st);
    for (int i = 0; i < 4; i++) (void)DL_W(st);
  } else {
    fs.w[3] = (int32_t)DL_W(st);
    uint64_t owner = DL_S(st), group = DL_S(st);
    fs.v64 = DL_X(st);
    db__load_sid(st, owner, fs.owner, __LINE__);
    db__load_sid(st, group, fs.group, __LINE__);
  }
  (void)DL_W(st);  // the unstored word: always stored as 0
  if (st->format != DB_DUMP_FMT_34) {
    fs.w6[0] = (int32_t)DL_W(st);
    fs.w6[1] = (int32_t)DL_W(st);
  }
  (void)DL_W(st), (void)DL_W(st);  // the second stamp: always stored as 0
  fs.w8[0] = (int32_t)DL_W(st);
  fs.w8[1] = (int32_t)DL_W(st);
  fs.w8[2] = (int32_t)DL_W(st);
  fs.w8[3] = (int32_t)DL_W(st);
  if (st->format == DB_DUMP_FMT_34) fs.w6[0] = fs.w8[0], fs.w6[1] = fs.w8[1];
  DL_CHECK(st, db_obj_set_fstat_db(st->h, obj, &fs));
}
