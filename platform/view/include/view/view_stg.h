// view/view_stg.h - the view storage directory on disk.
//
//   <storage>/.view          identity (below), rewritten whole
//   <storage>/config_spec    the last config spec that compiled, as text
//   <storage>/load_state     what the copy area holds (below)
//   <storage>/load_changes   changes made since load_state was written
//                            (below), appended
//   <storage>/*.lock         writers of each file take turns (os/replace.h)
//   <storage>/view.dump      reformatview's dump: a load_state, waiting for
//                            the load (view_dump, view_load)
//
// Every file is replaced whole beside its place and renamed (os_replace_file),
// so a kill leaves the old or the new one. All numbers little-endian.
//
// .view, 3644 bytes:
//   off  size  field
//     0     4  magic "TVVW"
//     4     2  format, 1
//     6     2  creation flags (1 snapshot, 2 stream, 4 non-shareable, 8, 32)
//     8    16  view UUID
//    24     4  owner uid
//    28     4  owner gid
//    32     4  text mode
//    36     4  hijack detection mode
//    40     4  properties (bit 0: loads keep the versions' times;
//                bit 1: read-only)
//    44     4  load preferences (ws_set_load_preferences)
//    48     8  creation time, seconds since 1970
//    56   256  tag, NUL-padded
//   312   256  host, NUL-padded
//   568  1024  host pathname of the storage, NUL-padded
//  1592  1024  global pathname ("<no-gpath>" when none), NUL-padded
//  2616  1024  copy area root ("" before it is bound), NUL-padded
//  3640     4  CRC-32 of bytes 0..3639
//
// load_state: a 32-byte header, then one record per loaded name.
//   header: 0 magic "TVLS"; 4 format 1 (u16); 6 reserved (u16);
//           8 record count (u32); 12 bytes of records (u32);
//           16 generation (u64, +1 each write); 24 CRC-32 of the records (u32);
//           28 CRC-32 of bytes 0..27 (u32)
//   record: 0 replica UUID (16); 16 element OID (16); 32 version OID (16);
//           48 rule index (u32, 0xFFFFFFFF none); 52 kind (u8: 1 file,
//           2 directory, 3 link); 53 flags (u8: 1 checked out); 54 name
//           length N (u16); 56 size (u64); 64 mtime in ns (u64); 72 mode
//           (u32); 76 name (N bytes, "TAG/dir/leaf"), padded with NULs to
//           a multiple of 4.
//
// load_changes: what checkouts, checkins and removals changed since
// load_state was last written whole, so one change costs one record rather
// than a rewrite of every name.  Records appended, each:
//     0     4  record length L (bytes, this header included; a multiple of 4)
//     4     4  CRC-32 of bytes 8..L-1
//     8     8  generation of the load_state it applies to
//    16     4  change: 1 set (add or replace the record of that name),
//                2 remove (the record of that name)
//    20     4  records that follow in the same batch, 0 (each its own)
//    24  L-24  one load_state record
// Readers apply the records in order onto the load_state of that
// generation; a short or damaged record, or one of another generation,
// ends the changes (a killed append, or a file left by a writer killed
// between writing load_state whole and removing this one).
//
// The copy area's root marker, <root>/.tolvane_view, is text: one line, the
// storage directory's absolute host pathname, then "\n" (at most
// kMarkerMax bytes in all, no NUL).  The storage's identity names the root
// back; a marker whose storage does not is not a view.
#ifndef VIEW_VIEW_STG_H
#define VIEW_VIEW_STG_H

#include <stdint.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tbs/oid.h"

