/*
 * view/view.h - snapshot views as the commands ask about them.
 *
 * A view is a storage directory (view/view_stg.h) registered in the registry
 * (class 0 by UUID, class 1 by tag) and a copy area: a plain directory whose
 * root holds the marker ".tolvane_view" naming the storage.  Pathnames in a
 * copy area are either loaded (listed in the storage's load state, named
 * there "TAG/dir/leaf" relative to the copy-area root) or view-private.
 * There is no file-system driver: no process has a set view (1003) and the
 * dynamic-view calls answer 1003.
 *
 * Statuses: 0; 1001 a failure (view_last_error says what, naming the file
 * for a damaged one); 1002 no such view, tag or entry; 1003 not in a view or
 * not available here; 1052 no such file; 1063 not the view's owner or root;
 * 1071 a directory where a file is needed; 1072 a bad argument; 1083 a
 * symbolic-link loop; 1084 a buffer too small.
 */
#ifndef VIEW_VIEW_H
#define VIEW_VIEW_H

#include <stddef.h>
#include <stdint.h>

#include <stdint.h>

#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

/* view/xstat.h names 1052 VIEW_ST_NOT_FOUND: a file including both uses
 * VIEW_ST_NO_ENTRY and VIEW_ST_NO_FILE. */
#ifndef VIEW_XSTAT_H
enum { VIEW_ST_NOT_FOUND = 1002 };
#endif
enum {
  VIEW_ST_NO_ENTRY = 1002,
  VIEW_ST_NOT_IN_VIEW = 1003,
  VIEW_ST_NO_FILE = 1052,
  VIEW_ST_DENIED = 1063,
  VIEW_ST_IS_DIR = 1071,
  VIEW_ST_BAD_ARG = 1072,
  VIEW_ST_LOOP = 1083,
  VIEW_ST_TOO_SMALL = 1084
};
#define VIEW_NO_GPATH "<no-gpath>"

typedef struct view_handle view_handle_t;

/* The detail of this thread's last failure ("" when none). */
const char* view_last_error(void);

/* The view of the current directory, and the view the process was set to:
 * each non-null buffer receives its part (tag, global storage path, host,
 * host storage path) and uuid its identifier.  1003 outside a copy area;
 * no process has a set view (1003). */
int view_cdview_view_info(char* tag, size_t tag_size, char* gpath, size_t gpath_size, char* host,
                          size_t host_size, char* hpath, size_t hpath_size, tbs_uuid_t* uuid);
int view_current_view_info(char* tag, size_t tag_size, char* gpath, size_t gpath_size, char* host,
                           size_t host_size, char* hpath, size_t hpath_size, tbs_uuid_t* uuid);
/* The global storage path of a registered view tag (VIEW_NO_GPATH when the
 * tag has none) into buf; 1002 for an unknown tag, 1084 when buf is too
 * small. */
int view_tag_get_path(const char* tag, size_t size, char* buf);
/* Opens a view by tag; 1002 for an unknown tag, 1001 for damaged storage. */
int view_get_handle_by_tag(const char* tag, int flags, view_handle_t** handle);
int view_ws_is_ws_view(view_handle_t* handle, int* is_ws);
void view_free_handle(view_handle_t* handle);

/* The view that holds a pathname (in its copy area or its storage): its
 * tag, and whether it is a snapshot view (is_ws).  1003 in no view. */
int view_get_view_info(const char* pname, int flags, char* tag, size_t tag_size);
int view_get_view_info_ws(const char* pname, int flags, char* tag, size_t tag_size, int* is_ws);
/* Opening a view by storage path or by uuid (the registry's class 0 entry,
 * else stg_path), and what a handle knows; the getters 1072 for a null
 * handle. */
int view_get_handle(const char* stg_path, int flags, view_handle_t** handle);
int view_get_handle_by_uuid(const tbs_uuid_t* uuid, const char* host, const char* stg_path,
                            int flags, view_handle_t** handle);
int view_get_handle_config(const char* unused, const char* host, const char* stg_path,
                           const tbs_uuid_t* uuid, int flags, view_handle_t** handle);
