// db4_lock.cpp - object-lock entry points over the lock records: setting,
// testing several objects at once, reading and freeing a lock's users,
// deleting a lock and listing the locked objects.
#include "db/db_cursor.h"
#include "db/db_lock.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

DB_ENTRY_IDS(db_obj_set_lock, U, Z, db__lock_set_lock,
             (db_dbid_t obj, const db_lock_info_t* info, uint32_t word), (obj, info, word), {obj})
DB_ENTRY_IDS(db_obj_delete_lock, U, Z, db__lock_delete_lock, (db_dbid_t obj), (obj), {obj})
DB_SCAN_IDS(db_next_locked_objs, db__lock_next_locks, (), (), {})

extern "C" int32_t db_obj_check_locks(db_handle_t* h, const db_dbid_t* objs, int32_t count,
                                      int32_t* locked) {
  static const db_call_spec s = {"db_obj_check_locks", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!locked || (count > 0 && !objs)) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < count; i++) db__frame_record_ids({objs[i]});
    *locked = count > 0 && DB_SCHEMA(h, db__lock_check_locks, h, objs, count) ? 1 : 0;
    return 0;
  });
}

extern "C" int32_t db_obj_get_lock_info(db_handle_t* h, db_dbid_t obj, db_lock_info_t* info,
                                        uint32_t* word) {
  static const db_call_spec s = {"db_obj_get_lock_info", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    if (!info || !word) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    return DB_SCHEMA(h, db__lock_get_lock_info, h, obj, info, word) ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_free_lock_info(db_handle_t* h, db_lock_info_t* info) {
  static const db_call_spec s = {"db_free_lock_info", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (info) DB_SCHEMA(h, db__lock_free_lock_info, h, info);
    return 0;
  });
}
