// dbk_lock.h - per-task state of the lock-manager client (dbk_lmc.cpp) and of
// the lock tables (dbk_lock.cpp).
//
// All of it belongs to one task and is used by one call at a time, like the
// rest of the task context.  The state is created on first use (an open in a
// lock-manager mode) and dropped when the task closes its databases.
//
// Lock letters: 'f' free, 'r' read, 'i' intent (read now, write at commit),
// 'w' write, 'x' exclusive; 'k' is the keep request, never a state.
//
// Lock count of a file:
//   0   not locked            n > 0  read-locked by n items
//   -1  write-locked          -2     intent-locked
// A file held by an 'x' item counts in `excl` instead.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbk_durable.h"
#include "dbk_int.h"
#include "lockmgr/lm_proto.h"

// One record type, set or key field of an open database.
struct dbk__lkitem {
  uint32_t first = 0;  // the files it covers: dbk__lk::item_files[first, first + count)
  uint32_t count = 0;
  char state = 'f';   // current letter
  char prev = 'f';    // letter before the last change (undo of a group)
  bool keep = false;  // kept in this transaction ('k')
  bool held = false;  // in dbk__lk::held
};

// One database file of the task.
struct dbk__lkfile {
  int count = 0;      // lock count (see above)
  int excl = 0;       // items holding the file with 'x'
  int keep = 0;       // kept items covering the file in this transaction
  int16_t lmid = 0;   // lock-manager file id, 0 before registration
  uint32_t seen = 0;  // manager clock of the last lock reply that listed it
};

struct dbk__lk {
  // Connection (dbk_lmc.cpp).
  int fd = -1;              // socket to the lock manager, -1 when not connected
  int slot = 0;             // slot from the greeting reply
  bool registered = false;  // files announced
  int open_first = 0;       // files [open_first, end) are being announced
  int close_first = 0;      // files [close_first, close_end) are being released
  int close_end = 0;
  uint32_t taf_id[2] = {0, 0};  // activity-file identity sent in the greeting
  uint32_t taf_time = 0;
  lm_open_reply oreply;       // last registration reply
  std::vector<uint8_t> outq;  // LM_TREND held to travel with the next frame
  bool spin = true;           // the last lock reply came within the spin time

  // Tables (dbk_lock.cpp); index = absolute record, set, field, file.
  bool tables = false;  // built (shared mode)
  std::vector<dbk__lkitem> recs, sets, keys;
  // Every item's absolute file numbers, ascending, one run after another: one
  // block for all of them rather than one an item.
  std::vector<int> item_files;
  std::span<const int> files_of(const dbk__lkitem& it) const {
    return {item_files.data() + it.first, it.count};
  }
  // Every item not free or kept is listed here (some free ones may be too),
  // so the end of a transaction visits these instead of every table entry.
  std::vector<dbk__lkitem*> held;
  std::vector<dbk__lkfile> files;

  std::vector<lm_lock_pair> req;  // pending LM_LOCK pairs
  std::vector<int16_t> freereq;   // pending LM_FREE ids
  lm_lock_reply reply;            // last lock reply
  std::vector<uint8_t> frame;     // scratch frame

  // Pages other writers changed, from the journal's tail (journaling tasks):
  // a file found changed at a grant drops these instead of all its pages.
  dbk_tjf_watch_t jwatch;
  std::vector<std::vector<uint64_t>> jpages;  // per file, not yet dropped
  std::vector<char> jwhole;                   // per file: drop every page
};

// The active task's state, created when missing (null: out of memory).
dbk__lk* dbk__lk_get();

// ---- lock tables (dbk_lock.cpp) ----
// May the active task read (change = false) or change the file?  0, or the
// reported -24 / -31 with the caller's message number.
int dbk__lock_check(int file, bool change, int msgno);
// Applies the file change times of the last lock reply (cache invalidation).
int dbk_lock_apply_file_times(void);
// Resets every item: kept ones become 'r', 'x' stays, the rest 'f'.
void dbk__lock_reset_items(void);
// Drops the tables and the connection state of a closing (or failed) open.
void dbk__lk_drop(void);
// Sends what the client holds back (LM_TREND at the end of a commit).
int dbk__lm_flush(void);
