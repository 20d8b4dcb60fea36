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

// ---- a directory's derived objects in one walk (db__do_dir.cpp) ----
#include "ks/stg.h"

// One name of a directory's derived object as the walk reads it: the
// object's kind, identifier and the time of its own stored status (v64; 0
// without one) from its object record (mtype 0 when it has none), where
// its data is held, and the name (in the caller's area).  An object named
// twice in the directory comes once for each name.
typedef struct db_do_dir_entry {
  db_dbid_t dbid;
  int32_t mtype;
  tbs_oid_t oid;
  uint64_t mtime;
  int32_t in_container;  // a container holds the data
  db_dbid_t holder;      // the holding view or container; 0 none
  db_dbid_t pool;
  const char* name;
  const char* container;  // with DB_DO_DIR_CONTAINERS: the holding container's
                          // pathname (in the area); else, or without one, null
} db_do_dir_entry_t;
// Flags of the walk.
enum { DB_DO_DIR_CONTAINERS = 1 };

// The link counts of one derived object: total -1 when it has no counts
// record; the views holding it with their counts (in the caller's area),
// in the order the views listing gives them.
typedef struct db_do_lc_entry {
  int32_t total;
  int32_t n_views;
  tbs_uuid_t* views;
  int32_t* counts;
} db_do_lc_entry_t;

#define DB__DO_DIR_DECLARE(sfx)                                                             \
  void db__do_dir_next_##sfx(db_handle_t* h, db_dbid_t dir, int32_t flags, db_cursor_t** c, \
                             int max, stg_area_t area, db_do_dir_entry_t* out, int* n);     \
  void db__do_lc_get_many_##sfx(db_handle_t* h, const tbs_oid_t* oids, int32_t count,       \
                                stg_area_t area, db_do_lc_entry_t* out);                    \
  void db__do_data_many_##sfx(db_handle_t* h, int32_t count, const db_dbid_t* containers,   \
                              const tbs_oid_t* oids, stg_area_t area, const char** pnames,  \
                              db_dbid_t* crs);
DB__DO_DIR_DECLARE(80)
DB__DO_DIR_DECLARE(54)

// The directory walk of db__do_dir_next, with crs[i] the configuration
// record out[i]'s derived object names in its own record (0 none).
#define DB__DO_DIR_CRS_DECLARE(sfx)                                                                \
  void db__do_dir_next_crs_##sfx(db_handle_t* h, db_dbid_t dir, int32_t flags, db_cursor_t** c,    \
                                 int max, stg_area_t area, db_do_dir_entry_t* out, db_dbid_t* crs, \
                                 int* n);
DB__DO_DIR_CRS_DECLARE(80)
DB__DO_DIR_CRS_DECLARE(54)
