// dur_taf.cpp -- the transaction activity file "tvdbk.taf".
//
// The file names the transaction logs of commits that are copying pages into
// the database files. A slot still filled after its process died tells the
// next opener to finish that commit from the log.
//
// OFFSET  SIZE      DESCRIPTION
// 0       2         magic: 0x3EAF created; 0x2EAF once a journaling task wrote it;
//                   0x1EAF old format (no time or identifier, slots at offset 2)
// 2       4         creation time (seconds since 1970)
// 6       8         identifier: two u32 words from a fresh UUID
// 14      5 x 1028  slots
//
// Slot (1028 bytes):
// 0       2         checksum: 0xBEEF + every byte of the path up to its NUL
// 2       1025      transaction log path, NUL-terminated and NUL-padded ("" = empty)
// 1027    1         padding
//
// Lock: exclusive byte range 0..5139, taken only when a lock manager is used.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dur_internal.h"
#include "os/file.h"

using namespace dur;

namespace {

constexpr size_t kSlots = 5;
constexpr size_t kSlotSize = 1028;
constexpr size_t kFileSize = 14 + kSlots * kSlotSize;  // 5154
constexpr uint64_t kLockLen = 5140;

uint16_t slot_sum(const char* path) {
  uint16_t sum = 0xBEEF;
  for (size_t i = 0; i < 1025 && path[i]; i++) sum = uint16_t(sum + uint8_t(path[i]));
  return sum;
}

void taf__encode(const dbk_dur_t* dur, uint8_t* out) {
  memset(out, 0, kFileSize);
  uint16_t magic = dur->taf_magic;
  if (magic == 0x3EAF && (dur->options & DBK_DUR_OPT_JOURNAL)) magic = 0x2EAF;
  os_put_le16(out, magic);
  os_put_le32(out + 2, dur->taf_time);
  os_put_le32(out + 6, dur->taf_ident[0]);
  os_put_le32(out + 10, dur->taf_ident[1]);
  for (size_t s = 0; s < kSlots; s++) {
    uint8_t* slot = out + 14 + s * kSlotSize;
    os_put_le16(slot, slot_sum(dur->taf_slots[s]));
    memcpy(slot + 2, dur->taf_slots[s], strnlen(dur->taf_slots[s], 1025));
  }
}

}  // namespace

int dbk_dur_set_taf_retry(dbk_dur_t* dur, int pause_ms, int tries) {
  dur->taf_pause_ms = pause_ms;
  dur->taf_tries = tries;
  return 0;
}

std::string dbk_taf_path(const dbk_dur_t* dur) {
  return dbk_dur_resolve(dur, dur->journal_dir + "tvdbk.taf");
}

int dbk_taf__write(dbk_dur_t* dur) {
  uint8_t buf[kFileSize];
  if (dur->taf_magic == 0x3EAF && (dur->options & DBK_DUR_OPT_JOURNAL)) dur->taf_magic = 0x2EAF;
  taf__encode(dur, buf);
  if (os_pwrite_full(dur->taf_fd, buf, kFileSize, 0) != 0)
    return dbk_dur_report(-907, 278, "taf write: errno = %d", errno);
  dur->taf_disk_magic = os_le16(buf);
  if ((dur->options & DBK_DUR_OPT_SYNC) && fsync(dur->taf_fd) != 0)
    return dbk_dur_report(-907, 279, "taf sync: errno = %d", errno);
  if (dur->options & DBK_DUR_OPT_SYNC) dur->taf_unsynced = 0;
  return 0;
}

