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

/* ---- view_stubs2.cpp: status of a pathname through the view, view
 * properties and the view server's identities.  Named stubs: no view
 * answers (1003) until views land. ---- */
struct vob_fstat_db;
struct credutl_whole_credentials;
int view_lget_xstat_credmap(const char* pname, int flags, struct vob_fstat_db* st, void* unused1,
                            void* unused2, void* unused3, void* unused4);
int view_getprop(view_handle_t* handle, int prop, int32_t* value);
int server_get_ids(view_handle_t* handle, struct credutl_whole_credentials** creds);

#ifdef __cplusplus
}
#endif

#endif /* VIEW_VIEW_H */
