// db__dump_lock.cpp - view databases (0x40), object locks (0x2b) and area
// locks (0x2d).  All in pass 1.
#include <cstring>
#include <vector>

#include "db__dump.h"

void db__dump_view_db(db__dump_state_t* st, db_dbid_t obj) {
  char host[256] = "", path[1024] = "";
  DD_CHECK_OK(st, db_view_db_get_info(st->h, obj, sizeof host, host, sizeof path, path), 14);
  db__dump_begin(st, DB_REC_VIEW_DB);
  db__dump_put_oid(st, obj);
  db__dump_put_s(st, host);
  db__dump_put_s(st, path);
  db__dump_end(st);
}

void db__load_view_db(db__load_state_t* st) {
  db_dbid_t obj = DL_O(st);
  uint64_t hi = DL_S(st), pi = DL_S(st);
  if (!obj) db__load_decode_error(st, __LINE__);
  char* host = db__load_dup_str(st, hi);
  char* path = db__load_dup_str(st, pi);
  DL_CHECK(st, db_view_db_set_info(st->h, obj, host ? host : "", path ? path : ""));
}

long db__dump_obj_locks(db__dump_state_t* st) {
  long written = 0;
  int32_t cursor = 0;
  do {
    db_dbid_t objs[32];
    int32_t n = 0;
    DD_CHECK(st, db_next_locked_objs(st->h, &cursor, 32, objs, &n));
    for (int32_t i = 0; i < n && i < 32; i++) {
      db_lock_info_t info{0, nullptr};
      uint32_t word = 0;
      db__dump_release freed{[&] { db_free_lock_info(st->h, &info); }};
      if (DD_CHECK_OK(st, db_obj_get_lock_info(st->h, objs[i], &info, &word), DB_ST_NOTHING) ==
          DB_ST_NOTHING)
        continue;
      db__dump_begin(st, DB_REC_OBJ_LOCK);
      db__dump_put_oid(st, objs[i]);
      db__dump_put_w(st, word);
      db__dump_put_w(st, (uint32_t)(info.count > 0 ? info.count : 0));
      for (int32_t k = 0; k < info.count; k++)
        db__dump_put_s(st, info.users ? info.users[k] : nullptr);
      db__dump_end(st);
      written++;
    }
  } while (cursor != 0);
  return written;
}

void db__load_obj_lock(db__load_state_t* st) {
  db_dbid_t obj = DL_O(st);
  uint32_t word = DL_W(st);
  uint32_t n = DL_N(st);
  if (!obj) db__load_decode_error(st, __LINE__);
  char** users = (char**)db__load_alloc(st, sizeof(char*) * (n ? n : 1));
  std::vector<uint64_t> ix(n);
  for (uint32_t i = 0; i < n; i++) ix[i] = DL_S(st);
  for (uint32_t i = 0; i < n; i++) {
    char* u = db__load_dup_str(st, ix[i]);
    users[i] = u ? u : (char*)db__load_alloc(st, 1);
    if (!u) users[i][0] = 0;
  }
  db_lock_info_t info{(int32_t)n, n ? users : nullptr};
  DL_CHECK(st, db_obj_set_lock(st->h, obj, &info, word));
}

void db__dump_area_lock(db__dump_state_t* st, int32_t area) {
  int32_t locked = 0;
  DD_CHECK(st, db_area_get_lock(st->h, area, &locked));
  if (!locked) return;
  db__dump_begin(st, DB_REC_AREA_LOCK);
  db__dump_put_w(st, (uint32_t)area);
  db__dump_end(st);
}
