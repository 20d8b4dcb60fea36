/*
 * rgy_keys.h - the key file beside a large class file (private).
 *
 * "<class file>.keys" lets a process that searches a class by one of its
 * key fields, or adds an entry to it, read the few lines it needs instead
 * of the whole class.  Its writer puts it beside the class file after each
 * change it makes under the class's lock; it holds, for the file exactly as
 * that writer left it (device, inode, size, both times), where each line in
 * force lies, by the hash of its value in each key field.  A key file that
 * does not describe the class file as it stands now (a hand edit, a writer
 * killed between the two files, a torn or foreign key file) is ignored and
 * the class is read whole; the next writer puts a fresh one.  It is not
 * synced: losing it costs a whole read, never an entry.
 *
 * Layout (little-endian, fixed width):
 *
 *   OFF  SIZE  FIELD
 *     0     8  magic "TVRGYKY2"
 *     8     4  class (int32)
 *    12     4  number of key fields F (1..4)
 *    16     8  class file device
 *    24     8  class file inode
 *    32     8  class file size
 *    40    16  modification time: seconds, nanoseconds (int64 each)
 *    56    16  status change time: seconds, nanoseconds
 *    72     8  bytes of the lines in force, line ends included
 *    80     8  number of lines in force
 *    88     8  reserved, 0
 *    96  8*F   per key field: field number (uint32), entry count N (uint32)
 *     .  16*N  per key field, in the order above: value hash (uint64),
 *              line (uint64: offset << 20 | length), sorted
 *   end-8   8  sum: text_hash of the bytes before the entries, plus
 *              (modulo 2^64) entry_mix of each entry
 *
 * A line's offset is where its first byte lies in the class file and its
 * length excludes the line end; a line is at most 1 MiB - 1 bytes.  The
 * sum is kept entry by entry, so a writer that adds a line to the key file
 * it read does not hash the file again; a reader checks it in the same pass
 * that checks the entries' order and places.  entry_mix is one-to-one in
 * the hash and in the line, so any change to one entry changes the sum, and
 * the order check sees entries moved.  Key files of the writers before
 * (magic "TVRGYKY1", a text_hash of everything) are passed over as foreign:
 * the class is read whole once and the next writer puts a fresh one.
 *
 * Once its key file is in place, a writer stamps it in the class's lock
 * file (offset 0, 80 bytes): "TVRGYKS2", then the key file's device,
 * inode, size, modification and status change times (seconds and
 * nanoseconds), as stat gives them after the rename, each a little-endian
 * uint64, then the 16 bytes of the kernel's boot identity.  A reader of
 * the same boot whose key file has exactly that status takes its entries
 * and sum as the writer left them; any other key file (a stamp torn,
 * missing, for another file or of another boot, a key file changed since)
 * has its entries checked and its sum computed as above.  Unsynced bytes
 * written over a spare may be lost in a crash while its status is not:
 * the boot in the stamp keeps a reader from taking them unchecked.
 */
#ifndef XDR2_RGY_KEYS_H
#define XDR2_RGY_KEYS_H

#include <stdint.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/unset_alloc.h"
#include "rgy_store.h"

namespace rgy {

// Classes of fewer lines in force than this keep no key file: reading them
// whole is as quick.
constexpr size_t kKeysMinLines = 256;

// The fields a class's key file holds, in their order; 0 when the class
// keeps none.
int32_t key_fields(int32_t cls, const int32_t** fields);

// An allocator whose containers grow without setting the new bytes.
template <class T>
using NoZero = os_unset_alloc<T>;

// What an entry (value hash, line) of key field i adds to a key file's sum.
// An odd multiplier for each field and a shift: one-to-one in either
// value, and not additive, so changes to two entries rarely cancel.
inline uint64_t entry_mix(int32_t i, uint64_t hash, uint64_t line) {
  const uint64_t by_field = 0xc2b2ae3d27d4eb4full + 2 * static_cast<uint64_t>(i);
  const uint64_t h = hash ^ line * by_field;
  return h ^ (h >> 29);
}

// A key file's descriptor, closed with its holder; moved, never copied.
struct KeysFd {
  int fd = -1;
  KeysFd() = default;
  KeysFd(KeysFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  KeysFd& operator=(KeysFd&& o) noexcept;
  KeysFd(const KeysFd&) = delete;
  KeysFd& operator=(const KeysFd&) = delete;
  ~KeysFd() { reset(); }
  void reset();
};

struct Keys {
  int32_t cls = 0;
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
  uint64_t live = 0, lines = 0;
  // The key fields' entries as the file lays them out, field after field
  // (key_fields order), count[i] of 16 bytes each: kept as bytes, so a
  // process reads and searches them without unpacking them.  Grown without
  // zeroing: a read puts the file's bytes straight in.
  std::vector<char, NoZero<char>> tables;
  uint32_t count[4] = {};
  // entry_mix of every entry, summed: follows each entry put or taken out.
  uint64_t entry_sum = 0;
  // A key file left where it lies (keys_open): open here, its entries from
  // byte file_at on, read as a search needs them; tables stays empty.
  KeysFd file;
  uint64_t file_at = 0;
  bool in_file() const { return file.fd >= 0; }
  bool describes(const struct stat& st) const;
  void set_identity(const struct stat& st);
  // Entry j of key field i: (value hash, offset << 20 | length); of a key
  // file left where it lies, {~0, ~0} when it cannot be read.
  std::pair<uint64_t, uint64_t> entry(int32_t i, uint64_t j) const;
  // Puts entry j of key field i, the sum following; the entries in memory
  // (not in_file(): keys_load first).
  void set_entry(int32_t i, uint64_t j, std::pair<uint64_t, uint64_t> e);

