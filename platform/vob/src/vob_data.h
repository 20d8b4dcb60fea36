// vob_data.h - the private parts of versions and their data: the type
// managers that write an element's container, cleartexts, files written at
// callers' paths, the view answers, locks and the checkout records.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "vob/vob_ver.h"
#include "vob_int.h"

// The pools every element and cleartext lives in, under <storage>/s and /c.
#define VOB_SOURCE_POOL "sdft"
#define VOB_CLEARTEXT_POOL "cdft"

// ---- the view answers (vob_view.cpp) ----
// The identity of the view by tag; a null or empty tag, or no hooks, gives
// the null identity of this host ("in no view").
int vob__view_ident(const char* view_tag, vob_view_ident_t* out);
bool vob__in_view(const vob_view_ident_t& v);
int vob__view_mkbranch(const char* view_tag, vob_vob_h_t_struct* v, uint32_t elem,
                       std::string* brtype);
int vob__view_selected(const char* view_tag, vob_vob_h_t_struct* v, uint32_t elem,
                       uint32_t* selected, uint32_t* loaded);
// Whether the view's copy of the element is hijacked; 1002 not loaded there.
int vob__view_hijacked(const char* view_tag, vob_vob_h_t_struct* v, uint32_t elem, bool* hijacked);
int vob__view_notify(const char* view_tag, vob_vob_h_t_struct* v, uint32_t elem, uint32_t ver,
                     vob_view_load_op_t op, const char* pname);
// After a checkout or checkin in a view whose set activity is known: the
// version goes into the activity's change set (drop: out of it, for an
// uncheckout).  Nothing to do without one.  A failure is said and logged
// (vob_wkf_view.cpp); the change to the element stands.
int vob__view_record_change(vob_vob_h_t_struct* h, uint32_t elem, uint32_t ver, int checked_out,
                            bool drop, const char* view_tag, vob_event_info_t* event);

// ---- type managers and containers (vob_data.cpp) ----
std::string vob__oid_text(const tbs_oid_t& oid);
// The manager of an element type inside a read; "" for directories.
int vob__eltype_mgr(db_handle_t* d, uint32_t eltype, std::string* mgr);
// Runs a manager's operation (reads ended first); 0 when it exits with one of
// ok (its exit in *exit_status), else 1001 with a message, 1002 when the
// manager is not installed.
int vob__run_mgr(const std::string& mgr, const char* op, const std::vector<std::string>& args,
                 std::initializer_list<int> ok, int* exit_status = nullptr);
// A fresh container name for an element, relative to the storage, in the
// pool folder given ("s/<pool>", the default source pool when empty).
std::string vob__fresh_container(const tbs_oid_t& elem, const std::string& pool_dir = "");
// The folder of an element's source pool relative to the storage ("s/<pool>"),
// inside a read: the pool chpool gave it, else the default source pool.
int vob__elem_pool_dir(db_handle_t* d, uint32_t elem, std::string* dir);
// The folder part of a container's relative path.
std::string vob__container_dir(const std::string& rel);
// The container record holding a version and its path relative to the
// storage (0 and "" for a directory version), inside a read.  The versions
// of an element share one container until its manager starts another (a
// binary element's first version on a branch, or one over the size limit:
// exit 104); the older versions stay in theirs.
int vob__ver_container(db_handle_t* d, uint32_t ver, uint32_t* cont, std::string* rel);
// The creation stamp the managers take: the time in hexadecimal.
std::string vob__stamp();
// Removes a file of the storage, logging a failure other than "not there".
void vob__remove_stg_file(const std::string& path);
// The same for many files at once: a few threads take turns over the list
// (removals in one folder overlap in the file system).
void vob__remove_stg_files(const std::vector<std::string>& paths);
// The same without logging: the paths that could not be removed, with errno.
std::vector<std::pair<std::string, int>> vob__unlink_stg_files(
    const std::vector<std::string>& paths);
// Both for a packed list, its relative paths taken below the storage given.
void vob__remove_stg_files(const std::string& storage, const vob__path_list& paths);
std::vector<std::pair<std::string, int>> vob__unlink_stg_files(const std::string& storage,
                                                               const vob__path_list& paths);
// The cleartext path of a version (relative to the storage) in the pool
// folder given ("c/<pool>", the default cleartext pool when empty).
std::string vob__cleartext_rel(const tbs_oid_t& ver, const std::string& pool_dir = "");
// The folder of an element's cleartext pool ("c/<pool>"), inside a read.
int vob__elem_clear_pool_dir(db_handle_t* d, uint32_t elem, std::string* dir);
// A version's cleartext path in its element's cleartext pool, inside a read.
int vob__ver_cleartext_rel(db_handle_t* d, uint32_t ver, std::string* rel);
// Makes sure the version's cleartext exists; its absolute path.
int vob__construct(vob_vob_h_t_struct* v, uint32_t ver, std::string* path);
// The same, the cleartext opened read-only when fd is given (*sb its
// status): one walk of its path where a stat and a later open take two.
int vob__construct_open(vob_vob_h_t_struct* v, uint32_t ver, std::string* path, int* fd,
                        struct stat* sb);
