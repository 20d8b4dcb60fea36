/*
 * rgy_store.h - the registry's files and their in-memory copies (private).
 *
 * Store directory: tbs_product_etc_dir("rgy"), i.e. $TOLVANE_HOME/etc/rgy/.
 *
 *   FILE             CONTENT
 *   view_object      class 0        one text file per class
 *   view_tag         class 1
 *   vob_object       class 2
 *   vob_tag          class 3
 *   region           class 4
 *   site             class 7
 *   stgloc           class 8
 *   <file>.lock      writers of the class hold an OFD write lock on it; empty,
 *                    or the stamp of the key file its last writer put in place
 *                    (rgy_keys.h)
 *   <file>.keys      where a large class's lines lie (rgy_keys.h)
 *   <file>.keys.spare
 *                    the key file before, written over by its next writer
 *   <file>.tmp.*     a write in progress (or left by a killed writer)
 *   host             host settings: "registry host=<name>", "cur region=<name>"
 *   passwd           tag-registry password hash (crypt(3) text), mode 0600
 *   server_type      the registry server's role, "1".."4"
 *
 * Class file text (UTF-8 or plain bytes, lines end with "\n"):
 *
 *   generation=<decimal>                     first non-comment line
 *   <field>=<value>\t<field>=<value>...      one entry per line
 *
 *   Lines that are empty or start with "#" are ignored, and a "\r" before
 *   a line end is dropped, so the files can be written by hand.  <field> is a decimal 1..23, at
 * most once per line. Values escape "\\" as "\\\\", tab as "\\t", line feed as "\\n", carriage
 * return as "\\r" and any other byte below 0x20 or 0x7f as
 *   "\\xHH".  UUID fields (14, 15, 16) hold the 36-character text form;
 *   the parser accepts either case and braces and stores the lower-case
 *   form.  Readers keep the copy of a class until the file (device,
 *   inode, size, time) changes.
 *
 *   # sum=<16 hex digits>                    last line, put by the writer
 *
 *   A comment to any reader, holding text_hash() of every byte before it.
 *   While it holds, with the links of the records after it, the file is
 *   as the registry's writer left it and a reader only notes where each
 *   entry line lies; a file without it or edited since is checked line by
 *   line.  Entries are parsed one at a time as a search hands them out.
 *
 *   A change to a file that ends with its holding sum is appended as a
 *   record, so a new tag costs its own line and not a copy of the class:
 *
 *   #>                                       the record's first line
 *   <field>=<value>\t...                     an entry added
 *   -<field>=<value>\t...                    an earlier entry line of
 *                                            exactly this text removed
 *   # sum+<16 hex digits>                    text_hash() of the bytes from
 *                                            the start of the sum line
 *                                            before the record to here
 *
 *   The record is written at the file's end and synced; its writer hashes
 *   only the previous sum line and the record, and a reader follows the
 *   links back, record by record, to the whole sum they start from.  Files
 *   written before the links may hold records that begin "#+" and end with
 *   a whole sum of all before them: read and trusted as ever, and linked
 *   to by the next record.  A file that ends in anything other than a sum
 *   line, where that is the start of a record ("#>" or "#+", or a part of
 *   it) after a sum line that holds, lost its writer there: readers take
 *   the file as it was before the record, and the next writer rewrites it.
 *   Readers before the links take a file that ends in one as edited by
 *   hand: they check every line and write it whole on their next change.
 *   The generation grows only when the file is written whole: its first
 *   write, the write after a torn record, and the compaction once dead
 *   lines outweigh live ones.
 */
#ifndef XDR2_RGY_STORE_H
#define XDR2_RGY_STORE_H

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "xdr2/rgy.h"

// One registry record.  Owned by whoever holds it: the class copy inside
// the store, or a caller between rgy_create_entry/search and
// rgy_delete_entry.
struct rgy_entry_s {
  int32_t cls = 0;               // class, fixed at creation
  uint32_t present = 0;          // bit n set: field n has a value
  std::string f[RGY_F_MAX + 1];  // field texts; UUIDs in lower-case text form
  bool has(int32_t field) const { return (present >> field) & 1u; }
};

namespace rgy {

// Bounds and names of one class; an unknown class gives nullptr.
struct ClassInfo {
  int32_t cls;
  const char* file;    // file name in the store directory
  int32_t key1, key2;  // unique key fields (key2 0: one field; key1 0: none)
};
const ClassInfo* class_info(int32_t cls);

bool is_uuid_field(int32_t field);
// Longest value a field may hold in a class, in bytes.
size_t field_max(int32_t cls, int32_t field);
// Canonical lower-case text of a UUID text in any accepted form; false when
// the text is not a UUID.
bool uuid_canon(const std::string& text, std::string* out);

// Checks and stores one value into an entry: 0 or a status, with the reason
// in *why.
int32_t entry_set(rgy_entry_s* e, int32_t field, const std::string& value, std::string* why);

// Parses a class file's text.  0 with the generation and entries, or
// RGY_ST_BAD_FILE with "line N: reason" in *why.
int32_t parse_class(int32_t cls, const std::string& text, uint64_t* generation,
                    std::vector<rgy_entry_s>* entries, std::string* why);
// Where one entry line lies in a class file's text (line end and "\r" not
// counted).
struct Line {
  size_t off, len;
};
// A fast 64-bit hash of a text: the class files' sums and the value index.
uint64_t text_hash(const char* p, size_t n);
// text_hash of a text of n bytes given in pieces, for a file read through
// a window.
class TextHash {
 public:
  explicit TextHash(size_t n);
  void update(const char* p, size_t n);
  uint64_t value() const;

