// db__lock.cpp - object locks and area locks.
//
// lock_rec image (record type 10026; schema 54: 10008), one per locked
// object:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     lock_dbid (26000 / 8000, unique key): the locked object
//   4       8     lock_users_strid (26001 / 8001): string holding the exempt
//                 users as an array of 8-byte string ids, one per name
//   12      4     lock_flags (26002 / 8002): the caller's flag word
//   16      8     lock_pad: alignment padding
//
// Areas: a transaction of the public layer locks the record types of its
// area as one group ('r', 'i' or 'w') until it ends.
//   area 1 "usual":          do_rec, attr_rec, wkf_stream_rec, slink_rec,
//                            view_rec
//                            (schema 54: slink_rec, attr_rec)
//   area 2 "DO link counts": do_lc_rec
//   area 3, a read of both: the two groups in one request
#include "db/db_lock.h"

#include <cstring>
#include <vector>

#include "db/db_cursor.h"
#include "db/db_err.h"
#include "db/db_msg.h"
#include "db/db_schema.h"
#include "db/db_str.h"
#include "ks/imsg.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__lock"

namespace {

int lock_key(const db_handle_t* h) {
  return DB_FLD(h, DB_FLD_LOCK_DBID);
}

// Positions on the object's lock record; false when it has none.
bool lock_locate(db_handle_t* h, db_dbid_t dbid) {
  db_inhibit_scope defer;
  uint8_t key[4];
  db__put32(key, dbid);
  return DB_K_OK(h, dbk_key_find(lock_key(h), key, h->task, -1), DBK_NOT_FOUND) == 0;
}

}  // namespace

void db__lock_set_lock_80(db_handle_t* h, db_dbid_t dbid, const db_lock_info_t* info,
                          uint32_t flags) {
  if (lock_locate(h, dbid) || info->count < 0 || (info->count > 0 && !info->users)) DB_INTERNAL(h);
  std::vector<uint8_t> ids((size_t)info->count * DB_SID_BYTES);
  for (int i = 0; i < info->count; i++) {
    if (!info->users[i]) DB_INTERNAL(h);
    db__put_sid(h, &ids[(size_t)i * DB_SID_BYTES], db__str_store_ascii_str_80(h, info->users[i]));
  }
  uint8_t img[DB_IMAGE_MAX] = {0};
  db__put32(img + db__fld_off(h, DB_FLD_LOCK_DBID), dbid);
  db__put_fld(h, img, DB_FLD_LOCK_USERS_STRID, db__str_store_str_80(h, ids.data(), ids.size()));
  db__put32(img + db__fld_off(h, DB_FLD_LOCK_FLAGS), flags);
  db_inhibit_scope defer;
  DB_K(h, dbk_rec_create(DB_REC(h, DB_REC_LOCK), img, h->task, -1));
}

int db__lock_check_locks_80(db_handle_t* h, const db_dbid_t* dbids, int count) {
  for (int i = 0; i < count; i++)
    if (lock_locate(h, dbids[i])) return 1;
  return 0;
}

int db__lock_get_lock_info_80(db_handle_t* h, db_dbid_t dbid, db_lock_info_t* info,
                              uint32_t* flags) {
  info->count = 0;
  info->users = nullptr;
  if (!lock_locate(h, dbid)) return 0;
  uint8_t img[DB_IMAGE_MAX] = {0};
  {
    db_inhibit_scope defer;
    DB_K(h, dbk_rec_read(img, h->task, -1));
  }
  char* ids = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, db__get_fld(h, img, DB_FLD_LOCK_USERS_STRID), &ids, &len);
  int n = (int)(len / DB_SID_BYTES);
  if (len % DB_SID_BYTES) {
    stg_free(ids);
    DB_INTERNAL(h);
  }
  char** users = n ? (char**)stg_calloc((size_t)n, sizeof(char*)) : nullptr;
  if (n && !users) {
    stg_free(ids);
    DB_INTERNAL(h);
  }
  try {
    for (int i = 0; i < n; i++)
      users[i] = db__str_get_ascii_str_80(h, db__get_sid((uint8_t*)ids + DB_SID_BYTES * i));
  } catch (...) {
    db_lock_info_t partial = {n, users};
    db__lock_free_lock_info_80(h, &partial);
    stg_free(ids);
    throw;
  }
  stg_free(ids);
  info->count = n;
  info->users = users;
  if (flags) *flags = db__get32(img + db__fld_off(h, DB_FLD_LOCK_FLAGS));
  return 1;
}