// Writes slot s alone, with the header only when its magic changes: a
// commit's add and delete then rewrite 1028 bytes, not the whole file.
// The old format, whose slots sit elsewhere, is rewritten whole.
static int taf__write_slot(dbk_dur_t* dur, size_t s, bool sync) {
  if (dur->taf_magic == 0x3EAF && (dur->options & DBK_DUR_OPT_JOURNAL)) dur->taf_magic = 0x2EAF;
  if (dur->taf_disk_magic != 0x2EAF && dur->taf_disk_magic != 0x3EAF) return dbk_taf__write(dur);
  uint8_t buf[kFileSize];
  taf__encode(dur, buf);
  size_t off = 14 + s * kSlotSize;
  if (os_pwrite_full(dur->taf_fd, buf + off, kSlotSize, int64_t(off)) != 0)
    return dbk_dur_report(-907, 278, "taf write: errno = %d", errno);
  if (dur->taf_disk_magic != dur->taf_magic) {
    if (os_pwrite_full(dur->taf_fd, buf, 2, 0) != 0)
      return dbk_dur_report(-907, 278, "taf write: errno = %d", errno);
    dur->taf_disk_magic = dur->taf_magic;
  }
  if (!(dur->options & DBK_DUR_OPT_SYNC)) return 0;
  if (!sync) {
    dur->taf_unsynced = 1;
    return 0;
  }
  // The file never changes size: a data sync is enough.
  if (os_fdatasync(dur->taf_fd) != 0)
    return dbk_dur_report(-907, 279, "taf sync: errno = %d", errno);
  dur->taf_unsynced = 0;
  return 0;
}

int dbk_taf__read(dbk_dur_t* dur) {
  uint8_t buf[kFileSize];
  long n = os_pread_full(dur->taf_fd, buf, kFileSize, 0);
  if (n < 0) return dbk_dur_report(-912, 282, nullptr);
  if (n < 2) return dbk_dur_report(-907, 283, nullptr);
  uint16_t magic = os_le16(buf);
  dur->taf_disk_magic = magic;
  size_t slots_at;
  if (magic == 0x1EAF) {
    // Old format: taken as current, written back in the current format.
    dur->taf_magic = 0x3EAF;
    dur->taf_time = 1;
    if (dur->taf_ident[0] == 0 && dur->taf_ident[1] == 0) new_ident(dur->taf_ident);
    slots_at = 2;
  } else if (magic == 0x2EAF || magic == 0x3EAF) {
    if (n < 6) return dbk_dur_report(-907, 284, nullptr);
    if (n < 14) return dbk_dur_report(-907, 285, nullptr);
    dur->taf_magic = magic;
    dur->taf_time = os_le32(buf + 2);
    dur->taf_ident[0] = os_le32(buf + 6);
    dur->taf_ident[1] = os_le32(buf + 10);
    slots_at = 14;
  } else {
    return dbk_dur_report(-907, 286, "bad taf magic 0x%04X", magic);
  }
  if (size_t(n) < slots_at + kSlots * kSlotSize) return dbk_dur_report(-907, 287, nullptr);
  for (size_t s = 0; s < kSlots; s++) {
    const uint8_t* slot = buf + slots_at + s * kSlotSize;
    char path[1026];
    memcpy(path, slot + 2, 1025);
    path[1025] = 0;
    bool terminated = memchr(slot + 2, 0, 1025) != nullptr;
    if (!terminated || os_le16(slot) != slot_sum(path)) {
      dbk_dur_log(534, 1, "Note:  TAF entry #%d is corrupt, skipping", int(s));
      path[0] = 0;
    }
    memcpy(dur->taf_slots[s], path, sizeof path);
  }
  return 0;
}

int dbk_taf__lock(dbk_dur_t* dur) {
  if (dur->use_lockmgr) {
    if (lock_range(dur->taf_fd, 0, kLockLen, dur->taf_tries, dur->taf_pause_ms) != 0)
      return dbk_dur_report(-906, 292, "taf lock failed");
  }
  // The process priority is left alone: raising it needs privileges here.
  return 0;
}

int dbk_taf__unlock(dbk_dur_t* dur) {
  if (dur->use_lockmgr && dur->taf_fd >= 0) unlock_range(dur->taf_fd, 0, kLockLen);
  return 0;
}

