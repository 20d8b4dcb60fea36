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

#ifdef __cplusplus
}
#endif

#endif /* VIEW_VIEW_H */
