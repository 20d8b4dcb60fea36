// db_obj_ident.cpp - an object's kind, OID and name from one read of its
// record, for callers that name many objects (a name otherwise costs a read
// for the kind and OID and another for the name).
#include <cstring>

#include "db/db_err.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db_frame.h"

namespace {

// The name part of an ident, from the object's kind and name id.
int32_t named(db_handle_t* h, vob_mtype_t m, uint64_t name_id, int32_t* mtype, int32_t size,
              char* buf) {
  if (mtype) *mtype = db__obj_compat_mtype_on_get(h, m);
  if (size < 1 || !buf) return 1;
  // As db_obj_get_name fills the buffer: cut, NUL-filled, and untouched
  // when the name cannot be read.  A name that fits the room at hand needs
  // no copy of its own.
  char room[1024];
  char* text = nullptr;
  uint32_t len = 0;
  const size_t keep = (size_t)size - 1;
  if (name_id && keep <= sizeof room) {
    DB_SCHEMA(h, db__str_get_head, h, name_id, keep, room, &len);
    text = room;
  } else if (name_id) {
    DB_SCHEMA(h, db__str_get_str, h, name_id, &text, &len);
  }
  memset(buf, 0, (size_t)size);
  memcpy(buf, text ? text : "", len < (uint32_t)size ? len : keep);
  if (text && text != room) DB_SCHEMA(h, db__str_free_str, h, &text);
  return len >= (uint32_t)size ? 1 : 0;
}

// One object's ident as db_obj_get_ident gives it, inside the call's frame.
int32_t ident(db_handle_t* h, db_dbid_t obj, int32_t* mtype, tbs_oid_t* oid, int32_t size,
              char* buf) {
  vob_mtype_t m = 0;
  uint64_t name_id = 0;
  DB_SCHEMA(h, db__obj_get_obj, h, obj, oid, &m, &name_id, nullptr, nullptr);
  return named(h, m, name_id, mtype, size, buf);
}

}  // namespace

extern "C" int32_t db_obj_get_ident(db_handle_t* h, db_dbid_t obj, int32_t* mtype, tbs_oid_t* oid,
                                    int32_t size, char* buf) {
  static const db_call_spec s = {"db_obj_get_ident", DB_KIND_READ};
  return db__call(s, h, {obj}, [&]() -> int32_t { return ident(h, obj, mtype, oid, size, buf); });
}

extern "C" int32_t db_objs_get_idents(db_handle_t* h, int32_t count, const db_dbid_t* objs,
                                      int32_t* mtypes, tbs_oid_t* oids, int32_t size, char* bufs,
                                      int32_t* cut, int32_t* done) {
  static const db_call_spec s = {"db_objs_get_idents", DB_KIND_READ};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!done || count < 0 || size < 1 ||
        (count > 0 && (!objs || !mtypes || !oids || !bufs || !cut)))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *done = 0;
    // The records of a stretch of objects are read first, together; then
    // each is named as the call for one names it.  The first missing one
    // is read again alone: it fails as not found, and ends the call there.
    constexpr int32_t kStretch = 64;
    vob_mtype_t kinds[kStretch];
    uint64_t names[kStretch];
    for (int32_t i = 0; i < count;) {
      const int32_t want = count - i < kStretch ? count - i : kStretch;
      db__err_init_call();
      db__err_input_dbid(objs[i]);
      const int32_t got = DB_SCHEMA(h, db__obj_get_objs, h, objs + i, want, oids + i, kinds, names);
      for (int32_t k = 0; k < got; k++, i++) {
        db__err_init_call();
        db__err_input_dbid(objs[i]);
        cut[i] = named(h, kinds[k], names[k], &mtypes[i], size, bufs + (size_t)i * (size_t)size);
        *done = i + 1;
      }
      if (got < want) {
        db__err_init_call();
        db__err_input_dbid(objs[i]);
        cut[i] = ident(h, objs[i], &mtypes[i], &oids[i], size, bufs + (size_t)i * (size_t)size);
        *done = ++i;
      }
    }
    return 0;
  });
}
