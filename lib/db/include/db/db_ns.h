// db/db_ns.h - the namespace: directory versions and their name entries
// (nsdir_rec, nsent_rec), the parent index (nsparent_rec), symbolic-link
// texts (slink_rec) and containers (container_rec).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/db_handle.h"

// One entry listed by db__ns_get_nsdir_ver_entries: its number, the object
// it names and its name copied into the caller's text buffer.
typedef struct db_nsent {
  int32_t number;
  db_dbid_t obj;
  const char* name;
} db_nsent_t;

#define DB_NS_COPY_BATCH 32
#define DB_NS_COPY_TEXT 512
#define DB_NS_TWIN_BUDGET 16

#define DB__NS_DECLARE(sfx)                                                                      \
  void db__ns_create_obj_##sfx(db_handle_t* h, db_dbid_t dbid, int32_t mtype);                   \
  void db__ns_delete_obj_##sfx(db_handle_t* h, db_dbid_t dbid, int32_t mtype);                   \
  void db__ns_next_objs_##sfx(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,           \
                              db_dbid_t* out, int* n);                                           \
  void db__ns_add_nsdir_ver_entry_##sfx(db_handle_t* h, db_dbid_t dirver, const char* name,      \
                                        db_dbid_t obj);                                          \
  void db__ns_delete_nsdir_ver_entry_##sfx(db_handle_t* h, db_dbid_t dirver, const char* name);  \
  void db__ns_lookup_nsdir_ver_entry_##sfx(db_handle_t* h, db_dbid_t dirver, const char* name,   \
                                           db_dbid_t* obj, int32_t* number);                     \
  int32_t db__ns_count_obj_names_##sfx(db_handle_t* h, db_dbid_t dirver, db_dbid_t obj);         \
  int db__ns_get_nsdir_ver_entries_##sfx(db_handle_t* h, db_dbid_t dirver, db_dbid_t filter,     \
                                         int32_t start, char* text, int size, int* used,         \
                                         db_nsent_t* entries, int max, int* count, int* done);   \
  void db__ns_copy_nsdir_ver_##sfx(db_handle_t* h, db_dbid_t from, db_dbid_t to);                \
  void db__ns_next_parent_nsdirs_##sfx(db_handle_t* h, db_dbid_t obj, int distinct,              \
                                       db_cursor_t** c, int max, db_dbid_t* out, int* n);        \
  void db__ns_next_parent_nsdir_vers_byelem_##sfx(db_handle_t* h, db_dbid_t obj,                 \
                                                  db_dbid_t direlem, db_cursor_t** c, int max,   \
                                                  db_dbid_t* out, int* n);                       \
  void db__ns_check_nsdir_ver_entry_##sfx(db_handle_t* h, db_dbid_t dirver, db_dbid_t obj,       \
                                          const char* name, db_dbid_t* twin_ver,                 \
                                          db_dbid_t* twin_obj);                                  \
  int32_t db__ns_find_evil_twins_##sfx(                                                          \
      db_handle_t* h, db_dbid_t dir_elem, int32_t mtype, db_cursor_t** c, int32_t any_kind,      \
      db_dbid_t* elem, db_dbid_t* ver1, db_dbid_t* ver2, db_dbid_t* obj1, db_dbid_t* obj2);      \
  void db__ns_create_evil_twin_lookup_##sfx(db_handle_t* h, db_dbid_t direlem, const char* name, \
                                            db_dbid_t unused);                                   \
  uint64_t db__ns_get_slink_text_##sfx(db_handle_t* h, db_dbid_t dbid);                          \
  void db__ns_update_slink_text_##sfx(db_handle_t* h, db_dbid_t dbid, const char* text);         \
  db_dbid_t db__container_store_container_##sfx(db_handle_t* h, const char* pname);              \
  db_dbid_t db__container_lookup_container_##sfx(db_handle_t* h, const char* pname);             \
  uint64_t db__container_get_pname_##sfx(db_handle_t* h, db_dbid_t dbid);                        \
  void db__container_update_pname_##sfx(db_handle_t* h, db_dbid_t dbid, const char* pname);      \
  void db__container_add_ref_##sfx(db_handle_t* h, db_dbid_t dbid);                              \
  void db__container_drop_ref_##sfx(db_handle_t* h, db_dbid_t dbid);

DB__NS_DECLARE(80)
DB__NS_DECLARE(54)

// Directory entries kept from the pages a file-order walk of the data file
// held (schema 80), in file order, each name in names at name_off; an entry
// whose name goes on past its record is not kept.
typedef struct db__nsent_at {
  dbk_addr_t addr;
  db_dbid_t dirver;
  int32_t number;
  db_dbid_t obj;
  uint32_t name_off;
  uint32_t name_len;
} db__nsent_at_t;
typedef struct db__nsent_held {
  std::vector<db__nsent_at_t> at;
  std::string names;
} db__nsent_held_t;

// The entries in the slots of before's data file after after (from the
// first slot when after lies in another file or is 0) and before before,
// added to held.
void db__ns_hold_entries_80(db_handle_t* h, dbk_addr_t after, dbk_addr_t before,
                            db__nsent_held_t* held);
// With h->nsent_held set: when the current record is an entry kept there
// under the key (dirver, number) at key, its image is made in image (the
// fields a listing reads) and true returned; else false.
bool db__ns_take_held_80(db_handle_t* h, const uint8_t* key, uint8_t* image);
