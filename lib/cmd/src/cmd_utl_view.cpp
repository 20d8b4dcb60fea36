// cmd_utl_view.cpp - which view a pathname or the process is in, view
// storage by tag, view tags by uuid and the list of registered views.
//
// Module state: the tool-main flag and a one-entry cache of the last
// view-uuid-to-tag answer (all-zero uuid and an empty tag at start).
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cmd_utl_int.h"
#include "ks/ntpfxmap.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "view/view.h"
#include "xdr2/rgy.h"

namespace {

int g_tool_main = 0;
tbs_uuid_t g_cache_uuid{};
std::string g_cache_tag;

// The global storage path, host, host storage path and uuid of a view by
// tag; each output may be null.
int cmd__view_parts(const char* tag, size_t gpath_size, char* gpath, size_t host_size, char* host,
                    size_t hpath_size, char* hpath, tbs_uuid_t* view_uuid) {
  int st = gpath ? view_tag_get_path(tag, gpath_size, gpath) : 0;
  if (st != 0 || (!host && !hpath && !view_uuid)) return st;
  view_handle_t* view = nullptr;
  st = view_get_handle_by_tag(tag, 1, &view);
  if (st == 0 && host) st = view_get_host(view, host_size, host);
  if (st == 0 && hpath) st = view_get_host_path(view, hpath_size, hpath);
  if (st == 0 && view_uuid) st = view_get_uuid(view, view_uuid);
  if (view) view_free_handle(view);
  return st;
}

}  // namespace

extern "C" {

int cmd_utl_is_tool_main(void) {
  return g_tool_main;
}

int cmd_utl_set_tool_main(int value) {
  g_tool_main = value;
  return value;
}

int cmd_utl_get_view_info(const char* pname, int quiet, size_t tag_size, char* tag,
                          size_t host_size, char* host, size_t hpath_size, char* hpath,
                          size_t gpath_size, char* gpath, tbs_uuid_t* view_uuid) {
  if (pname && *pname) {
    // The repository library finds the view that holds a pathname; the
    // view library, opened by that tag, gives the rest.
    char t[256] = "";
    int st = vob_utl_get_view_from_path(pname, sizeof t, t);
    if (st != 0) return st;
    if (tag && (st = cmd__put(t, tag_size, tag)) != 0) return st;
    if (!gpath && !host && !hpath && !view_uuid) return 0;
    return cmd__view_parts(t, gpath_size, gpath, host_size, host, hpath_size, hpath, view_uuid);
  }
  char cd_tag[256] = "", set_tag[256] = "";
  int cd_st =
      view_cdview_view_info(cd_tag, sizeof cd_tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  int set_st =
      view_current_view_info(set_tag, sizeof set_tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  if (cd_st != 0 && set_st != 0) {
    if (!quiet) imsg_print(IMSG_ERROR, cmd__cat(), 271, tbs_strerror(cd_st));
    return cd_st;
  }
  char cd_ext[300], set_ext[300];
  int st = tbs_version_ext_pname(cd_ext, sizeof cd_ext, cd_tag, nullptr);
  if (st == 0) st = tbs_version_ext_pname(set_ext, sizeof set_ext, set_tag, nullptr);
  if (st != 0) return st;
  if (!quiet && cd_st == 0 && set_st == 0 && strcmp(cd_tag, set_tag) != 0 &&
      strcmp(cd_tag, set_ext) != 0 && strcmp(cd_ext, set_tag) != 0)
    imsg_print(IMSG_WARNING, cmd__cat(), 274, cd_tag, set_tag);
  if (tag && cmd__put(cd_st == 0 ? cd_tag : set_tag, tag_size, tag) != 0) {
    cmd__int_error("cmd_utl_get_view_info", "lib/cmd/cmd_utl", __LINE__);
    return CMD_ST_FAIL;
  }
  if (!gpath && !host && !hpath && !view_uuid) return 0;
  if (cd_st == 0) {
    st = view_cdview_view_info(nullptr, 0, gpath, gpath_size, host, host_size, hpath, hpath_size,
                               view_uuid);
    if (st != 0 && !quiet) imsg_print(IMSG_ERROR, cmd__cat(), 272, tbs_strerror(st));
  } else {
    st = view_current_view_info(nullptr, 0, gpath, gpath_size, host, host_size, hpath, hpath_size,
                                view_uuid);
    if (st != 0 && !quiet) imsg_print(IMSG_ERROR, cmd__cat(), 271, tbs_strerror(st));
  }
  return st;
}

int cmd_utl_get_view_tag(const char* pname, int quiet, size_t size, char* tag) {
  return cmd_utl_get_view_info(pname, quiet, size, tag, 0, nullptr, 0, nullptr, 0, nullptr,
                               nullptr);
}

int cmd_utl_view_tag_to_pname(const char* tag, size_t size, char* pname) {
  int st = view_tag_get_path(tag, size, pname);
  if (st == VIEW_ST_NOT_FOUND) {
    imsg_print(IMSG_ERROR, cmd__cat(), 229, tag ? tag : "");
    return CMD_ST_FAIL;
  }
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 814, tbs_strerror(st));
    return CMD_ST_FAIL;
  }
  if (!*pname || strcmp(pname, VIEW_NO_GPATH) == 0) return 0;
  if (ntpfxmap_register(pname) != 0 || ntpfxmap_convert(pname, size) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 815);
    return CMD_ST_FAIL;
  }
  return 0;
}

