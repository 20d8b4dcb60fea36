// db__misc.cpp - database identifiers, the database information record,
// sequences, the transaction-area records and the first records of a new
// database.
//
// dbinfo_rec image (record type 10002), the only member of set 20000:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     dbinfo_gen_num (2000): generation number, 2 when new
//   4       4     dbinfo_this_replica (2001): dbid of this replica's object
//   8       4     dbinfo_replicated (2002): 1 when the VOB is replicated
//   12      20    sequence counters 0..4 (2003..2007): last value handed out
//   32      4     reserved (2008), 0
//
// area1_rec and area2_rec images (10000, 10001), one record each:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     next transaction id of the area, 1 when new
//   4       4     area lock word: 0 unlocked
//   8       4     reserved, 0
//
// Sequences: 0 object dbids (1 .. 0x1fffffff), 1 oplog entry numbers and the
// first label ordering values, 2 oplog ids, 3 other dbids (bit 29 added),
// 4 kept for dump and reload.  Every change is part of the caller's
// transaction, so an aborted call gives its values back.
//
// Records 10000 to 10007 and set 20000 have the same numbers in schemas 54
// and 80, so one body serves both.
#include "db/db_misc.h"

#include <cstring>

#include "db/db_err.h"
#include "db/db_msg.h"
#include "db/db_obj.h"
#include "db/db_schema.h"
#include "db/db_str.h"
#include "db__rec.h"
#include "ks/imsg.h"

#define DB__UNIT "lib/db/db__misc"

namespace {

// Makes the database information record current and reads it.
void dbinfo_read(db_handle_t* h, uint8_t* img) {
  db_inhibit_scope defer;
  DB_K(h, dbk_set_find_first(DB_SET_SYSTEM_DBINFO, h->task, -1));
  DB_K(h, dbk_rec_read(img, h->task, -1));
}

void dbinfo_write(db_handle_t* h, const uint8_t* img) {
  db_inhibit_scope defer;
  DB_K(h, dbk_rec_write(img, h->task, -1));
}

void seq_index_check(db_handle_t* h, int index) {
  if (index < 0 || index >= DB_SEQ_COUNT) DB_INTERNAL(h);
}

int32_t seq_next(db_handle_t* h, int index, bool store) {
  seq_index_check(h, index);
  uint8_t img[DB_IMAGE_MAX] = {0};
  dbinfo_read(h, img);
  int32_t cur = (int32_t)db__get32(img + db__fld_off(h, DB_FLD_DBINFO_SEQ0 + index));
  if (cur < 0 || cur == INT32_MAX) DB_INTERNAL(h);
  int32_t v = cur + 1;
  if (store) {
    // The counter alone is written: the rest of the record stays as read.
    db__misc_write_seq_80(h, index, v);
  }
  return v;
}

int area_record(db_handle_t* h, int area) {
  if (area == 1) return DB_REC_AREA1;
  if (area == 2) return DB_REC_AREA2;
  DB_INTERNAL(h);
}

// The image offset of field f (its position) of an area's record.
int area_off(db_handle_t* h, int area, int f) {
  return db__fld_off(h, (area_record(h, area) - DBK_RECORD_BASE) * DBK_FIELD_MULT + f);
}

void area_read(db_handle_t* h, int area, uint8_t* img) {
  db_inhibit_scope defer;
  DB_K(h, dbk_rec_scan_first(area_record(h, area), h->task, -1));
  DB_K(h, dbk_rec_read(img, h->task, -1));
}

db_dbid_t gen_checked(db_handle_t* h, int seq, uint32_t bit) {
  int32_t v = seq_next(h, seq, true);
  if ((uint32_t)v & 0xe0000000u) {
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_DBID_OVERFLOW, (unsigned long)((uint32_t)v | bit));
    db__err_abort_call();
  }
  return (uint32_t)v | bit;
}

}  // namespace

