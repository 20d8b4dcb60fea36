// dbk_durable.h -- the kernel's durability files and their logic.
//
// This library keeps, for one kernel task, the four files that make a commit
// atomic and recoverable, and the sequences that use them:
//   - the transaction log file (one per task, "logs/<user id>.log"): pages a
//     transaction changed, with an index, copied into the database files at
//     commit (dbk_ovf_*, o_flush, O_update);
//   - the transaction activity file "tvdbk.taf": the logs of commits that are
//     copying pages right now (dbk_taf_*, taf_add);
//   - the journal "tvdbk.tjf" and the checkpoint file "tvdbk.tcf": every byte
//     range a committed transaction changed, and the files they refer to
//     (dbk_tjf_*, tjf_commit, Tjf_truncate, dbk_checkpoint_perform);
//   - recovery: auto-recovery of a log named in the activity file and
//     roll-forward of the journal (dbk_recover_*, dbk_rollforward);
//   - the commit and abort sequences over those files (dbk_dur_commit,
//     dbk_dur_abort).
//
// The library knows nothing of the page cache, records or the lock manager.
// What it needs of the kernel is the file table (given once per open) and the
// callbacks of dbk_dur_host_t. All fields of dbk_dur_t belong to the task that
// owns it and are used by one call at a time, like the rest of the kernel.
//
// File formats are drawn at the top of each module (dur_ovf.cpp, dur_taf.cpp,
// dur_tjf.cpp). All integers on disk are little-endian and fixed width.
//
// How the kernel drives it (one dbk_dur_t per task):
//   open     fill the settings and host callbacks; dbk_dur_set_files (file
//            table, names with the database directory in front, '/' paths);
//            dbk_ovf_setup (overflow pool size); dbk_taf_open; then the
//            one-user modes but 'c' run dbk_recovery_check_taf (and
//            dbk_rollforward when the journal holds entries); 'c', the only
//            opener, replays logs written without the journal and runs
//            dbk_recovery_first_open when a journaled log is named or the
//            journal holds entries; a registration reply runs
//            dbk_recovery_first_open (duty 0), dbk_recovery_check_taf
//            (duty 1) or dbk_recover_named_log (-5).
//   begin    refusals and dio_flush, then dbk_dur_trans_begin.
//   lock     a granted request that lists files: dbk_tjf_start.
//   change   first page access of a file in the transaction: dbk_ovf_file_init
//            with page zero's committed next slot or page; changed bytes:
//            dbk_tjf_log_record_change / dbk_tjf_log_page_change (the kernel
//            journals, as a page leaves its cache, the bytes that differ from
//            the page before the transaction's first change).
//   spill    a changed page the cache gives up, or dio_flush inside the
//            transaction: stamp its time, dbk_ovf_write with the buffer's log
//            position (still 0 afterwards: it went to its file, which is now
//            written); page-zero records: dbk_ovf_write_page_zero and a
//            28-byte dbk_tjf_log_page_change of page 0.
//   read     an uncached page while ovf_used: dbk_ovf_search, dbk_ovf_read_image.
//   commit   dbk_dur_commit (Trend 1..14, calling host flush(0), sync_written,
//            promote_locks, lm_send, cache_claim/db_write, flush(1)); a failure
//            with commit_in_progress set: dbk_dur_commit_fatal; then the
//            shared-mode lock bookkeeping.
//   abort    dbk_dur_abort, then clear keep counts, drop the task's cached
//            pages and page-zero changes, dbk_lock_free_all.
//   duty -7  dbk_checkpoint_perform.   close: dbk_dur_close.
#ifndef DBK_DURABLE_H
#define DBK_DURABLE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dbk_fault.h"
#include "dbk_untouched.h"

// Kernel statuses used here (the kernel's error table holds the texts).
enum : int {
  DBK_DUR_OKAY = 0,
  DBK_DUR_NOT_COMMITTED = 2,  // dbk_tjf_find_outcome: aborted or no outcome
};

// Kernel option bits this library reads (see the kernel's task options).
enum : uint32_t {
  DBK_DUR_OPT_SYNC = 0x10,      // force files to disk at commit ('o' mode)
  DBK_DUR_OPT_JOURNAL = 0x100,  // journal commits, changes and aborts
};

// Lock-manager messages the commit and recovery sequences send.
enum : int {
  DBK_DUR_LM_TRCOMMIT = 5,
  DBK_DUR_LM_TREND = 6,
  DBK_DUR_LM_RECDONE = 8,
  DBK_DUR_LM_RECFAIL = 11,
  DBK_DUR_LM_CHECKPOINT = 13,
};