namespace view {

constexpr size_t kIdentSize = 3644;
constexpr size_t kLsHeaderSize = 32;
constexpr size_t kLsRecordFixed = 76;
constexpr size_t kLsMaxRecords = 1u << 24;
constexpr const char* kRootMarker = ".tolvane_view";
constexpr size_t kMarkerMax = 4096;

struct ViewIdent {
  uint16_t flags = 0;
  tbs_uuid_t uuid{};
  uint32_t uid = 0, gid = 0;
  uint32_t text_mode = 0;
  uint32_t hijack_mode = 0;
  uint32_t props = 0;
  uint32_t load_prefs = 0;
  int64_t created = 0;
  std::string tag, host, hpath, gpath, ws_root;
};

struct LoadEntry {
  tbs_uuid_t replica{};
  tbs_oid_t elem{}, ver{};
  uint32_t rule = 0xFFFFFFFFu;
  uint8_t kind = 1;
  uint8_t flags = 0;
  uint64_t size = 0;
  uint64_t mtime_ns = 0;
  uint32_t mode = 0;
  std::string name;
};

struct LoadState {
  uint64_t generation = 0;
  std::vector<LoadEntry> entries;
};

constexpr const char* kLoadChanges = "load_changes";
constexpr size_t kLcHeaderSize = 24;
enum LoadChange_ : uint32_t { kChangeSet = 1, kChangeRemove = 2 };

// What a load state was read from: the identities of load_state and
// load_changes (all zero when absent) and the bytes of load_changes that
// were applied (where the next record goes).
struct LoadStateFiles {
  struct stat state {};
  struct stat changes {};
  uint64_t changes_used = 0;
};

uint32_t stg_crc32(const void* data, size_t n);
// The sum of what crc summed followed by these n bytes (crc 0: none yet).
uint32_t stg_crc32_more(uint32_t crc, const void* data, size_t n);

// Encoders and decoders of the formats above.  Decoders return 0, or 1001
// with *err saying what is wrong (never reading past n).
std::string ident_encode(const ViewIdent& id);
int ident_decode(const void* data, size_t n, ViewIdent* id, std::string* err);
std::string load_state_encode(const LoadState& ls);
// The same image from count entries that each hands to its visitor in order
// (each runs twice: once to size the image, once to fill it), so that a
// caller holding its entries elsewhere builds no LoadState of them.
using LoadEntryVisit = std::function<void(const LoadEntry&)>;
std::string load_state_encode_each(uint64_t generation, size_t count,
                                   const std::function<void(const LoadEntryVisit&)>& each);
int load_state_decode(const void* data, size_t n, LoadState* ls, std::string* err);
// One record of a load state's body at data (n bytes at hand): 0 with *e
// and the bytes it takes in *rsize, 1001 when it is short or bad.  The
// bytes a record with a name of name_len bytes takes.
int load_record_decode(const void* data, size_t n, LoadEntry* e, size_t* rsize);
size_t load_record_size(size_t name_len);
// A checked record's fields but its name into *e (e->name left as it is),
// as a sink's entry_records or change_record takes them; its name in place.
std::string_view load_record_fields(const uint8_t* rec, LoadEntry* e);
std::string marker_encode(const std::string& stg);
// One load_changes record, and the application of a run of them onto ls
// (see above): the number of bytes applied.
std::string load_change_encode(uint64_t generation, uint32_t change, const LoadEntry& e);
size_t load_changes_apply(const void* data, size_t n, LoadState* ls);
// The records of a run that check, in order, for a state of that
// generation: the number of bytes they take.
size_t load_changes_scan(const void* data, size_t n, uint64_t generation,
                         const std::function<void(uint32_t change, LoadEntry& e)>& fn);
int marker_decode(const void* data, size_t n, std::string* stg, std::string* err);

// The files of a storage directory.  Readers return 0; 1002 when the file
// does not exist; 1001 with *err naming the file and its fault when it is
// damaged or unreadable.  Writers replace the file whole: 0 or 1001.
int ident_read(const std::string& stg, ViewIdent* id, std::string* err);
int ident_write(const std::string& stg, const ViewIdent& id, std::string* err);
// load_state_read gives the state with load_changes applied; with files,
// also what it was read from.  load_state_write replaces the state whole
// and drops load_changes; its generation must be above the one replaced.
int load_state_read(const std::string& stg, LoadState* ls, std::string* err,
                    LoadStateFiles* files = nullptr);
// What load_state_read_each hands over: start once a header checks (again
// when the state was replaced during the read: drop what came before),
// then the load_changes records that apply to it, in order, then the
// state's own entries in order.  It stands only when the read answers 0.
struct LoadStateSink {
  virtual ~LoadStateSink() = default;
  virtual void start(uint64_t generation, uint32_t count, uint64_t room) = 0;
  virtual void change(uint32_t change, LoadEntry&& e) = 0;
  virtual void entry(LoadEntry&& e) = 0;
  // A state's entry with its name still in the bytes read (lasting for the
  // call) and e.name left as it was, for a sink that copies the name into
  // its own room; the default gives entry() the whole entry.
  virtual void entry_named(LoadEntry& e, std::string_view name) {
    e.name.assign(name.data(), name.size());
    entry(std::move(e));
  }
  // A run of a state's records as read, in order and checked (the layout
  // above), for a sink that takes the fields straight from the bytes
  // (lasting for the call); the default fills e, a scratch entry whose
  // name it leaves, from each and gives it to entry_named.
  virtual void entry_records(const uint8_t* const* recs, size_t n, LoadEntry& e);
  // A load_changes record as read (its entry checked, the layout above,
  // lasting for the call), for a sink that takes what it needs of it; the
  // default fills e, a scratch entry, from it and gives it to change().
  virtual void change_record(uint32_t change, const uint8_t* rec, LoadEntry& e);
};
// load_state_read for a reader keeping its own form of the state: never
// builds a LoadState; the same answers, checks and files.
int load_state_read_each(const std::string& stg, LoadStateSink* sink, std::string* err,
                         LoadStateFiles* files = nullptr);
// How many times this process has read a load_state file whole: a trace
// of what the caches above the reader save.
uint64_t load_state_read_count();
// How many times this process has begun to write a load_state or append to
// load_changes: a copy of the state kept for a watch hold (os/watch.h)
// stands only while this stays.
uint64_t load_write_count();
int load_state_write(const std::string& stg, const LoadState& ls, std::string* err);
// The generation in the load state's header; false when there is no whole
// header to read.
bool load_state_generation(const std::string& stg, uint64_t* generation);
// bytes: the records' size when the caller knows it (the sum of
// load_record_size over the entries), which spares each a pass that only
// sizes them; 0 when it does not.  A state whose records come to another
// size is not written.  Without sync_folder the new name waits for the
// caller's next sync of the folder, and the changes the state now holds
// stay until the caller drops them after that sync (load_changes_drop).
int load_state_write_each(const std::string& stg, uint64_t generation, size_t count,
                          const std::function<void(const LoadEntryVisit&)>& each, std::string* err,
                          uint64_t bytes = 0, bool sync_folder = true);
// Removes load_changes once the state written holds its changes.
int load_changes_drop(const std::string& stg, std::string* err);
// Appends one change to load_changes, first cutting the file to
// files->changes_used bytes (a torn or stale tail), and updates files to
// the file as it now is.  The caller holds the load lock (load.lock) from
// the read that filled files.  The first append's sync starts at once on a
// thread of its own; later appends are synced when the process exits
// (load_changes_sync, which waits for that one too), so a command's changes
// cost one sync, or two when it appends more than once.  When
// load_changes is no longer the file files names (another writer appended
// or folded since files was filled), nothing is written and
// kLoadChangesBehind is returned: the caller reads the state again.
constexpr int kLoadChangesBehind = -1;
int load_change_append(const std::string& stg, uint64_t generation, uint32_t change,
                       const LoadEntry& e, LoadStateFiles* files, std::string* err);
// For a copy of a state that a process keeps: 0 with the records appended
// to load_changes since files was read (files moved past them) while
// load_state is the file read and load_changes only grew; 1 when the state
// must be read whole (folded, replaced or cut).
struct LoadChangeRec {
  uint32_t change;
  LoadEntry entry;
};
int load_changes_since(const std::string& stg, uint64_t generation, LoadStateFiles* files,
                       std::vector<LoadChangeRec>* recs);
// One change record applied to ls, whose positions by name are at (kept in
// step: a removal moves the positions after it).  What it did.
enum LoadChangeDone { kChangeReplaced, kChangeAppended, kChangeRemoved, kChangeNothing };
LoadChangeDone load_change_apply_one(LoadState* ls, std::unordered_map<std::string, size_t>* at,
                                     uint32_t change, LoadEntry&& e);
// Syncs every load_changes this process appended to (at exit on its own).
void load_changes_sync();
int stg_read_text(const std::string& stg, const char* name, std::string* text, std::string* err);
int stg_write_text(const std::string& stg, const char* name, const std::string& text,
                   std::string* err);
// As stg_write_text with the new data synced and renamed into place, but the
// folder not synced: the name survives a crash only once stg_sync_folder (or
// any later stg_write_text in the folder) has run.  A kill never tears it.
int stg_write_text_unsynced_name(const std::string& stg, const char* name, const std::string& text,
                                 std::string* err);
int stg_sync_folder(const std::string& stg, std::string* err);

// The root marker of a directory ("/" the file system's root): 0 with the
// storage it names; 1002 when there is none; 1001 with *err naming the file
// when it is damaged, a link or no regular file.
int marker_read(const std::string& root, std::string* stg, std::string* err);

}  // namespace view

#endif  // VIEW_VIEW_STG_H