int view_get_uuid(view_handle_t* handle, tbs_uuid_t* uuid);
int view_get_host(view_handle_t* handle, size_t size, char* buf);
int view_get_host_path(view_handle_t* handle, size_t size, char* buf);

/* Snapshot views: the copy area ("workspace") on disk that holds one. */
typedef struct ws_handle ws_handle_t;
/* The copy area that holds pname; 1003 ("not in a snapshot view"). */
int ws_get_handle(const char* pname, int flags, ws_handle_t** ws);
int ws_get_view(const char* pname, tbs_uuid_t* view_uuid);
int ws_get_pname_by_view_uuid(const tbs_uuid_t* view_uuid, size_t size, char* buf);
/* 1072 for a null handle. */
int ws_get_pname(ws_handle_t* ws, size_t size, char* buf);
void ws_free_handle(ws_handle_t* ws);
/* Completes buf (holding the copy area's pathname) with the default name of
 * an update log: "<buf>/<base><yyyymmdd>.<hhmmss>"; 1084 when it does not
 * fit. */
int ws_log_make_def_pname(const char* base, size_t size, char* buf);

/* ---- handles and tags ---- */

/* The host (64 bytes) and storage path (1024 bytes) of a repository the
 * view loads from, by replica UUID; both empty and 1002 when the view does
 * not know it. */
int view_vob_get_path(view_handle_t* handle, const tbs_uuid_t* replica, size_t host_size,
                      char* host, size_t path_size, char* path);
/* Makes the tag known on this host: 0 when the registry has it, 1002 when
 * not.  The _ws form reports in *already that nothing was left to do. */
int view_register_view_tag(const char* tag, int flags);
int view_register_view_tag_ws(const char* tag, int view_flag, int* already);
/* View properties: 1 read-only (0 here), 3 loads keep the versions' times,
 * 4 derived objects are not shareable (1 for a snapshot view); 1072
 * another. */
enum { VIEW_PROP_READONLY = 1, VIEW_PROP_PTIME = 3, VIEW_PROP_NSHAREABLE_DOS = 4 };
/* 10: the view is attached to a stream; 12: the version in the identity
 * line of the view's config spec, -1 without one (view_wkf.cpp). */
enum { VIEW_PROP_WKF = 10, VIEW_PROP_CFS_VERSION = 12 };
int view_getprop(view_handle_t* handle, int prop, int* value);
/* The selector of the stream the view is attached to, kept with the view;
 * 1002 when it is attached to none.  A null or empty selector detaches. */
int view_wkf_get_stream(view_handle_t* handle, size_t size, char* selector);
int view_wkf_set_stream(view_handle_t* handle, const char* selector);
int view__wkf_getprop(view_handle_t* handle, int prop, int* value);
int view_ws_is_ws_tag(const char* tag, int* is_ws);
/* The repositories the view loads from, max (at most 10 used) a call from
 * *cursor (0 first); *done 1 once the list is through. */
typedef struct view_vob_inv {
  tbs_uuid_t replica;
  char tag[256]; /* the first component of its loaded names */
} view_vob_inv_t;
int view_inventory_vobs(view_handle_t* handle, uint32_t* cursor, int flags, int max,
                        view_vob_inv_t* recs, int* count, int* done);

/* ---- making and removing ---- */

/* Creation flags (mkview). */
enum {
  VIEW_CREATE_SNAPSHOT = 1,
  VIEW_CREATE_STREAM = 2,
  VIEW_CREATE_NSHAREABLE = 4,
  VIEW_CREATE_OPT8 = 8,
  VIEW_CREATE_OPT40 = 32
};
/* Creates view storage at stg_path (a new or empty directory; the host
 * pathname of this host when hpath is null or empty) and its registry entry
 * of class 0; *uuid and *handle (each may be null) receive the new view.
 * The link pathname and cache size are not used by snapshot views. */
int view_create_from_hostpaths(const char* stg_path, const char* host, const char* hpath,
                               const char* link_pname, int text_mode, int unused, int cache_size,
                               int flags, int hijack_mode, tbs_uuid_t* uuid,
                               view_handle_t** handle);
