// view_int.h - what the view library's own files share: the handles behind
// view_handle_t and ws_handle_t, the copy area's root marker, and the
// lookups every call is built on.
//
// A copy area is a plain directory whose root holds the marker file
// ".tolvane_view" (view/view_stg.h) naming its view's storage.
#ifndef VIEW_VIEW_INT_H
#define VIEW_VIEW_INT_H

#include <stdint.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "view/view.h"
#include "view/view_stg.h"

struct view_handle {
  std::string stg;        // storage directory, absolute host pathname
  view::ViewIdent ident;  // as read when the handle was made
};

struct ws_handle {
  std::string root;         // copy area root, absolute
  std::string stg;          // storage directory of its view
  view::ViewIdent ident;    // as read when the handle was made
  uint32_t load_prefs = 0;  // ws_set_load_preferences, for the next load
  bool ptime = false;       // ws_set_ptime_prop
  std::string logfile;      // ws_set_load_logfile ("" none)
};

namespace view {

// The detail of the thread's last failure (view_last_error); returns st.
int fail(int st, const std::string& why);

// An absolute pathname for p: its directory resolved (links followed), its
// last component kept as given, so that a final link is not followed.
std::string abs_pname(const char* p);
// The same; *real_dir says whether the name's directory part is its real
// name (resolved now or earlier in this watch hold), not kept as given.
std::string abs_pname(const char* p, bool* real_dir);
// In a watch hold (os/watch.h): dir, just found by its own lstat to be a
// directory and no link below a directory that is its real name, is its
// own real name for the rest of the hold, so that its entries' names are
// resolved without asking again (a recursive listing names every folder's
// entries after the folder itself).  Nothing outside a hold.
void note_real_dir(const std::string& dir);
// Whether abs_pname's lexical folding gives the absolute name s back as it
// is: no empty, "." or ".." component and no trailing slash.
bool already_folded(std::string_view s);

// The copy area at or above an absolute pathname: 0 with root, storage and
// identity; 1003 when none; 1001 for a damaged marker or identity (named
// by fail()).  rel receives the path below the root ("" the root itself).
struct CopyArea {
  std::string root, stg;
  ViewIdent ident;
};
int find_copy_area(const std::string& abs, CopyArea* ca, std::string* rel);
// The same for a caller that has just taken abs's own status (lstat):
// known, or null when abs does not exist.
int find_copy_area_known(const std::string& abs, const struct stat* known, CopyArea* ca,
                         std::string* rel);

// Opens a storage directory: 0, 1002 not a view storage, 1001 damaged.
int open_stg(const std::string& stg, view_handle** out);
// Opens a view by tag (view_get_handle_by_tag; the library's own calls use
// this one, which a test's stand-in of the exported call cannot replace).
int open_by_tag(const char* tag, view_handle** out);
// The storage directory of a registered tag (this host's pathname first).
int tag_to_stg(const char* tag, std::string* stg, tbs_uuid_t* uuid);

// Whether the process may change or remove what this identity owns.
bool may_change(const ViewIdent& id);

// The load state of a storage; an absent file reads as empty.
int read_loads(const std::string& stg, LoadState* ls, LoadStateFiles* files = nullptr);
// Whether two identities of a file are the same version of it; a file that
// is not there has a zero identity.
bool same_stat(const struct stat& a, const struct stat& b);
// The change stamp of a view storage directory (os/watch.h); false when it
// has none and its files' statuses must be taken.
bool stg_stamp(const std::string& stg, uint64_t* stamp);
void stat_or_zero(const std::string& path, struct stat* st);
// The record of a name below the root ("TAG/dir/leaf"), or null.
const LoadEntry* find_load(const LoadState& ls, const std::string& rel);

// Meta-types of a loaded kind (1 file, 2 directory, 3 link): as an element
// and as the loaded version.
uint32_t elem_mtype(uint8_t kind);
uint32_t ver_mtype(uint8_t kind);

// A loaded file whose copy differs in size or modification time from what
// the load recorded.
bool looks_hijacked(const LoadEntry& e, const std::string& path);
// The same from a status already taken with lstat.
bool looks_hijacked(const LoadEntry& e, const struct stat& sb);

// Reads a file a config spec includes (at most the spec's own bound).
int read_include(const std::string& pname, std::string* text, std::string* err);

// The status of registering the hook table with libvob (0 once done).
int hooks_registered();

class PackedLoadState;
// The load state of storage stg as the hooks keep it in their reading form,
// shared, and the files it was read from: null unless they hold it so and
// load_state and load_changes are still those files.  Takes the hooks'
// table lock, so it may be called with the directory index's held, never
// the other way.
std::shared_ptr<const PackedLoadState> shared_reading_form(const std::string& stg,
                                                           LoadStateFiles* files);

// The entry of name in the load state the hooks keep in their reading form,
// when it was read from load_state and load_changes as they stand now
// (state and changes their statuses, a zero one for a file not there) and
// no name was asked of it before: 1 and *e, 0 when no entry has the name,
// -1 when not held so (read the state).  Takes the hooks' table lock.
int hooks_entry_by_name(const struct stat& state, const struct stat& changes,
                        const std::string& name, LoadEntry* e);

// The last entry of name in the load state of storage stg as the hooks
// keep it in their look-up table (a command under view_hooks_naming_hold),
// when it was read from load_state and load_changes as they stand now and
// the directory index asked it few other names before: 1 and *e, 0 when no
// entry has the name, -1 when not held so.  Takes the hooks' table lock.
int hooks_table_entry_by_name(const std::string& stg, const std::string& name, LoadEntry* e);

// The distinct repositories the storage's catalogue names, added to out
// (view_catalogue.cpp).
int cat_replicas(const std::string& stg, std::vector<tbs_uuid_t>* out);

// Files of a storage's copy area, by status, and what its object table
// holds each as (mtype 0: nothing, or a file changed since), the table read
// once for all (view_bld.cpp).
struct HeldObj {
  uint64_t dev, ino, size;
  int64_t mtime_ns;
  tbs_oid_t oid;
  uint32_t mtype;
};
void obj_held(const std::string& stg, std::vector<HeldObj>* objs);

// find_copy_area_known handing back the area it found, shared, not copied
// (a caller asking about many names needs only its storage).
int find_copy_area_shared(const std::string& abs, const struct stat* known,
                          std::shared_ptr<const CopyArea>* out, std::string* rel);
// In a watch hold, the copy area find_copy_area_shared gives a file of the
// real folder dir when an earlier hold's search from dir still stands by
// its stamps: true and *out; else false (ask find_copy_area_shared).
bool copy_area_stamped(const std::string& dir, std::shared_ptr<const CopyArea>* out);

}  // namespace view

#endif  // VIEW_VIEW_INT_H