// Makes the file at path when there is none: 1 made (dur holds it open),
// 0 another opener made it first (*fd is its open), or a report's status.
// Out of line: its state and bytes (11 KiB) stay off the stack of the
// opens that find the file, under which the file is read.
[[gnu::noinline]] static int taf__create(dbk_dur_t* dur, const std::string& path, int* fd) {
  // A new file appears whole, so that no opener ever reads half of one.
  dbk_dur_t fresh_state;
  fresh_state.options = dur->options;
  fresh_state.taf_magic = 0x3EAF;
  fresh_state.taf_time = now32();
  new_ident(fresh_state.taf_ident);
  uint8_t buf[kFileSize];
  taf__encode(&fresh_state, buf);
  int r = create_file_atomic(path, buf, kFileSize, 0, fd);
  if (r < 0) return dbk_dur_report(-907, 288, "create of \"%s\": errno = %d", path.c_str(), errno);
  if (r != 0) return 0;
  dur->taf_fd = *fd;
  dur->taf_magic =
      fresh_state.taf_magic == 0x3EAF && (dur->options & DBK_DUR_OPT_JOURNAL) ? 0x2EAF : 0x3EAF;
  dur->taf_time = fresh_state.taf_time;
  memcpy(dur->taf_ident, fresh_state.taf_ident, sizeof dur->taf_ident);
  memset(dur->taf_slots, 0, sizeof dur->taf_slots);
  return 1;
}

int dbk_taf_open(dbk_dur_t* dur) {
  if (dur->taf_fd >= 0) return 0;
  std::string path = dbk_taf_path(dur);
  int fd = open_nofollow(path, O_RDWR);
  if (fd < 0 && errno == ENOENT) {
    const int made = taf__create(dur, path, &fd);
    if (made != 0) return made == 1 ? 0 : made;
  }
  if (fd < 0) return dbk_dur_report(-907, 289, "open of \"%s\": errno = %d", path.c_str(), errno);
  dur->taf_fd = fd;
  int st = dbk_taf__lock(dur);
  if (st != 0) {
    dbk_taf_close(dur);
    return st;
  }
  st = dbk_taf__read(dur);
  dbk_taf__unlock(dur);
  return st;
}

int dbk_taf_access(dbk_dur_t* dur, int wait_for_free_slot) {
  int st = dbk_taf_open(dur);
  if (st != 0) return st;
  for (;;) {
    st = dbk_taf__lock(dur);
    if (st != 0) {
      dbk_taf_close(dur);
      return st;
    }
    st = dbk_taf__read(dur);
    if (st != 0) {
      dbk_taf__unlock(dur);
      return st;
    }
    if (!wait_for_free_slot) return 0;
    for (size_t s = 0; s < kSlots; s++)
      if (!dur->taf_slots[s][0]) return 0;
    dbk_taf__unlock(dur);
    sleep(5);
  }
}

int dbk_taf_release(dbk_dur_t* dur) {
  int st = dbk_taf__write(dur);
  dbk_taf__unlock(dur);
  return st;
}

// Releases the lock taken by dbk_taf_access, writing the file back only when
// its bytes would change (an old format, a journaling writer's mark, a
// corrupt slot cleared): the opens that merely check it leave it unwritten.
int dbk_taf_release_if_changed(dbk_dur_t* dur) {
  if (dur->taf_magic == 0x3EAF && (dur->options & DBK_DUR_OPT_JOURNAL)) dur->taf_magic = 0x2EAF;
  uint8_t want[kFileSize];
  taf__encode(dur, want);
  bool same = dur->taf_disk_magic == dur->taf_magic;
  // The file is compared a slot's length at a time: one more buffer of its
  // size would lie under the open's deepest calls.
  uint8_t have[kSlotSize];
  for (size_t at = 0; same && at < kFileSize; at += sizeof have) {
    const size_t n = std::min(sizeof have, kFileSize - at);
    same = os_pread_full(dur->taf_fd, have, n, int64_t(at)) == long(n) &&
           memcmp(want + at, have, n) == 0;
  }
  if (!same) return dbk_taf_release(dur);
  dbk_taf__unlock(dur);
  return 0;
}

