// db2_pool.cpp - storage pools and element information: pool settings, an
// element's info slots and its crde, and the elements stored in a pool.
#include "db/db_pool.h"
#include "db/db_vtree.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

//           entry point       kind result storage operation       params after the handle args ids
DB_ENTRY_IDS(db_pool_set_info, U, Z, db__pool_set_info, (db_dbid_t pool, const pool_info_t* info),
             (pool, info), {pool})
DB_ENTRY_IDS(db_pool_get_info, R, Z, db__pool_get_info, (db_dbid_t pool, pool_info_t* info),
             (pool, info), {pool})
DB_ENTRY_IDS(db_elem_set_crde, U, Z, db__elem_set_crde, (db_dbid_t elem, db_dbid_t crde),
             (elem, crde), {elem, crde})
DB_ENTRY_IDS(db_elem_get_info, R, Z, db__elem_get_info,
             (db_dbid_t elem, int32_t max, db_dbid_t* info, int* n), (elem, max, info, n), {elem})

extern "C" int32_t db_pool_free_info(db_handle_t* h, pool_info_t* info) {
  static const db_call_spec s = {"db_pool_free_info", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (DB_IS_54(h))
      db__pool_free_info_54(info);
    else
      db__pool_free_info_80(info);
    return 0;
  });
}

extern "C" int32_t db_elem_set_info(db_handle_t* h, db_dbid_t elem, const db_dbid_t* info,
                                    int32_t n) {
  static const db_call_spec s = {"db_elem_set_info", U};
  return db__call(s, h, {elem}, [&]() -> int32_t {
    for (int32_t i = 0; i < n && i < 4; i++)
      if (info[i]) db__frame_record_ids({info[i]});
    DB_SCHEMA(h, db__elem_set_info, h, elem, info, n);
    return 0;
  });
}

extern "C" int32_t db_elem_get_crde(db_handle_t* h, db_dbid_t elem, db_dbid_t* crde,
                                    db_dbid_t* crde_crde) {
  static const db_call_spec s = {"db_elem_get_crde", R};
  return db__call(s, h, {elem}, [&]() -> int32_t {
    db_dbid_t c = 0, cc = 0;
    DB_SCHEMA(h, db__elem_get_crde, h, elem, &c);
    if (c) DB_SCHEMA(h, db__elem_get_crde, h, c, &cc);
    *crde = c;
    if (crde_crde) *crde_crde = cc;
    return 0;
  });
}

DB_SCAN_IDS(db_pool_next_elems, db__elem_next_pool_elems, (db_dbid_t pool), (pool), {pool})