void db__misc_really_find_dbid_80(db_handle_t* h, int key, db_dbid_t dbid, const char* file,
                                  int line) {
  db_inhibit_scope defer;
  uint8_t v[4];
  db__put32(v, dbid);
  dbk_key_find(key, v, h->task, -1);
  db__err_check_dbid_err(h, dbid, file, line);
}

void db__misc_key_walk_80(db_handle_t* h, int fld80, db__key_walk_t* w, int word, int max,
                          db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0 || word < 0 || word >= 16) DB_INTERNAL(h);
  if (w->done) return;
  db_inhibit_scope defer;
  const int key = DB_FLD(h, fld80);
  bool ok;
  if (!w->started) {
    ok = DB_K_OK(h, dbk_key_first(key, h->task, -1), DBK_NOT_FOUND) == 0;
  } else {
    // Found again: step past it; not found (deleted since): the next one.
    (void)DB_K_OK(h, dbk_key_find(key, w->pos, h->task, -1), DBK_NOT_FOUND);
    ok = DB_K_OK(h, dbk_key_next(key, h->task, -1), DBK_NOT_FOUND) == 0;
  }
  for (; ok; ok = *n < max && DB_K_OK(h, dbk_key_next(key, h->task, -1), DBK_NOT_FOUND) == 0) {
    db__kv v;
    DBR_KREAD(v);
    memcpy(w->pos, v.b, sizeof w->pos);
    w->started = 1;
    out[(*n)++] = v.w(word);
    if (*n >= max) return;
  }
  w->done = 1;
}

db_dbid_t db__misc_gen_obj_dbid_80(db_handle_t* h) {
  return gen_checked(h, DB_SEQ_OBJ_DBID, 0);
}

db_dbid_t db__misc_gen_dbid_80(db_handle_t* h) {
  return gen_checked(h, DB_SEQ_DBID, DB_DBID_OTHER_BIT);
}

int32_t db__misc_get_db_gen_num_80(db_handle_t* h) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  dbinfo_read(h, img);
  return (int32_t)db__get32(img + db__fld_off(h, DB_FLD_DBINFO_GEN_NUM));
}

void db__misc_set_db_gen_num_80(db_handle_t* h, int32_t value) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  dbinfo_read(h, img);
  db__put32(img + db__fld_off(h, DB_FLD_DBINFO_GEN_NUM), (uint32_t)value);
  dbinfo_write(h, img);
}

void db__misc_access_this_replica_dbid_80(db_handle_t* h, int write, db_dbid_t* dbid) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  dbinfo_read(h, img);
  if (write) {
    db__put32(img + db__fld_off(h, DB_FLD_DBINFO_THIS_REPLICA), *dbid);
    dbinfo_write(h, img);
  } else {
    *dbid = db__get32(img + db__fld_off(h, DB_FLD_DBINFO_THIS_REPLICA));
  }
}

void db__misc_access_replicated_flag_80(db_handle_t* h, int write, int32_t* value) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  dbinfo_read(h, img);
  if (write) {
    db__put32(img + db__fld_off(h, DB_FLD_DBINFO_REPLICATED), (uint32_t)*value);
    dbinfo_write(h, img);
  } else {
    *value = (int32_t)db__get32(img + db__fld_off(h, DB_FLD_DBINFO_REPLICATED));
  }
}

int32_t db__seq_gen_seq_num_80(db_handle_t* h, int index) {
  return seq_next(h, index, true);
}
int32_t db__seq_next_seq_num_80(db_handle_t* h, int index) {
  return seq_next(h, index, false);
}

int32_t db__seq_get_seq_state_80(db_handle_t* h, int index) {
  seq_index_check(h, index);
  uint8_t img[DB_IMAGE_MAX] = {0};
  dbinfo_read(h, img);
  return (int32_t)db__get32(img + db__fld_off(h, DB_FLD_DBINFO_SEQ0 + index));
}