/* Enters the tag in the registry (class 1) for the view stored at storage
 * (its identity gives the UUID when uuid is null or null-valued); the
 * identity takes the tag.  1067 when the tag exists and replace is 0. */
int view_create_view_tag_uuid(const char* tag, const char* storage, const char* comment,
                              const char* host, const char* gpath, const char* region,
                              const void* rgy_ctx, int replace, int view_flag, int export_id,
                              const tbs_uuid_t* uuid);
/* Removes the tag; 1002 unknown; 1063 unless the caller owns the view or
 * is root. */
int view_rm_view_tag(const char* tag, const char* region, const void* rgy_ctx, int flags);
/* Removes the view storage (and its class 0 entry); the handle stays to
 * be freed.  1063 unless the caller owns the view or is root. */
int view_delete(view_handle_t* handle);
/* The view storage directory at or above pname: 0 and root, 1002 none,
 * 1001 a damaged identity (named in view_last_error). */
int view_find_stg_dir_root(const char* pname, size_t size, char* root);
/* The copy-area root at or above pname: 0, 1003 none. */
int ws_find_ws_root_external(const char* pname, size_t size, char* root);
/* Without a view: makes pname a new empty directory (flag WS_CREATE_NO_GPATH
 * marks a view storage without a global pathname; nothing else changes).
 * With a view: binds the directory to it (root marker, identity's root).
 * Either form refuses a directory inside another view or view storage
 * (1001).  *ws (may be null) receives the copy area's handle. */
enum { WS_CREATE_NO_GPATH = 1 };
int ws_create(const char* pname, view_handle_t* view, int flags, ws_handle_t** ws);
/* Removes a copy area (the whole tree) or an empty directory that
 * ws_create made; 1063 unless the caller owns the view or is root. */
int ws_destroy(const char* pname, int flags);

/* ---- copy areas ---- */

/* The copy area that holds pname and its view; either output may be null. */
int ws_get_view_ext(const char* pname, int flags, ws_handle_t** ws, view_handle_t** view);
/* Lookup flags (ws_lookup_pn, view_ws_lookup_pn, view_lookup_ext, and the
 * entry state of view_readdir_ext). */
enum {
  VIEW_LF_PRIVATE = 0x1,      /* view-private: on disk, not loaded */
  VIEW_LF_CHECKED_OUT = 0x20, /* the load records a checkout */
  VIEW_LF_LOADED = 0x200,     /* loaded ("frozen") */
  VIEW_LF_HIJACKED = 1u << 18 /* loaded, and the file differs from the load */
};
/* A name in the copy area: its replica, file kind (VIEW_FTYPE_*), object
 * (the loaded version) OID, flags, meta-type (3 directory version, 7
 * symbolic link, 8 file version, 19 view-private), element OID, version OID
 * and rule index; buf the name relative to the root.  A view-private name
 * is 1052 unless private_ok. */
int ws_lookup_pn(ws_handle_t* ws, const char* pname, int follow, int private_ok,
                 tbs_uuid_t* replica, uint32_t* ftype, tbs_oid_t* obj_oid, uint32_t* flags,
                 uint32_t* mtype, tbs_oid_t* elem_oid, tbs_oid_t* ver_oid, uint32_t* rule,
                 size_t size, char* buf);
/* The same from a pathname alone, with the view's UUID. */
int view_ws_lookup_pn(const char* pname, int case_insens, int private_ok, int follow,
                      tbs_uuid_t* replica, tbs_oid_t* obj_oid, tbs_oid_t* elem_oid, uint32_t* mtype,
                      uint32_t* ftype, uint32_t* flags, tbs_oid_t* ver_oid, uint32_t* rule,
                      tbs_uuid_t* view_uuid, size_t size, char* buf);

/* ---- files ---- */

