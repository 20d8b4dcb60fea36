// db/db_handle.h - the open-database handle and the small types shared by
// the engine's storage layers and its public layer.
//
// A handle is created zero-filled by the public open, owned by the public
// layer from open to close, and passed first to every storage backend.  It
// is used by one call at a time; nothing in it is guarded.  It lives in
// memory only and is never written to a file.
#pragma once

#include <cstdint>

#include "dbk/dbk.h"
#include "ks/rt.h"
#include "tbs/oid.h"

// Database identifier: 0 none, objects 1..0x1fffffff, other records with
// bit 29 set.
typedef uint32_t db_dbid_t;

#define DB_HANDLE_MAGIC 0xdbdbdbdbu
#define DB_DBID_OTHER_BIT 0x20000000u
#define DB_DBID_OBJ_MAX 0x1fffffffu
// The family feature level of a handle before it has been read.
#define DB_FAMILY_FL_UNREAD 0x7ffffffd

typedef struct db_handle db_handle_t;
typedef struct db_stats db_stats_t;    // statistics record (db/db_stats.h)
typedef struct db_cursor db_cursor_t;  // listing cursor (below)
typedef struct db_layout db_layout_t;  // field places read from the dictionary

// A strings-file range released by the open transaction; applied to the
// free-extent records at commit, dropped at abort.  Newest first.
typedef struct db_str_release {
  uint64_t offset;  // start of the released range
  uint64_t length;  // its length in bytes
  struct db_str_release* next;
} db_str_release_t;

// Kinds of object a handle keeps between calls.
enum { DB_CALL_OBJ_CURSOR = 0, DB_CALL_OBJ_BUFFER = 1 };

// One call object: an enumeration's cursor or an attribute value's byte
// buffer, kept under the id handed to the client (from db__next_h).
typedef struct db_call_obj {
  int32_t id;    // never 0
  int32_t kind;  // DB_CALL_OBJ_CURSOR or DB_CALL_OBJ_BUFFER
  void* obj;     // db_cursor_t*, or an stg_malloc block
  struct db_call_obj* next;
} db_call_obj_t;

// A client's byte buffer of an attribute value (DB_CALL_OBJ_BUFFER).
typedef struct db_byte_buffer {
  uint8_t* bytes;  // stg_malloc block, or null when empty
  uint32_t length;
} db_byte_buffer_t;

// Release routine of a cursor: frees what the listing keeps in it.
typedef void (*db_cursor_release_fn)(db_handle_t* h, db_cursor_t** cursor);

// A listing's cursor: created by db__cursor_create on a listing's first
// call, handed back to the caller between calls, closed (and the caller's
// pointer nulled) by db__cursor_close when the listing ends.
struct db_cursor {
  intptr_t owner;                // owner / kind word given at creation
  db_cursor_release_fn release;  // null: nothing beyond freeing the record
  db_cursor_t* nested;           // an inner listing's cursor, closed first
  int64_t w[16];                 // the listing's own position words
  void* p[4];                    // the listing's own pointers
};

struct db_handle {
  uint32_t magic;                  // DB_HANDLE_MAGIC while open
  char* client;                    // client identification ("" when none)
  char* db_dir;                    // database directory
  dbk_task_t* task;                // kernel task of this handle
  int32_t unused0;                 // 0
  char* log_path;                  // <db_dir>/logs/<user id>.log, made at open
  int32_t intent;                  // 1 read, 2 write (public layer)
  int32_t commit_failed;           // keep-log flag: the log stays for recovery
  int32_t ckpt_pending;            // public layer: a checkpoint was requested
  int32_t trans_kind;              // 0 none, 1 read, 2 update
  int32_t trans_area;              // 0 none, 1 or 2, 3 a read of both
  char lock_mode;                  // area-lock letter 'r', 'i', 'w'; 0 none
  int32_t lock_timeout;            // lock time-out last given to the kernel
  int32_t trans_id;                // transaction number of an update, else 0
  int32_t client_version;          // public layer
  int32_t client_fl;               // client's feature level from the open
  int32_t family_fl;               // DB_FAMILY_FL_UNREAD until read
  int32_t this_replica_valid;      // this_replica below is cached
  db_dbid_t this_replica;          // dbid of this replica's object
  tbs_oid_t vob_oid;               // cached VOB-object OID; null when unknown
  db_call_obj_t* cursors;          // call objects kept between calls
  rt_handle_t deadman_timer;       // public layer
  int32_t called;                  // public layer
  int32_t deadman_count;           // public layer
  int32_t str_fd;                  // strings file descriptor, -1 when closed
  int32_t str_dirty;               // strings file written since the last sync
  int32_t force_write;             // journal option on (db__misc_set_force_write)
  int32_t modmaster;               // VOB flag 0x2000000, taken at transaction start
  int32_t label_order;             // VOB flag 0x20000000, taken at transaction start
  db_str_release_t* str_releases;  // pending strings-file releases
  db_stats_t* stats;               // statistics record
  int32_t schema_version;          // 53, 54 or 80
  db_dbid_t fl_vob_dbid;           // feature-level lookup cache: the VOB object
  db_dbid_t fl_attr_type_dbid;     //   and the "FeatureLevel" attribute type
  int32_t trans_doomed;            // an internal error ended a call of this
                                   // update: it may only be abandoned
  db_layout_t* layout;             // field places asked of the kernel so far
  // The layout's direct-mapped table of field places, read inline on every
  // record image access (db__fld_off); null until the layout exists.
  const struct db_fld_place* fld_places;
  // Where the version this handle last placed on a branch was read: its
  // number is often set next (a reload), and is looked for there first.
  dbk_addr_t ver_placed_at;
  // Set by a reload around the creation of a version or a main branch whose
  // place it knows already: the record is then made placed (db_obj_place).
  struct db_obj_place* obj_place;
  // Where the branch this handle last gave a version number was read: its
  // next versions (a reload's) look for it there first.
  dbk_addr_t bra_taken_at;
  // Set by a dump around its file-order walk of the objects and its
  // listings of directory entries: the walk keeps the entries it passes
  // there, and a listing takes an entry from there instead of reading it.
  struct db__nsent_held* nsent_held;
  // Where this handle last found the records of objects (db__obj_memo.cpp):
  // null until its first load by dbid, freed when its task closes.
  struct db__obj_memo* obj_memo;
};

// Schema 53 has schema 54's record, field, key and set numbers and its
// storage forms; only the widths of string ids and strings-file offsets
// differ, and those follow the dictionary and DBK_STRING_ID_BYTES.
#define DB_IS_54(h) ((h)->schema_version == 54 || (h)->schema_version == 53)

#ifdef DBK_SCHEMA_53
// The schema-53 engine knows one schema: every storage operation is its
// _53 variant (db/db_v53.h gives each _54 name its _53 one).
#define DB_SCHEMA(h, op, ...) ((void)(h), op##_53(__VA_ARGS__))
#else
// Calls the schema-54 variant of a storage operation on a schema-54
// database and the schema-80 variant otherwise.
#define DB_SCHEMA(h, op, ...) \
  ((h)->schema_version == 54 ? op##_54(__VA_ARGS__) : op##_80(__VA_ARGS__))
#endif

// Exported process-wide state of the engine.
extern int32_t db__next_h;               // next call-object id (1 at load)
extern const char* db_this_call;         // public call in progress
extern int32_t suppress_str_file_dsync;  // strings file synced at commit