int taf_add(dbk_dur_t* dur, const char* log_path) {
  if (!log_path || !*log_path || strlen(log_path) > 1024)
    return dbk_dur_report(-35, 683, "log path \"%.64s\"", log_path ? log_path : "");
  int st = dbk_taf_access(dur, 1);
  if (st != 0) return st;
  dur->taf_own_slot = -1;
  size_t slot = 0;
  while (slot < kSlots && dur->taf_slots[slot][0]) slot++;
  if (slot == kSlots)
    return dbk_dur_report(-907, 287, "no free taf slot");  // access waited for one
  bool alone = true;
  for (size_t s = 0; s < kSlots; s++) alone = alone && strcmp(dur->taf_slots[s], log_path) != 0;
  memset(dur->taf_slots[slot], 0, sizeof dur->taf_slots[slot]);
  memcpy(dur->taf_slots[slot], log_path, strlen(log_path));
  DBK_FAULT_POINT("taf_add.before_write");
  st = taf__write_slot(dur, slot, true);
  if (st != 0) return st;  // lock stays held: the committing process ends
  DBK_FAULT_POINT("taf_add.after_write");
  if (alone) dur->taf_own_slot = int(slot);
  dbk_taf__unlock(dur);
  return 0;
}

int dbk_taf_del(dbk_dur_t* dur, const char* log_path) {
  int own = dur->taf_own_slot;
  dur->taf_own_slot = -1;
  // The slot this commit filled is its own until emptied: nobody else writes
  // it, and whole-file rewriters read and write under the lock taken here, so
  // the delete needs no read.  Only the lock stays, for those rewriters.
  if (own >= 0 && dur->taf_fd >= 0 && strcmp(dur->taf_slots[own], log_path) == 0 &&
      (dur->taf_disk_magic == 0x2EAF || dur->taf_disk_magic == 0x3EAF)) {
    int st = dbk_taf__lock(dur);
    if (st != 0) return st;
    memset(dur->taf_slots[own], 0, 1026);
    if ((st = taf__write_slot(dur, size_t(own), dur->use_lockmgr != 0)) != 0) return st;
    dbk_taf__unlock(dur);
    return 0;
  }
  int st = dbk_taf_access(dur, 0);
  if (st != 0) return st;
  for (size_t s = 0; s < kSlots; s++) {
    if (!dur->taf_slots[s][0] || strcmp(dur->taf_slots[s], log_path) != 0) continue;
    memset(dur->taf_slots[s], 0, 1026);
    // The commit is durable already; with other users the delete is synced
    // at once, since their writes do not know to sync it first.
    if ((st = taf__write_slot(dur, s, dur->use_lockmgr != 0)) != 0) return st;
  }
  dbk_taf__unlock(dur);
  return 0;
}

int dbk_taf_sync(dbk_dur_t* dur) {
  int st = dbk_taf_open(dur);
  if (st != 0) return st;
  if (fsync(dur->taf_fd) != 0) return dbk_dur_report(-907, 280, "taf sync: errno = %d", errno);
  dur->taf_unsynced = 0;
  return 0;
}

int dbk_taf_settle(dbk_dur_t* dur) {
  if (!dur->taf_unsynced || dur->taf_fd < 0) return 0;
  if (os_fdatasync(dur->taf_fd) != 0)
    return dbk_dur_report(-907, 280, "taf sync: errno = %d", errno);
  dur->taf_unsynced = 0;
  return 0;
}

int dbk_taf_close(dbk_dur_t* dur) {
  dbk_taf_settle(dur);
  dur->taf_unsynced = 0;
  dur->taf_own_slot = -1;
  if (dur->taf_fd >= 0) close(dur->taf_fd);
  dur->taf_fd = -1;
  return 0;
}
