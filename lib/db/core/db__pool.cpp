// db__pool.cpp - storage pools.
//
// pool_rec image (record type 10056; schema 54: 10038), 32 bytes:
//   0   4   pool_dbid (56000, unique key)
//   4   16  pool_word_1..4 (56001..56004)
//   20  4   padding
//   24  8   pool_text (56005): shared string id, 0 none
#include "db/db_pool.h"

#include "db/db_kinds.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db__rec.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__pool"

namespace {
enum { F_DBID = 56000, F_WORD1 = 56001, F_TEXT = 56005 };
}  // namespace

void db__pool_create_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t) {
  db__img p(h);
  p.set(F_DBID, dbid);
  db_inhibit_scope defer;
  DBR_CREATE(10056, p);
}

int db__pool_delete_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t) {
  db__img p(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(p, F_DBID, dbid);
    DBR_DELETE();
  }
  db__str_delete_str_80(h, p.u64(F_TEXT));
  return 0;
}

void db__pool_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                           int* n) {
  if (!*c && mtype != VOB_MTYPE_POOL) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, F_DBID, 0, c, max, out, n);
}

void db__pool_set_info_80(db_handle_t* h, db_dbid_t pool, const pool_info_t* info) {
  uint64_t id = info->text ? db__str_store_ascii_str_80(h, info->text) : 0;
  db__img p(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(p, F_DBID, pool);
  }
  uint64_t old = p.u64(F_TEXT);
  for (int i = 0; i < 4; i++) p.set(F_WORD1 + i, (uint32_t)info->words[i]);
  p.set64(F_TEXT, id);
  {
    db_inhibit_scope defer;
    DBR_WRITE(p);
  }
  db__str_delete_str_80(h, old);
}

void db__pool_get_info_80(db_handle_t* h, db_dbid_t pool, pool_info_t* info) {
  db__img p(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(p, F_DBID, pool);
  }
  for (int i = 0; i < 4; i++) info->words[i] = p.i32(F_WORD1 + i);
  uint64_t id = p.u64(F_TEXT);
  info->text = id ? db__str_get_ascii_str_80(h, id) : nullptr;
}

void db__pool_free_info_80(pool_info_t* info) {
  if (info && info->text) {
    stg_free(info->text);
    info->text = nullptr;
  }
}

#define T DB__TWIN
T(void, db__pool_create_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(int, db__pool_delete_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(void, db__pool_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
T(void, db__pool_set_info, (db_handle_t * h, db_dbid_t p, const pool_info_t* i), (h, p, i))
T(void, db__pool_get_info, (db_handle_t * h, db_dbid_t p, pool_info_t* i), (h, p, i))
#undef T
void db__pool_free_info_54(pool_info_t* info) {
  db__pool_free_info_80(info);
}
