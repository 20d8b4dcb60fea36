// db/db_view.h - views (view_rec) and view databases (view_db_rec).
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "tbs/oid.h"

#define DB__VIEW_DECLARE(sfx)                                                                    \
  db_dbid_t db__view_create_view_##sfx(db_handle_t* h, const tbs_uuid_t* uuid, const char* host, \
                                       const char* path);                                        \
  void db__view_update_view_##sfx(db_handle_t* h, db_dbid_t view, const char* host,              \
                                  const char* path);                                             \
  db_dbid_t db__view_find_view_##sfx(db_handle_t* h, const tbs_uuid_t* uuid);                    \
  int db__view_get_view_##sfx(db_handle_t* h, db_dbid_t view, tbs_uuid_t* uuid, int host_size,   \
                              char* host, int path_size, char* path);                            \
  void db__view_next_views_##sfx(db_handle_t* h, const char* host, const char* path,             \
                                 db_cursor_t** c, int max, db_dbid_t* out, int* n);              \
  void db__view_db_set_info_##sfx(db_handle_t* h, db_dbid_t dbid, const char* host,              \
                                  const char* path);                                             \
  int db__view_db_get_info_##sfx(db_handle_t* h, db_dbid_t dbid, int host_size, char* host,      \
                                 int path_size, char* path);

DB__VIEW_DECLARE(80)
DB__VIEW_DECLARE(54)