/* A file handle: a name in a copy area. */
typedef struct view_fhandle {
  tbs_uuid_t view;
  tbs_oid_t elem; /* null for a view-private name */
  uint64_t ino;
  uint32_t ftype;
  char pname[1024]; /* absolute */
} view_fhandle_t;
int view_get_fhandle(const char* pname, int follow, view_fhandle_t* fh);
/* The handle view_get_fhandle (followed) gives for leaf of dir, from the
 * status (mode, inode) and element (null when view-private) the read of
 * dir gave it: a folder of dir's view is not looked up again; a link, a
 * folder that roots another copy area, or a dir named through a link is. */
int view_get_fhandle_below(const view_fhandle_t* dir, const char* leaf, uint32_t mode, uint64_t ino,
                           const tbs_oid_t* elem, view_fhandle_t* fh);
/* A leaf of a directory: its handle, status, flags (VIEW_LF_*) and rule;
 * outputs may be null.  1052 when it does not exist. */
int view_lookup_ext(view_handle_t* handle, const view_fhandle_t* dir, const char* leaf,
                    view_fhandle_t* out, struct view_vstat* vstat, uint32_t* attrs, uint32_t* rule);
/* The root directory of a repository, named by its replica, in the view
 * (view_vob_root.cpp): the handle of the directory of the copy area that
 * the view loads the repository into.  The repository's OID and the
 * registry's host and storage texts are accepted for the callers that have
 * them; a snapshot view knows its repositories by replica.  1002 when the
 * view loads nothing of the repository, 1072 a bad argument. */
int view_replica_root(view_handle_t* handle, const tbs_oid_t* vob_oid, const tbs_uuid_t* replica,
                      const char* host, const char* storage, const char* unused,
                      view_fhandle_t* root);
/* A leaf of a directory of the view (view_lookup_ext without the status
 * and rule); 1052 when it does not exist. */
int view_lookup(view_handle_t* handle, const view_fhandle_t* dir, const char* leaf,
                view_fhandle_t* out);
/* The text of a config-spec rule of the view (its index); 1002 none. */
int view_spec_rule_format(view_handle_t* handle, uint32_t rule, int global, int full, size_t size,
                          char* buf);
/* The version the view's config spec selects for an element at path (its
 * pathname below the repository's root) and the rule index that did;
 * 1002 when no rule selects one. */
int view_spec_select_elem(view_handle_t* handle, struct vob_vob_h_t_struct* vob, uint32_t elem,
                          const char* path, int is_dir, uint32_t* ver, uint32_t* rule);
/* Snapshot views have no derived objects: 1002. */
int view_resolve_nshareable_do(const char* name, int flag, size_t size, char* rec_pname,
                               void* rec_handle, void* do_data);
/* view_get_xstat, view_lget_xstat(_credmap): view/xstat.h. */
/* The cleartext of a loaded version, or of any version by its extended
 * name ("f.c@@/main/3"): 1052 not a (loaded) version, 1071 a directory. */
typedef struct view_cltxt view_cltxt_t;
int view_cltxt_get_handle(const char* pname, view_cltxt_t** cltxt);
int view_cltxt_get_pname(view_cltxt_t* cltxt, size_t size, char* buf);
void view_cltxt_free_handle(view_cltxt_t* cltxt);
/* Drops what the library caches of the view; 1052 for an unknown tag. */
int view_inval_view(const char* tag, int flags);

/* Directory batches.  Records are laid end to end, each
 *   off  size
 *     0     8  cookie of the next record (u64)
 *     8     4  state and flags (VIEW_LF_*)
 *    12     4  rule index (0xFFFFFFFF none)
 *    16    16  cataloged object OID (the element; null when view-private,
 *              the derived object for a file the object table holds)
 *    32     4  meta-type (2 directory, 5 file, 7 symbolic link element;
 *              19 view-private; the table's kind, 9 or 22 say, for a file
 *              it holds as it is)
 *    36    16  loaded version OID
 *    52     4  file identity (low 32 bits of the inode number)
 *    56     2  name length N
 *    58   N+1  name and NUL, padded with NULs to (N + 62) rounded down to 4
 * all little-endian, names in byte order.  name non-empty with mode 1: only
 * that name.  *eof 1 when the directory is through. */
