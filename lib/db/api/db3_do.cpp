// db3_do.cpp - derived objects and their link counts (area 2),
// configuration records, and the server's request statistics.
#include <cstring>
#include <cstdio>
#include <ctime>

#include "db/db_api_do.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define F DB_KIND_FREE
#define Z DB_RESULT_ZERO

// ---- derived objects ----

extern "C" int32_t db_do_set_info(db_handle_t* h, db_dbid_t dobj, const db_dbid_t* dirs,
                                  const char* const* names, int32_t count, int32_t in_container,
                                  db_dbid_t holder, db_dbid_t pool, db_dbid_t cr) {
  static const db_call_spec s = {"db_do_set_info", U};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count < 1 || !dirs || !names) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db__frame_record_ids({dobj, holder, pool, cr});
    for (int32_t i = 0; i < count; i++) db__frame_record_ids({dirs[i]});
    DB_SCHEMA(h, db__do_set_info, h, dobj, dirs, names, count, in_container, holder, pool, cr);
    return 0;
  });
}

DB_ENTRY_IDS(db_do_move, U, Z, db__do_move_do,
             (db_dbid_t dobj, int32_t in_container, db_dbid_t holder, db_dbid_t pool),
             (dobj, in_container, holder, pool), {dobj, holder})
DB_ENTRY_IDS(db_do_get_info, R, Z, db__do_get_info,
             (db_dbid_t dobj, db_dbid_t** dirs, char*** names, int32_t* count,
              int32_t* in_container, db_dbid_t* holder, db_dbid_t* pool, db_dbid_t* cr),
             (dobj, dirs, names, count, in_container, holder, pool, cr), {dobj})
DB_ENTRY(db_do_free_info, F, Z, db__do_free_do_info,
         (db_dbid_t * dirs, char** names, int32_t count), (dirs, names, count))
DB_ENTRY(db_do_containers, R, Z, db__do_containers,
         (const tbs_oid_t* oids, int32_t count, db_do_container_info_t* out, int32_t buf_size,
          char* buf, int32_t* used, int32_t* done),
         (oids, count, out, buf_size, buf, used, done))

extern "C" int32_t db_do_next_named_dos(db_handle_t* h, int32_t* cursor_id, db_dbid_t dir,
                                        const char* name, int32_t max, db_dbid_t* out,
                                        int32_t* count) {
  static const db_call_spec s = {"db_do_next_named_dos", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {dir}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__do_next_named_dos, h, dir, name, c, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_next_shopping_dos(db_handle_t* h, db_dbid_t dir, const char* name,
                                        uint32_t shop1, uint32_t shop2, int32_t* cursor_id,
                                        const uint32_t* pairs, int32_t npairs, db_dbid_t* out) {
  static const db_call_spec s = {"db_next_shopping_dos", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {dir}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (!out || npairs < 0 || (npairs > 0 && !pairs)) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__do_next_shopping_dos, h, dir, name, shop1, shop2, c, pairs, npairs, 1, out,
              &n);
    return 0;
  });
}

// The storage listing by view (kind 0) or by pool (kind 1).
static int32_t storage_dos(const db_call_spec& s, db_handle_t* h, db_dbid_t storage, int32_t kind,
                           int32_t* cursor_id, int32_t max, db_dbid_t* out, int32_t* count) {
  return db__scan(s, h, {storage}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__do_next_storage_dos, h, storage, kind, c, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_view_next_dos(db_handle_t* h, db_dbid_t view, int32_t* cursor_id, int32_t max,
                                    db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_view_next_dos", DB_KIND_SCAN, 1, true, true};
  return storage_dos(s, h, view, 0, cursor_id, max, out, count);
}

extern "C" int32_t db_pool_next_dos(db_handle_t* h, db_dbid_t pool, int32_t* cursor_id, int32_t max,
                                    db_dbid_t* out, int32_t* count) {
  static const db_call_spec s = {"db_pool_next_dos", DB_KIND_SCAN, 1, true, true};
  return storage_dos(s, h, pool, 1, cursor_id, max, out, count);
}

// ---- link counts (area 2) ----

#define DB_LC_SPEC(name, kind) static const db_call_spec s = {name, kind, 2}
#define DB_LC_SCAN_SPEC(name) static const db_call_spec s = {name, DB_KIND_SCAN, 2, true, true}

extern "C" int32_t db_do_lc_create(db_handle_t* h, const tbs_oid_t* oid) {
  DB_LC_SPEC("db_do_lc_create", U);
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!oid) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__do_create_link_count, h, oid);
    return 0;
  });
}

