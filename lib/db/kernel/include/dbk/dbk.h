// dbk.h - the repository database kernel's entry points.
//
// The kernel is a network-model record store: records of fixed layout live in
// the slots of data-file pages, B-tree keys in key-file pages, and sets chain
// member records to their owner through pointers kept in the records.  The
// layout of every record type, field, set and key comes from a binary
// dictionary (<name>.dbd).  Everything the storage layers above know of the
// kernel is declared here.
//
// Numbering (relative to the current database of the call):
//   record type  10000 + n   n = position in the record table
//   set          20000 + n   n = position in the set table
//   field        r*1000 + f  r = record position, f = field position from the
//                            record type's first field
//   key (locks)  30000 + n   n = position of the key field in the field table
//
// Every entry point returns a status (0 done, 1..6 outcomes, < 0 errors) and
// also leaves it in the task.  Most take the task and a database number last
// (-1: the default database, -2: no database needed).
#pragma once

#include <cstdint>
#include <cstddef>

#include "dbk/dbk_config.h"

// A record's database address: slot number in bits 0..55 (counted from 1),
// the file's position in the database's file table in bits 56..63.  It is a
// value and is stored as one 64-bit little-endian word.  0 is "no record".
typedef uint64_t dbk_addr_t;

#define DBK_ADDR_FILE(a) ((unsigned)((uint64_t)(a) >> 56))
#define DBK_ADDR_SLOT(a) ((uint64_t)(a)&0x00FFFFFFFFFFFFFFull)
#define DBK_ADDR_MAKE(file, slot) \
  (((uint64_t)(file) << 56) | ((uint64_t)(slot)&0x00FFFFFFFFFFFFFFull))

#define DBK_RECORD_BASE 10000
#define DBK_SET_BASE 20000
#define DBK_KEY_BASE 30000
#define DBK_FIELD_MULT 1000

// Outcomes.
#define DBK_OKAY 0
#define DBK_END_OF_SET 1
#define DBK_NOT_FOUND 2
#define DBK_DUPLICATE 3
#define DBK_NO_KEY_POSITION 4
#define DBK_UNAVAILABLE 5
#define DBK_DELETED 6

// Option bits (dbk_options_on / dbk_options_off).
#define DBK_OPT_DELETE_CHAIN 0x1u  // reuse freed slots and nodes first
#define DBK_OPT_TRANS_LOG 0x2u     // changed pages go through the transaction log
#define DBK_OPT_IGNORECASE 0x8u    // country-table comparisons fold a-z to A-Z
#define DBK_OPT_FORCE_WRITE 0x10u  // fsync written files
#define DBK_OPT_JOURNAL 0x100u     // journal commits, changes and aborts

