// view/view_load.h - loading a snapshot view's copy area: what the library's
// own files and tools share beyond the ws_* calls of view/view.h.
//
// A load (ws_load_scopes) walks every load rule of the config spec through
// the versions the element rules select and makes the copy area hold them:
// new names copied in, changed versions replaced, names no longer selected
// removed, hijacked files (changed on disk since their load) kept, renamed
// or overwritten as the load preferences say.  One load runs at a time per
// view; its session is the storage's files below.
//
//   <storage>/load.lock     held (open-file-description write lock) by the
//                           running load for its whole length: a lock held
//                           means a live loader; a dead one's lock is gone
//   <storage>/load_info     the last session (below), replaced whole
//   <storage>/load_journal  what the running load renamed into place since
//                           load_state was last written (below)
//   <storage>/load.stop     a request that the running load stop (0x1000):
//                           the requester's pid as text
//
// load_info, 284 bytes, little-endian:
//   off  size  field
//     0     4  magic "TVLI"
//     4     2  format, 1
//     6     2  state: 0 loaded, 1 loaded in part (scopes), 2 needs a load
//                (spec changed, a load failed or was stopped or killed),
//                3 a load runs (only while load.lock is held)
//     8     8  start time of the last load, seconds since 1970
//    16     4  process id of that load
//    20     4  reserved, 0
//    24   256  user of that load, "login@host", NUL-padded
//   280     4  CRC-32 of bytes 0..279
//
// load_journal: records appended before each rename or link into the copy
// area, each:
//     0     4  record length L (bytes, this header included; a multiple of 4)
//     4     4  CRC-32 of bytes 8..L-1
//     8   L-8  one load_state record (view/view_stg.h), as it will be stored
// A short or damaged tail ends the journal (the record of a killed write).
// Whoever reads the load state applies each record whose file on disk has
// exactly the recorded size, mtime and mode: a file put in place just
// before a kill is known by what the loader wrote, never taken for a hijack.
//
// Writes into the copy area go through directory descriptors opened without
// following links; a file replacing a name is written as
// "<dir>/.tolvane_load.tmp" (one at a time) and renamed over it, one for a
// free name is written unnamed in its directory and linked in.  Names with
// "/", NUL, "." or ".." and the reserved names are refused.
#ifndef VIEW_VIEW_LOAD_H
#define VIEW_VIEW_LOAD_H

#include <stdint.h>

#include <string>
#include <vector>

#include "view/view.h"
#include "view/view_stg.h"

namespace view {

constexpr size_t kLoadInfoSize = 284;
constexpr const char* kLoadTemp = ".tolvane_load.tmp";
// Suffix of hijacked files set aside by a load with the rename preference.
constexpr const char* kHijackSuffix = ".hijacked";

enum LoadState_ : uint16_t { kLoadDone = 0, kLoadPartial = 1, kLoadNeeded = 2, kLoadRunning = 3 };

struct LoadInfo {
  uint16_t state = kLoadNeeded;
  int64_t start = 0;
  uint32_t pid = 0;
  std::string user;
};

std::string load_info_encode(const LoadInfo& li);
int load_info_decode(const void* data, size_t n, LoadInfo* li, std::string* err);

// Fills ws for the copy area whose root is root (absolute): reads the root
// marker and the storage's identity, which must name this root back.  1003
// when root holds no marker, 1001 (err naming the file) for a damaged
// marker or identity or one that names another root.
int ws_open_root(const std::string& root, ws_handle_t* ws, std::string* err);

// The load state as the copy area stands: load_state with the journal of a
// load that did not finish applied (see above).
int ws_read_load_state(ws_handle_t* ws, LoadState* ls, std::string* err);

// View-private names: entries of the copy-area directory rel ("" the root,
// else "TAG/dir") that the load state does not hold, sorted; the root
// marker and a load's temporary file are not listed.  1002 when the
// directory does not exist.
int ws_private_names(ws_handle_t* ws, const std::string& rel, std::vector<std::string>* out);
// Every view-private object below the root ("TAG/dir/leaf"), sorted; the
// contents of a view-private directory are not listed separately.
int ws_list_private(ws_handle_t* ws, std::vector<std::string>* out);

// Forgets what the load side keeps for a handle (its observer); the
// handle's release calls it.
void ws_load_release(ws_handle_t* ws);

// The text of the last failure of a ws_* load call on this thread.
const std::string& load_last_error();

}  // namespace view

#endif  // VIEW_VIEW_LOAD_H
