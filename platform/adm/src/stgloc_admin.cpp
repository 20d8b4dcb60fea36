// stgloc_admin.cpp - advertising, classifying and removing storage
// locations (adm/adm.h).
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "adm/adm.h"
#include "ks/fileutl.h"
#include "ks/fileutl_host.h"
#include "ks/strutl.h"
#include "ks/wild.h"
#include "xdr2/rgy.h"

namespace {

constexpr int32_t kFailed = 1001;
constexpr int32_t kMissing = 1002;
constexpr int32_t kNotThere = 1052;
constexpr int32_t kBadArg = 1072;
constexpr int kBatch = 50;

const char* kind_word(int32_t kind) {
  return kind == STGLOC_KIND_VIEW ? "view" : kind == STGLOC_KIND_VOB ? "vob" : "";
}

std::string field(rgy_entry_t e, int32_t f) {
  const char* t = nullptr;
  return rgy_getstring_from_entry_const(e, f, &t) == 0 && t ? t : "";
}

std::string absolute(const char* path) {
  char abs[PATH_MAX];
  if (!path || fileutl_abspn(path, abs, sizeof abs) != 0) return path ? path : "";
  return abs;
}

// Every storage-location entry of the region (null or empty: all), handed
// to fn one at a time and released after; fn returns false to stop.
template <typename Fn>
int32_t walk(const void* registry, const char* region, Fn fn) {
  rgy_cursor_t cursor = 0;
  int32_t st = 0;
  bool go = true;
  while (go) {
    rgy_entry_t batch[kBatch];
    int32_t n = 0;
    st = rgy_get_entry(RGY_CLASS_STGLOC, registry, region, &cursor, kBatch, batch, &n);
    if (st == kMissing) st = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (go && st == 0) go = fn(batch[i]);
      rgy_delete_entry(&batch[i]);
    }
    if (st != 0 || n == 0 || cursor == 0) break;
  }
  if (cursor) rgy_close_cursor(&cursor);
  return st;
}

// Whether the entry stores its location at the pathname: its host path on
// this host, or its global path.
bool names_storage(rgy_entry_t e, const std::string& abs, const char* given) {
  std::string host = field(e, RGY_F_HOST), hpath = field(e, RGY_F_HPATH);
  std::string gpath = field(e, RGY_F_GPATH);
  bool local = host.empty() || fileutl_is_localhost(host.c_str());
  if (local && !hpath.empty() && hpath == abs) return true;
  return !gpath.empty() && (gpath == given || gpath == abs);
}

// Removes each entry for which pick answers true; 1002 when none was.
template <typename Pick>
int32_t remove_where(const void* registry, const char* region, Pick pick) {
  std::vector<rgy_entry_t> doomed;
  int32_t st = walk(registry, region, [&](rgy_entry_t e) {
    if (pick(e)) {
      rgy_entry_t copy = nullptr;
      if (rgy_create_entry(RGY_CLASS_STGLOC, registry, &copy) == 0) {
        rgy_entry_walk(
            e,
            [](int32_t f, const char* text, void* arg) -> int32_t {
              return rgy_setstring_in_entry(static_cast<rgy_entry_t>(arg), f, text);
            },
            copy);
        doomed.push_back(copy);
      }
    }
    return true;
  });
  int32_t removed = 0;
  for (rgy_entry_t& e : doomed) {
    int32_t r = rgy_remove_entry(RGY_CLASS_STGLOC, registry, e);
    if (r == 0)
      ++removed;
    else if (st == 0)
      st = r;
    rgy_delete_entry(&e);
  }
  if (st != 0) return st;
  return removed ? 0 : kMissing;
}

}  // namespace

