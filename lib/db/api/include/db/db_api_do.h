// db/db_api_do.h - entry points of derived objects and their link counts,
// configuration records, and the server's request statistics.
//
// Link counts live in lock area 2: their update entry points need an open
// write transaction of area 2, and their read and scan entry points run
// in (or start) a transaction of area 2.  Everything else here is area 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/db_cr.h"
#include "db/db_do.h"
#include "db/db_handle.h"
#include "db/db_stats.h"
#include "ks/stg.h"
#include "tbs/oid.h"

extern "C" {

// ---- derived objects (area 1) ----
int32_t db_do_set_info(db_handle_t* h, db_dbid_t dobj, const db_dbid_t* dirs,
                       const char* const* names, int32_t count, int32_t in_container,
                       db_dbid_t holder, db_dbid_t pool, db_dbid_t cr);
int32_t db_do_move(db_handle_t* h, db_dbid_t dobj, int32_t in_container, db_dbid_t holder,
                   db_dbid_t pool);
// The three list outputs are all given or all null; db_do_free_info frees them.
int32_t db_do_get_info(db_handle_t* h, db_dbid_t dobj, db_dbid_t** dirs, char*** names,
                       int32_t* count, int32_t* in_container, db_dbid_t* holder, db_dbid_t* pool,
                       db_dbid_t* cr);
int32_t db_do_free_info(db_handle_t* h, db_dbid_t* dirs, char** names, int32_t count);
int32_t db_do_next_named_dos(db_handle_t* h, int32_t* cursor_id, db_dbid_t dir, const char* name,
                             int32_t max, db_dbid_t* out, int32_t* count);
// One reuse candidate per call: a nonzero cursor id on return means out[0]
// holds one, 0 that there are none left.  pairs: npairs {key, value} words.
int32_t db_next_shopping_dos(db_handle_t* h, db_dbid_t dir, const char* name, uint32_t shop1,
                             uint32_t shop2, int32_t* cursor_id, const uint32_t* pairs,
                             int32_t npairs, db_dbid_t* out);
int32_t db_view_next_dos(db_handle_t* h, db_dbid_t view, int32_t* cursor_id, int32_t max,
                         db_dbid_t* out, int32_t* count);
int32_t db_pool_next_dos(db_handle_t* h, db_dbid_t pool, int32_t* cursor_id, int32_t max,
                         db_dbid_t* out, int32_t* count);
int32_t db_do_containers(db_handle_t* h, const tbs_oid_t* oids, int32_t count,
                         db_do_container_info_t* out, int32_t buf_size, char* buf, int32_t* used,
                         int32_t* done);

// ---- link counts (area 2) ----
int32_t db_do_lc_create(db_handle_t* h, const tbs_oid_t* oid);
int32_t db_do_lc_delete(db_handle_t* h, const tbs_oid_t* oid);  // 2: none
int32_t db_do_lc_update(db_handle_t* h, const tbs_oid_t* oid, const tbs_uuid_t* view,
                        int32_t delta);  // 2: none
int32_t db_do_lc_update_batch(db_handle_t* h, const tbs_oid_t* oids, const tbs_uuid_t* view,
                              const int32_t* deltas, int32_t count);
int32_t db_do_lc_get(db_handle_t* h, const tbs_oid_t* oid, int32_t* total);  // 2: none
int32_t db_do_lc_all_next_views(db_handle_t* h, int32_t* cursor_id, int32_t max, tbs_uuid_t* views,
                                int32_t* count);
int32_t db_do_lc_next_views(db_handle_t* h, const tbs_oid_t* oid, int32_t* cursor_id, int32_t max,
                            tbs_uuid_t* views, int32_t* counts, int32_t* count);
// counts[i] = the link count of oids[i] in the view (0 without an entry).
int32_t db_do_get_view_link_counts(db_handle_t* h, const tbs_uuid_t* view, const tbs_oid_t* oids,
                                   int32_t count, int32_t* counts, int32_t* out_count);
int32_t db_do_lc_next_link_counts(db_handle_t* h, int32_t max_total, int32_t* cursor_id,
                                  int32_t max, tbs_oid_t* oids, int32_t* totals, int32_t* count);
int32_t db_do_lc_next_view_link_counts(db_handle_t* h, const tbs_uuid_t* view, int32_t* cursor_id,
                                       int32_t max, tbs_oid_t* oids, int32_t* counts,
                                       int32_t* count);

// ---- configuration records (area 1) ----
// 16 (and *cr 0) when one of the OIDs already has a record.  db_cr_create
// stamps the current time; db_cr_create2 takes the creation time (seconds,
// 0 for now), so that a reload keeps record ages.
int32_t db_cr_create(db_handle_t* h, db_dbid_t view, const db_cr_data_t* data,
                     const tbs_oid_t* oids, int32_t n_oids, const db_dbid_t* subs, int32_t n_subs,
                     uint32_t shop1, uint32_t shop2, const uint32_t* pairs, int32_t n_pairs,
                     db_dbid_t* cr);
int32_t db_cr_create2(db_handle_t* h, db_dbid_t view, const db_cr_data_t* data,
                      const tbs_oid_t* oids, int32_t n_oids, const db_dbid_t* subs, int32_t n_subs,
                      uint32_t shop1, uint32_t shop2, const uint32_t* pairs, int32_t n_pairs,
                      int64_t ctime, db_dbid_t* cr);
int32_t db_cr_set_data(db_handle_t* h, db_dbid_t cr, db_dbid_t view, const db_cr_data_t* data);
int32_t db_cr_add_do(db_handle_t* h, db_dbid_t cr, const tbs_oid_t* oid);
int32_t db_cr_lookup_by_do(db_handle_t* h, const tbs_oid_t* oid, db_dbid_t* cr);  // 2: none
int32_t db_cr_lookup_by_dos(db_handle_t* h, int32_t n, const tbs_oid_t* const* oids, db_dbid_t* crs,
                            int32_t* count);
int32_t db_cr_get(db_handle_t* h, db_dbid_t cr, db_dbid_t* view, db_cr_data_t** data,
                  tbs_oid_t** oids, int32_t* n_oids, db_dbid_t** subs, int32_t* n_subs,
                  uint32_t* shop1, uint32_t* shop2, uint32_t** pairs, int32_t* n_pairs);
// The first max bytes of cr's body (all of a shorter one) as db_cr_get
// gives the body, *whole its length (0: none, *data null); freed by
// db_cr_free.
int32_t db_cr_get_head(db_handle_t* h, db_dbid_t cr, uint32_t max, db_cr_data_t** data,
                       uint32_t* whole);
int32_t db_cr_free(db_handle_t* h, db_cr_data_t* data, tbs_oid_t* oids, int32_t n_oids,
                   db_dbid_t* subs, int32_t n_subs, uint32_t* pairs, int32_t n_pairs);
int32_t db_cr_delete_strands(db_handle_t* h, db_dbid_t view, int32_t min_age, int32_t max,
                             int32_t* deleted, int32_t* remaining);
// At most 32 per call, in a write transaction; repeat until *cursor_id is 0.
int32_t db_cr_remove_by_view(db_handle_t* h, db_dbid_t view, int32_t* cursor_id, int32_t* removed);

// ---- request statistics ----
// The debug entry of db_stats_get_debug.
typedef struct db_stats_debug {
  const char* request;  // the request description, or "No Debug String"
  const char* call;     // the call in progress, or "No Call Info"
} db_stats_debug_t;

// Up to this many bytes of a request's data are kept for the report.
#define DB_RPC_DUMP_MAX 128
extern const void* db_stats_rpc_dump;  // the kept copy, or null

void db_start_handle_rpc(void);
void db_end_handle_rpc(void);
// Keeps up to DB_RPC_DUMP_MAX of the length bytes at data; answers the
// copy, or null when nothing was kept.
const void* db_stats_rpc_copy_Sover(int32_t number, const void* data, size_t length);
int32_t db_stats_get_all_stats(stg_area_t area, int32_t* count, db_stats_query_t** entries);
int32_t db_stats_get_debug(stg_area_t area, int32_t* count, db_stats_debug_t** entry);
// 2 when strings were printed, 0 when the table is empty.
int32_t db_debug_dump_str_table(db_handle_t* h);

}  // extern "C"

