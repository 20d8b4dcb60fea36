// db_ver_names.cpp - the names of many versions in one read: a listing
// that shows each entry's version ("/main/3", "/main/dev/CHECKEDOUT")
// asked the engine six times an entry, one frame each.  Here one frame
// looks up each OID (its kind from the same record), reads its version
// and branch records and the branch types' names, as those single calls
// do.
//
// Each identifier is recorded as the caller's own before its record is
// read, so that a record found missing fails the call quietly (status 8)
// as the single calls fail; the caller then asks them one at a time.
//
// A version's record is made right after its object's, and an element's
// first branch a few slots before its first version: the records of many
// versions lie at the same distance from the record found before them.
// So once two in a row lay at the same distance, each is first read where
// the last one lay, by that distance, and taken when the slot holds the
// record of that identifier; else it is found by its key, as before.
#include <charconv>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db/db_api.h"
#include "db/db_obj.h"
#include "db/db_vtree.h"
#include "db__rec.h"
#include "db_frame.h"

#define DB__UNIT "lib/db/db_ver_names"

namespace {

// Room of one type name, as a version's name is made one at a time.
constexpr int32_t kTypeName = 1024;
// Branches followed up from a version at most.
constexpr int kMaxDepth = 1000;

bool is_version(vob_mtype_t m) {
  return m == VOB_MTYPE_VERSION || m == VOB_MTYPE_NSDIR_VERSION || m == VOB_MTYPE_DO_VERSION;
}

// Branch type names read in this call: a repository has few types.
struct TypeNames {
  std::vector<std::pair<db_dbid_t, std::string>> kept;

