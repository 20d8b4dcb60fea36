// db/db_lock.h - object locks (stored lock records) and area locks (kernel
// locks on the record types of a database area).
#pragma once

#include <cstdint>

#include "db/db_handle.h"

// The exempt users of an object lock, as handed to and from the public
// layer: names allocated with stg_malloc, the array too (null when empty).
typedef struct db_lock_info {
  int32_t count;
  char** users;
} db_lock_info_t;

#define DB__LOCK_DECLARE(sfx)                                                                   \
  void db__lock_set_lock_##sfx(db_handle_t* h, db_dbid_t dbid, const db_lock_info_t* info,      \
                               uint32_t flags);                                                 \
  int db__lock_check_locks_##sfx(db_handle_t* h, const db_dbid_t* dbids, int count);            \
  int db__lock_get_lock_info_##sfx(db_handle_t* h, db_dbid_t dbid, db_lock_info_t* info,        \
                                   uint32_t* flags);                                            \
  void db__lock_free_lock_info_##sfx(db_handle_t* h, db_lock_info_t* info);                     \
  void db__lock_delete_lock_##sfx(db_handle_t* h, db_dbid_t dbid);                              \
  void db__lock_next_locks_##sfx(db_handle_t* h, db_cursor_t** cursor, int max, db_dbid_t* out, \
                                 int* count);                                                   \
  int db__lock_area_##sfx(db_handle_t* h, int area, char letter, int tries);

DB__LOCK_DECLARE(80)
DB__LOCK_DECLARE(54)
