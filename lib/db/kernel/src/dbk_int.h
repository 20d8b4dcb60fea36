// dbk_int.h - the kernel's internal state: the task context, the merged
// dictionary tables, the page-zero table, the process-wide page cache and the
// helpers the record, set and key modules share.
//
// All state is process-wide and unguarded: calls into the kernel must not
// overlap (one call at a time per process).  The active task is reached
// through dbk__cur, which every entry point sets in its entry check.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbk/dbk.h"
#include "dbk/dbk_inspect.h"  // slot, set-pointer and key-node layouts
#include "dbk_untouched.h"
#include "os/bytes.h"

struct dbk_dur_t;  // the durability files and commit state (dbk_durable.h)

// ---- little-endian fields: every stored byte goes through os/bytes.h ----
static inline uint16_t dbk__get16(const uint8_t* p) {
  return os_le16(p);
}
static inline int16_t dbk__geti16(const uint8_t* p) {
  return (int16_t)os_le16(p);
}
static inline uint32_t dbk__get32(const uint8_t* p) {
  return os_le32(p);
}
static inline uint64_t dbk__get64(const uint8_t* p) {
  return os_le64(p);
}
static inline void dbk__put16(uint8_t* p, uint16_t v) {
  os_put_le16(p, v);
}
static inline void dbk__put32(uint8_t* p, uint32_t v) {
  os_put_le32(p, v);
}
static inline void dbk__put64(uint8_t* p, uint64_t v) {
  os_put_le64(p, v);
}

// ---- dictionary sizes ----
#define DBK_DICT_VERSION "V3.00\x1a"
#define DBK_DICT_HDR 22
#define DBK_DICT_FILE_SIZE 1038
#define DBK_DICT_REC_SIZE 12
#define DBK_DICT_FIELD_SIZE 20
#define DBK_DICT_SET_SIZE 12
#define DBK_DICT_MEMBER_SIZE 8
#define DBK_DICT_SORT_SIZE 4
#define DBK_DICT_CMPKEY_SIZE 8
#define DBK_FILE_NAME_LEN 1026
#define DBK_MAX_KEY_LEN 256
#define DBK_BANNER "tvdbk Version 3.20"
#define DBK_PZ_SIZE 28  // page-zero header bytes
#define DBK_PATH_MAX 1024

// ---- merged dictionary tables (indices absolute over all open databases) ----
constexpr int DBK_FILE_MEMO = 8;  // a power of two
struct dbk__file {
  char name[DBK_FILE_NAME_LEN] = {0};  // path after resolution
  int fd = -1;                         // open descriptor, -1 when closed
  char status = 'c';                   // 'c' closed, 'o' open
  char type = 0;                       // 'd' data, 'k' key
  int slots = 0;                       // slots per page (data) or m (key)
  int slot_size = 0;                   // record slot or key slot size
  int page_size = 0;                   // page size of the file
  int flags = 0;                       // 0x2 static; 0x1 written since last flush
  int db = 0;                          // owning database
  uint64_t size_pages = 0;  // whole pages in the file as far as this task knows (while open)
  // The task's walks in order through the file (a listing reading two kinds
  // of record walks one file in two places): each one's last page read into
  // the cache and the reads in a row before it, each of the page after the
  // last; walk_next is the one a read that continues neither takes over (the
  // one read least lately).
  static constexpr int kWalks = 2;
  uint64_t walk_last[kWalks] = {0, 0};
  int walk_run[kWalks] = {0, 0};
  int walk_next = 0;
  // Key files: raised whenever a node other than a leaf may change (a split,
  // a delete that reaches above its leaf), so that a path kept from before
  // is known to be void (dbk_key.cpp).
  uint64_t key_shape = 0;
  // Cache entries of the pages last asked of this file, by the page's low bits
  // (checked on use).
  int cache_ent[DBK_FILE_MEMO] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // A read-only mapping of the open file for scattered slot reads, made once
  // they come back to its pages (dbk_map.cpp); refused until the file is
  // closed once it failed.
  const uint8_t* map = nullptr;
  size_t map_len = 0;
  bool map_refused = false;
  uint64_t unmapped_reads = 0;  // slots read alone before the file was mapped
};
struct dbk__rec {
  int file;         // absolute file
  int length;       // record length, header included
  int data_off;     // first data byte
  int first_field;  // absolute field index
  int nfields;      // -1 for the system record
  int flags;        // 0x1 timestamps, 0x2 static file
};
// The dictionary's own 16-bit values stay 16 bits (an open holds hundreds
// of fields); the absolute indices over all open databases are ints.
struct dbk__field {
  dbk__field() {}  // left unset: the dictionary's load sets every member
  char key;        // 'n', 'd', 'u'
  char type;       // c s i l f F d g k
  int16_t len;
  int16_t dims[3];
  int16_t keynum;  // key number as stored in the key file
  int16_t flags;
  int16_t ncomp;  // 'k': number of compound-key entries
  int keyfile;    // absolute file (key fields)
  int offset;     // offset in the record; for 'k' the absolute first cmpkey entry
  int rec;        // absolute record
};
struct dbk__set {
  char order;
  int owner;         // absolute record
  int owner_off;     // owner pointer offset
  int first_member;  // absolute member entry
  int nmembers;
  int flags;  // 0x1 timestamps
};
struct dbk__member {
  int rec, off, first_sort, nsort;
};
struct dbk__sort {
  int field, set;
};
struct dbk__cmpkey {
  int key_field, comp_field, key_off;
  char order;
};