 private:
  static uint64_t mix(uint64_t h, const char* p) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = (h ^ w) * 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 29);
  }
  uint64_t h_;
  char pend_[8] = {};
  size_t npend_ = 0;
};

// The longest record a writer appends, marks and sum included; a larger
// change rewrites the file.
constexpr size_t kRecordMax = 1u << 20;
// The first line of an appended record, "#>\n".
const char* record_mark();
// The length of a sum line, whole or link, line end included.
constexpr size_t kSumLine = 6 + 16 + 1;
// Whether the kSumLine bytes at p are a sum line of either kind.
bool is_sum_line(const char* p);

// What of a class file's text its writers committed: bytes [0, end), and
// whether its sum holds there (its lines need no check).
struct Extent {
  size_t end;
  bool trusted;
};
// Reads len bytes at off of a text: a pointer to them (valid until the
// next call; scratch may hold them), or nullptr when they cannot be read.
using ReadAt = std::function<const char*(size_t off, size_t len, std::string* scratch)>;
// Without want_trust a text that ends with a sum line is taken whole
// without checking the sum (trusted then false): a reader that checks
// every line anyway needs only the end.
Extent committed_extent(size_t n, const ReadAt& read, bool want_trust);
Extent committed_extent(const std::string& text);

struct ScanInfo {
  Extent extent;
  size_t removals;  // removal lines met
};
// Checks a class file's text as parse_class does, keeping only the
// generation and where each entry line still in force lies.
int32_t scan_class(int32_t cls, const std::string& text, uint64_t* generation,
                   std::vector<Line>* lines, std::string* why, ScanInfo* info = nullptr);
// The last line a writer puts in a class file or record: a comment holding
// a check sum of all the text before it (which is given).
std::string sum_line(const std::string& text);
// The same line for a text whose text_hash is given.
std::string sum_line_of(uint64_t hash);
// The link that ends a record rec appended after the sum line whose
// kSumLine bytes are at last.
std::string link_line(const char* last, const std::string& rec);
// Parses one entry line (without its line end) into a fresh entry.  Every
// field is checked; only those of keep (bit n: field n) are stored.
int32_t parse_entry(int32_t cls, const char* p, const char* end, rgy_entry_s* e, std::string* why,
                    uint32_t keep = ~0u);
// One line of a class file as scan_class takes it: 0 for a comment, a blank
// or the generation (*have_gen then set), 1 with the entry parsed into *e
// (which may be reused), 2 for a removal line with the entry it names in
// *e, or -1 with the reason in *why.  Only the fields of keep are stored.
int32_t class_line(int32_t cls, const char* p, const char* end, bool* have_gen,
                   uint64_t* generation, rgy_entry_s* e, std::string* why, uint32_t keep = ~0u);
// The value of one field of an entry line, unescaped (UUIDs in their
// canonical form); false when the line does not hold it.
bool line_field(int32_t field, const char* p, const char* end, std::string* out);
// Whether an entry line's field holds want (canonical, as line_field gives).
bool line_field_is(int32_t field, const char* p, const char* end, const std::string& want);
// The text of one field of an entry line as it stands, escapes and all, as
// [*from, *to): false when the line does not hold it.
bool line_raw_field(int32_t field, const char* p, const char* end, const char** from,
                    const char** to);
std::string format_class(int32_t cls, uint64_t generation, const std::vector<rgy_entry_s>& entries);
std::string format_entry(const rgy_entry_s& e);

// Wildcard patterns of rgy_get_pattern_entry: "*" any run of bytes ("/"
// included), "?" any one byte, "[set]" one byte of the set (ranges "a-z", a
// leading "!" or "^" negates, a "]" first is a member), and a backslash
// makes the next byte stand for itself; a "[" without its "]" and a final
// backslash stand for themselves.
// fold compares ASCII letters without regard to case.  Time is bounded by
// the product of the two lengths, whatever the pattern.
bool pattern_match(const std::string& pattern, const std::string& text, bool fold);
// Longest pattern accepted, in bytes.
constexpr size_t kPatternMax = 2048;

// Drops this process's copies of the class files and their key files, so
// the next call reads the store as a fresh process would (for tests).
void forget_copies();
// Whether this process holds a copy of the class read whole (for tests).
bool holds_copy(int32_t cls);

// The store directory now in effect (follows TOLVANE_HOME).
int32_t store_dir(std::string* dir);
// The same in the caller's buffer.
int32_t store_dir(char* buf, size_t size);

void set_error(const std::string& text);

// The value of "<name>=" in a host settings text (rgy_host.conf): the first
// line that starts so, trailing blanks and CR dropped; "" when none.
std::string host_setting_in(const std::string& text, const char* name);

}  // namespace rgy

#endif  // XDR2_RGY_STORE_H