// ---- a directory's derived objects and their counts, read at once ----
extern "C" {
// The names of directory element dir with their derived objects (one
// entry a name, db_do_dir_entry_t; flags DB_DO_DIR_*), max at a time in the
// name key's order; texts in the area.  An area-1 scan: repeat while
// *cursor_id is nonzero.
int32_t db_do_dir_next(db_handle_t* h, db_dbid_t dir, int32_t flags, int32_t* cursor_id,
                       int32_t max, stg_area_t area, db_do_dir_entry_t* out, int32_t* count);
// The link counts of count derived objects (out[i] for oids[i]) in one
// read of area 2; lists in the area.
int32_t db_do_lc_get_many(db_handle_t* h, const tbs_oid_t* oids, int32_t count, stg_area_t area,
                          db_do_lc_entry_t* out);
// The data of count derived objects in one read of area 1, each part
// asked for by its output: pnames[i] the pathname of container
// containers[i] (in the area; null for 0 or a container the repository
// lacks), crs[i] the configuration record of oids[i] (0 none).
int32_t db_do_data_many(db_handle_t* h, int32_t count, const db_dbid_t* containers,
                        const tbs_oid_t* oids, stg_area_t area, const char** pnames,
                        db_dbid_t* crs);
}  // extern "C"

// ---- a directory's derived objects with their records ----
extern "C" {
// db_do_dir_next, with crs[i] the configuration record that out[i]'s
// derived object names in its own record (0 none): as the record found
// through its OID, which the object's record is made to agree with.
int32_t db_do_dir_next_crs(db_handle_t* h, db_dbid_t dir, int32_t flags, int32_t* cursor_id,
                           int32_t max, stg_area_t area, db_do_dir_entry_t* out, db_dbid_t* crs,
                           int32_t* count);
}  // extern "C"