struct dbk__slice {
  int start = 0, count = 0;
};

// One per open database (memory only).
struct dbk__db {
  std::string name;          // database name (at most 11 characters)
  std::string dir;           // directory from the name list, with its final '/'
  dbk_addr_t sysrec = 0;     // system record address, 0 when none
  dbk_addr_t saved_cur = 0;  // current record while another database is current
  int page_size = 0;
  dbk__slice files, recs, fields, sets, members, sorts, cmpkeys;
  int keys_before = 0;       // key fields of the databases before this one
  int scan_rec = -1;         // record-type scan: absolute type, -1 none
  dbk_addr_t scan_addr = 0;  // address last found by the scan
};

// Page-zero table entry (one per file).
struct dbk__pz {
  uint64_t dchain = 0;  // delete-chain head
  uint64_t next = 0;    // next free slot / page; 0 = not loaded
  uint32_t tstamp = 0;  // timestamp counter
  uint32_t fileid[2] = {0, 0};
  uint64_t disk_next = 0;  // next free as last read from / written to the file
  bool changed = false;
};

struct dbk__setcur {
  dbk_addr_t owner = 0, member = 0;
};

// Key position of a key field, made with the field's first key call.  The
// path and the saved value live apart, in room sized to the key's length and
// to the depth its searches reach (dbk_key.cpp): most trees are a few levels
// deep.
struct dbk__keypos {
  int state = 0;         // 0 none, 1 on entry, 2 between, 3 refind, -1 past end
  bool between = false;  // state 3 came from state 2: refind lands between
  bool near_ints = false;
  bool noted = false;  // listed among its key file's live positions (dbk_key.cpp)
  // State 1 or 2 is where a find of the saved value left it (no step since).
  bool found = false;
  int depth = 0;      // levels in use
  int16_t room = 0;   // levels page and idx hold
  int16_t vroom = 0;  // bytes value holds
  uint64_t* page = nullptr;
  int* idx = nullptr;
  uint8_t* value = nullptr;  // saved (stored-form) key value
  dbk_addr_t addr = 0;       // saved address
  uint64_t changes = 0;      // the key trees' change count when the path was found
  // The leaf that path reached from the root (page 0: none) and, for an
  // integer key whose leaf has its own entries at both ends (near_ints), the
  // values of its first and last entries.
  uint64_t near_page = 0;
  int64_t near_lo = 0, near_hi = 0;
};