extern "C" int32_t db_do_lc_delete(db_handle_t* h, const tbs_oid_t* oid) {
  DB_LC_SPEC("db_do_lc_delete", U);
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!oid) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    return DB_SCHEMA(h, db__do_delete_link_count, h, oid) ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_do_lc_update(db_handle_t* h, const tbs_oid_t* oid, const tbs_uuid_t* view,
                                   int32_t delta) {
  DB_LC_SPEC("db_do_lc_update", U);
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!oid || !view) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    return DB_SCHEMA(h, db__do_update_link_count, h, oid, view, delta) ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_do_lc_update_batch(db_handle_t* h, const tbs_oid_t* oids,
                                         const tbs_uuid_t* view, const int32_t* deltas,
                                         int32_t count) {
  DB_LC_SPEC("db_do_lc_update_batch", U);
  return db__call(s, h, {}, [&]() -> int32_t {
    if (count < 0 || !view || (count > 0 && (!oids || !deltas))) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int32_t result = 0;
    for (int32_t i = 0; i < count; i++)
      if (!DB_SCHEMA(h, db__do_update_link_count, h, &oids[i], view, deltas[i]))
        result = DB_ST_NOTHING;
    return result;
  });
}

extern "C" int32_t db_do_lc_get(db_handle_t* h, const tbs_oid_t* oid, int32_t* total) {
  DB_LC_SPEC("db_do_lc_get", R);
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!oid || !total) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    return DB_SCHEMA(h, db__do_get_link_count, h, oid, total) ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_do_get_view_link_counts(db_handle_t* h, const tbs_uuid_t* view,
                                              const tbs_oid_t* oids, int32_t count, int32_t* counts,
                                              int32_t* out_count) {
  DB_LC_SPEC("db_do_get_view_link_counts", R);
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!view || count < 0 || !out_count || (count > 0 && (!oids || !counts)))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *out_count = count;
    // One count per OID: each slot answers for its own derived object.
    for (int32_t i = 0; i < count; i++)
      DB_SCHEMA(h, db__do_link_count_view, h, &oids[i], view, &counts[i]);
    return 0;
  });
}

extern "C" int32_t db_do_lc_all_next_views(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                           tbs_uuid_t* views, int32_t* count) {
  DB_LC_SCAN_SPEC("db_do_lc_all_next_views");
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !views || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__do_all_next_link_count_views, h, c, max, views, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_do_lc_next_views(db_handle_t* h, const tbs_oid_t* oid, int32_t* cursor_id,
                                       int32_t max, tbs_uuid_t* views, int32_t* counts,
                                       int32_t* count) {
  DB_LC_SCAN_SPEC("db_do_lc_next_views");
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (!oid || max < 0 || !views || !counts || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__do_next_link_count_views, h, oid, c, max, views, counts, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_do_lc_next_link_counts(db_handle_t* h, int32_t max_total, int32_t* cursor_id,
                                             int32_t max, tbs_oid_t* oids, int32_t* totals,
                                             int32_t* count) {
  DB_LC_SCAN_SPEC("db_do_lc_next_link_counts");
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !oids || !totals || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__do_next_link_counts, h, max_total, c, max, oids, totals, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_do_lc_next_view_link_counts(db_handle_t* h, const tbs_uuid_t* view,
                                                  int32_t* cursor_id, int32_t max, tbs_oid_t* oids,
                                                  int32_t* counts, int32_t* count) {
  DB_LC_SCAN_SPEC("db_do_lc_next_view_link_counts");
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (!view || max < 0 || !oids || !counts || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__do_next_view_link_counts, h, view, c, max, oids, counts, &n);
    *count = n;
    return 0;
  });
}

// ---- configuration records ----

extern "C" int32_t db_cr_create2(db_handle_t* h, db_dbid_t view, const db_cr_data_t* data,
                                 const tbs_oid_t* oids, int32_t n_oids, const db_dbid_t* subs,
                                 int32_t n_subs, uint32_t shop1, uint32_t shop2,
                                 const uint32_t* pairs, int32_t n_pairs, int64_t ctime,
                                 db_dbid_t* cr) {
  static const db_call_spec s = {"db_cr_create", U};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!cr || n_subs < 0 || (n_subs > 0 && !subs)) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db__frame_record_ids({view});
    for (int32_t i = 0; i < n_subs; i++) db__frame_record_ids({subs[i]});
    const int64_t t = ctime ? ctime : (int64_t)time(nullptr);
    return DB_SCHEMA(h, db__cr_create_cr, h, view, (uint32_t)t, 0u, data, n_oids, oids, n_subs,
                     subs, shop1, shop2, n_pairs, pairs, cr);
  });
}

extern "C" int32_t db_cr_create(db_handle_t* h, db_dbid_t view, const db_cr_data_t* data,
                                const tbs_oid_t* oids, int32_t n_oids, const db_dbid_t* subs,
                                int32_t n_subs, uint32_t shop1, uint32_t shop2,
                                const uint32_t* pairs, int32_t n_pairs, db_dbid_t* cr) {
  return db_cr_create2(h, view, data, oids, n_oids, subs, n_subs, shop1, shop2, pairs, n_pairs, 0,
                       cr);
}

DB_ENTRY_IDS(db_cr_set_data, U, Z, db__cr_set_cr_data,
             (db_dbid_t cr, db_dbid_t view, const db_cr_data_t* data), (cr, view, data), {cr, view})