  const std::string& get(db_handle_t* h, db_dbid_t type) {
    for (const auto& k : kept)
      if (k.first == type) return k.second;
    db__frame_record_ids({type});
    char buf[kTypeName] = "";
    int32_t len = 0;
    DB_SCHEMA(h, db__obj_get_obj_name, h, type, buf, kTypeName, &len);
    kept.emplace_back(type, buf);
    return kept.back().second;
  }
};

// A record image as db__img holds one, left unzeroed: every field read
// here is read from a record read whole into it (a naming reads three a
// version, and zeroing each cost more than its read's copy).
struct RecImg {
  explicit RecImg(db_handle_t*) {}
  uint8_t b[DB_IMAGE_MAX];
};

// Where the record of one kind lay from the record read before it: looked
// for there once two found by their keys in a row lay at the same distance,
// until it is not there.
struct Near {
  bool seen = false, steady = false;
  int64_t delta = 0;
};

// The objects of a folder's entries made one after another (as an import
// makes them) lie at a steady step.
using Stride = db__stride;

// Where the records were looked for first: of a version from its object,
// of a branch from its version, and the objects' step.
struct Guesses {
  Near ver_near, bra_near;
  Stride objects;
};

// The guesses the calling thread's last call on a handle ended with: a
// listing names a folder's entries in batches, and each batch picks up the
// steps the one before it found instead of finding them again by keys.
// Only a guess: every record read by one is checked to be the one asked.
struct KeptGuesses {
  const db_handle_t* h = nullptr;
  Guesses g;
};
thread_local KeptGuesses t_kept;

// Image offsets of the fields read for every name, each looked up once a
// call (a lookup goes through the layout's table), when first needed.
struct Offsets {
  explicit Offsets(db_handle_t* hh) : h(hh) {}
  db_handle_t* h;
  int oid_hash = -1, oid = -1, mtype = -1, dbid = -1, bra_dbid = -1, bra_type = -1, bra_sprout = -1;
  int ver_dbid = -1, ver_bra = -1, ver_gen = -1, ver_ckout = -1;
  Guesses g;
  Near& ver_near = g.ver_near;  // of a version from its object
  Near& bra_near = g.bra_near;  // of a branch from its version
  Stride& objects = g.objects;  // of the versions' objects, one OID to the next
  int of(int* at, int fld) {
    if (*at < 0) *at = db__fld_off(h, fld);
    return *at;
  }
};

// The record (of type rec, keyed by its identifier field key) of dbid into
// img: first at from's slot moved by near's steady distance, else by its
// key, near then noting the distance it was found at.  Returns its address.
dbk_addr_t load_near(db_handle_t* h, int rec, int key, db_dbid_t dbid, dbk_addr_t from, Near* near,
                     int dbid_off, RecImg& img) {
  db_inhibit_scope held;
  const uint64_t slot = DBK_ADDR_SLOT(from);
  if (near->steady && from && near->delta > -(int64_t)slot) {
    const dbk_addr_t at = DBK_ADDR_MAKE(DBK_ADDR_FILE(from), slot + near->delta);
    if (DB_K_OK(h, dbk_rec_read_if(&at, DB_REC(h, rec), img.b, h->task, -1), DBK_NOT_FOUND) == 0 &&
        db__get32(img.b + dbid_off) == dbid)
      return at;
  }
  DBR_LOAD(img, key, dbid);
  const dbk_addr_t at = DBR_CUR_ADDR();
  const bool same_file = from && DBK_ADDR_FILE(at) == DBK_ADDR_FILE(from);
  const int64_t delta = same_file ? (int64_t)DBK_ADDR_SLOT(at) - (int64_t)slot : 0;
  near->steady = same_file && near->seen && delta == near->delta;
  near->seen = same_file;
  near->delta = delta;
  return at;
}

// "/main/dev": the type names of bra and the branches it sprouts from,
// from the main branch down, into *path (its room kept).  ver_at: the
// address of the version record that named bra.
void branch_path(db_handle_t* h, Offsets& at, db_dbid_t bra, dbk_addr_t ver_at, Near* near,
                 TypeNames* types, std::string* path) {
  path->clear();
  for (int depth = 0; bra && depth < kMaxDepth; depth++) {
    db__frame_record_ids({bra});
    // The branch record holds its type beside its sprout version (the
    // engine sets both with the object's), so one read gives the two; a
    // record without one falls back to the object's.  Only the version's
    // own branch is looked for near it.
    RecImg img(h);
    if (depth == 0)
      load_near(h, DB_REC_BRA, DB_FLD_BRA_DBID, bra, ver_at, near,
                at.of(&at.bra_dbid, DB_FLD_BRA_DBID), img);
    else
      DBR_LOAD_HELD(img, DB_FLD_BRA_DBID, bra);
    db_dbid_t type = db__get32(img.b + at.of(&at.bra_type, DB_FLD_BRA_TYPE));
    const db_dbid_t from = db__get32(img.b + at.of(&at.bra_sprout, DB_FLD_BRA_SPROUT_VER));
    if (!type) type = DB_SCHEMA(h, db__obj_get_obj_type, h, bra);
    const std::string& name = types->get(h, type);
    if (path->empty()) {
      path->append("/").append(name);
    } else {
      path->insert(0, name);
      path->insert(0, "/");
    }
    bra = 0;
    if (from) {
      db__frame_record_ids({from});
      DB_SCHEMA(h, db__ver_get_ver, h, from, nullptr, &bra, nullptr, nullptr, nullptr);
    }
  }
}

// The object an OID names and its stored kind, 0 when none: the walk of
// the OID hash key an OID lookup makes, the kind taken from the record it
// stops at instead of a second read of that record; *addr its record's.
// The record at the objects' steady step is tried first: the object whose
// record holds this OID is the one the walk would find.
db_dbid_t oid_object(db_handle_t* h, Offsets& at, const tbs_oid_t& oid, vob_mtype_t* mtype,
                     dbk_addr_t* addr) {
  db_inhibit_scope defer;
  auto take = [&](const RecImg& img, dbk_addr_t where) {
    *mtype = static_cast<int32_t>(db__get32(img.b + at.of(&at.mtype, DB_FLD_OBJ_MTYPE)));
    *addr = where;
    at.objects.found(where);
    return db__get32(img.b + at.of(&at.dbid, DB_FLD_OBJ_DBID));
  };
  if (const dbk_addr_t guess = at.objects.guess()) {
    RecImg img(h);
    if (DB_K_OK(h, dbk_rec_read_if(&guess, DB_REC(h, DB_REC_OBJ), img.b, h->task, -1),
                DBK_NOT_FOUND) == 0 &&
        !memcmp(img.b + at.of(&at.oid, DB_FLD_OBJ_OID), oid.bytes, 16))
      return take(img, guess);
  }
  const uint32_t hash = tbs_oid_to_hash32(&oid);
  db__kv k{hash};
  for (bool ok = DBR_FIND(DB_FLD_OBJ_OID_HASH, k); ok; ok = DBR_NEXT(DB_FLD_OBJ_OID_HASH)) {
    RecImg img(h);
    DBR_READ(img);
    if (db__get32(img.b + at.of(&at.oid_hash, DB_FLD_OBJ_OID_HASH)) != hash) break;
    if (!memcmp(img.b + at.of(&at.oid, DB_FLD_OBJ_OID), oid.bytes, 16))
      return take(img, DBR_CUR_ADDR());
  }
  return 0;
}

// One OID's answer; its name into slot (size bytes).  name: room reused.
void name_one(db_handle_t* h, Offsets& at, const tbs_oid_t& oid, int32_t size, TypeNames* types,
              db_ver_name_t* out, char* slot, std::string* name) {
  *out = db_ver_name_t{};
  slot[0] = '\0';
  vob_mtype_t stored = 0;
  dbk_addr_t obj_at = 0;
  out->ver = oid_object(h, at, oid, &stored, &obj_at);
  if (!out->ver) {
    out->status = DB_ST_NOTHING;
    return;
  }
  db__frame_record_ids({out->ver});
  out->mtype = db__obj_compat_mtype_on_get(h, stored);
  if (!is_version(out->mtype)) {
    out->status = DB_ST_FAIL;
    return;
  }
  // The version record's fields read as db__ver_get_ver reads them, their
  // places looked up once a call.
  RecImg img(h);
  const dbk_addr_t ver_at = load_near(h, DB_REC_VER, DB_FLD_VER_DBID, out->ver, obj_at,
                                      &at.ver_near, at.of(&at.ver_dbid, DB_FLD_VER_DBID), img);
  const db_dbid_t bra = db__get32(img.b + at.of(&at.ver_bra, DB_FLD_VER_BRA));
  const int32_t num = static_cast<int32_t>(db__get32(img.b + at.of(&at.ver_gen, DB_FLD_VER_GEN)));
  const bool ck = db__get32(img.b + at.of(&at.ver_ckout, DB_FLD_VER_CKOUT)) != 0;
  branch_path(h, at, bra, ver_at, &at.bra_near, types, name);
  if (ck) {
    name->append("/CHECKEDOUT");
  } else {
    char digits[16] = "/";
    const char* end = std::to_chars(digits + 1, digits + sizeof digits, num).ptr;
    name->append(digits, static_cast<size_t>(end - digits));
  }
  if (name->size() >= static_cast<size_t>(size)) {
    out->status = DB_ST_FAIL;
    return;
  }
  memcpy(slot, name->c_str(), name->size() + 1);
}

}  // namespace

extern "C" int32_t db_ver_get_names_by_oid(db_handle_t* h, const tbs_oid_t* oids, int32_t count,
                                           int32_t size, db_ver_name_t* out, char* names,
                                           int32_t* out_count) {
  static const db_call_spec s = {"db_ver_get_names_by_oid", DB_KIND_READ};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count < 0 || size < 1 || !out_count || (count > 0 && (!oids || !out || !names)))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    const int32_t n = count > DB_VER_NAMES_MAX ? DB_VER_NAMES_MAX : count;
    TypeNames types;
    Offsets at{h};
    if (t_kept.h == h) at.g = t_kept.g;
    t_kept.h = nullptr;  // kept again only by a call that ends
    std::string name;
    for (int32_t i = 0; i < n; i++)
      name_one(h, at, oids[i], size, &types, &out[i], names + static_cast<size_t>(i) * size, &name);
    t_kept = {h, at.g};
    *out_count = n;
    return 0;
  });
}