// The key positions of a task's fields: per field its entry, made with the
// field's first key call and cut, with the room of its path and value, from
// blocks that stay with the table until the table goes.  An entry keeps its
// place and its room across a shrink and a later growth of the table within
// its capacity, and across tasks that take the table over.
struct dbk__keypos_table {
  std::vector<dbk__keypos*, dbk_untouched_alloc<dbk__keypos*>> at;  // null: none yet
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  uint8_t* next = nullptr;  // the unused end of the last block
  size_t left = 0;
  size_t size() const { return at.size(); }
  bool empty() const { return at.empty(); }
  size_t capacity() const { return at.capacity(); }
  void resize(size_t n) { at.resize(n); }
  void clear() { at.clear(); }
  // Field i's entry, which its key call made.
  dbk__keypos& operator[](size_t i) const { return *at[i]; }
  // Field i's entry, or null when it has none.
  dbk__keypos* find(size_t i) const { return i < at.size() ? at[i] : nullptr; }
  void swap(dbk__keypos_table& o) {
    at.swap(o.at);
    blocks.swap(o.blocks);
    std::swap(next, o.next);
    std::swap(left, o.left);
  }
};

struct dbk__oft {
  int file = -1;
  bool used = false;
};

struct dbk__lk;  // lock-manager connection and lock tables (dbk_lock.h)

// The task context: the complete kernel state of one open database handle.
// Owned by the caller of dbk_task_open until dbk_task_close.
struct dbk_task {
  int open_mode = 0;     // 0 none, 1 shared, 2 exclusive or one-user
  char mode_letter = 0;  // letter given to dbk_open
  std::string user_id;
  bool user_id_set = false;
  std::string dbdpath, dbfpath, db_dir, ctb_dir, log_path, taf_dir, lockmgr_name;
  bool db_dir_set = false, log_path_set = false, lockmgr_set = false;
  std::string taf_name, tjf_name, tcf_name;
  uint32_t options = DBK_OPT_DELETE_CHAIN | DBK_OPT_TRANS_LOG;
  std::vector<dbk__db> dbs;
  int cur_db = -1, def_db = -1;
  std::vector<dbk__file> files;
  std::vector<dbk__rec> recs;
  std::vector<dbk__field> fields;
  std::vector<dbk__set> sets;
  std::vector<dbk__member> members;
  std::vector<dbk__sort> sorts;
  std::vector<dbk__cmpkey> cmpkeys;
  int max_page = 0;     // largest page size (every page buffer's size)
  bool any_ts = false;  // any record type or set carries timestamps
  std::vector<dbk__pz> pz;
  int nopen = 0, max_open = 8;
  std::vector<dbk__oft> oft;  // indexed by descriptor
  int oft_clock = 0;
  dbk_addr_t cur_rec = 0;
  dbk_addr_t step_rec = 0;   // a record a walk's step landed on, to be read alone
  int walk_field = -1;       // the key field stepped through last, -1 after a find
  int walk_steps = 0;        // its steps in a row since the find
  bool walk_forward = true;  // the direction of the last step
  std::vector<dbk__setcur> setcur;
  dbk__keypos_table keypos;
  // Per key file, the key fields in it: built on first use, dropped
  // whenever the dictionary changes (dbk_dict.cpp).
  std::vector<std::vector<int>> keyfile_fields;
  // Per key file, the fields whose positions a find or a step may have left
  // on an entry or between two since the file last changed: a change walks
  // these instead of every field of the file.  Kept across dictionary
  // changes (a stale field only costs a search again); `all` when the list
  // grew past its bound and every field must be walked.
  struct key_live_t {
    std::vector<int> f;
    bool all = false;
  };
  std::vector<key_live_t> key_live;
  int last_key_field = -1;   // absolute field of the last key operation
  std::vector<uint8_t> ctb;  // country table, 1024 bytes when present
  char trans_id[21] = {0};
  bool commit_in_progress = false;
  bool use_lockmgr = true;
  int taf_pause_ms = 10, taf_tries = 50;
  int lm_t1 = 1, lm_t2 = 10;
  bool lm_hold_recdone = false;  // an open's "recovery done" waits for the next message
  std::shared_ptr<dbk__lk> lk;   // lock-manager modes only; dropped at close
  int64_t tjf_limit = 0x10000000;
  int status = 0;
  // Transactions (dbk_trans.cpp); owned by the task from open to close.
  dbk_dur_t* dur = nullptr;  // log, activity file, journal; null while closed
  std::vector<uint8_t>
      trans_touched;  // per file in this transaction: 1 log descriptor given, 2 counter raised
  bool trans_spilled = false;    // cache full of changed pages: they go to the log
  bool checkpoint_due = false;   // journal past its limit, no lock manager to assign it
  bool journal_pending = false;  // journal may hold entries not yet checkpointed
  uint64_t cache_epoch = 0;      // new whenever the task's cached pages are dropped
};

