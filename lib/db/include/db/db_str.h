// db/db_str.h - stored strings and the strings file (vob_db.str_file).
//
// A string id is the kernel address of the string's str_rec; 0 means no
// string.  The first 89 bytes live in the record, the rest in an extent of
// the strings file handed out from the free-extent records.  Shared strings
// are found by content and reference-counted; unshared ones are not found.
// Released extents go back to the free records when the transaction
// commits (db__str_file_really_free_80), never earlier.
//
// db__str_get_head reads the first bytes of a string, as many as the
// caller's room holds, and gives its whole length: a reader with room at
// hand reads a short string with no allocation, and a longer one then
// again in full.
//
// The _54 routines are the same storage for schema-54 databases.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/db_handle.h"
#include "tbs/procdef.h"

#define DB_STR_FILE_NAME "vob_db.str_file"
#ifdef DBK_SCHEMA_53
#define DB_STR_INLINE 65               // bytes of a string kept in its record
#define DB_STR_FILE_MAX 2147483647ull  // end of the last byte the file may hold
#else
#define DB_STR_INLINE 89                       // bytes of a string kept in its record
#define DB_STR_FILE_MAX 0x7fffffffffffffffull  // end of the last byte the file may hold
#endif

uint32_t db__misc_hash(const void* bytes, size_t length);

#define DB__STR_DECLARE(sfx)                                                                   \
  int db__str_file_open_##sfx(db_handle_t* h, const char* dir, int create);                    \
  void db__str_file_close_##sfx(db_handle_t* h);                                               \
  void db__str_file_fsync_##sfx(db_handle_t* h, int skip);                                     \
  void db__str_file_really_free_##sfx(db_handle_t* h, int discard);                            \
  uint64_t db__str_store_str_##sfx(db_handle_t* h, const void* bytes, size_t length);          \
  uint64_t db__str_store_unshared_str_##sfx(db_handle_t* h, const void* bytes, size_t length); \
  uint64_t db__str_store_ascii_str_##sfx(db_handle_t* h, const char* text);                    \
  uint64_t db__str_find_str_##sfx(db_handle_t* h, const void* bytes, size_t length);           \
  uint64_t db__str_find_ascii_str_##sfx(db_handle_t* h, const char* text);                     \
  void db__str_get_str_##sfx(db_handle_t* h, uint64_t id, char** text, uint32_t* length);      \
  char* db__str_get_ascii_str_##sfx(db_handle_t* h, uint64_t id);                              \
  void db__str_get_str_no_alloc_##sfx(db_handle_t* h, uint64_t id, size_t capacity, void* buf, \
                                      uint32_t* length);                                       \
  void db__str_get_head_##sfx(db_handle_t* h, uint64_t id, size_t capacity, void* buf,         \
                              uint32_t* length);                                               \
  void db__str_free_str_##sfx(db_handle_t* h, char** text);                                    \
  void db__str_delete_str_##sfx(db_handle_t* h, uint64_t id);                                  \
  uint64_t db__str_store_ovf_str_##sfx(db_handle_t* h, const void* bytes, size_t length,       \
                                       void* inline_buf, size_t capacity);                     \
  char* db__str_get_ovf_str_##sfx(db_handle_t* h, size_t total, uint64_t id,                   \
                                  const void* inline_buf, size_t capacity);                    \
  int db__str_dump_str_table_##sfx(db_handle_t* h);                                            \
  uint64_t db__str_file_save_##sfx(db_handle_t* h, const void* bytes, uint32_t length);        \
  void db__str_file_read_##sfx(db_handle_t* h, uint64_t offset, uint32_t length, void* buf);   \
  void db__str_file_rm_##sfx(db_handle_t* h, uint64_t offset, uint32_t length);

DB__STR_DECLARE(80)
DB__STR_DECLARE(54)

// Process definitions kept as XDR-encoded shared strings (either schema).
uint64_t db__proc_xdr_store_procdef(db_handle_t* h, vob_procdef_rec_t* rec);
void db__proc_xdr_get_procdef(db_handle_t* h, uint64_t id, vob_procdef_rec_t** rec);
void db__proc_xdr_free_procdef(vob_procdef_rec_t** rec);
uint64_t db__proc_xdr_store_rule_desc(db_handle_t* h, vob_procdef_rule_desc_t* rule);
void db__proc_xdr_get_rule_desc(db_handle_t* h, uint64_t id, vob_procdef_rule_desc_t* rule);
void db__proc_xdr_free_rule_desc(vob_procdef_rule_desc_t* rule);
uint64_t db__proc_xdr_store_action(db_handle_t* h, vob_procdef_action_t* action);
void db__proc_xdr_get_action(db_handle_t* h, uint64_t id, vob_procdef_action_t* action);
void db__proc_xdr_free_action(vob_procdef_action_t* action);