// A checked-in version's id kept by the thread's keep (vob_ver_keep_begin).
bool vob__kept_idstr(const vob_vob_h_t_struct* v, uint32_t ver, std::string* id);
void vob__keep_idstr(const vob_vob_h_t_struct* v, uint32_t ver, const std::string& id);
// Forgets what the open keep found: a dropped write may have made and
// unmade versions whose numbers another object takes next.
void vob__keep_forget(void);
// Copies a file to target through a temporary file beside it that is renamed
// into place (a link at target is replaced, never followed); mode of the
// result.  With temp_out the temporary is left for the caller to rename.
int vob__copy_file(const std::string& from, const std::string& target, int mode,
                   std::string* temp_out = nullptr);
// As vob__copy_file for a target that is usually not there yet: the data
// goes to an unnamed file in the target's folder, linked in once whole, so
// no temporary name is made and renamed.  Falls back to vob__copy_file when
// the file system makes no unnamed files or the name is taken.
int vob__copy_file_new(const std::string& from, const std::string& target, int mode);
// Installs a temporary made by vob__copy_file.
int vob__install(const std::string& temp, const std::string& target);
// A file at target that already holds from's bytes and is what a copy of
// ours would be (a regular file of one name, owned as a file made there
// now): it can stand for the copy instead of being written again.  Which
// file it was (from empty until one is seen), to be told again when it is
// taken.
struct vob__same_file {
  std::string from;
  uint64_t dev = 0, ino = 0;
  int64_t size = 0, mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
};
bool vob__file_is_copy(const std::string& from, const std::string& target, vob__same_file* seen);
// Makes the file seen by vob__file_is_copy the copy: its mode set and its
// times now, as a fresh copy's.  A file changed or replaced since is
// copied again from seen.from through a temporary.
int vob__take_as_copy(const vob__same_file& seen, const std::string& target, int mode);
// Removes the copies and merges that processes which died before renaming
// them in left in target's folder (a temporary names its writer's process).
void vob__drop_dead_temps(const std::string& target);
// The same, once a folder for each handle: a file put in place there sweeps
// its folder the first time only.
void vob__drop_dead_temps_once(vob_vob_h_t_struct* h, const std::string& target);
// 1 when files a and b hold the same bytes, 0 when not, -1 when one cannot
// be read (said unless say is false).
int vob__same_bytes(const std::string& a, const std::string& b, bool say = true);
// Moves pname aside as pname<suffix> (then .1, .2, ... when taken); 1002
// when there is no pname.
int vob__move_aside(const std::string& pname, const char* suffix, std::string* kept);
// Moves pname aside as pname.keep (pname.keep.1, ... when taken).
int vob__keep_copy(const std::string& pname, std::string* kept);

// ---- locks (vob_meta.cpp) ----
// 0 when no lock applies to the process's user on obj or what holds it
// (element, branch, its type, the element's type, the repository); 1001 with
// a message naming the lock otherwise.  Inside a transaction.
int vob__check_locks(db_handle_t* d, const std::vector<uint32_t>& objs, const char* what);

// ---- merges ----
// A Merge hyperlink from one version to another, inside an update.
int vob__make_merge(db_handle_t* d, vob_vob_h_t_struct* v, uint32_t from, uint32_t to,
                    const vob_event_info_t* event);

// ---- attribute types (vob_attype.cpp) ----
// Replaces the stored default, bounds and enumeration of an attribute type
// of kind vtype (whose constraint and default flag the caller read) inside
// the running update.
int vob__attype_store(db_handle_t* d, uint32_t attype, int32_t vtype, int32_t constraint,
                      int32_t has_default, const vob_attype_info_t* info);
// 0 when the attribute type's bounds and enumeration admit the value, else
// 1072 with a message; inside a transaction.
int vob__attype_check_value(db_handle_t* d, uint32_t attype, const vob_attr_value_t* v);
// An attribute value in the engine's form (a string's bytes stored, out's
// byte buffer to be released by the caller); VOB_ST_INVALID for an unknown kind.
int vob__attr_to_db_value(db_handle_t* d, const vob_attr_value_t* v, db_attr_value_t* out);
// Names a new container file rel (relative to the storage) in the running
// update: the container record cont when it is not 0, else a new record in
// *cont.  The file must still be there (1001 otherwise), so that a scrub
// that removed it first, also under the write lock, makes the change fail
// instead of naming data that is gone.
int vob__name_container(db_handle_t* d, vob_vob_h_t_struct* v, const std::string& rel,
                        uint32_t* cont, bool create);
