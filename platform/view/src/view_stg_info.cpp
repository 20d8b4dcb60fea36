// view_stg_info.cpp - the storage items of a view storage directory
// (view/view_stg_info.h), read from the folder itself.
#include "view/view_stg_info.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct known {
  int32_t kind;
  const char* name;
};
constexpr known kKnown[] = {{VIEW_STG_IDENTITY, ".view"},
                            {VIEW_STG_DUMP, "view.dump"},
                            {VIEW_STG_CSPEC, "config_spec"},
                            {VIEW_STG_LOAD_STATE, "load_state"},
                            {VIEW_STG_LOAD_CHANGES, "load_changes"},
                            {VIEW_STG_SPACE_DATA, ".tolvane_rinfo"}};

}  // namespace

extern "C" {

int view_get_stg_info(const char* storage, view_stg_item_t** items, int32_t* count) {
  if (!items || !count) return 1072;
  *items = nullptr;
  *count = 0;
  if (!storage || !*storage) return 1072;
  std::string root = storage;
  struct stat sb;
  if (stat((root + "/.view").c_str(), &sb) != 0) return 1002;
  DIR* d = opendir(root.c_str());
  if (!d) return 1001;
  std::vector<std::string> top;
  while (struct dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) top.push_back(e->d_name);
  closedir(d);
  std::sort(top.begin(), top.end());
  std::vector<std::pair<int32_t, std::string>> list, locks, rest;
  for (const known& k : kKnown)
    if (std::find(top.begin(), top.end(), k.name) != top.end()) list.push_back({k.kind, k.name});
  for (const std::string& n : top) {
    bool is_known = std::any_of(std::begin(kKnown), std::end(kKnown),
                                [&](const known& k) { return n == k.name; });
    if (is_known) continue;
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".lock") == 0)
      locks.push_back({VIEW_STG_LOCK, n});
    else
      rest.push_back({VIEW_STG_OTHER, n});
  }
  list.insert(list.begin() + (list.empty() ? 0 : 1), locks.begin(), locks.end());
  list.insert(list.end(), rest.begin(), rest.end());
  auto* out = static_cast<view_stg_item_t*>(
      std::calloc(list.empty() ? 1 : list.size(), sizeof(view_stg_item_t)));
  if (!out) return 1062;
  for (size_t i = 0; i < list.size(); ++i) {
    out[i].kind = list[i].first;
    out[i].name = strdup(list[i].second.c_str());
    if (!out[i].name) {
      view_free_stg_info(&out, static_cast<int32_t>(i));
      return 1062;
    }
  }
  *items = out;
  *count = static_cast<int32_t>(list.size());
  return 0;
}

void view_free_stg_info(view_stg_item_t** items, int32_t count) {
  if (!items || !*items) return;
  for (int32_t i = 0; i < count; ++i) std::free((*items)[i].name);
  std::free(*items);
  *items = nullptr;
}

const char* view_stg_item_to_str(int32_t kind) {
  switch (kind) {
    case VIEW_STG_IDENTITY:
      return "view identity";
    case VIEW_STG_LOCK:
      return "lock file";
    case VIEW_STG_DUMP:
      return "view dump";
    case VIEW_STG_CSPEC:
      return "config spec";
    case VIEW_STG_LOAD_STATE:
      return "load state";
    case VIEW_STG_LOAD_CHANGES:
      return "load changes";
    case VIEW_STG_SPACE_DATA:
      return "space data";
    case VIEW_STG_OTHER:
      return "other storage";
    default:
      return "";
  }
}

}  // extern "C"