void db__lock_free_lock_info_80(db_handle_t* h, db_lock_info_t* info) {
  if (!info->users) return;
  for (int i = 0; i < info->count; i++) db__str_free_str_80(h, &info->users[i]);
  stg_free(info->users);
  info->users = nullptr;
  info->count = 0;
}

void db__lock_delete_lock_80(db_handle_t* h, db_dbid_t dbid) {
  if (!lock_locate(h, dbid)) DB_INTERNAL(h);
  uint8_t img[DB_IMAGE_MAX] = {0};
  {
    db_inhibit_scope defer;
    DB_K(h, dbk_rec_read(img, h->task, -1));
    DB_K(h, dbk_rec_disconnect_delete(h->task, -1));
  }
  uint64_t users = db__get_fld(h, img, DB_FLD_LOCK_USERS_STRID);
  char* ids = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, users, &ids, &len);
  std::vector<uint8_t> copy((uint8_t*)ids, (uint8_t*)ids + len);
  stg_free(ids);
  for (size_t i = 0; i + DB_SID_BYTES <= copy.size(); i += DB_SID_BYTES)
    db__str_delete_str_80(h, db__get_sid(&copy[i]));
  db__str_delete_str_80(h, users);
}

void db__lock_next_locks_80(db_handle_t* h, db_cursor_t** cursor, int max, db_dbid_t* out,
                            int* count) {
  if (!*cursor) *cursor = db__cursor_create(h, 0);
  *count = 0;
  db_inhibit_scope defer;
  uint8_t key[4];
  db__put32(key, (uint32_t)(*cursor)->w[0]);
  DB_K_OK(h, dbk_key_find(lock_key(h), key, h->task, -1), DBK_NOT_FOUND);
  while (*count < max) {
    if (DB_K_OK(h, dbk_key_next(lock_key(h), h->task, -1), DBK_NOT_FOUND)) break;
    DB_K(h, dbk_key_read(key, h->task));
    (*cursor)->w[0] = db__get32(key);
    out[(*count)++] = db__get32(key);
  }
  if (*count < max) db__cursor_close(h, cursor);
}

int db__lock_area_80(db_handle_t* h, int area, char letter, int tries) {
  // view_rec brings the key file of the fourth data file, which do_rec's
  // compound keys alone leave unlocked.
  static const int area1_80[] = {DB_REC_DO, DB_REC_ATTR, DB_REC_STREAM, DB_REC_SLINK, DB_REC_VIEW};
  static const int area1_54[] = {DB_REC_SLINK - 18, DB_REC_ATTR - 18};
  dbk_lock_item_t items[6];
  int n = 0;
  if (area < 0 || area > 3 || (area == 3 && letter != 'r')) DB_INTERNAL(h);
  if ((area & 1) && DB_IS_54(h)) {
    for (int r : area1_54) items[n++] = {r, letter};
  } else if (area & 1) {
    for (int r : area1_80) items[n++] = {r, letter};
  }
  if (area & 2) items[n++] = {DB_REC(h, DB_REC_DO_LC), letter};
  db_inhibit_scope defer;
  for (int t = 0; t < tries; t++) {
    int st = DB_K_OK(h, dbk_lock_group(n, items, h->task, -1), DBK_UNAVAILABLE);
    if (st == 0) return 1;
    if (h->db_dir) imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_LOCK_TIMEOUT, h->db_dir);
    db__err_enable();
    db__err_inhibit();
  }
  return 0;
}

// ---- schema 54: the same operations over the schema's numbers ----

void db__lock_set_lock_54(db_handle_t* h, db_dbid_t d, const db_lock_info_t* i, uint32_t f) {
  db__lock_set_lock_80(h, d, i, f);
}
int db__lock_check_locks_54(db_handle_t* h, const db_dbid_t* d, int n) {
  return db__lock_check_locks_80(h, d, n);
}
int db__lock_get_lock_info_54(db_handle_t* h, db_dbid_t d, db_lock_info_t* i, uint32_t* f) {
  return db__lock_get_lock_info_80(h, d, i, f);
}
void db__lock_free_lock_info_54(db_handle_t* h, db_lock_info_t* i) {
  db__lock_free_lock_info_80(h, i);
}
void db__lock_delete_lock_54(db_handle_t* h, db_dbid_t d) {
  db__lock_delete_lock_80(h, d);
}
void db__lock_next_locks_54(db_handle_t* h, db_cursor_t** c, int m, db_dbid_t* o, int* n) {
  db__lock_next_locks_80(h, c, m, o, n);
}
int db__lock_area_54(db_handle_t* h, int a, char l, int t) {
  return db__lock_area_80(h, a, l, t);
}