void db__seq_set_seq_state_80(db_handle_t* h, int index, int32_t value, int force) {
  seq_index_check(h, index);
  uint8_t img[DB_IMAGE_MAX] = {0};
  dbinfo_read(h, img);
  if (!force && value < (int32_t)db__get32(img + db__fld_off(h, DB_FLD_DBINFO_SEQ0 + index)))
    DB_INTERNAL(h);
  db__put32(img + db__fld_off(h, DB_FLD_DBINFO_SEQ0 + index), (uint32_t)value);
  dbinfo_write(h, img);
}

int32_t db__misc_gen_tid_80(db_handle_t* h, int area, int32_t* lock_word) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  area_read(h, area, img);
  int32_t tid = (int32_t)db__get32(img + area_off(h, area, DB_FLD_AREA_NEXT_TID));
  db__put32(img + area_off(h, area, DB_FLD_AREA_NEXT_TID), (uint32_t)tid + 1);
  {
    db_inhibit_scope defer;
    DB_K(h, dbk_rec_write(img, h->task, -1));
  }
  if (lock_word) *lock_word = (int32_t)db__get32(img + area_off(h, area, DB_FLD_AREA_LOCK));
  return tid;
}

int32_t db__misc_next_tid_80(db_handle_t* h, int area) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  area_read(h, area, img);
  return (int32_t)db__get32(img + area_off(h, area, DB_FLD_AREA_NEXT_TID));
}

void db__misc_access_area_lock_80(db_handle_t* h, int area, int write, int32_t* value) {
  uint8_t img[DB_IMAGE_MAX] = {0};
  area_read(h, area, img);
  if (write) {
    db__put32(img + area_off(h, area, DB_FLD_AREA_LOCK), (uint32_t)*value);
    db_inhibit_scope defer;
    DB_K(h, dbk_rec_write(img, h->task, -1));
  } else {
    *value = (int32_t)db__get32(img + area_off(h, area, DB_FLD_AREA_LOCK));
  }
}

void db__misc_get_vob_obj_oid_80(db_handle_t* h, tbs_oid_t* oid) {
  if (tbs_oid_is_null(&h->vob_oid)) {
    db_dbid_t vob = db__obj_lookup_wk_obj_80(h, DB_WK_VOB);
    if (!vob) vob = db__obj_first_of_mtype_80(h, VOB_MTYPE_VOB);
    if (!vob) DB_INTERNAL(h);
    db__obj_get_obj_80(h, vob, &h->vob_oid, nullptr, nullptr, nullptr, nullptr);
  }
  *oid = h->vob_oid;
}

void db__ctrl_sd_create_db_80(db_handle_t* h) {
  db_inhibit_scope defer;
  for (int a = 1; a <= 2; a++) {
    uint8_t area[DB_IMAGE_MAX] = {0};
    db__put32(area + area_off(h, a, DB_FLD_AREA_NEXT_TID), 1);
    DB_K(h, dbk_rec_create(area_record(h, a), area, h->task, -1));
  }
  uint8_t info[DB_IMAGE_MAX] = {0};
  db__put32(info + db__fld_off(h, DB_FLD_DBINFO_GEN_NUM), 2);
  DB_K(h, dbk_rec_create(DB_REC_DBINFO, info, h->task, -1));
  DB_K(h, dbk_set_connect(DB_SET_SYSTEM_DBINFO, h->task, -1));
  uint8_t freeext[DB_IMAGE_MAX] = {0};
  db__put_fld(h, freeext, DB_FLD_STRFREE_SIZE, DB_STR_FILE_MAX);
  DB_K(h, dbk_rec_create(DB_REC_STRFREE, freeext, h->task, -1));
}

void db__misc_set_force_write(db_handle_t* h, int on) {
  db_inhibit_scope defer;
  if (on)
    DB_K(h, dbk_options_on(DBK_OPT_JOURNAL, h->task));
  else
    DB_K(h, dbk_options_off(DBK_OPT_JOURNAL, h->task));
  h->force_write = on ? 1 : 0;
}

void db__misc_assign_oid(tbs_oid_t* dst, const tbs_oid_t* src) {
  memcpy(dst, src, sizeof *dst);
}
void db__misc_assign_uuid(tbs_uuid_t* dst, const tbs_uuid_t* src) {
  memcpy(dst, src, sizeof *dst);
}

