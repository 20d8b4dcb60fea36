// dur_internal.h -- helpers shared by the durability modules: vectored
// writes, the retrying open-file-description lock, atomic creation and the
// journal readers.  Fields and plain file I/O come from platform/os.
#ifndef DBK_DUR_INTERNAL_H
#define DBK_DUR_INTERNAL_H

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/uio.h>

#include "dbk_durable.h"
#include "os/bytes.h"
#include "os/file.h"

namespace dur {

// Exclusive open-file-description lock on [start, start+len): `tries` rounds
// of a blocking attempt (10 non-blocking tries one second apart), `pause_ms`
// between rounds. Returns 0 or -1.
int lock_range(int fd, uint64_t start, uint64_t len, int tries, int pause_ms);
int unlock_range(int fd, uint64_t start, uint64_t len);

// Seconds since 1970 as the 32-bit time the files store.
uint32_t now32();
// Two identifier words from a fresh random UUID: the second and third
// groups (second in the high half), then the first group.
void new_ident(uint32_t out[2]);

// Opens a file the engine creates or rewrites: never through a symlink,
// created with mode 0600.
int open_nofollow(const std::string& path, int flags);

// ---- journal and checkpoint-file readers (dur_tjf.cpp) ----
// One journal entry as read from the file.
struct tjf_entry {
  uint64_t pos = 0;  // byte offset of the entry in the journal
  uint32_t id = 0;
  uint16_t len = 0;  // L, header included, padding excluded
  uint16_t type = 0;
  const uint8_t* data = nullptr;  // the L bytes (header and body)
};
enum { READ_ENTRY = 0, READ_END = 1, READ_DAMAGED = 2 };
// Reads the entry at pos (< end) into buf (at least 65536 bytes). Strict
// readers fail on a damaged entry; tolerant ones return READ_DAMAGED after
// printing "Ignoring remaining bytes". Returns READ_* or a negative status.
int tjf_read_entry(int fd, uint64_t pos, uint64_t end, uint8_t* buf, bool strict, tjf_entry* e,
                   uint64_t* next);
// Whether a whole, valid journal entry starts after pos (below end): a
// damaged entry followed by valid ones is damage, not a torn tail.
bool tjf_valid_entry_after(int fd, uint64_t pos, uint64_t end);
// The last journal id the journal gave out (its header's counter).
int tjf_last_id(dbk_dur_t* dur, uint32_t* last);
// Reads the checkpoint-file header: the valid end, cut to the file size.
int tcf_read_header(dbk_dur_t* dur, uint64_t* end, uint64_t* start);
// Reads the TCF entry at pos: its name (NUL-terminated). READ_* or status.
int tcf_read_entry(int fd, uint64_t pos, uint64_t end, bool strict, std::string* name,
                   uint64_t* next);
// Journal entry sizes that the readers check before using an entry's body.
bool tjf_entry_len_ok(uint16_t type, uint16_t len);
// Empty journal and checkpoint headers.
void tjf_empty_header(uint8_t out[28], uint32_t id_counter);

// Creates `path` holding exactly the given bytes, padded with zeros to
// pad_to bytes, without ever showing a partly written file: the content is
// written and synced under a temporary name and then linked into place.
// Returns 0 with *fd open on the new file, 1 when the path already exists
// (*fd open on it), or -1 with errno set.
int create_file_atomic(const std::string& path, const void* data, size_t len, size_t pad_to,
                       int* fd);

// The file name inside the database's "logs" directory that a log path
// names, or "" when it names anything else.
std::string log_leaf_of(const dbk_dur_t* dur, const std::string& path);
// Opens `leaf` inside the database's "logs" directory, which must be a real
// directory (never a symbolic link); neither is followed. fd or -1 (errno).
int open_in_logs(const dbk_dur_t* dur, const std::string& leaf, int flags);

// Tunable inner retry of the lock primitive (tests shorten it).
extern int lock_inner_tries;
extern int lock_inner_pause_ms;

}  // namespace dur

#endif
