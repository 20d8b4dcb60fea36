/*
 * view/view.h - views as the command layer asks about them.
 *
 * Views have not landed: these are named stubs that answer as for a
 * process outside every view, VIEW_ST_NOT_IN_VIEW ("not in a view"), except
 * view_tag_get_path, which reads the view tag's registry entry.
 */
#ifndef VIEW_VIEW_H
#define VIEW_VIEW_H

#include <stddef.h>
#include <stdint.h>

#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VIEW_ST_NOT_FOUND = 1002, VIEW_ST_NOT_IN_VIEW = 1003 };
#define VIEW_NO_GPATH "<no-gpath>"

typedef struct view_handle view_handle_t;

/* The view of the current directory, and the view the process was set to:
 * each non-null buffer receives its part (tag, global storage path, host,
 * host storage path) and uuid its identifier.  Stubs: 1003. */
int view_cdview_view_info(char* tag, size_t tag_size, char* gpath, size_t gpath_size, char* host,
                          size_t host_size, char* hpath, size_t hpath_size, tbs_uuid_t* uuid);
int view_current_view_info(char* tag, size_t tag_size, char* gpath, size_t gpath_size, char* host,
                           size_t host_size, char* hpath, size_t hpath_size, tbs_uuid_t* uuid);
/* The global storage path of a registered view tag (VIEW_NO_GPATH when the
 * tag has none) into buf; 1002 for an unknown tag, 1084 when buf is too
 * small. */
int view_tag_get_path(const char* tag, size_t size, char* buf);
/* Stubs: 1003, *handle null. */
int view_get_handle_by_tag(const char* tag, int flags, view_handle_t** handle);
int view_ws_is_ws_view(view_handle_t* handle, int* is_ws);
void view_free_handle(view_handle_t* handle);

/* The view that holds a pathname: its tag, and whether it is a snapshot
 * view (is_ws).  Stubs: 1003. */
int view_get_view_info(const char* pname, int flags, char* tag, size_t tag_size);
int view_get_view_info_ws(const char* pname, int flags, char* tag, size_t tag_size, int* is_ws);
/* Opening a view by storage path or by uuid, and what a handle knows.
 * Stubs: 1003, *handle null; the getters 1072 for a null handle. */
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
/* Stubs: 1003 ("not in a snapshot view"), *ws null. */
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
/* Writes the view's config spec into the file (flags unused). */
int view_get_config_spec(view_handle_t* view, const char* pname, int flags);
/* The pathname of the view's config spec file. */
int view_get_spec_pname(view_handle_t* view, size_t size, char* buf);

#ifdef __cplusplus
}
#endif

#endif /* VIEW_VIEW_H */
