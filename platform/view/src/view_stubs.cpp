// view_stubs.cpp - named stubs of the view calls the command layer makes:
// every process is outside every view until views land.
#include <stdio.h>
#include <string.h>
#include <time.h>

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

int view_get_view_info(const char*, int, char* tag, size_t tag_size) {
  if (tag && tag_size) tag[0] = '\0';
  return VIEW_ST_NOT_IN_VIEW;
}

int view_get_view_info_ws(const char* pname, int flags, char* tag, size_t tag_size, int* is_ws) {
  if (is_ws) *is_ws = 0;
  return view_get_view_info(pname, flags, tag, tag_size);
}

int view_get_handle(const char*, int, view_handle_t** handle) {
  if (handle) *handle = nullptr;
  return VIEW_ST_NOT_IN_VIEW;
}

int view_get_handle_by_uuid(const tbs_uuid_t*, const char*, const char*, int,
                            view_handle_t** handle) {
  if (handle) *handle = nullptr;
  return VIEW_ST_NOT_IN_VIEW;
}

int view_get_handle_config(const char*, const char*, const char*, const tbs_uuid_t*, int,
                           view_handle_t** handle) {
  if (handle) *handle = nullptr;
  return VIEW_ST_NOT_IN_VIEW;
}

int view_get_uuid(view_handle_t* handle, tbs_uuid_t*) {
  return handle ? VIEW_ST_NOT_IN_VIEW : 1072;
}

int view_get_host(view_handle_t* handle, size_t size, char* buf) {
  if (buf && size) buf[0] = '\0';
  return handle ? VIEW_ST_NOT_IN_VIEW : 1072;
}

int view_get_host_path(view_handle_t* handle, size_t size, char* buf) {
  if (buf && size) buf[0] = '\0';
  return handle ? VIEW_ST_NOT_IN_VIEW : 1072;
}

int ws_get_handle(const char*, int, ws_handle_t** ws) {
  if (ws) *ws = nullptr;
  return VIEW_ST_NOT_IN_VIEW;
}

int ws_get_view(const char*, tbs_uuid_t*) {
  return VIEW_ST_NOT_IN_VIEW;
}

int ws_get_pname_by_view_uuid(const tbs_uuid_t*, size_t size, char* buf) {
  if (buf && size) buf[0] = '\0';
  return VIEW_ST_NOT_IN_VIEW;
}

int ws_get_pname(ws_handle_t* ws, size_t size, char* buf) {
  if (buf && size) buf[0] = '\0';
  return ws ? VIEW_ST_NOT_IN_VIEW : 1072;
}

void ws_free_handle(ws_handle_t*) {}

int ws_log_make_def_pname(const char* base, size_t size, char* buf) {
  if (!base || !buf || size == 0) return 1072;
  time_t now = time(nullptr);
  struct tm tm_now;
  localtime_r(&now, &tm_now);
  char leaf[320];
  snprintf(leaf, sizeof leaf, "/%s%04d%02d%02d.%02d%02d%02d", base, tm_now.tm_year + 1900,
           tm_now.tm_mon + 1, tm_now.tm_mday, tm_now.tm_hour, tm_now.tm_min, tm_now.tm_sec);
  size_t have = strnlen(buf, size);
  if (have == size || have + strlen(leaf) >= size) return 1084;
  memcpy(buf + have, leaf, strlen(leaf) + 1);
  return 0;
}

}  // extern "C"