int cmd_utl_view_uuid_to_tag(const tbs_uuid_t* view_uuid, size_t size, char* tag) {
  if (!view_uuid || !tag || size == 0)
    return CMD_INT_ERROR("cmd_utl_view_uuid_to_tag", "lib/cmd/cmd_utl");
  if (tbs_uuid_eq(view_uuid, &g_cache_uuid) && g_cache_tag.size() < size) {
    memcpy(tag, g_cache_tag.c_str(), g_cache_tag.size() + 1);
    return 0;
  }
  const char* region = nullptr;
  int st = rgy_get_default_region(&region);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 529, tbs_strerror(st));
    return CMD_ST_FAIL;
  }
  st = rgy_getstring_by_uuid(RGY_CLASS_VIEW_TAG, nullptr, region, RGY_F_VIEW_UUID, view_uuid,
                             RGY_F_NAME, size, tag, nullptr);
  if (st != 0) return st;
  if (size <= 1024) {
    g_cache_uuid = *view_uuid;
    g_cache_tag = tag;
  }
  return 0;
}

int cmd_utl_get_views(stg_area_t area, cmd_view_list_entry_t** views, int* count) {
  if (!cmd__area_ok(area) || !views || !count)
    return CMD_INT_ERROR("cmd_utl_get_views", "lib/cmd/cmd_utl");
  *views = nullptr;
  *count = 0;
  const char* region = nullptr;
  int st = rgy_get_default_region(&region);
  if (st != 0) return st;
  std::string reg = region ? region : "";
  std::vector<cmd_view_list_entry_t> got;
  rgy_cursor_t cursor = 0;
  do {
    rgy_entry_t batch[50];
    int32_t n = 0;
    st = rgy_get_entry(RGY_CLASS_VIEW_TAG, nullptr, reg.c_str(), &cursor, 50, batch, &n);
    if (st == RGY_ST_NOT_FOUND) st = 0;
    for (int32_t i = 0; i < n; i++) {
      char tag[256] = "", path[1024] = "";
      if (st == 0) st = rgy_getstring_from_entry(batch[i], RGY_F_NAME, sizeof tag, tag);
      if (st == 0) {
        int32_t p = rgy_getstring_from_entry(batch[i], RGY_F_GPATH, sizeof path, path);
        if (p != 0 && p != RGY_ST_NOT_FOUND) st = p;
      }
      if (st == 0) {
        cmd_view_list_entry_t e{stg_area_strdup(area, tag), stg_area_strdup(area, path), 0};
        if (!e.tag || !e.stg_pname) st = CMD_ST_NO_MEMORY;
        got.push_back(e);
      }
      rgy_delete_entry(&batch[i]);
    }
  } while (st == 0 && cursor != 0);
  if (cursor != 0) rgy_close_cursor(&cursor);
  if (st != 0) return st;
  char root[1024];
  st = tbs_view_root(root, sizeof root, nullptr);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 273, tbs_strerror(st));
    return st;
  }
  std::set<std::string> present;
  DIR* d = opendir(root);
  if (d) {
    while (struct dirent* e = readdir(d)) present.insert(e->d_name);
    closedir(d);
  } else if (errno != ENOENT) {
    // No view root at all means no view is active on this host.
    int err = errno;
    st = tbs_errno2status(err);
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_OPENDIR, root,
                      imsg_strerror(err));
    return st;
  }
  for (auto& e : got) e.active = present.count(e.tag) ? 1 : 0;
  std::sort(got.begin(), got.end(),
            [](const cmd_view_list_entry_t& a, const cmd_view_list_entry_t& b) {
              return strcoll(a.tag, b.tag) < 0;
            });
  auto* out = static_cast<cmd_view_list_entry_t*>(
      stg_alloc(area, (got.empty() ? 1 : got.size()) * sizeof(cmd_view_list_entry_t)));
  if (!out) return CMD_ST_NO_MEMORY;
  if (!got.empty()) memcpy(out, got.data(), got.size() * sizeof(cmd_view_list_entry_t));
  *views = out;
  *count = static_cast<int>(got.size());
  return 0;
}

}  // extern "C"
