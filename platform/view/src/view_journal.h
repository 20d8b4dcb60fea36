// view_journal.h - journals of changes beside a storage file that is
// otherwise rewritten whole (load_changes beside load_state, object_changes
// beside objects): one change costs one appended record instead of a
// rewrite.  Each record, little-endian:
//     0     4  record length L (bytes, this header included; a multiple of 4)
//     4     4  CRC-32 of bytes 8..L-1
//     8     8  generation of the file it applies to
//    16     4  change (the journal's own codes)
//    20     4  records that follow in the same batch (0: the batch's last)
//    24  L-24  the change's payload
// A batch is applied whole or not at all.  Readers stop at a short or
// damaged record, one of another generation, or a batch cut short: a killed
// append, or a journal left by a writer killed between rewriting the file
// (generation + 1) and removing the journal.
#ifndef VIEW_VIEW_JOURNAL_H
#define VIEW_VIEW_JOURNAL_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "os/bytes.h"
#include "view/view_stg.h"

namespace view::journal {

constexpr size_t kHeader = 24;

// Appends one record to *out.
void put(std::string* out, uint64_t generation, uint32_t change, uint32_t follow,
         const void* payload, size_t n);

struct Rec {
  uint32_t change;
  const uint8_t* payload;
  size_t n;
};

// Applies the whole batches of generation gen at the start of data[0..n):
// decode(rec, &item) turns each record of a batch into an Item, setting
// all of it (one is filled again for each record; false: the record is
// bad and the journal ends before its batch); apply(item) is
// called for each item once the batch is whole.  The bytes of the batches
// applied.
template <typename Item, typename Decode, typename Apply>
size_t scan(const void* data, size_t n, uint64_t gen, size_t min_len, Decode decode, Apply apply) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t used = 0, off = 0;
  std::vector<Item> batch;
  Item item;  // a batch of one record is applied from here, kept nowhere
  uint32_t expect = 0;
  while (n - off >= kHeader) {
    const uint8_t* h = p + off;
    uint32_t len = os_le32(h);
    if (len < kHeader + min_len || len > n - off || (len & 3)) break;
    if (os_le32(h + 4) != stg_crc32(h + 8, len - 8)) break;
    if (os_le64(h + 8) != gen) break;
    uint32_t follow = os_le32(h + 20);
    if (!batch.empty() && follow + 1 != expect) break;
    if (!decode(Rec{os_le32(h + 16), h + kHeader, len - kHeader}, &item)) break;
    off += len;
    if (batch.empty() && follow == 0) {
      apply(item);
      used = off;
      continue;
    }
    batch.push_back(std::move(item));
    expect = follow;
    if (follow == 0) {
      for (Item& it : batch) apply(it);
      batch.clear();
      used = off;
    }
  }
  return used;
}

// Writes data at offset used of stg/name, first cutting the file there (a
// torn or stale tail), creating it (0644) when missing.  With sync, the
// file's data is synced (and the folder when the file was made); without,
// the file is noted and synced by sync_noted, at process exit on its own,
// or by the next synced append to it.  *sb gets the file's identity
// afterwards.  With expect, the file as the caller last saw it (st_ino 0:
// missing): a file that is no longer that one holds another writer's
// records, or was folded, since; nothing is then written and kBehind is
// returned.  0, or 1001 with *err naming the file.
constexpr int kBehind = -1;
int append(const std::string& stg, const char* name, uint64_t used, const std::string& data,
           bool sync, struct stat* sb, std::string* err, const struct stat* expect = nullptr);
// Until close_kept, the calling thread's appends to stg/name with an
// expected identity keep its descriptor open, and the next such append
// while the file is still as the last one left it writes through it: for a
// writer holding the file's lock across many appends, whom no other writer
// follows meanwhile.
void keep_open(const std::string& stg, const char* name);
void close_kept();
// Syncs every journal noted by an append without sync, waiting for those
// start_sync began.
void sync_noted();
// Starts the sync of stg/name, noted by an append without sync, on a thread
// of its own (and of its folder when the append made the file), so that it
// runs while the process goes on; sync_noted waits for it.  Once a process
// for a file: its later appends are synced by sync_noted.
void start_sync(const std::string& stg, const char* name);
// Syncs stg/name after an append without sync (and the folder when the
// append made it): a writer appends under its lock and syncs after
// releasing it, so that writers of one file share their syncs.  A file
// gone since was folded into its table by a writer that synced that.
// 0, or 1001 with *err naming the file.
int sync_appended(const std::string& stg, const char* name, std::string* err);

}  // namespace view::journal

#endif  // VIEW_VIEW_JOURNAL_H
