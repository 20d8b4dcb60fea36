// view_fake.cpp: the scripted view answers (see view_fake.h).
#include "testing/view_fake.h"

#include <string.h>

#include <memory>

#include "view/view.h"

namespace {

std::unique_ptr<tv_testing::FakeView> g_cd, g_cur;
int g_calls = 0;

int fill(const tv_testing::FakeView* v, char* tag, size_t tag_size, char* gpath, size_t gpath_size,
         char* host, size_t host_size, char* hpath, size_t hpath_size, tbs_uuid_t* uuid) {
  g_calls++;
  if (tag && tag_size) tag[0] = '\0';
  if (!v) return VIEW_ST_NOT_IN_VIEW;
  auto put = [](const std::string& s, char* buf, size_t size) {
    if (!buf) return 0;
    if (s.size() >= size) return 1084;
    memcpy(buf, s.c_str(), s.size() + 1);
    return 0;
  };
  int st = put(v->tag, tag, tag_size);
  if (st == 0) st = put(v->gpath, gpath, gpath_size);
  if (st == 0) st = put(v->host, host, host_size);
  if (st == 0) st = put(v->hpath, hpath, hpath_size);
  if (st == 0 && uuid) *uuid = v->uuid;
  return st;
}

}  // namespace

struct view_handle {
  tv_testing::FakeView view;
};

namespace tv_testing {

void view_fake_set(const FakeView* cdview, const FakeView* current) {
  g_cd.reset(cdview ? new FakeView(*cdview) : nullptr);
  g_cur.reset(current ? new FakeView(*current) : nullptr);
  g_calls = 0;
}

void view_fake_reset() {
  view_fake_set(nullptr, nullptr);
}

int view_fake_calls() {
  return g_calls;
}

}  // namespace tv_testing

extern "C" {

int view_cdview_view_info(char* tag, size_t tag_size, char* gpath, size_t gpath_size, char* host,
                          size_t host_size, char* hpath, size_t hpath_size, tbs_uuid_t* uuid) {
  return fill(g_cd.get(), tag, tag_size, gpath, gpath_size, host, host_size, hpath, hpath_size,
              uuid);
}

int view_current_view_info(char* tag, size_t tag_size, char* gpath, size_t gpath_size, char* host,
                           size_t host_size, char* hpath, size_t hpath_size, tbs_uuid_t* uuid) {
  return fill(g_cur.get(), tag, tag_size, gpath, gpath_size, host, host_size, hpath, hpath_size,
              uuid);
}

int view_get_handle_by_tag(const char* tag, int, view_handle_t** handle) {
  g_calls++;
  if (handle) *handle = nullptr;
  for (const auto* v : {g_cd.get(), g_cur.get()})
    if (v && tag && v->tag == tag) {
      if (handle) *handle = new view_handle{*v};
      return 0;
    }
  return VIEW_ST_NOT_FOUND;
}

int view_ws_is_ws_view(view_handle_t* handle, int* is_ws) {
  g_calls++;
  if (is_ws) *is_ws = handle && handle->view.copy_area ? 1 : 0;
  return handle ? 0 : VIEW_ST_NOT_IN_VIEW;
}

void view_free_handle(view_handle_t* handle) {
  delete handle;
}

}  // extern "C"