enum { VIEW_READDIR_ONE = 1, VIEW_READDIR_ALL = 2 };
enum { VIEW_DIRENT_FIXED = 58 };
int view_readdir_ext(view_handle_t* handle, const view_fhandle_t* dir, uint64_t cookie,
                     const char* name, int mode, size_t bufsize, uint64_t* next_cookie,
                     size_t* nbytes, int* eof, void* buf);
/* The status lstat gave the entry `cookie` of the calling thread's latest
 * view_readdir_ext, when that read was of dir: 0 and *sb when the entry was
 * on disk, 1 when it was not; -1 when that read did not return the entry. */
struct stat;
int view_readdir_entry_stat(const view_fhandle_t* dir, uint64_t cookie, struct stat* sb);

/* Gives the view the spec in the file, kept as written (its owner or root
 * only: 1063; a spec that does not compile: 1072).  A snapshot view's copy
 * area is left as it is: its load state asks for an update (ws_get_load_info
 * reports 2) until one has run. */
int view_set_spec(view_handle_t* handle, const char* cspec_pname);
/* As view_set_spec with the spec's text in place of a file (bounded as a
 * file is: 1072 when longer); relative include names start from the
 * process's private temporary folder (ks/fileutl.h), as for a spec written
 * there first. */
int view_set_spec_text(view_handle_t* handle, const char* text);

/* ---- not available without the file-system driver: 1003 ---- */
int view_create_from_stgloc(const char* stgloc, const char* tag, int text_mode, int unused,
                            int cache_size, int flags, int hijack_mode, char* host, char* hpath,
                            char* gpath, tbs_uuid_t* uuid);
int view_mfs_unregister_tag(const char* tag, int flags);
int view_mfs_inval_view(const char* tag, int flags);
int view_mfs_get_tag_exportid(const char* tag, int* export_id);
int view_mfs_change_mtype_vobextpn(const char* pn, int mtype, int flags);
int view_mfs_ioctl(void* request);
int view_mfs_get_cache_sizes(void* sizes);
int view_mfs_set_cache_sizes(const void* sizes);
int view_mfs_get_cache_states(void* states);
int view_mfs_set_cache_states(const void* states);
int view_mfs_get_statistics(void* stats);
int view_mfs_compute_cache_sizes(int mem_mb, void* sizes);
int view_kfs_scan_registered_views(void* cursor, char* tag, size_t tag_size);
int view_kfs_get_view_statistics(const char* tag, void* stats);

/* ---- the view storage's identities ----
 * The owner and group the storage's identity record names (no further
 * groups are kept); *creds is freed with credutl_free_whole_credentials.
 * server_set_ids_flag stores a new owner and group in the record. */
struct credutl_whole_credentials;
int server_get_ids(view_handle_t* handle, struct credutl_whole_credentials** creds);
int server_set_ids_flag(view_handle_t* handle, const struct credutl_whole_credentials* creds,
                        int flag);

/* ---- loading snapshot views ----
 * The copy area's config spec, load preferences and loads (view/view_load.h
 * describes the load and its files).  Statuses: 0; 1001 a failure (the
 * text in view::load_last_error()); 1002 not found; 1003 not a snapshot
 * view; 1063 not the view's owner (nor root); 1067 a load stopped by a
 * request or the observer; 1072 a bad argument or a config spec that does
 * not compile ("LINE: reason"; the old spec stays); 1084 a buffer too
 * small. */
enum {
  WS_PREF_TERMINATE_MARK = 0x10, /* like 0x1000 */
  WS_PREF_HIJACK_RENAME = 0x20,  /* hijacked files renamed to NAME.hijacked */
  WS_PREF_HIJACK_OVERWRITE = 0x60,
  WS_PREF_PREVIEW = 0x400,    /* nothing changed; the log says what would be */
  WS_PREF_TERMINATE = 0x1000, /* stop a load in progress, then run */
  WS_PREF_SPEC_ONLY = 0x2000, /* ws_set_spec stores the spec, loads nothing */
  WS_PREF_DUMP = 0x4000       /* the log lists every name visited */
};
enum { WS_LOAD_DONE = 0, WS_LOAD_PARTIAL = 1, WS_LOAD_NEEDED = 2, WS_LOAD_IN_PROGRESS = 3 };