int db__misc_compare_db_oids(const tbs_oid_t* a, const tbs_oid_t* b) {
  for (int i = 0; i < 16; i += 4) {
    uint32_t x, y;
    memcpy(&x, a->bytes + i, 4);
    memcpy(&y, b->bytes + i, 4);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// ---- schema 54: the same records under the same numbers ----

void db__misc_really_find_dbid_54(db_handle_t* h, int key, db_dbid_t dbid, const char* file,
                                  int line) {
  db__misc_really_find_dbid_80(h, key, dbid, file, line);
}
db_dbid_t db__misc_gen_obj_dbid_54(db_handle_t* h) {
  return db__misc_gen_obj_dbid_80(h);
}
db_dbid_t db__misc_gen_dbid_54(db_handle_t* h) {
  return db__misc_gen_dbid_80(h);
}
int32_t db__misc_get_db_gen_num_54(db_handle_t* h) {
  return db__misc_get_db_gen_num_80(h);
}
void db__misc_set_db_gen_num_54(db_handle_t* h, int32_t v) {
  db__misc_set_db_gen_num_80(h, v);
}
void db__misc_access_this_replica_dbid_54(db_handle_t* h, int w, db_dbid_t* d) {
  db__misc_access_this_replica_dbid_80(h, w, d);
}
void db__misc_access_replicated_flag_54(db_handle_t* h, int w, int32_t* v) {
  db__misc_access_replicated_flag_80(h, w, v);
}
int32_t db__seq_gen_seq_num_54(db_handle_t* h, int i) {
  return db__seq_gen_seq_num_80(h, i);
}
int32_t db__seq_next_seq_num_54(db_handle_t* h, int i) {
  return db__seq_next_seq_num_80(h, i);
}
int32_t db__seq_get_seq_state_54(db_handle_t* h, int i) {
  return db__seq_get_seq_state_80(h, i);
}
void db__seq_set_seq_state_54(db_handle_t* h, int i, int32_t v, int f) {
  db__seq_set_seq_state_80(h, i, v, f);
}
int32_t db__misc_gen_tid_54(db_handle_t* h, int a, int32_t* l) {
  return db__misc_gen_tid_80(h, a, l);
}
int32_t db__misc_next_tid_54(db_handle_t* h, int a) {
  return db__misc_next_tid_80(h, a);
}
void db__misc_access_area_lock_54(db_handle_t* h, int a, int w, int32_t* v) {
  db__misc_access_area_lock_80(h, a, w, v);
}
void db__misc_get_vob_obj_oid_54(db_handle_t* h, tbs_oid_t* oid) {
  db__misc_get_vob_obj_oid_80(h, oid);
}
void db__ctrl_sd_create_db_54(db_handle_t* h) {
  db__ctrl_sd_create_db_80(h);
}

// A dump or a reload touches its pages in an order of its own (a reload
// inserts identifiers at random places of their index), which a cache of a
// few dozen pages cannot hold: while one runs the cache holds more.
static int bulk_page_users = 0;

void db__misc_bulk_pages(int on, int pages) {
  if (on) {
    if (bulk_page_users++ == 0) {
      (void)dbk_resize_live_page_buffers(pages);
      // Its commits log pages all over the files: a few index blocks of the
      // log would be written and read back for almost every logged page.
      (void)dbk_resize_live_log_blocks(pages / 4);
    }
  } else if (bulk_page_users > 0 && --bulk_page_users == 0) {
    (void)dbk_resize_live_page_buffers(0);
    (void)dbk_resize_live_log_blocks(0);
  }
}

void db__misc_write_seq_80(db_handle_t* h, int index, int32_t v) {
  uint8_t le[4];
  db__put32(le, (uint32_t)v);
  db_inhibit_scope defer;
  DB_K(h, dbk_field_write(DB_FLD(h, DB_FLD_DBINFO_SEQ0 + index), le, h->task, -1));
}
