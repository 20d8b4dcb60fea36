// vob_stg_info.cpp - the storage items of a repository storage directory
// (vob/vob_stg_info.h): read from the folder itself, no database opened.
#include "vob/vob_stg_info.h"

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

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The names in a folder, sorted; false when it cannot be read (absent is
// empty).
bool names(const std::string& dir, std::vector<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return errno == ENOENT;
  while (struct dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out->push_back(e->d_name);
  closedir(d);
  std::sort(out->begin(), out->end());
  return true;
}

}  // namespace

extern "C" {

int vob_ob_get_stg_info(const char* storage, vob_stg_item_t** items, int32_t* count) {
  if (!items || !count) return 1072;
  *items = nullptr;
  *count = 0;
  if (!storage || !*storage) return 1072;
  std::string root = storage;
  struct stat sb;
  if (stat((root + "/replica_uuid").c_str(), &sb) != 0 || stat((root + "/db").c_str(), &sb) != 0 ||
      !S_ISDIR(sb.st_mode))
    return 1002;
  std::vector<std::string> top;
  if (!names(root, &top)) return 1001;
  std::vector<std::pair<int32_t, std::string>> list{{VOB_STG_ROOT, "."}};
  std::vector<std::pair<int32_t, std::string>> rest;
  for (const std::string& n : top) {
    if (ends_with(n, ".lock")) {
      list.push_back({VOB_STG_LOCK, n});
    } else if (n.find(".tmp.") != std::string::npos || ends_with(n, ".creating")) {
      list.push_back({VOB_STG_TEMP, n});
    } else if (n == "replica_uuid" || n == "db" || n == "s" || n == "d" || n == "c" ||
               n == ".tolvane_rinfo") {
      // Items of their own below.
    } else {
      rest.push_back({VOB_STG_OTHER, n});
    }
  }
  list.push_back({VOB_STG_IDENTITY, "replica_uuid"});
  list.push_back({VOB_STG_DB, "db"});
  for (auto [kind, dir] : {std::pair{VOB_STG_SOURCE_POOL, "s"}, std::pair{VOB_STG_DO_POOL, "d"},
                           std::pair{VOB_STG_CLEARTEXT_POOL, "c"}}) {
    std::vector<std::string> pools;
    if (!names(root + "/" + dir, &pools)) return 1001;
    for (const std::string& p : pools) list.push_back({kind, std::string(dir) + "/" + p});
  }
  if (stat((root + "/.tolvane_rinfo").c_str(), &sb) == 0)
    list.push_back({VOB_STG_SPACE_DATA, ".tolvane_rinfo"});
  list.insert(list.end(), rest.begin(), rest.end());
  auto* out = static_cast<vob_stg_item_t*>(std::calloc(list.size(), sizeof(vob_stg_item_t)));
  if (!out) return 1062;
  for (size_t i = 0; i < list.size(); ++i) {
    out[i].kind = list[i].first;
    out[i].name = strdup(list[i].second.c_str());
    if (!out[i].name) {
      vob_ob_free_stg_info(&out, static_cast<int32_t>(i));
      return 1062;
    }
  }
  *items = out;
  *count = static_cast<int32_t>(list.size());
  return 0;
}

void vob_ob_free_stg_info(vob_stg_item_t** items, int32_t count) {
  if (!items || !*items) return;
  for (int32_t i = 0; i < count; ++i) std::free((*items)[i].name);
  std::free(*items);
  *items = nullptr;
}

const char* vob_utl_stg_item_to_str(int32_t kind) {
  switch (kind) {
    case VOB_STG_ROOT:
      return "storage directory";
    case VOB_STG_LOCK:
      return "lock file";
    case VOB_STG_TEMP:
      return "temporary file";
    case VOB_STG_IDENTITY:
      return "identity";
    case VOB_STG_DB:
      return "VOB database";
    case VOB_STG_SOURCE_POOL:
      return "source pool";
    case VOB_STG_DO_POOL:
      return "derived object pool";
    case VOB_STG_CLEARTEXT_POOL:
      return "cleartext pool";
    case VOB_STG_SPACE_DATA:
      return "space data";
    case VOB_STG_OTHER:
      return "other storage";
    default:
      return "";
  }
}

}  // extern "C"