extern "C" {

int32_t stgloc_kind_of_word(const char* word) {
  if (!word) return 0;
  if (strutl_stricoll(word, "view") == 0) return STGLOC_KIND_VIEW;
  if (strutl_stricoll(word, "vob") == 0) return STGLOC_KIND_VOB;
  return 0;
}

int32_t stgloc_is_stgloc(const char* pname, int32_t* kind, tbs_uuid_t* uuid) {
  if (!pname || !*pname) return kBadArg;
  struct stat sb;
  if (stat(pname, &sb) != 0) return errno == ENOENT || errno == ENOTDIR ? kNotThere : kFailed;
  std::string abs = absolute(pname);
  bool found = false;
  int32_t st = walk(nullptr, nullptr, [&](rgy_entry_t e) {
    const char* name = nullptr;
    if (rgy_getstring_from_entry_const(e, RGY_F_NAME, &name) != 0) return true;
    if (!names_storage(e, abs, pname)) return true;
    found = true;
    if (kind) *kind = stgloc_kind_of_word(field(e, RGY_F_STG_KIND).c_str());
    if (uuid && rgy_getuuid_from_entry(e, RGY_F_VIEW_UUID, uuid) != 0) *uuid = tbs_uuid_t{};
    return false;
  });
  if (st != 0) return st;
  if (found) return 0;
  return S_ISDIR(sb.st_mode) ? kMissing : kFailed;
}

int32_t stgloc_is_old_stgloc(const void* registry, const char* region, const char* path,
                             int32_t* is_old) {
  if (!path || !is_old) return kBadArg;
  *is_old = 0;
  std::string abs = absolute(path);
  return walk(registry, region, [&](rgy_entry_t e) {
    const char* name = nullptr;
    if (rgy_getstring_from_entry_const(e, RGY_F_NAME, &name) == 0) return true;
    std::string g = field(e, RGY_F_GPATH);
    if (g == path || g == abs) *is_old = 1;
    return *is_old == 0;
  });
}

int32_t stgloc_register_obsolete(const void* registry, const char* region, int32_t kind,
                                 const char* host, const char* pname) {
  if (!pname || !*pname || !*kind_word(kind)) return kBadArg;
  rgy_entry_t e = nullptr;
  int32_t st = rgy_create_entry(RGY_CLASS_STGLOC, registry, &e);
  if (st != 0) return st;
  st = rgy_setstring_in_entry(e, RGY_F_GPATH, pname);
  if (st == 0 && region && *region) st = rgy_setstring_in_entry(e, RGY_F_REGION, region);
  if (st == 0 && host && *host) st = rgy_setstring_in_entry(e, RGY_F_HOST, host);
  if (st == 0) st = rgy_setstring_in_entry(e, RGY_F_STG_KIND, kind_word(kind));
  if (st == 0) st = rgy_add_entry(RGY_CLASS_STGLOC, e);
  rgy_delete_entry(&e);
  return st;
}

int32_t stgloc_create(const void* registry, const char* region, const char* name,
                      const char* comment, int32_t kind, int32_t is_private, const char* pname,
                      const char* host, const char* hpath, const char* gpath, int32_t existing,
                      int32_t old) {
  if (!region || !name || !*name || !pname || !*pname || !*kind_word(kind)) return kBadArg;
  // The entry is checked against the registry's rules first, so a refused
  // caller leaves no directory behind.
  int32_t st = rgy_chk_access(RGY_CLASS_STGLOC, registry, name);
  if (st != 0) return st;
  tbs_uuid_t uuid;
  st = tbs_uuid_create(&uuid);
  if (st != 0) return kFailed;
  rgy_entry_t e = nullptr;
  st = rgy_create_entry(RGY_CLASS_STGLOC, registry, &e);
  if (st != 0) return st;
  std::string hp = hpath && *hpath ? hpath : absolute(pname);
  st = rgy_setstring_in_entry(e, RGY_F_NAME, name);
  if (st == 0) st = rgy_setstring_in_entry(e, RGY_F_REGION, region);
  if (st == 0 && comment && *comment) st = rgy_setstring_in_entry(e, RGY_F_COMMENT, comment);
  if (st == 0) st = rgy_setstring_in_entry(e, RGY_F_STG_KIND, kind_word(kind));
  if (st == 0 && is_private) st = rgy_setstring_in_entry(e, RGY_F_ACCESS, "private");
  if (st == 0 && host && *host) st = rgy_setstring_in_entry(e, RGY_F_HOST, host);
  if (st == 0) st = rgy_setstring_in_entry(e, RGY_F_HPATH, hp.c_str());
  if (st == 0) st = rgy_setstring_in_entry(e, RGY_F_GPATH, gpath && *gpath ? gpath : ADM_NO_GPATH);
  if (st == 0) st = rgy_setuuid_in_entry(e, RGY_F_VIEW_UUID, &uuid);
  bool made = false;
  if (st == 0 && !existing) {
    if (mkdir(pname, 0755) != 0) {
      rgy_delete_entry(&e);
      return kFailed;
    }
    made = true;
  }
  if (st == 0) st = rgy_add_entry(RGY_CLASS_STGLOC, e);
  rgy_delete_entry(&e);
  if (st != 0) {
    if (made) rmdir(pname);
    return st;
  }
  if (old) {
    std::string abs = absolute(pname);
    remove_where(registry, region, [&](rgy_entry_t x) {
      const char* n = nullptr;
      if (rgy_getstring_from_entry_const(x, RGY_F_NAME, &n) == 0) return false;
      std::string g = field(x, RGY_F_GPATH);
      return g == pname || g == abs || (gpath && g == gpath);
    });
  }
  return 0;
}

int32_t stgloc_remove_by_tag(const void* registry, const char* region, const char* name) {
  if (!name || !*name) return kBadArg;
  return rgy_remove_by_string(RGY_CLASS_STGLOC, registry, region, RGY_F_NAME, name);
}

int32_t stgloc_remove_by_storage(const void* registry, const char* region, const char* pname) {
  if (!pname || !*pname) return kBadArg;
  std::string abs = absolute(pname);
  return remove_where(registry, region,
                      [&](rgy_entry_t e) { return names_storage(e, abs, pname); });
}

int32_t stgloc_dump_entries(const void* registry, const char* region_pattern, int32_t kind) {
  char compiled[2050];
  const char* pattern = region_pattern && *region_pattern ? region_pattern : "*";
  if (wild_compile_pattern(pattern, compiled, sizeof compiled) < 0) return kBadArg;
  int32_t st = walk(registry, nullptr, [&](rgy_entry_t e) {
    if (!wild_match(compiled, field(e, RGY_F_REGION).c_str(), 0)) return true;
    if (kind && stgloc_kind_of_word(field(e, RGY_F_STG_KIND).c_str()) != kind) return true;
    rgy_entry_walk(
        e,
        [](int32_t f, const char* text, void*) -> int32_t {
          printf("%d: %s\n", f, text);
          return 0;
        },
        nullptr);
    printf("\n");
    return true;
  });
  fflush(stdout);
  return st;
}

}  // extern "C"
