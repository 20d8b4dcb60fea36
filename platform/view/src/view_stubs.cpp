// view_stubs.cpp - named stubs of the view calls the command layer makes:
// every process is outside every view until views land.
#include <string.h>

#include "view/view.h"
#include "xdr2/rgy.h"

extern "C" {

int view_cdview_view_info(char* tag, size_t tag_size, char*, size_t, char*, size_t, char*, size_t,
                          tbs_uuid_t*) {
  if (tag && tag_size) tag[0] = '\0';
  return VIEW_ST_NOT_IN_VIEW;
}

int view_current_view_info(char* tag, size_t tag_size, char*, size_t, char*, size_t, char*, size_t,
                           tbs_uuid_t*) {
  if (tag && tag_size) tag[0] = '\0';
  return VIEW_ST_NOT_IN_VIEW;
}

int view_tag_get_path(const char* tag, size_t size, char* buf) {
  if (!tag || !*tag || !buf || size == 0) return 1072;
  buf[0] = '\0';
  rgy_cursor_t cursor = 0;
  rgy_entry_t e = nullptr;
  int32_t n = 0;
  int32_t st = rgy_findbystring_entry(RGY_CLASS_VIEW_TAG, nullptr, nullptr, RGY_F_NAME, tag,
                                      &cursor, 1, &e, &n);
  if (cursor) rgy_close_cursor(&cursor);
  if (st != 0) return st;
  if (n == 0) return VIEW_ST_NOT_FOUND;
  const char* gpath = nullptr;
  if (rgy_getstring_from_entry_const(e, RGY_F_GPATH, &gpath) != 0 || !gpath || !*gpath)
    gpath = VIEW_NO_GPATH;
  st = strlen(gpath) < size ? 0 : 1084;
  if (st == 0) memcpy(buf, gpath, strlen(gpath) + 1);
  rgy_delete_entry(&e);
  return st;
}

int view_get_handle_by_tag(const char*, int, view_handle_t** handle) {
  if (handle) *handle = nullptr;
  return VIEW_ST_NOT_IN_VIEW;
}

int view_ws_is_ws_view(view_handle_t*, int* is_ws) {
  if (is_ws) *is_ws = 0;
  return VIEW_ST_NOT_IN_VIEW;
}

void view_free_handle(view_handle_t*) {}

}  // extern "C"
