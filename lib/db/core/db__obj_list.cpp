// db__obj_list.cpp - many objects deleted in one call frame: each as
// db_obj_delete deletes it, in the order given, so that a caller removing
// a whole version tree pays one frame for it instead of one an object.
#include "db/db_api.h"
#include "db/db_obj.h"
#include "db_frame.h"

extern "C" int32_t db_obj_delete_list(db_handle_t* h, const db_dbid_t* objs, int32_t count,
                                      int32_t* deleted) {
  static const db_call_spec s = {"db_obj_delete_list", DB_KIND_UPDATE};
  if (deleted) *deleted = 0;
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count < 0 || (count > 0 && !objs)) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    // The first refusal ends the list: the objects before it are deleted
    // inside the transaction, as by as many single calls.
    for (int32_t i = 0; i < count; i++) {
      db__frame_record_ids({objs[i]});
      if (int32_t st = DB_SCHEMA(h, db__obj_delete_obj, h, objs[i])) return st;
      if (deleted) *deleted = i + 1;
    }
    return 0;
  });
}
