// db/db_misc.h - database identifiers, database information, sequences,
// transaction areas, the first records of a new database, and small value
// routines shared by every storage module.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "tbs/oid.h"

#define DB_SEQ_COUNT 5
enum {
  DB_SEQ_OBJ_DBID = 0,
  DB_SEQ_OPLOG_NUMBER = 1,
  DB_SEQ_OPLOG_ID = 2,
  DB_SEQ_DBID = 3,
  DB_SEQ_SPARE = 4
};

// Makes the record whose dbid key `key` holds dbid current; a missing dbid
// ends the call through db__err_check_dbid_err.
#define DB__MISC_DECLARE(sfx)                                                                     \
  void db__misc_really_find_dbid_##sfx(db_handle_t* h, int key, db_dbid_t dbid, const char* file, \
                                       int line);                                                 \
  db_dbid_t db__misc_gen_obj_dbid_##sfx(db_handle_t* h);                                          \
  db_dbid_t db__misc_gen_dbid_##sfx(db_handle_t* h);                                              \
  int32_t db__misc_get_db_gen_num_##sfx(db_handle_t* h);                                          \
  void db__misc_set_db_gen_num_##sfx(db_handle_t* h, int32_t value);                              \
  void db__misc_access_this_replica_dbid_##sfx(db_handle_t* h, int write, db_dbid_t* dbid);       \
  void db__misc_access_replicated_flag_##sfx(db_handle_t* h, int write, int32_t* value);          \
  int32_t db__seq_gen_seq_num_##sfx(db_handle_t* h, int index);                                   \
  int32_t db__seq_next_seq_num_##sfx(db_handle_t* h, int index);                                  \
  int32_t db__seq_get_seq_state_##sfx(db_handle_t* h, int index);                                 \
  void db__seq_set_seq_state_##sfx(db_handle_t* h, int index, int32_t value, int force);          \
  int32_t db__misc_gen_tid_##sfx(db_handle_t* h, int area, int32_t* lock_word);                   \
  int32_t db__misc_next_tid_##sfx(db_handle_t* h, int area);                                      \
  void db__misc_access_area_lock_##sfx(db_handle_t* h, int area, int write, int32_t* value);      \
  void db__misc_get_vob_obj_oid_##sfx(db_handle_t* h, tbs_oid_t* oid);                            \
  void db__ctrl_sd_create_db_##sfx(db_handle_t* h);

DB__MISC_DECLARE(80)
DB__MISC_DECLARE(54)

// Sequence counter `index` of the database information record, which the
// caller has just read (it is current), set to v: that field alone written.
void db__misc_write_seq_80(db_handle_t* h, int index, int32_t v);

#define db__misc_find_dbid_80(h, key, dbid) \
  db__misc_really_find_dbid_80((h), (key), (dbid), DB__UNIT, __LINE__)
#define db__misc_find_dbid_54(h, key, dbid) \
  db__misc_really_find_dbid_54((h), (key), (dbid), DB__UNIT, __LINE__)

// A walk of one key in key order, resumed a batch per call: the position
// is the last key value read (started 0: none yet), done once it ran out.
typedef struct db__key_walk {
  uint8_t pos[64];
  int started;
  int done;
} db__key_walk_t;
// Up to max keys after the walk's position of the key field fld80 (a
// schema-80 field number): the 32-bit word at word of each into out.
void db__misc_key_walk_80(db_handle_t* h, int fld80, db__key_walk_t* w, int word, int max,
                          db_dbid_t* out, int* n);

// Journal option (kernel option 0x100) and the handle's force-write flag.
void db__misc_set_force_write(db_handle_t* h, int on);
// The page cache's data pool while a dump or a reload runs (on: at least
// pages), given back when the last one ends (off).
void db__misc_bulk_pages(int on, int pages);
void db__misc_assign_oid(tbs_oid_t* dst, const tbs_oid_t* src);
void db__misc_assign_uuid(tbs_uuid_t* dst, const tbs_uuid_t* src);
// Compares the four 32-bit words in order, unsigned: -1, 0 or 1.
int db__misc_compare_db_oids(const tbs_oid_t* a, const tbs_oid_t* b);
