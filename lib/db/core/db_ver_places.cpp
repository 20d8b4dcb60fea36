// db_ver_places.cpp - where many versions stand on their branches, in one
// read of each version record: a closure placing every version of a
// stream's change sets asked the engine three times a version (checkout,
// branch, number), each reading the same record; labeling asks each
// version's element and its component root besides.
#include "db/db_api.h"
#include "db/db_obj.h"
#include "db/db_vtree.h"
#include "db_frame.h"

extern "C" int32_t db_ver_get_places(db_handle_t* h, const db_dbid_t* vers, int32_t count,
                                     db_dbid_t* elems, db_dbid_t* bras, int32_t* nums,
                                     int32_t* ckouts, db_dbid_t* crdes, int32_t* out_count) {
  static const db_call_spec s = {"db_ver_get_places", DB_KIND_READ};
  return db__call(s, h, {}, [&]() -> int32_t {
    for (int32_t i = 0; i < count; i++) db__frame_record_ids({vers[i]});
    int32_t n = count < 0 ? 0 : count > 100 ? 100 : count;
    for (int32_t i = 0; i < n; i++) {
      int32_t ck = 0;
      DB_SCHEMA(h, db__ver_get_ver, h, vers[i], &elems[i], &bras[i], &nums[i], nullptr, &ck);
      ckouts[i] = ck ? 1 : 0;
      if (!crdes) continue;
      // As db_elem_get_crde asks it of the element, the element its own.
      db__frame_record_ids({elems[i]});
      crdes[i] = 0;
      DB_SCHEMA(h, db__elem_get_crde, h, elems[i], &crdes[i]);
    }
    *out_count = n;
    return 0;
  });
}