/* Sets the config spec from the file (compiled first) and loads the whole
 * view; force also stops a load in progress.  ws_set_spec is force 0. */
int ws_set_spec(ws_handle_t* ws, const char* cspec_pname);
int ws_set_spec_int(ws_handle_t* ws, const char* cspec_pname, int force);
/* ws_set_spec with the spec's text in place of a file, as
 * view_set_spec_text takes it. */
int ws_set_spec_text(ws_handle_t* ws, const char* text);
/* The preference word of the next loads through this handle; persist 1
 * also stores it as the view's own. */
int ws_set_load_preferences(ws_handle_t* ws, uint32_t prefs, int persist);
/* Whether loads give files their versions' times (stored in the view). */
int ws_set_ptime_prop(ws_handle_t* ws, int ptime);
int ws_get_ptime_prop(ws_handle_t* ws, int* ptime);
/* The update log of the next load; null or "" none. */
int ws_set_load_logfile(ws_handle_t* ws, const char* pname);
/* 0 when the process may load the view (its owner or root, else 1063);
 * *in_progress 1 while another load runs. */
int ws_ok_to_load(ws_handle_t* ws, int* in_progress);
/* The load scope ("TAG/dir/leaf") of a pathname in the copy area. */
int ws_pname_to_scope(ws_handle_t* ws, const char* pname, size_t size, char* scope);
/* Adds load rules for the scopes to the config spec (flags unused). */
int ws_add_scopes(ws_handle_t* ws, const char* const* scopes, int count, int flags);
/* The load observer: every entry gets the context and a stop flag, which
 * it sets to 1 to make the load stop (1067). */
typedef struct ws_load_observer {
  void* ctx;
  int (*begin_session)(void* ctx, const char* session, int* stop);
  /* a name loaded, replaced or unloaded; action: "load", "unload",
   * "keep-hijacked", "rename-hijacked", "overwrite-hijacked", "error" */
  int (*obj_end)(void* ctx, const char* name, const char* action, int status, int* stop);
  int (*session_end)(void* ctx, int status, int* stop);
} ws_load_observer_t;
/* null removes it; kept for the loads through this handle. */
int ws_set_load_observer(ws_handle_t* ws, const ws_load_observer_t* obs);
/* Loads the scopes (count 0: the whole view). */
int ws_load_scopes(ws_handle_t* ws, const char* const* scopes, int count);
/* The view's load state (WS_LOAD_*); for the last (or running) load its
 * start time, "login@host" and process id as text; null outputs skipped. */
int ws_get_load_info(ws_handle_t* ws, int32_t* state, int64_t* start, size_t user_size, char* user,
                     size_t pid_size, char* pid);
/* *modified 1 when the loaded file at pname differs from its load in size,
 * mtime (ns) or mode: a hijack.  1002 for a name the view has not loaded. */
int ws_is_modified_wso(ws_handle_t* ws, const char* pname, int* modified);
/* As ws_is_modified_wso, answering 0 only where the view's name look-up
 * (view_ws_lookup_pn, following no link, no view-private name) would find
 * pname loaded too: pname its own absolute name with no link on the way
 * and no killed load's journal in the view.  Nonzero: ask the look-up. */
int ws_is_modified_loaded(ws_handle_t* ws, const char* pname, int* modified);
/* Writes the view's config spec into the file (flags unused). */
int view_get_config_spec(view_handle_t* view, const char* pname, int flags);
/* The pathname of the view's config spec file. */
int view_get_spec_pname(view_handle_t* view, size_t size, char* buf);

/* Build sessions (view/view_bld.h has the rest): starts a build session
 * of the view into *session. */
int view_bld_session_flags(view_handle_t* handle, const char* text, uint32_t flags,
                           uint32_t* session);