// ---- globals ----
extern dbk_task_t* dbk__cur;  // the active task (set by the entry check)
// Raised whenever a task's dictionary tables change (dbk_dict.cpp): what
// was derived from them before is then made again (dbk_key.cpp).
extern uint64_t dbk__dict_changes;

// ---- entry check and helpers (dbk_task.cpp) ----
int dbk__err(int code, int msgno);       // report without detail
void dbk__plain_line(const char* line);  // an unprefixed error line, through the output hook
int dbk__check_rec(int rec, int* abs);   // 10000+n -> absolute record, -3
int dbk__check_set(int set, int* abs);   // 20000+n -> absolute set, -2
int dbk__ctb_ensure();                   // create the country table (-904)

// The entry check, the status and the field check open every kernel call:
// defined here, so that they are compiled into their callers.

// Entry check: switch to the task, then resolve the database number.
inline int dbk__enter(int dbn, dbk_task_t* task) {
  if (!task) return dbk__err(DBK_ERR_INVPTR, 1);
  dbk__cur = task;
  task->status = 0;
  if (dbn == -2) return 0;
  if (task->dbs.empty()) return dbk__err(DBK_ERR_DBOPEN, 2);
  if (dbn == -1) dbn = task->def_db;
  if (dbn < 0 || dbn >= (int)task->dbs.size()) return dbk__err(DBK_ERR_DBN, 3);
  if (dbn != task->cur_db) {
    if (task->cur_db >= 0 && task->cur_db < (int)task->dbs.size())
      task->dbs[task->cur_db].saved_cur = task->cur_rec;
    task->cur_db = dbn;
    task->cur_rec = task->dbs[dbn].saved_cur;
  }
  return 0;
}

// Stores the status in the task.
inline int dbk__ret(int status) {
  dbk__cur->status = status;
  return status;
}

inline dbk__db& dbk__db_cur() {
  return dbk__cur->dbs[dbk__cur->cur_db];
}

// r*1000+f -> absolute field, -5
inline int dbk__check_field(int field, int* abs) {
  *abs = -1;
  dbk__db& db = dbk__db_cur();
  if (field < 0) return dbk__err(DBK_ERR_FIELD, 6);
  int r = field / DBK_FIELD_MULT, f = field % DBK_FIELD_MULT;
  if (r >= db.recs.count) return dbk__err(DBK_ERR_FIELD, 6);
  const dbk__rec& rec = dbk__cur->recs[db.recs.start + r];
  long pos = (long)rec.first_field + f;
  if (pos < db.fields.start || pos >= db.fields.start + db.fields.count)
    return dbk__err(DBK_ERR_FIELD, 6);
  *abs = (int)pos;
  return 0;
}

// ---- dictionary (dbk_dict.cpp) ----
int dbk__dict_open(const std::vector<std::string>& names, int first_new_db);
void dbk__dict_remove(int first_db);  // drop the slices of dbs [first_db, end)
size_t dbk__dict_copy_held();         // bytes of the dictionary file kept for a later open
int dbk__ctb_read();
int dbk__parse_names(const char* names, std::vector<std::pair<std::string, std::string>>* out);
int dbk__read_env();

// ---- files and pages (dbk_dio.cpp) ----
struct dbk__pg {
  int ent = -1;  // cache entry
  uint8_t* mem = nullptr;
};
int dio__open_file(int file);
int dio_close(int file);
void dio__close_all();
int dio__pz_read(int file);
// Page zero's record of the file, read on first use.
inline int dio__pz_load(int file) {
  return dbk__cur->pz[file].next != 0 ? 0 : dio__pz_read(file);
}
int dio_get_page(int file, uint64_t page, bool for_change, bool hold, dbk__pg* out);
void dio_release(int ent);
// The leaf a search from the root reached, at cache entry ent: kept longer.
void dio_keep_found_leaf(int ent);
void dio_mark_changed(int ent);
// Record slot access: file number from the address (relative to the current db).
int dio_get_slot(dbk_addr_t addr, bool for_change, bool hold, bool lockcheck, uint8_t** slot,
                 int* ent, int* file_abs);