DB_ENTRY_IDS(db_cr_add_do, U, Z, db__cr_add_do, (db_dbid_t cr, const tbs_oid_t* oid), (cr, oid),
             {cr})
DB_ENTRY_IDS(db_cr_get, R, Z, db__cr_get_cr,
             (db_dbid_t cr, db_dbid_t* view, db_cr_data_t** data, tbs_oid_t** oids, int32_t* n_oids,
              db_dbid_t** subs, int32_t* n_subs, uint32_t* shop1, uint32_t* shop2, uint32_t** pairs,
              int32_t* n_pairs),
             (cr, view, data, oids, n_oids, subs, n_subs, shop1, shop2, pairs, n_pairs), {cr})
DB_ENTRY_IDS(db_cr_get_head, R, Z, db__cr_get_head,
             (db_dbid_t cr, uint32_t max, db_cr_data_t** data, uint32_t* whole),
             (cr, max, data, whole), {cr})
DB_ENTRY(db_cr_delete_strands, U, Z, db__cr_delete_stranded_crs,
         (db_dbid_t view, int32_t min_age, int32_t max, int32_t* deleted, int32_t* remaining),
         (view, min_age, max, deleted, remaining))

extern "C" int32_t db_cr_free(db_handle_t* h, db_cr_data_t* data, tbs_oid_t* oids, int32_t,
                              db_dbid_t* subs, int32_t, uint32_t* pairs, int32_t) {
  static const db_call_spec s = {"db_cr_free", F};
  return db__call(s, h, {}, [&]() -> int32_t {
    DB_SCHEMA(h, db__cr_free_cr, h, data, oids, subs, pairs);
    return 0;
  });
}

extern "C" int32_t db_cr_lookup_by_do(db_handle_t* h, const tbs_oid_t* oid, db_dbid_t* cr) {
  static const db_call_spec s = {"db_cr_lookup_by_do", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!oid || !cr) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    *cr = DB_SCHEMA(h, db__cr_find_do_cr, h, oid);
    return *cr ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_cr_lookup_by_dos(db_handle_t* h, int32_t n, const tbs_oid_t* const* oids,
                                       db_dbid_t* crs, int32_t* count) {
  static const db_call_spec s = {"db_cr_lookup_by_dos", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (n < 0 || !count || (n > 0 && (!oids || !crs))) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < n; i++) crs[i] = 0;
    *count = 0;
    return DB_SCHEMA(h, db__cr_find_dos_crs, h, n, oids, crs, count);
  });
}

// An update that keeps an unfinished removal under a cursor id.
extern "C" int32_t db_cr_remove_by_view(db_handle_t* h, db_dbid_t view, int32_t* cursor_id,
                                        int32_t* removed) {
  static const db_call_spec s = {"db_cr_remove_by_view", U};
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (!removed) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__cr_remove_by_view, h, view, c, removed);
    return 0;
  });
}

// ---- request statistics ----

const void* db_stats_rpc_dump = nullptr;

extern "C" void db_start_handle_rpc(void) {
  db__stats_rpc_start();
}

extern "C" void db_end_handle_rpc(void) {
  db__stats_rpc_end();
  db_stats_rpc_dump = nullptr;
}

extern "C" const void* db_stats_rpc_copy_Sover(int32_t number, const void* data, size_t length) {
  // Never more than the request holds, never more than the report keeps.
  db_stats_rpc_dump =
      db__stats_rpc_copy_Sover(number, data, length < DB_RPC_DUMP_MAX ? length : DB_RPC_DUMP_MAX);
  return db_stats_rpc_dump;
}

extern "C" int32_t db_stats_get_all_stats(stg_area_t area, int32_t* count,
                                          db_stats_query_t** entries) {
  int n = 0;
  db_stats_query_t* q = nullptr;
  if (pfm_cleanup_run([&] { db__stats_get_all_stats(area, &n, &q); })) {
    pfm_enable();
    return DB_ST_FAIL;
  }
  *count = n;
  *entries = q;
  return 0;
}

extern "C" int32_t db_stats_get_debug(stg_area_t area, int32_t* count, db_stats_debug_t** entry) {
  db_stats_debug_t* e = (db_stats_debug_t*)stg_alloc(area, sizeof *e);
  if (!e) return DB_ST_FAIL;
  // Copies in the caller's area: both texts change with the next call.
  e->request = stg_area_strdup(area, db_debug_string[0] ? db_debug_string : "No Debug String");
  e->call = stg_area_strdup(area, db_this_call && *db_this_call ? db_this_call : "No Call Info");
  if (!e->request || !e->call) return DB_ST_FAIL;
  *entry = e;
  *count = 1;
  return 0;
}

extern "C" int32_t db_debug_dump_str_table(db_handle_t* h) {
  static const db_call_spec s = {"db_debug_dump_str_table", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    int any = DB_SCHEMA(h, db__str_dump_str_table, h);
    fflush(stdout);
    return any ? DB_ST_NOTHING : 0;
  });
}