/* A snapshot view after the repository changed a name of a loaded element
 * (pathnames in its copy area).  ws_loaded_rename moves the load record
 * (and those below a directory) and the copy to the new name, the records
 * taking the repository of the loaded directory they now lie in;
 * ws_loaded_remove forgets them and removes the copies that are as loaded
 * (a hijacked copy stays, view-private); ws_loaded_link loads the file a
 * second time under the new name.  0; 1002 when nothing is loaded at the
 * name; 1067 when the new name is loaded already; 1001 or 1003 otherwise
 * (view_last_error says why). */
int ws_loaded_rename(const char* from, const char* to);
int ws_loaded_remove(const char* pname);
/* ws_loaded_remove of count names at once: each copy area's load state is
 * read and written once for all its names.  results[i] is what
 * ws_loaded_remove would give for pnames[i] had the names gone in turn; the
 * first of them that is not 0 is returned. */
int ws_loaded_remove_names(int count, const char* const* pnames, int* results);
int ws_loaded_link(const char* from, const char* to);
/* A snapshot view after the repository cataloged a symbolic link (object
 * link, text) at pname in a loaded directory: the link is made in the copy
 * area and loaded there, as an update would load it.  0; 1002 when the
 * directory is not loaded (nothing is made); 1067 when something is at the
 * name already; 1001 or 1003 otherwise. */
int ws_loaded_slink(const char* pname, const char* text, const tbs_oid_t* link);
/* A snapshot view after the repository cataloged an element under a
 * further name pname in a loaded directory: what the view selects there
 * (a directory with all below it) is loaded at pname as an update of that
 * name would load it.  0;
 * 1002 when the directory of pname is not loaded (nothing is loaded); 1067
 * when something is at the name already; 1001 or 1003 otherwise. */
int ws_loaded_name(const char* pname);

/* ---- lifecycle: properties, mappings, server, dump and load ----
 * Snapshot views have no view server here: what only a server does (cache
 * limits, stopping it) answers 1007.  Property changes, dump and load are
 * for the view's owner or root (1063). */
enum { VIEW_ST_NO_SERVER = 1007, VIEW_ST_UP_TO_DATE = 1013, VIEW_ST_DUMPED = 1067 };
typedef struct view_cache_pair {
  int32_t id;
  int32_t value;
} view_cache_pair_t;
/* Sets the server's cache size (bytes) and gives its limits after (up to
 * max pairs in stats, *count used). */
int view_set_values(view_handle_t* handle, uint32_t cache_size, int max, view_cache_pair_t* stats,
                    int* count);
/* Sets a property of view_getprop: VIEW_PROP_READONLY (stored with the
 * view), VIEW_PROP_PTIME, VIEW_PROP_NSHAREABLE_DOS (a snapshot view's
 * derived objects are never shareable: 0 is refused with 1072). */
int view_setprop(view_handle_t* handle, int prop, int value);
/* *may 1 when the caller may remove the view (its owner or root). */
int view_has_remove_perms(view_handle_t* handle, int* may);
/* Drops the drive mappings of the view: none are made on this system (0). */
int view_remove_mappings(const char* tag, int flags);
/* Tells the view's server to exit: 1007, there is none. */
int view_server_exit(view_handle_t* handle);
/* Reformatting the view's database: the dump is the load state with every
 * pending change folded in, kept in the storage until the load puts it back
 * whole.  view_dump: 1067 when a dump is waiting already; without
 * dump_only, 1013 when nothing is pending (the format is up to date).
 * view_load: 1052 when there is no dump; 1001 when the view changed after
 * it was dumped (the dump stays, the view is untouched).  Both 1001 while
 * a load of the view runs. */
int view_dump(view_handle_t* handle, int dump_only);
int view_load(view_handle_t* handle, int load_only);

/* ---- the catalogue of private objects (view/view_catalogue.h) ----
 * Only a catalogue-only view (VIEW_CREATE_CATALOGUE) holds one; a snapshot
 * view's catalogue is empty. */