 private:
  size_t at(int32_t i, uint64_t j) const;
};

constexpr uint64_t kKeyLenBits = 20;
inline uint64_t key_line(uint64_t off, uint64_t len) {
  return off << kKeyLenBits | len;
}
inline uint64_t key_off(uint64_t v) {
  return v >> kKeyLenBits;
}
inline uint64_t key_len(uint64_t v) {
  return v & ((uint64_t{1} << kKeyLenBits) - 1);
}

std::string format_keys(const Keys& k);
// The key file's bytes into *k: 0, or RGY_ST_BAD_FILE with the reason.
int32_t parse_keys(const char* p, size_t n, Keys* k, std::string* why);

// Fills k's tables and counts from the entry lines in force of a class
// file's text; false when a line cannot be named in a key file.
bool keys_build(Keys* k, const char* text, const std::vector<Line>& lines);
// Adds the key values of one entry line at off to k's tables, keeping
// them sorted; k's entries in memory, as for the call below.
void keys_add_line(Keys* k, const char* p, size_t len, uint64_t off);
// Takes the entries of one entry line at off out of k's tables: false
// when k does not name that line by each of its key values.
bool keys_remove_line(Keys* k, const char* p, size_t len, uint64_t off);
// The lines of k whose field holds a value of this hash, (offset, length),
// into *out: false when a key file left where it lies could not be read.
bool keys_lookup(const Keys& k, int32_t field, uint64_t hash,
                 std::vector<std::pair<uint64_t, uint64_t>>* out);

// The key file's name beside a class file.
std::string keys_file(const ClassInfo& ci);
// Reads dir's key file of the class and checks it describes the class file
// of status st: true with *k filled, or false (absent, foreign, torn, or
// for another state of the class file).
bool keys_read(const std::string& dir, const ClassInfo& ci, const struct stat& st, Keys* k);
// keys_read for a process about to search a few times or add: a key file
// its writer stamped is left where it lies (k->in_file()), its entries
// read as each search needs them; any other is read and checked whole.  A
// search through one must make sure afterwards that the class file is
// still the one k describes (or hold the class's lock): writers change the
// class file before they write over a key file it swapped out.
bool keys_open(const std::string& dir, const ClassInfo& ci, const struct stat& st, Keys* k);
// Reads the entries of a key file left where it lies into k's tables and
// checks them against its sum: false (k unchanged) when they do not hold.
bool keys_load(Keys* k);
// Puts in place the key file of k (left where it lies, the caller holding
// the class's lock since it checked that k describes the class file) with
// the entry line at off added, for the class file now of status st.  The
// unchanged entries are copied from file to file by the kernel.  Kills
// leave what keys_write leaves.
void keys_write_added(const std::string& dir, const ClassInfo& ci, const Keys& k, const char* p,
                      size_t len, uint64_t off, const struct stat& st);
// Puts k in place, without syncing: written over the spare (the key file
// the last writer swapped out, "<class file>.keys.spare") or a new one, then
// swapped in; the caller holds the class's lock.  A failure leaves no key
// file.
void keys_write(const std::string& dir, const ClassInfo& ci, const Keys& k);
// Removes the class's key file and its spare, if any.
void keys_remove(const std::string& dir, const ClassInfo& ci);

}  // namespace rgy

#endif  // XDR2_RGY_KEYS_H
