// db/db_pool.h - storage pools (pool_rec): four setting words and a text
// that the repository server keeps without their meaning being known here.
#pragma once

#include <cstdint>

#include "db/db_handle.h"

typedef struct pool_info {
  int32_t words[4];
  char* text;  // null: none; db__pool_get_info allocates it
} pool_info_t;

#define DB__POOL_DECLARE(sfx)                                                            \
  void db__pool_set_info_##sfx(db_handle_t* h, db_dbid_t pool, const pool_info_t* info); \
  void db__pool_get_info_##sfx(db_handle_t* h, db_dbid_t pool, pool_info_t* info);       \
  void db__pool_free_info_##sfx(pool_info_t* info);

DB__POOL_DECLARE(80)
DB__POOL_DECLARE(54)