// Error codes (their texts: dbk_error_text).
enum {
  DBK_ERR_DBOPEN = -1,
  DBK_ERR_SET = -2,
  DBK_ERR_RECORD = -3,
  DBK_ERR_DBN = -4,
  DBK_ERR_FIELD = -5,
  DBK_ERR_ADDR = -6,
  DBK_ERR_NOCR = -7,
  DBK_ERR_NOCO = -8,
  DBK_ERR_NOCM = -9,
  DBK_ERR_KEYVAL = -10,
  DBK_ERR_LOCKVAL = -11,
  DBK_ERR_HASMEM = -12,
  DBK_ERR_ISMEM = -13,
  DBK_ERR_ISOWNED = -14,
  DBK_ERR_ISCOMKEY = -15,
  DBK_ERR_NOTCON = -16,
  DBK_ERR_NOTKEY = -17,
  DBK_ERR_BADOWN = -18,
  DBK_ERR_BADMEM = -19,
  DBK_ERR_SETPAGES = -20,
  DBK_ERR_INCOMPAT = -21,
  DBK_ERR_DELSYS = -22,
  DBK_ERR_NOTFREE = -23,
  DBK_ERR_NOTLOCKED = -24,
  DBK_ERR_TRANSID = -25,
  DBK_ERR_TRACTIVE = -26,
  DBK_ERR_TRNOTACT = -27,
  DBK_ERR_TRLOCKED = -28,
  DBK_ERR_TRFREE = -29,
  DBK_ERR_TRCHANGES = -30,
  DBK_ERR_NOTRANS = -31,
  DBK_ERR_EXCLUSIVE = -32,
  DBK_ERR_STATIC = -33,
  DBK_ERR_USERID = -34,
  DBK_ERR_NAMELEN = -35,
  DBK_ERR_RENAME = -36,
  DBK_ERR_NOTOPTKEY = -37,
  DBK_ERR_BADFIELD = -38,
  DBK_ERR_COMKEY = -39,
  DBK_ERR_INVNUM = -40,
  DBK_ERR_TIMESTAMP = -41,
  DBK_ERR_BADUSERID = -42,
  DBK_ERR_NONETBIOS = -43,
  DBK_ERR_BADDBDPATH = -44,
  DBK_ERR_BADDBFPATH = -45,
  DBK_ERR_NOCRTYPE = -46,
  DBK_ERR_CTBSORT = -47,
  DBK_ERR_DBNOTCLOSED = -48,
  DBK_ERR_INVPTR = -49,
  DBK_ERR_INVID = -50,
  DBK_ERR_NOSPACE = -900,
  DBK_ERR_SYSERR = -901,
  DBK_ERR_FAULT = -902,
  DBK_ERR_NOWORK = -903,
  DBK_ERR_NOMEMORY = -904,
  DBK_ERR_NOFILE = -905,
  DBK_ERR_TAFACCESS = -906,
  DBK_ERR_TAFLOG = -907,
  DBK_ERR_LOCKS = -908,
  DBK_ERR_RECLIMIT = -909,
  DBK_ERR_KEYERR = -910,
  DBK_ERR_USERLIMIT = -911,
  DBK_ERR_SEEK = -912,
  DBK_ERR_INVFILE = -913,
  DBK_ERR_READ = -914,
  DBK_ERR_SYNC = -915,
  DBK_ERR_DEBUG = -916,
  DBK_ERR_NETERR = -917,
  DBK_ERR_RECOVERY = -918,
  DBK_ERR_WRITE = -919,
  DBK_ERR_NOLOCKMGR = -920,
  DBK_ERR_DUPUSERID = -921,
  DBK_ERR_LMBUSY = -922,
  DBK_ERR_DISCARDED = -923,
  DBK_ERR_SEM = -924,
  DBK_ERR_TJF = -925,
  DBK_ERR_SHM = -926,
};

typedef struct dbk_task dbk_task_t;

// ---- Part of the task context, errors (model) ----
int dbk_task_open(dbk_task_t** task);
int dbk_task_close(dbk_task_t** task);
int dbk_options_on(uint32_t bits, dbk_task_t* task);
int dbk_options_off(uint32_t bits, dbk_task_t* task);
int dbk_options_get(uint32_t* bits, dbk_task_t* task);
int dbk_report_error(int code, int msgno, const char* detail_fmt, ...)
    __attribute__((format(printf, 3, 4)));