// One database file of the task, in file-table order.
struct dbk_dur_file_t {
  std::string name;        // path as the file table holds it (db dir in front)
  uint16_t page_size = 0;  // bytes per page
  char type = 'd';         // 'd' data file, 'k' key file
  uint16_t slots_per_page = 0;
  uint16_t slot_size = 0;
};

// What the durability code needs of the kernel. Every callback returns a
// kernel status (0 success); a null callback is skipped (status 0), except
// db_write, which a commit that overflowed into the log needs.
struct dbk_dur_host_t {
  void* ctx = nullptr;
  // Write len bytes at byte offset off of database file `file` (an index into
  // the file table) and mark the file written-since-sync.
  int (*db_write)(void* ctx, int file, uint64_t off, const void* buf, size_t len) = nullptr;
  // O_update asks whether the cache holds page `page` of `file`: 0 not cached;
  // nonzero when cached, in which case the cache has marked it changed (if it
  // was clean) so that the final flush writes the cached image.
  int (*cache_claim)(void* ctx, int file, uint64_t page) = nullptr;
  // dio_flush: final == 0 inside a commit before the point of no return
  // (pages up to the logged extent to the log through dbk_ovf_write, new
  // pages to their files); final == 1 every changed page and page-zero record
  // to its file, syncing written files when DBK_DUR_OPT_SYNC is on.
  int (*flush)(void* ctx, int final) = nullptr;
  // Commit step 3: sync (with DBK_DUR_OPT_SYNC) and unmark every file
  // written since its last sync.
  int (*sync_written)(void* ctx) = nullptr;
  // Commit step 6: promote intent locks to write locks.
  int (*promote_locks)(void* ctx) = nullptr;
  // Send a lock-manager message (DBK_LM_*); log_path only for TRCOMMIT.
  int (*lm_send)(void* ctx, int msg, const char* log_path) = nullptr;
};

// Per-file state of the transaction log (one per file-table entry).
struct dbk_ovf_desc_t {
  uint64_t last_page = 0;          // P: last page when the transaction first touched the file
  uint64_t top = 0;                // highest page logged (may pass P when files sync at commit)
  uint64_t index_pos = 0;          // log position of the file's index area, 0 = none
  uint32_t page_zero = 0;          // 1 when the page-zero record is in the log
  uint8_t page_zero_rec[28] = {};  // the record written there (valid when page_zero is 1)
  std::vector<uint32_t> bitmap;    // W words; bit (31 - k%32) of word k/32: block k exists
};

// One cached index block of the log (the log's own small pool).
struct dbk_ovf_block_t {
  uint64_t pos = 0;      // log position of the block, 0 = slot free
  bool changed = false;  // must be written before reuse or at o_flush
  uint64_t used = 0;     // clock for least-recently-used replacement
  uint8_t data[1024] = {};
};

struct dbk_dur_t {
  // Settings: given by the kernel while no database is open.
  std::string db_dir;               // database directory with a final '/', or empty
  std::string journal_dir;          // DBTAF: directory with a final '/', or empty
  std::string log_setting;          // log path: directory ending in '/', empty, or a file
  std::string user_id;              // the task's user id
  uint32_t options = 0x3;           // the task's option bits (kernel keeps them in step)
  int use_lockmgr = 0;              // 1 in the lock-manager modes 's' and 'x'
  int taf_pause_ms = 10;            // activity-file lock: pause between tries
  int taf_tries = 50;               // activity-file lock: tries
  uint32_t tjf_limit = 0x10000000;  // journal size that asks for a checkpoint
  dbk_dur_host_t host;
  std::vector<dbk_dur_file_t> files;  // the task's database files (dictionary order)

  // Transaction.
  char trans_id[21] = {};      // empty: no transaction
  int commit_in_progress = 0;  // past the point of no return
  int checkpoint_wanted = 0;   // journal passed its limit: ask for a checkpoint

  // Activity file.
  int taf_fd = -1;
  uint16_t taf_magic = 0x3EAF;
  uint32_t taf_time = 0;
  uint32_t taf_ident[2] = {0, 0};
  char taf_slots[5][1026] = {};
  uint16_t taf_disk_magic = 0;  // magic the file held at the last read (0 unknown)
  int taf_unsynced = 0;         // a slot delete written but not yet synced (one-user modes)
  int taf_own_slot = -1;        // slot taf_add filled for the commit in progress, -1 none;
                                // set only when no other slot named the same log