// The same for slot s of data file file, already checked to be a record slot
// below the file's next free one (page zero loaded).
int dio__get_slot_in(int file, uint64_t s, bool for_change, bool hold, uint8_t** slot, int* ent);
// Slot s's first len bytes read from the file alone, its page left uncached;
// 1 when the slot must be read through the cache instead (dbk_dio.cpp).
// 1 too when worth(), asked last, says the page is better read whole.
int dio_read_slot_alone(int file, uint64_t s, uint8_t* out, int len, bool (*worth)());
// len bytes at offset off of open data file `file` copied from its mapping:
// 0, or 1 when they are to be read from the file instead (dbk_map.cpp).
int dio__map_copy(int file, uint64_t off, uint8_t* out, int len);
void dio__map_drop(dbk__file& f);  // at the file's close
// Asks the processor for the record slot at addr ahead of its read, from the
// page cache or the file's mapping; nothing is read, counted or checked.
void dio_prefetch_slot(dbk_addr_t addr);
int dio_alloc_slot(int file, uint64_t* slot);
int dio_free_slot(int file, uint64_t slot);
int dio_flush();
void dio__drop_task_pages(dbk_task_t* t);
// An abort's drop: every page the task's transaction changed, read from its
// log or may have written in place; the pages it left untouched stay.  Before
// dio__pz_discard, whose marks it reads.
void dio__drop_task_changes(dbk_task_t* t);
int dio__cache_create();
void dio__cache_free_if_unused();
int dio__init_file(int file);
uint32_t dio__timestamp(int file);
// The file of an address (relative to the current db); -6 on a bad file number.
inline int dio__file_of_addr(dbk_addr_t addr, int* file_abs) {
  const dbk__db& db = dbk__db_cur();
  unsigned fno = DBK_ADDR_FILE(addr);
  if ((int)fno >= db.files.count) return DBK_ERR_ADDR;
  *file_abs = db.files.start + (int)fno;
  return 0;
}
int dio_file_id(int file, uint32_t id[2]);
int dio_get_timestamp_counter(int file, uint32_t* counter);
// Another task changed the file: drop its cached pages and page-zero record.
void dio_invalidate_file(int file);
// Drops only the listed pages of the file (changed by another process).
void dio_invalidate_pages(int file, const std::vector<uint64_t>& pages);

// A record slot held in the page cache for one operation: the holder
// releases it on every path out of its scope, so no early return can leave
// a page pinned.
struct dbk__held {
  uint8_t* s = nullptr;  // the slot's bytes in the held page; valid while held
  int ent = -1;          // cache entry, -1 while nothing is held
  dbk__held() = default;
  dbk__held(const dbk__held&) = delete;
  dbk__held& operator=(const dbk__held&) = delete;
  ~dbk__held() { dio_release(ent); }
  // Holds the slot at a in place of whatever was held before.
  int get(dbk_addr_t a, bool for_change, int* file_abs = nullptr) {
    dio_release(ent);
    ent = -1;
    return dio_get_slot(a, for_change, true, false, &s, &ent, file_abs);
  }
};

// Transaction glue of the page cache (dbk_dio.cpp).
int dio__cache_claim(dbk_task_t* t, int file, uint64_t page);  // O_update: cached?
int dio__db_write(int file, uint64_t off, const void* buf, size_t len);
int dio__sync_written();              // commit step 3
void dio__trans_end(dbk_task_t* t);   // forget log positions and journal bases
void dio__pz_discard(dbk_task_t* t);  // abort: reload changed page-zero entries
int dio__ovf_pages();                 // overflow pool size: log index blocks cached
void dio__set_live_ovf(int blocks);   // a bulk job's overflow pool size, 0 = none
int dbk__trans_resize_log_blocks(dbk_task_t* t, int blocks);  // dbk_trans.cpp