int dbk_log_line(int msgno, int kind, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
const char* dbk_error_text(int code);  // NULL for a code outside the table
// Where the kernel's "PXDBK" lines go: error lines (severity 'E', or 'I' for
// the recovery notice code) and log lines ('E', 'W', 'I').  Without a hook
// error lines go to standard error and log lines to standard output.  The
// line has no trailing newline.  A null fn restores the default; the hook is
// process-wide and is called from whichever thread reports.
typedef void (*dbk_output_fn)(int msgno, char severity, int is_error, const char* line, void* ctx);
void dbk_set_output_hook(dbk_output_fn fn, void* ctx);
int dbk_task_status(const dbk_task_t* task);

// ---- Dictionary and paths ----
int dbk_set_db_dir(const char* path, dbk_task_t* task);
int dbk_set_log_path(const char* path, dbk_task_t* task);
int dbk_set_user_id(const char* id, dbk_task_t* task);
int dbk_set_lockmgr_name(const char* name, dbk_task_t* task);

// ---- Database files, page zero and page cache ----
int dbk_open(const char* names, const char* mode, dbk_task_t* task);
int dbk_close(dbk_task_t* task);
int dbk_set_max_files(int n, dbk_task_t* task);
int dbk_set_page_buffers(int data_pages, int overflow_pages);
int dbk_resize_live_page_buffers(int data_pages);  // the cache's data pool, while it exists
int dbk_resize_live_log_blocks(int blocks);        // log index blocks of every task, 0 = setting
int dbk_init_files(dbk_task_t* task, int dbn);
int dbk_stats_zero(void);
int dbk_stats_get(int64_t* requests, int64_t* last_page_hits, int64_t* reads);
// kind 0: a data-pool page is about to be read; kind 1: one was written in place.
typedef int (*dbk_io_callback_t)(void* ctx, int kind, int file, uint32_t page_lo, uint32_t page_hi);
int dbk_stats_set_io_callback(dbk_io_callback_t fn, void* ctx);

// ---- Records, fields and currency ----
int dbk_rec_create(int rec, const void* image, dbk_task_t* task, int dbn);
int dbk_rec_read(void* image, dbk_task_t* task, int dbn);
int dbk_rec_write(const void* image, dbk_task_t* task, int dbn);
int dbk_rec_disconnect_delete(dbk_task_t* task, int dbn);
int dbk_field_read(int field, void* buf, dbk_task_t* task, int dbn);
int dbk_field_write(int field, const void* value, dbk_task_t* task, int dbn);
int dbk_rec_scan_first(int rec, dbk_task_t* task, int dbn);
int dbk_rec_scan_next(dbk_task_t* task, int dbn);
// The two above with dbk_rec_read of the record found into image: one entry
// a record for a reader of every record of a type.  A damaged record answers
// as dbk_rec_read would, with the scan moved on to it.
int dbk_rec_scan_first_read(int rec, void* image, dbk_task_t* task, int dbn);
int dbk_rec_scan_next_read(void* image, dbk_task_t* task, int dbn);
int dbk_cur_get_addr(dbk_addr_t* addr, dbk_task_t* task, int dbn);
int dbk_cur_set_addr(const dbk_addr_t* addr, dbk_task_t* task, int dbn);
int dbk_cur_get_type(int* rec, dbk_task_t* task, int dbn);
// The record at *addr made current, its type into *rec and (image not
// null) its image read: the three calls above in one.
int dbk_rec_read_at(const dbk_addr_t* addr, int* rec, void* image, dbk_task_t* task, int dbn);
// The record at *addr made current and its image read when it is one of
// type rec; DBK_NOT_FOUND, nothing reported and the current record kept,
// when no record of that type lies there (an address outside the data
// files, a free slot, another type): for a caller that reads where it
// expects a record and checks what it finds.
int dbk_rec_read_if(const dbk_addr_t* addr, int rec, void* image, dbk_task_t* task, int dbn);
// The dictionary's layout: a record type's image size (0 for the system
// record), and a field's offset in the image and its length (-15 for a
// compound key, which is built, not stored).
int dbk_rec_layout(int rec, int* image_len, dbk_task_t* task, int dbn);
int dbk_field_layout(int field, int* image_off, int* length, dbk_task_t* task, int dbn);

// ---- Sets ----
int dbk_set_connect(int set, dbk_task_t* task, int dbn);
int dbk_set_disconnect(int set, dbk_task_t* task, int dbn);
int dbk_set_find_first(int set, dbk_task_t* task, int dbn);
int dbk_set_find_next(int set, dbk_task_t* task, int dbn);
int dbk_set_find_owner(int set, dbk_task_t* task, int dbn);
int dbk_set_owner_from_cur(int set, dbk_task_t* task, int dbn);
int dbk_set_member_from_cur(int set, dbk_task_t* task, int dbn);
int dbk_set_owner_from_member(int set, int member_set, dbk_task_t* task, int dbn);
int dbk_cur_from_set_owner(int set, dbk_task_t* task, int dbn);
int dbk_set_count_members(int set, int32_t* count, dbk_task_t* task, int dbn);
int dbk_set_is_member(int set, dbk_task_t* task, int dbn);
// Currency of one set as addresses (0 when unset); for tools and tests.
int dbk_set_get_currency(int set, dbk_addr_t* owner, dbk_addr_t* member, dbk_task_t* task, int dbn);

// ---- Keys ----
int dbk_key_find(int field, const void* value, dbk_task_t* task, int dbn);
int dbk_key_next(int field, dbk_task_t* task, int dbn);
int dbk_key_prev(int field, dbk_task_t* task, int dbn);
int dbk_key_first(int field, dbk_task_t* task, int dbn);
int dbk_key_last(int field, dbk_task_t* task, int dbn);
int dbk_key_read(void* buf, dbk_task_t* task);
int dbk_key_store(int field, dbk_task_t* task, int dbn);
int dbk_key_delete(int field, dbk_task_t* task, int dbn);
int dbk_key_exists(int field, dbk_task_t* task, int dbn);
int dbk_key_set_from_cur(dbk_task_t* task, int dbn);

// ---- Transactions, locks, journal settings (public) ----
typedef struct dbk_lock_item {
  int item;   // 10000+n record type, 20000+n set, 30000+n key
  char lock;  // 'r' read, 'w' write, 'x' exclusive, 'k' keep, 'f' free
} dbk_lock_item_t;

int dbk_trans_begin(const char* id, dbk_task_t* task);
int dbk_trans_end(dbk_task_t* task);
int dbk_trans_abort(dbk_task_t* task);
int dbk_lock_group(int count, const dbk_lock_item_t* items, dbk_task_t* task, int dbn);
int dbk_lock_free_all(dbk_task_t* task);
int dbk_lock_set_timeout(int seconds, dbk_task_t* task);
// With on, the "recovery done" an open in mode 's' owes the lock manager
// waits for the task's next message, so that both go in one send; the
// caller sends it at the latest with dbk_lock_flush.
int dbk_set_lm_hold(int on, dbk_task_t* task);
// Sends whatever waits for the next message and ends the hold.
int dbk_lock_flush(dbk_task_t* task);
int dbk_set_taf_retry(int pause_ms, int tries, dbk_task_t* task);
int dbk_set_tjf_limit(int64_t bytes, dbk_task_t* task);
int dbk_checkpoint_request(dbk_task_t* task);

// ---- Kernel-internal entry points of the journal, recovery, lock-manager
// client, lock tables, transaction log file and activity file.  They work on
// the active task (the one of the public entry point in progress).  Until
// their modules land they answer -901 with the detail "not available yet".
int dbk_tjf_open(void);
int dbk_tjf_start(void);
int dbk_tjf_log_record_change(dbk_addr_t addr, const uint8_t* slot, const uint8_t* changed,
                              int length, int writer);
int dbk_tjf_log_page_change(int file, const uint8_t* page, const uint8_t* changed, int length,
                            uint64_t page_no, int writer);
int dbk_tjf_log_files(void);
int dbk_tjf_commit(void);
int dbk_tjf_abort(void);
int dbk_tjf_find_outcome(const char* trans_id);
int dbk_checkpoint_perform(void);
int dbk_tjf_close(void);

int dbk_recovery_first_open(void);
int dbk_recovery_check_taf(void);
int dbk_recover_named_log(const char* log_path);
int dbk_recover_log_or_exit(const char* log_path);
int dbk_recover_log(const char* log_path, dbk_task_t* task);
int dbk_rollforward(int verbose);

int dbk_lm_connect(const char* lockmgr_name, const char* user_id, int* slot);
int dbk_lm_disconnect(void);
int dbk_lm_send(int slot, int length, void* message);
int dbk_lm_receive(void* reply, int size);
int dbk_lm_open_files(void);
int dbk_lm_lock(void);
int dbk_lm_free(void);
int dbk_lm_close_files(void);
int dbk_lm_trans_commit(const char* log_path);
int dbk_lm_trans_end(void);
int dbk_lm_set_timeout(int seconds);
int dbk_lm_recovery_done(void);
int dbk_lm_recovery_failed(void);
int dbk_lm_checkpoint(void);
int dbk_lm_register(int dbn);
int dbk_lm_deregister(int dbn);
int dbk_lock_send_request(void);

int dbk_lock_tables_build(void);
int dbk_lock_free_database(int dbn);
int dbk_lock_promote(void);
int dbk_lock_send_free(void);
// End-of-transaction lock bookkeeping after a commit (shared mode), and the
// keep-count reset of an abort.
int dbk_lock_end_trans(void);
int dbk_lock_abort_keep(void);

int dbk_ovf_setup(void);
int dbk_ovf_init(void);
int dbk_ovf_file_init(int file);
int dbk_ovf_write(int cache_entry, const uint8_t* page);
int dbk_ovf_search(int file, uint64_t page, uint64_t* position);
int dbk_ovf_write_page_zero(int file);

int dbk_taf_open(void);
int dbk_taf_access(int wait_for_free_slot);
int dbk_taf_release(void);
int dbk_taf_add(const char* log_path);
int dbk_taf_del(const char* log_path);
int dbk_taf_sync(void);
int dbk_taf_close(void);