  // Journal and checkpoint file.
  int tjf_fd = -1;
  int tcf_fd = -1;
  int tjf_locked = 0;   // header lock held by this task
  uint32_t tjf_id = 0;  // journal id of the transaction, 0 = none yet
  // Entries not yet written; every byte handed out is written before the
  // buffer reaches the file, so its pages are left untouched until then.
  std::vector<uint8_t, dbk_untouched_alloc<uint8_t>> jbuf;
  size_t jfill = 0;
  std::vector<uint8_t> listed;        // per file: changed in the journal, TCF slot not recorded
  std::vector<uint16_t> files_pairs;  // file, slot pairs recorded by dbk_tjf_log_files
  // What this task last learned of the two files, so that a commit reads
  // them only when they may have changed.  A truncation always moves the
  // header's truncation counter past every id handed out before it, so a
  // counter equal to the one a cache was filled under means the checkpoint
  // file has only grown since.  Cleared whenever the files are closed or
  // emptied by this task.
  uint32_t tjf_start_trunc = 0;  // truncation counter read by this transaction's dbk_tjf_start
  int tcf_cache_valid = 0;       // tcf_cache holds the checkpoint file's names
  uint32_t tcf_cache_trunc = 0;  // truncation counter the names were read under
  std::vector<std::string> tcf_cache;  // names by slot, as far as read
  int tjf_size_valid = 0;              // tjf_size is the journal's size in bytes
  uint32_t tjf_size_trunc = 0;         // truncation counter it was learned under
  uint64_t tjf_size = 0;
  // A lock grant that starts the journal's transaction and then looks at
  // what others changed reads the header once: the caller sets hdr_keep
  // before dbk_tjf_start, which leaves the header it wrote under its lock in
  // hdr_kept for dbk_tjf_watch to take.  The caller clears both after the
  // grant, so a kept header never outlives it.
  int tjf_hdr_keep = 0;
  int tjf_hdr_kept = 0;
  uint8_t tjf_hdr[28] = {};

  // Transaction log.
  std::string log_name;  // unresolved log name (as the activity file holds it)
  int log_fd = -1;
  int ovf_initialised = 0;
  int ovf_used = 0;                 // some page went to the log in this transaction
  uint64_t ovf_header_end = 0;      // 6 + 1027n
  uint64_t ovf_data_start = 0;      // 6 + 1051n
  uint64_t ovf_cur_end = 0;         // where the next index area or page image goes
  std::vector<uint8_t> ovf_header;  // the log's first 6 + 1027n bytes as last written
  std::vector<dbk_ovf_desc_t> ovf_desc;
  // Index blocks (at least 2); a bulk job's pool of hundreds costs nothing
  // until its slots are used.
  std::vector<dbk_ovf_block_t, dbk_untouched_alloc<dbk_ovf_block_t>> ovf_pool;
  uint64_t ovf_clock = 0;
  int ovf_batching = 0;              // page images may wait in ovf_pending (dbk_ovf_batch)
  std::vector<uint8_t> ovf_pending;  // images for consecutive log positions, not yet written
  uint64_t ovf_pending_pos = 0;      // log position of ovf_pending's first byte
};

// ---- Set-up (dur_core.cpp) ---------------------------------------------
// Resets the state to that of a fresh task.
void dbk_dur_init(dbk_dur_t* dur);
// Closes every file the state holds (log, activity file, journal) and forgets
// the file table; settings stay.
void dbk_dur_close(dbk_dur_t* dur);
// Gives the file table of the open databases; sizes the per-file tables.
int dbk_dur_set_files(dbk_dur_t* dur, const std::vector<dbk_dur_file_t>& files);
// Resolves a name like a database file name: absolute names stay, others get
// the database directory in front.
std::string dbk_dur_resolve(const dbk_dur_t* dur, const std::string& name);
// The name of a database file relative to the database directory, as the
// journal and the log record it; the _in_place form views it in name.
std::string dbk_dur_relative(const dbk_dur_t* dur, const std::string& name);
std::string_view dbk_dur_relative_in_place(const dbk_dur_t* dur, std::string_view name);