// ---- transactions (dbk_trans.cpp) ----
extern int dbk__known_id_settle_seconds;  // age before a file id is remembered (dbk_dio.cpp)
int dbk__trans_open();                    // durability state, activity file, recovery
void dbk__trans_close();
bool dbk__trans_logging(const dbk_task_t* t);  // changed pages go through the log now
bool dbk__trans_journaling(const dbk_task_t* t);
int dbk__trans_touch(int file);  // first access of a file in the transaction
// Page zero of file dropped as another writer's: a limit of the log taken
// from it is taken again at the next access.
void dbk__trans_pz_dropped(dbk_task_t* t, int file);
// Whether task t's transaction created the page: it lies past the end the
// file had when the transaction first touched it (false before that).
// Such a page is journaled whole, never against an earlier image.
bool dbk__trans_page_created(const dbk_task_t* t, int file, uint64_t page);
// The page image of the file at log position log_pos of the transaction's log.
int dbk__trans_log_image(int file, uint64_t log_pos, uint8_t* mem);
// Journals the bytes of page `page` that differ from base (all of them when
// base is null); bytes 0..3, the page's write time, are never journaled.
int dbk__trans_journal_page(int file, uint64_t page, const uint8_t* mem, const uint8_t* base);
// The next changed stretch of a page of ps bytes from byte from on: its
// start (ps when none) and, in *end, its end; stretches fewer than 32 equal
// bytes apart are one.
int dbk__page_change(const uint8_t* mem, const uint8_t* base, int ps, int from, int* end);
// Whether that scan takes 32-byte compares: set at start-up when the
// processor has them; tests clear it to drive the narrow scan.
extern bool dbk__wide_scan;
int dbk__trans_page_to_log(int file, uint64_t page, const uint8_t* mem, uint64_t* log_pos);
int dbk__trans_page_from_log(int file, uint64_t page, uint8_t* mem, uint64_t* log_pos);
int dbk__trans_pz_out(int file, const uint8_t rec[28]);
int dbk__trans_unjournaled_write();  // checkpoint before writing past the journal
int dbk__trans_taf_settle();         // sync a deferred activity-file delete

// ---- records (dbk_rec.cpp) ----
bool dbk__opt_bit(const uint8_t* slot, const dbk__rec& r, const dbk__field& f);
void dbk__opt_set(uint8_t* slot, const dbk__rec& r, const dbk__field& f, bool on);
bool dbk__key_stored(const uint8_t* slot, const dbk__rec& r, const dbk__field& f);
int dbk__delete_core();
int dbk__field_update(int fld, uint8_t* slot, int slot_ent, const uint8_t* value);
int dbk__opt_bitmap_off(const dbk__rec& r);

// ---- sets (dbk_set.cpp) ----
int dbk__set_connect(int set);
int dbk__set_disconnect(int set);
int dbk__member_entry(int set, int rec);  // absolute member entry or -1
int dbk__find_member_entry(int set, int rec);

// ---- keys (dbk_key.cpp) ----
int dbk__key_build(int fld, const uint8_t* slot, uint8_t* value);  // from a slot image
int dbk__key_build_image(int fld, const uint8_t* image, uint8_t* value);
int dbk__key_len(int fld);
int dbk__key_lookup(int fld, const uint8_t* value, bool* found);  // existence, keeps positions
int dbk__key_insert(int fld, const uint8_t* value, dbk_addr_t addr);
int dbk__key_delete(int fld, const uint8_t* value, dbk_addr_t addr);
int dbk__field_cmp(int fld, const uint8_t* a, const uint8_t* b);
void dbk__keypos_reset_file(int keyfile);
// Positions on an entry of the record at addr, or between entries next to
// it, are to be found again (the record is gone).
void dbk__keypos_gone(dbk_addr_t addr);
// Forgets the remembered lookup path; call whenever key pages change other
// than through insert and delete (files created, pages dropped).
void dbk__key_hint_reset();
// Whether the record the last key step landed on lies apart from those the
// walk reads next (dbk_key.cpp): its read may take its slot alone.
bool dbk__step_scattered();
