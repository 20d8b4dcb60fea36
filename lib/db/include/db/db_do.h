// db/db_do.h - derived objects (do_rec, do_name_rec) and their per-view
// link counts (do_lc_rec, do_view_lc_rec, area 2).  Every backend exists
// as _80 and _54; schema 54 keeps the same records 18 types lower.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "tbs/oid.h"

// One entry of the container report, three 32-bit words: the derived
// object's dbid (0 when the OID names none), 1 when its data is held by a
// container else 0, and its storage pool.
typedef struct db_do_container_info {
  db_dbid_t dbid;
  int32_t in_container;
  db_dbid_t pool;
} db_do_container_info_t;

#define DB__DO_DECLARE(sfx)                                                                        \
  void db__do_set_info_##sfx(db_handle_t* h, db_dbid_t dobj, const db_dbid_t* dirs,                \
                             const char* const* names, int32_t n, int32_t in_container,            \
                             db_dbid_t holder, db_dbid_t pool, db_dbid_t cr);                      \
  void db__do_move_do_##sfx(db_handle_t* h, db_dbid_t dobj, int32_t in_container,                  \
                            db_dbid_t holder, db_dbid_t pool);                                     \
  void db__do_get_info_##sfx(db_handle_t* h, db_dbid_t dobj, db_dbid_t** dirs, char*** names,      \
                             int32_t* n, int32_t* in_container, db_dbid_t* holder,                 \
                             db_dbid_t* pool, db_dbid_t* cr);                                      \
  void db__do_free_do_info_##sfx(db_handle_t* h, db_dbid_t* dirs, char** names, int32_t n);        \
  void db__do_containers_##sfx(db_handle_t* h, const tbs_oid_t* oids, int32_t count,               \
                               db_do_container_info_t* out, int32_t buf_size, char* buf,           \
                               int32_t* used, int32_t* done);                                      \
  void db__do_next_named_dos_##sfx(db_handle_t* h, db_dbid_t dir, const char* name,                \
                                   db_cursor_t** c, int max, db_dbid_t* out, int* n);              \
  void db__do_next_shopping_dos_##sfx(                                                             \
      db_handle_t* h, db_dbid_t dir, const char* name, uint32_t shop1, uint32_t shop2,             \
      db_cursor_t** c, const uint32_t* pairs, int32_t npairs, int max, db_dbid_t* out, int* n);    \
  void db__do_next_storage_dos_##sfx(db_handle_t* h, db_dbid_t storage, int32_t kind,              \
                                     db_cursor_t** c, int max, db_dbid_t* out, int* n);            \
  void db__do_create_link_count_##sfx(db_handle_t* h, const tbs_oid_t* oid);                       \
  int db__do_update_link_count_##sfx(db_handle_t* h, const tbs_oid_t* oid, const tbs_uuid_t* view, \
                                     int32_t delta);                                               \
  int db__do_delete_link_count_##sfx(db_handle_t* h, const tbs_oid_t* oid);                        \
  int db__do_get_link_count_##sfx(db_handle_t* h, const tbs_oid_t* oid, int32_t* total);           \
  int db__do_link_count_view_##sfx(db_handle_t* h, const tbs_oid_t* oid, const tbs_uuid_t* view,   \
                                   int32_t* count);                                                \
  void db__do_next_link_counts_##sfx(db_handle_t* h, int32_t max_total, db_cursor_t** c, int max,  \
                                     tbs_oid_t* oids, int32_t* totals, int* n);                    \
  void db__do_next_link_count_views_##sfx(db_handle_t* h, const tbs_oid_t* oid, db_cursor_t** c,   \
                                          int max, tbs_uuid_t* uuids, int32_t* counts, int* n);    \
  void db__do_next_view_link_counts_##sfx(db_handle_t* h, const tbs_uuid_t* view, db_cursor_t** c, \
                                          int max, tbs_oid_t* oids, int32_t* counts, int* n);      \
  void db__do_all_next_link_count_views_##sfx(db_handle_t* h, db_cursor_t** c, int max,            \
                                              tbs_uuid_t* uuids, int* n);
DB__DO_DECLARE(80)
DB__DO_DECLARE(54)