enum { VIEW_CREATE_CATALOGUE = 0x40 };
enum { VIEW_INV_CO = 1, VIEW_INV_DO = 2, VIEW_INV_OTHER = 4 };
enum { VIEW_ST_RECOVER_FIRST = 1085 };
/* Whole entries from the catalogue offset *offset on, of the repository
 * (null: all) and directory (null: all) and of the kinds (VIEW_INV_*, 0 all),
 * as many as fit size bytes; *used the bytes written, *offset where the next
 * read resumes, *done 1 once the catalogue is through.  1084 when not even
 * one entry fits. */
int view_inventory(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* dir,
                   int kinds, uint32_t* offset, size_t size, void* buf, size_t* used, int* done);
/* Repairs the view's database: a damaged catalogue is cut back to its last
 * whole entry.  1013 when the view needs no recovery. */
int view_recover(view_handle_t* handle, int force);
/* Moves the object named by (repository, directory, name) out of the
 * catalogue into the storage's lost+found; new_name gets its name there
 * (relative to the storage).  1085 when it is a directory still holding
 * objects (recover those first); 1002 when there is no such entry. */
int view_vob_recover_object(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* dir,
                            const char* name, size_t size, char* new_name);
/* Forgets the repository: its remaining catalogue entries go. */
int view_vob_rm_path(view_handle_t* handle, const tbs_uuid_t* replica);
/* The pathname of a directory below its repository's root as the
 * catalogue names it ("" for a directory the catalogue does not hold: the
 * repository's root); 1084 when it does not fit. */
int view_gpath(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* dir, size_t size,
               char* pname);

/* Kinds of the objects a view holds (view_find_oid, view_get_dos): 19 a
 * private directory (other entries are catalogued under it), 20 another
 * private object, 21 a derived object the view does not share, 22 a
 * derived object repositories may count. */
enum {
  VIEW_KIND_PRIVATE_DIR = 19,
  VIEW_KIND_PRIVATE = 20,
  VIEW_KIND_NSHAREABLE_DO = 21,
  VIEW_KIND_DO = 22
};
/* The kind of the object the catalogue names by (repository, OID); 1002
 * when the view does not hold it. */
int view_find_oid(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* oid,
                  uint32_t* kind);
/* The view's derived objects of the kind (21 or 22) in the repository,
 * each once with the view's own count (its names), max a call from
 * *cursor (0 first); *done 1 once the list is through.  A snapshot view
 * answers from its object table (every repository's: the caller keeps
 * those the repository knows), all of kind 22. */
int view_get_dos(view_handle_t* handle, const tbs_uuid_t* replica, uint32_t kind, uint32_t* cursor,
                 int max, tbs_oid_t* oids, int32_t* counts, int* count, int* done);
/* The view stops sharing the derived objects (their entries become kind
 * 21); a snapshot view's own objects are not shared already (0). */
int view_dos_to_unshareable(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* oids,
                            int count);
/* found[i] 1 when the view still holds the derived object oids[i]. */
int view_dos_found(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* oids,
                   int count, int32_t* found);

/* While held, the hooks keep a view's load state as a look-up table, not
 * the whole reading form: for a command that names elements and lists no
 * directory (a directory read would read the state again).  Holds nest. */
void view_hooks_naming_hold(void);
void view_hooks_naming_release(void);
/* While held, the first notice of a change to a view's load state keeps
 * the view's load lock until the release (another process's update, dump
 * or load of the view is refused as a load in progress meanwhile, as it is
 * during one notice), and the notices after it take the files as the last
 * one left them: for a batch of changes to one view told one after
 * another, by a thread that takes no other load lock meanwhile (a notice
 * of a second view would wait on its lock while holding the first).
 * Holds nest; the release ends the outermost. */
void view_hooks_notice_hold(void);
void view_hooks_notice_release(void);
/* The hooks keep the load state they hold as entries in the reading form
 * instead (about a third of the room) until a change asks for the entries
 * again: for a command about to need the room for something else.  A form
 * kept already gives back the room it holds for more entries. */
void view_hooks_pack_state(void);

#ifdef __cplusplus
}
#endif

#endif /* VIEW_VIEW_H */