// Error line and log line, in the kernel's formats; replaceable so that the
// kernel can route them through its own reporter (status bookkeeping).
int dbk_dur_report(int code, int msgno, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void dbk_dur_log(int msgno, int kind, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
using dbk_dur_report_fn = int (*)(int code, int msgno, const char* detail);
using dbk_dur_log_fn = void (*)(int msgno, int kind, const char* text);
void dbk_dur_set_reporters(dbk_dur_report_fn report, dbk_dur_log_fn log);
// A plain line of the recovery and commit code ("Auto-recovery of ..."),
// without the kernel's prefix; standard error unless the kernel routes it.
void dbk_dur_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
using dbk_dur_line_fn = void (*)(const char* line);
void dbk_dur_set_line_sink(dbk_dur_line_fn sink);
const char* dbk_dur_error_text(int code);

struct iovec;
namespace dur {
// Writes the iovcnt buffers of iov one after the other from off, as few
// system calls as the buffers allow; partial writes are resumed. Returns 0,
// or -1 with errno set (ENOSPC for a write that made no room).  The page
// cache's writes in place use it too.
int pwritev_all(int fd, const struct iovec* iov, int iovcnt, uint64_t off);
}  // namespace dur

// ---- Transaction activity file (dur_taf.cpp) ---------------------------
int dbk_dur_set_taf_retry(dbk_dur_t* dur, int pause_ms, int tries);
std::string dbk_taf_path(const dbk_dur_t* dur);
int dbk_taf_open(dbk_dur_t* dur);
int dbk_taf_access(dbk_dur_t* dur, int wait_for_free_slot);
int dbk_taf_release(dbk_dur_t* dur);
int dbk_taf_release_if_changed(dbk_dur_t* dur);
int taf_add(dbk_dur_t* dur, const char* log_path);
int dbk_taf_del(dbk_dur_t* dur, const char* log_path);
int dbk_taf_sync(dbk_dur_t* dur);
// Syncs a slot delete the commit left unsynced. Without a lock manager the
// commit's delete is not synced (nothing needs it durable then); it must be
// before the database files change outside a commit, or the slot could come
// back after a crash and replay the log over the newer bytes. A commit's own
// add syncs it, and so does the close.
int dbk_taf_settle(dbk_dur_t* dur);
int dbk_taf_close(dbk_dur_t* dur);
// Lock-and-read / write-and-unlock steps (the lock only with a lock manager).
int dbk_taf__lock(dbk_dur_t* dur);
int dbk_taf__unlock(dbk_dur_t* dur);
int dbk_taf__read(dbk_dur_t* dur);
int dbk_taf__write(dbk_dur_t* dur);

// ---- Journal and checkpoint file (dur_tjf.cpp) -------------------------
int dbk_dur_set_tjf_limit(dbk_dur_t* dur, long bytes);
std::string dbk_tjf_path(const dbk_dur_t* dur);
std::string dbk_tcf_path(const dbk_dur_t* dur);
int dbk_tjf_open(dbk_dur_t* dur);
int dbk_tjf_start(dbk_dur_t* dur);
// Journals len bytes at byte pos_in_slot of slot `slot` of data file `file`.
int dbk_tjf_log_record_change(dbk_dur_t* dur, int file, uint64_t slot, uint32_t pos_in_slot,
                              const void* bytes, uint32_t len, uint16_t writer);
// Journals len bytes at byte pos_in_page of page `page` of file `file`.
int dbk_tjf_log_page_change(dbk_dur_t* dur, int file, uint64_t page, uint32_t pos_in_page,
                            const void* bytes, uint32_t len, uint16_t writer);
int dbk_tjf_log_files(dbk_dur_t* dur);
int tjf_commit(dbk_dur_t* dur);
int dbk_tjf_abort(dbk_dur_t* dur);
int dbk_tjf_find_outcome(dbk_dur_t* dur, uint32_t id);
int dbk_checkpoint_perform(dbk_dur_t* dur);
int Tjf_truncate(dbk_dur_t* dur, int rename_aside, uint32_t id_counter);
int dbk_tjf_close(dbk_dur_t* dur);
// What other writers changed, read from the journal's tail: a task that
// caches pages of a shared database drops only the pages these ranges touch.
struct dbk_tjf_change_t {
  uint16_t file;  // the writer's file number
  uint64_t off;   // byte offset in that file
  uint32_t len;
};
struct dbk_tjf_watch_t {
  struct txn {
    std::vector<uint16_t> pairs;  // FILES pairs: file number, checkpoint-file slot
    std::vector<dbk_tjf_change_t> changes;
  };
  bool valid = false;
  uint32_t trunc = 0;              // id counter at the journal's last truncation
  uint64_t pos = 0;                // end of the entries read so far
  std::map<uint32_t, txn> open;    // transactions whose START was read, no outcome yet
  std::vector<std::string> slots;  // checkpoint-file names by slot, as far as read
};
struct dbk_tjf_range_t {
  int file;  // index into the task's file table
  uint64_t off;
  uint32_t len;
};
// Reads the journal entries appended since the last call and adds to *out
// the ranges the transactions committed among them changed in this task's
// files. *all is set when changes may have escaped the list (first call,
// journal emptied, damaged or missing, a transaction begun before the
// first call): the caller then takes every file as changed.
int dbk_tjf_watch(dbk_dur_t* dur, dbk_tjf_watch_t* w, std::vector<dbk_tjf_range_t>* out, bool* all);
// Header lock of the journal (exclusive on bytes 0..27, 61 tries).
int dbk_tjf__lock(dbk_dur_t* dur);
int dbk_tjf__unlock(dbk_dur_t* dur);
// Rename a damaged file aside under "%s.%x" or "%s.%x.%d"; never replaces.
int dbk_tjf__rename_aside(const std::string& path, uint32_t now, std::string* out_name);

// ---- Transaction log file (dur_ovf.cpp) --------------------------------
int dbk_ovf_setup(dbk_dur_t* dur, int index_blocks);
// Grows or shrinks the index-block pool of a live task (leaving blocks are
// written first).
int dbk_ovf_resize(dbk_dur_t* dur, int index_blocks);
int dbk_ovf_init(dbk_dur_t* dur);
// Gives file `file` its descriptor and index area; next_free is the next free
// slot (data file) or node page (key file) of its page zero.
int dbk_ovf_file_init(dbk_dur_t* dur, int file, uint64_t next_free);
// Takes back file `file`'s descriptor while nothing of the file is in the
// log (its page P read before another writer grew the file): 1 when taken
// back, so that the next dbk_ovf_file_init sets P again; 0 when the file has
// no descriptor or has pages or its page zero logged.
int dbk_ovf_file_forget(dbk_dur_t* dur, int file);
// Writes changed page `page` of `file` out during a transaction; *log_pos is
// the cache buffer's log position (0 none), updated when the page goes to the
// log. The caller has stamped the page's write time.
int dbk_ovf_write(dbk_dur_t* dur, int file, uint64_t page, const uint8_t* image, uint64_t* log_pos);
int dbk_ovf_search(dbk_dur_t* dur, int file, uint64_t page, uint64_t* log_pos);
// Reads the image logged at log_pos (page-size bytes of `file`).
int dbk_ovf_read_image(dbk_dur_t* dur, int file, uint64_t log_pos, uint8_t* image);
int dbk_ovf_write_page_zero(dbk_dur_t* dur, int file, const uint8_t rec[28]);
// on = 1 (a flush of many pages) or 2 (the cache's spills, while the
// transaction's pages are still in use): page images dbk_ovf_write appends
// to the log may wait and go out together, up to 32 KiB at a time; on = 0
// ends that. Waiting images are
// written by the next o_flush, or first by anything that reads the log or
// rewrites an image in it; an abort (dbk_ovf_init) drops them.
int dbk_ovf_batch(dbk_dur_t* dur, int on);
int o_flush(dbk_dur_t* dur);
int O_update(dbk_dur_t* dur);
int dbk_ovf_close(dbk_dur_t* dur);

// ---- Recovery (dur_recover.cpp) ----------------------------------------
int dbk_recover_log(dbk_dur_t* dur, const char* log_path);
int dbk_recover_log_or_exit(dbk_dur_t* dur, const char* log_path);
int dbk_recover_named_log(dbk_dur_t* dur, const char* log_path);
int dbk_recovery_first_open(dbk_dur_t* dur);
int dbk_recovery_check_taf(dbk_dur_t* dur);
int dbk_rollforward(dbk_dur_t* dur, int verbose);
// Whether a log path from the activity file or the lock manager names a
// regular file inside the database's own "logs" directory; 0 or -907.
int dbk_recover__check_log_path(const dbk_dur_t* dur, const char* log_path);
// The journal id a log of this database names at offset 2 (0: written
// without the journal); -1 when the log cannot be opened or read.
int dbk_recover__log_journal_id(const dbk_dur_t* dur, const char* log_path, uint32_t* id);

// ---- Commit and abort (dur_commit.cpp) ---------------------------------
// The kernel's dbk_trans_begin calls this after its dio_flush and refusals.
int dbk_dur_trans_begin(dbk_dur_t* dur, const char* id);
// Trend steps 1 to 14. A failure with dur->commit_in_progress set is past the
// point of no return: the caller must end the process (dbk_dur_commit_fatal).
int dbk_dur_commit(dbk_dur_t* dur);
// dbk_trans_end's ending: reports 549 and ends the process abnormally.
[[noreturn]] void dbk_dur_commit_fatal(dbk_dur_t* dur, int status);
// dbk_trans_abort steps 1, 2, 3 and 5; the kernel then drops the task's
// cached pages and page-zero changes and frees its locks.
int dbk_dur_abort(dbk_dur_t* dur);

#endif
