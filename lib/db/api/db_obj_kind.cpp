// db_obj_kind.cpp - the kinds of many objects in one call, for callers that
// only ask whether each is there: reading the names as well costs as much
// again.
#include "db/db_obj_kind_api.h"

#include "db/db_api.h"
#include "db/db_err.h"
#include "db/db_obj.h"
#include "db_frame.h"

extern "C" int32_t db_objs_get_kinds(db_handle_t* h, int32_t count, const db_dbid_t* objs,
                                     int32_t* mtypes, int32_t* done) {
  static const db_call_spec s = {"db_objs_get_kinds", DB_KIND_READ};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!done || count < 0 || (count > 0 && (!objs || !mtypes))) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *done = 0;
    // The records of a stretch of objects are read together; the first
    // missing one is read again alone: it fails as not found, and ends the
    // call there.
    constexpr int32_t kStretch = 64;
    vob_mtype_t kinds[kStretch];
    uint64_t names[kStretch];
    tbs_oid_t oids[kStretch];
    for (int32_t i = 0; i < count;) {
      const int32_t want = count - i < kStretch ? count - i : kStretch;
      db__err_init_call();
      db__err_input_dbid(objs[i]);
      const int32_t got = DB_SCHEMA(h, db__obj_get_objs, h, objs + i, want, oids, kinds, names);
      for (int32_t k = 0; k < got; k++, i++) {
        mtypes[i] = db__obj_compat_mtype_on_get(h, kinds[k]);
        *done = i + 1;
      }
      if (got < want) {
        db__err_init_call();
        db__err_input_dbid(objs[i]);
        vob_mtype_t m = 0;
        uint64_t name_id = 0;
        DB_SCHEMA(h, db__obj_get_obj, h, objs[i], &oids[0], &m, &name_id, nullptr, nullptr);
        mtypes[i] = db__obj_compat_mtype_on_get(h, m);
        *done = ++i;
      }
    }
    return 0;
  });
}
