// view_core.cpp - views and copy areas: handles, registry entries, which view
// holds a pathname, making, binding and removing views.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kfs/kfs.h"
#include "ks/wild.h"
#include "ks/imsg.h"
#include "ks/strutl.h"
#include "os/dl.h"
#include "os/file.h"
#include "os/host.h"
#include "os/replace.h"
#include "os/watch.h"
#include "view/view_load.h"
#include "view_int.h"
#include "xdr2/rgy.h"

namespace view {
namespace {

thread_local std::string t_error;

// Copies s into buf; 1084 when it does not fit (buf then empty).
int put(const std::string& s, char* buf, size_t size) {
  if (!buf || size == 0) return VIEW_ST_TOO_SMALL;
  if (s.size() >= size) {
    buf[0] = '\0';
    return VIEW_ST_TOO_SMALL;
  }
  memcpy(buf, s.c_str(), s.size() + 1);
  return 0;
}

const std::string& host_name() {
  // Every tag lookup compares its entry's host with this one, dozens of
  // times an element: asked at most once a second (os/host.h).
  thread_local std::string name;
  const char* now = os_host_name();
  if (name != now) name = now;
  return name;
}

std::string parent_of(const std::string& abs) {
  size_t slash = abs.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : abs.substr(0, slash);
}

// The fields of a tag entry that say where its storage is.
struct TagPlaces {
  std::string host, hpath, gpath;
  tbs_uuid_t uuid{};
};

TagPlaces places_of(rgy_entry_t e) {
  TagPlaces p;
  const char* f = nullptr;
  if (rgy_getstring_from_entry_const(e, RGY_F_HOST, &f) == 0 && f) p.host = f;
  f = nullptr;
  if (rgy_getstring_from_entry_const(e, RGY_F_HPATH, &f) == 0 && f) p.hpath = f;
  f = nullptr;
  if (rgy_getstring_from_entry_const(e, RGY_F_GPATH, &f) == 0 && f) p.gpath = f;
  if (rgy_getuuid_from_entry(e, RGY_F_VIEW_UUID, &p.uuid) != 0) p.uuid = tbs_uuid_t{};
  return p;
}

// A tag entry's storage: the host pathname when the host is this one, else
// the global pathname.
int places_stg(const TagPlaces& p, std::string* stg, tbs_uuid_t* uuid) {
  if (uuid) *uuid = p.uuid;
  if (!p.hpath.empty() && (p.host.empty() || host_name() == p.host))
    *stg = p.hpath;
  else if (!p.gpath.empty() && p.gpath != VIEW_NO_GPATH)
    *stg = p.gpath;
  else
    return fail(VIEW_ST_NO_ENTRY, "the view's storage is not reachable from this host");
  return 0;
}

int entry_stg(rgy_entry_t e, std::string* stg, tbs_uuid_t* uuid) {
  return places_stg(places_of(e), stg, uuid);
}

int find_tag_entry(const char* tag, const char* region, rgy_entry_t* e) {
  rgy_cursor_t cursor = 0;
  int32_t n = 0;
  *e = nullptr;
  int32_t st = rgy_findbystring_entry(RGY_CLASS_VIEW_TAG, nullptr, region, RGY_F_NAME, tag, &cursor,
                                      1, e, &n);
  if (cursor) rgy_close_cursor(&cursor);
  if (st != 0) return fail(st, rgy_last_error());
  if (n == 0) return fail(VIEW_ST_NO_ENTRY, std::string("no view tag \"") + tag + "\"");
  return 0;
}

void fill_info(const ViewIdent& id, char* tag, size_t tag_size, char* gpath, size_t gpath_size,
               char* host, size_t host_size, char* hpath, size_t hpath_size, tbs_uuid_t* uuid,
               int* st) {
  if (tag && tag_size && *st == 0) *st = put(id.tag, tag, tag_size);
  if (gpath && gpath_size && *st == 0)
    *st = put(id.gpath.empty() ? VIEW_NO_GPATH : id.gpath, gpath, gpath_size);
  if (host && host_size && *st == 0) *st = put(id.host, host, host_size);
  if (hpath && hpath_size && *st == 0) *st = put(id.hpath, hpath, hpath_size);
  if (uuid && *st == 0) *uuid = id.uuid;
}

bool dir_is_empty(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  bool empty = true;
  while (struct dirent* de = readdir(d))
    if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0) {
      empty = false;
      break;
    }
  closedir(d);
  return empty;
}

// The refusal of a view inside another view's copy area or storage,
// checked from the directory that is to hold the new one.
int refuse_nested(const std::string& abs) {
  std::string parent = parent_of(abs);
  char root[PATH_MAX];
  int st = ws_find_ws_root_external(parent.c_str(), sizeof root, root);
  if (st == 0) return fail(1001, "\"" + abs + "\" lies inside the snapshot view \"" + root + "\"");
  if (st != VIEW_ST_NOT_IN_VIEW) return st;
  st = view_find_stg_dir_root(parent.c_str(), sizeof root, root);
  if (st == 0) return fail(1001, "\"" + abs + "\" lies inside the view storage \"" + root + "\"");
  return st == VIEW_ST_NO_ENTRY ? 0 : st;
}

std::string owner_name() {
  char buf[64];
  snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(geteuid()));
  return buf;
}

}  // namespace

int fail(int st, const std::string& why) {
  t_error = why;
  return st;
}

namespace {

bool same_identity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether abs names an entry of dir (dir is parent_of(abs)).
bool entry_of(const std::string& abs, const std::string& dir) {
  const size_t n = dir.size();
  if (n == 1) return abs.size() > 1 && abs[0] == '/' && abs.find('/', 1) == std::string::npos;
  return abs.size() > n + 1 && abs[n] == '/' && abs.compare(0, n, dir) == 0 &&
         abs.find('/', n + 1) == std::string::npos;
}

// The real names of directories checked in the calling thread's watch
// hold, cleared at each new hold (and when large).
struct HeldReal {
  uint64_t hold = 0;
  std::unordered_map<std::string, std::string> real;
};

HeldReal& held_real(uint64_t hold) {
  thread_local HeldReal held;
  if (held.hold != hold || held.real.size() >= 4096) {
    held.real.clear();
    held.hold = hold;
  }
  return held;
}

// *resolved_out (may be null): whether dir exists and the answer was found.
std::string real_dir(const std::string& dir, bool* resolved_out = nullptr) {
  // Resolved once per directory while the name still leads to the
  // directory it found (os_real_path_kept).
  // In a watch hold (os/watch.h) an answer checked once stands for the
  // rest of it: a build step names each of its files several times.
  const uint64_t hold = os_watch_held();
  HeldReal& held = held_real(hold);
  if (resolved_out) *resolved_out = true;
  if (hold) {
    auto it = held.real.find(dir);
    if (it != held.real.end()) return it->second;
  }
  // A name that resolves to nothing yet is asked again: the step may make
  // the directory.
  std::string answer;
  const bool resolved = os_real_path_kept(dir, &answer);
  if (!resolved) answer = dir;
  if (hold && resolved) held.real[dir] = answer;
  if (resolved_out) *resolved_out = resolved;
  return answer;
}

}  // namespace

bool already_folded(std::string_view s) {
  const size_t n = s.size();
  if (n > 1 && s[n - 1] == '/') return false;
  for (size_t i = 0; i + 1 < n; i++) {
    if (s[i] != '/') continue;
    if (s[i + 1] == '/') return false;
    if (s[i + 1] != '.') continue;
    if (i + 2 == n || s[i + 2] == '/') return false;
    if (s[i + 2] == '.' && (i + 3 == n || s[i + 3] == '/')) return false;
  }
  return true;
}

void note_real_dir(const std::string& dir) {
  if (const uint64_t hold = os_watch_held()) held_real(hold).real[dir] = dir;
}

std::string abs_pname(const char* p) {
  bool real = false;
  return abs_pname(p, &real);
}

std::string abs_pname(const char* p, bool* real_dir_out) {
  *real_dir_out = false;
  std::string s = p ? p : "";
  if (s.empty()) s = ".";
  if (s[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) s = std::string(cwd) + "/" + s;
  }
  // Lexical clean-up first, so ".." of a missing leaf does not escape it.
  // A build names every dependency through here: the plain folding, not a
  // path object's, unless the name is too long for it.
  std::string clean;
  char folded[PATH_MAX];
  if (s[0] == '/' && s.size() < PATH_MAX && already_folded(s)) {
    clean = std::move(s);
  } else if (s[0] == '/' && fileutl_abspn(s.c_str(), folded, sizeof folded) == 0) {
    clean = folded;
  } else {
    clean = std::filesystem::path(s).lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  }
  if (clean == "/") return clean;
  size_t slash = clean.find_last_of('/');
  // In a hold, the folder last found to be its own real name stays so: a
  // build step names most of its files in one folder.
  struct OwnName {
    uint64_t hold = 0;
    std::string dir;
  };
  thread_local OwnName last;
  const uint64_t hold = os_watch_held();
  if (hold && last.hold == hold && slash != 0 && entry_of(clean, last.dir)) {
    *real_dir_out = true;
    return clean;
  }
  std::string dir = slash == 0 ? "/" : clean.substr(0, slash);
  bool resolved = false;
  std::string real = real_dir(dir, &resolved);
  // Most folders are their own real name: the name stands as it is.
  if (real == dir && slash != 0) {
    *real_dir_out = resolved;
    if (hold && resolved) {
      last.hold = hold;
      last.dir = std::move(dir);
    }
    return clean;
  }
  // Another name than dir is one os_real_path_kept found.
  *real_dir_out = resolved;
  std::string leaf = clean.substr(slash + 1);
  return real == "/" ? "/" + leaf : real + "/" + leaf;
}

namespace {

// While the thread holds its watch, the copy area each directory searched
// from lies in (null: none), so a recursive walk looks for the root marker
// once per directory, not at every folder up to the root again.
struct AreaMemo {
  uint64_t hold = 0;
  std::unordered_map<std::string, std::shared_ptr<const CopyArea>> by_dir;
  // The directory answered last and its area: a build step names most of
  // its files in one folder.
  std::string last_dir;
  std::shared_ptr<const CopyArea> last;
  // Across holds: each directory's answer with the change stamp of the
  // marker's name in every folder its search looked in and of the
  // storage's identity, each taken before the read.  While none changed
  // the answer stands: a build's lookups are one hold each, and each
  // searched its folders afresh, while the build writes other files there.
  struct Stamp {
    std::string dir;
    const char* name;
    uint64_t stamp;
  };
  struct Stamped {
    std::shared_ptr<const CopyArea> area;
    std::vector<Stamp> stamps;
  };
  std::unordered_map<std::string, Stamped> stamped;
  // The root last found: only folders inside it are watched for the
  // memo, never the many above any view, whose stamps change all the time.
  std::string stamp_root;
};

// The identity's file in a storage folder.
constexpr const char* kIdentName = ".view";

// The identity's own stamp: the storage's other files (its journals) change
// all through a build.
bool ident_stamp(const std::string& stg, uint64_t* stamp) {
  return os_watch_stamp_name(stg.c_str(), kIdentName, stamp) == 0;
}

bool still_stamped(const AreaMemo::Stamped& s) {
  for (const auto& [dir, name, was] : s.stamps) {
    uint64_t now = 0;
    if (os_watch_stamp_name(dir.c_str(), name, &now) != 0 || now != was) return false;
  }
  return true;
}

AreaMemo& area_memo() {
  thread_local AreaMemo m;
  return m;
}

}  // namespace

int find_copy_area(const std::string& abs, CopyArea* ca, std::string* rel) {
  // A name this hold's searches went through is a folder (or was no name,
  // whose search is its parent's): its answer stands without its status
  // again.  A recursive listing asks from each folder it reads, twice.
  if (const uint64_t hold = os_watch_held()) {
    AreaMemo& memo = area_memo();
    auto it = memo.hold == hold ? memo.by_dir.find(abs) : memo.by_dir.end();
    if (it != memo.by_dir.end()) {
      if (!it->second) return fail(VIEW_ST_NOT_IN_VIEW, "\"" + abs + "\" lies in no snapshot view");
      const std::string& root = it->second->root;
      if (rel) *rel = abs.size() > root.size() ? abs.substr(root == "/" ? 1 : root.size() + 1) : "";
      *ca = *it->second;
      memo.last_dir = abs;
      memo.last = it->second;
      memo.stamp_root = root;
      return 0;
    }
  }
  struct stat sb;
  const bool have = lstat(abs.c_str(), &sb) == 0;
  return find_copy_area_known(abs, have ? &sb : nullptr, ca, rel);
}

int find_copy_area_known(const std::string& abs, const struct stat* known, CopyArea* ca,
                         std::string* rel) {
  std::shared_ptr<const CopyArea> found;
  int st = find_copy_area_shared(abs, known, &found, rel);
  if (st == 0) *ca = *found;
  return st;
}

int find_copy_area_shared(const std::string& abs, const struct stat* known,
                          std::shared_ptr<const CopyArea>* out, std::string* rel) {
  // The pathname itself counts only when it is a directory.
  const bool entry = !known || !S_ISDIR(known->st_mode);
  const uint64_t hold = os_watch_held();
  AreaMemo& memo = area_memo();
  if (memo.hold != hold || memo.by_dir.size() >= 4096) {
    memo.by_dir.clear();
    memo.last.reset();
    memo.hold = hold;
  }
  std::shared_ptr<const CopyArea> found;
  auto give = [&]() {
    if (rel) {
      const std::string& root = found->root;
      *rel = abs.size() > root.size() ? abs.substr(root == "/" ? 1 : root.size() + 1) : "";
    }
    *out = std::move(found);
    return 0;
  };
  if (hold && memo.last && entry && entry_of(abs, memo.last_dir)) {
    found = memo.last;
    return give();
  }
  std::string dir = entry ? parent_of(abs) : abs;
  const std::string asked = dir;
  if (hold) {
    auto s = memo.stamped.find(asked);
    if (s != memo.stamped.end() && still_stamped(s->second)) {
      found = s->second.area;
      memo.by_dir[asked] = found;
      memo.last_dir = asked;
      memo.last = found;
      return give();
    }
  }
  struct stat sb;
  std::vector<std::string> searched;
  // The stamps of this search, while it reads every folder itself.
  std::vector<AreaMemo::Stamp> stamps;
  bool keep_stamps = hold != 0;
  // The storage's stamp as of the identity's read, when the area has one.
  bool area_stamped = false;
  uint64_t area_stamp = 0;
  // A search that reaches a folder this hold answered keeps no stamps, so
  // none is taken on the way: each would watch a folder for nothing (a
  // recursive listing asks from every folder of a view).
  for (std::string up = dir; keep_stamps && up != "/";) {
    up = parent_of(up);
    if (memo.by_dir.count(up)) keep_stamps = false;
  }
  for (;;) {
    if (hold) {
      auto it = memo.by_dir.find(dir);
      if (it != memo.by_dir.end()) {
        found = it->second;
        keep_stamps = false;
        break;
      }
      searched.push_back(dir);
    }
    if (keep_stamps) {
      uint64_t stamp = 0;
      const std::string& root = memo.stamp_root;
      const bool inside =
          !root.empty() &&
          (dir == root || (dir.size() > root.size() && dir.compare(0, root.size(), root) == 0 &&
                           dir[root.size()] == '/'));
      keep_stamps = inside && os_watch_stamp_name(dir.c_str(), kRootMarker, &stamp) == 0;
      if (keep_stamps) stamps.push_back({dir, kRootMarker, stamp});
    }
    std::string marker = dir == "/" ? std::string("/") + kRootMarker : dir + "/" + kRootMarker;
    if (lstat(marker.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) {
      // The marker and identity of a copy area read before are kept while
      // both files stay as read: a command resolves each of its names many
      // times, and each resolution read both files again.
      // While the identity's stamp stays as it was before the file was
      // last checked, the file is unchanged too.
      struct Known {
        struct stat marker, ident;
        std::string stg;
        bool stamped;
        uint64_t stamp;
        // The area the identity makes of dir; null when it names another
        // root (a marker whose storage is gone or names another root is
        // not a view).
        std::shared_ptr<const CopyArea> area;
      };
      static std::mutex mu;
      static std::unordered_map<std::string, Known> known;
      bool hit = false;
      {
        std::lock_guard<std::mutex> g(mu);
        auto it = known.find(dir);
        if (it != known.end() && same_stat(it->second.marker, sb)) {
          Known& k = it->second;
          uint64_t stamp = 0;
          const bool stamped = ident_stamp(k.stg, &stamp);
          struct stat now {};
          if ((stamped && k.stamped && k.stamp == stamp) ||
              (stat((k.stg + "/.view").c_str(), &now) == 0 && same_stat(now, k.ident))) {
            k.stamped = stamped;
            k.stamp = stamp;
            found = k.area;
            hit = true;
            // Matched just now, so as of the identity's read.
            area_stamped = stamped;
            area_stamp = stamp;
          }
        }
      }
      if (!hit) {
        std::string stg, err;
        ViewIdent id;
        int st = marker_read(dir, &stg, &err);
        if (st == 1001) return fail(1001, err);
        // The identity's file before its read: a change after it is seen.
        uint64_t stamp = 0;
        const bool stamped = st == 0 && ident_stamp(stg, &stamp);
        struct stat idst {};
        bool have = st == 0 && stat((stg + "/.view").c_str(), &idst) == 0;
        if (st == 0) st = ident_read(stg, &id, &err);
        if (st == 1001) return fail(1001, err);
        if (st == 0 && id.ws_root == dir) {
          auto area = std::make_shared<CopyArea>();
          area->root = dir;
          area->stg = stg;
          area->ident = std::move(id);
          found = std::move(area);
          area_stamped = stamped;
          area_stamp = stamp;
        }
        if (st == 0 && have) {
          std::lock_guard<std::mutex> g(mu);
          if (known.size() >= 64) known.clear();
          known[dir] = Known{sb, idst, stg, stamped, stamp, found};
        }
      }
      if (found) {
        if (keep_stamps && area_stamped) stamps.push_back({found->stg, kIdentName, area_stamp});
        keep_stamps = keep_stamps && area_stamped;
        break;
      }
      // A marker of no view here: its storage's changes are not stamped.
      keep_stamps = false;
    }
    if (dir == "/") break;
    dir = parent_of(dir);
  }
  for (const auto& d : searched) memo.by_dir[d] = found;
  if (!found) return fail(VIEW_ST_NOT_IN_VIEW, "\"" + abs + "\" lies in no snapshot view");
  if (hold) {
    memo.last_dir = asked;
    memo.last = found;
    memo.stamp_root = found->root;
    if (keep_stamps) {
      if (memo.stamped.size() >= 4096) memo.stamped.clear();
      memo.stamped[asked] = AreaMemo::Stamped{found, std::move(stamps)};
    }
  }
  return give();
}

bool copy_area_stamped(const std::string& dir, std::shared_ptr<const CopyArea>* out) {
  // As find_copy_area_shared's first question of a hold about a file in
  // dir: the search an earlier hold made from dir, while its stamps stay.
  const uint64_t hold = os_watch_held();
  if (!hold) return false;
  AreaMemo& memo = area_memo();
  if (memo.hold != hold || memo.by_dir.size() >= 4096) {
    memo.by_dir.clear();
    memo.last.reset();
    memo.hold = hold;
  }
  auto s = memo.stamped.find(dir);
  if (s == memo.stamped.end() || !still_stamped(s->second)) return false;
  std::shared_ptr<const CopyArea> found = s->second.area;
  memo.by_dir[dir] = found;
  memo.last_dir = dir;
  memo.last = found;
  *out = std::move(found);
  return true;
}

bool stg_stamp(const std::string& stg, uint64_t* stamp) {
  return os_watch_stamp(stg.c_str(), stamp) == 0;
}

namespace {

// open_stg; also: the caller made no system call since its last stamp
// (os_watch_stamp_also).
int open_stg_asked(const std::string& stg, view_handle** out, bool also) {
  *out = nullptr;
  // The identity of a storage named before is kept while its file stays
  // as read (or, for a storage named by its real path, while the file's
  // change stamp stays): every hook of every element opens the view again.
  struct Known {
    struct stat sb;
    view_handle h;
    bool stamped;  // stamp below held when the identity was read
    uint64_t stamp;
  };
  static std::mutex mu;
  static std::unordered_map<std::string, Known> known;
  uint64_t stamp = 0;
  bool stamped = also ? os_watch_stamp_name_also(stg.c_str(), kIdentName, &stamp) == 0
                      : ident_stamp(stg, &stamp);
  if (stamped) {
    std::lock_guard<std::mutex> g(mu);
    auto it = known.find(stg);
    if (it != known.end() && it->second.stamped && it->second.stamp == stamp) {
      *out = new view_handle(it->second.h);
      return 0;
    }
  }
  struct stat sb;
  bool have = stat((stg + "/.view").c_str(), &sb) == 0;
  if (have) {
    std::lock_guard<std::mutex> g(mu);
    auto it = known.find(stg);
    if (it != known.end() && same_identity(it->second.sb, sb)) {
      it->second.stamped = stamped && it->second.h.stg == stg;
      it->second.stamp = stamp;
      *out = new view_handle(it->second.h);
      return 0;
    }
  }
  std::string path = real_dir(stg);
  std::string err;
  ViewIdent id;
  int st = ident_read(path, &id, &err);
  if (st == 1002) return fail(VIEW_ST_NO_ENTRY, "\"" + path + "\" is not a view storage");
  if (st != 0) return fail(st, err);
  *out = new view_handle{path, std::move(id)};
  // Only when the identity read is the one stat saw (no rewrite between).
  struct stat after;
  if (have && stat((path + "/.view").c_str(), &after) == 0 && same_identity(after, sb)) {
    std::lock_guard<std::mutex> g(mu);
    if (known.size() >= 64) known.clear();
    // A name through a link keeps its status check: the link can be
    // pointed elsewhere without touching the storage.
    known[stg] = {sb, **out, stamped && path == stg, stamp};
  }
  return 0;
}

// tag_to_stg; *on_stamp: the answer stood on the registry's stamp alone,
// read from memory with no system call after the stamp (but the host
// name's, which shows no file's change).
int tag_to_stg_kept(const char* tag, std::string* stg, tbs_uuid_t* uuid, bool* on_stamp) {
  *on_stamp = false;
  if (!tag || !*tag) return fail(VIEW_ST_BAD_ARG, "no view tag");
  // The last answer stands for the rest of a hold (os/watch.h), in which
  // the registry is read as of the hold's start anyway.
  struct Last {
    uint64_t hold = 0;
    std::string tag, stg;
    tbs_uuid_t uuid{};
  };
  thread_local Last last;
  uint64_t hold = os_watch_held();
  if (hold && last.hold == hold && last.tag == tag) {
    *stg = last.stg;
    if (uuid) *uuid = last.uuid;
    return 0;
  }
  // Between holds the entry read last for a tag stands while the
  // registry's change stamp stays, or while the view tag class's file is
  // the one read (a writer renames a new file in or appends, so either
  // moves its identity); both are taken before the read.
  struct Kept {
    bool stamped = false;
    uint64_t stamp = 0;
    bool filed = false;
    rgy_file_id_t file{};
    std::string tag;
    TagPlaces places;
  };
  thread_local std::vector<Kept> kept;
  uint64_t stamp = 0;
  const bool stamped = rgy_change_stamp(&stamp) == 0;
  Kept* same_tag = nullptr;
  for (Kept& k : kept)
    if (k.tag == tag) same_tag = &k;
  // The file's identity (a status) is taken only when the stamp leaves the
  // kept answer open.
  bool stands = same_tag && stamped && same_tag->stamped && same_tag->stamp == stamp;
  *on_stamp = stands;
  rgy_file_id_t file{};
  bool filed = false;
  if (!stands) {
    filed = rgy_class_file_id(RGY_CLASS_VIEW_TAG, &file) == 0;
    stands = same_tag && filed && same_tag->filed && rgy_same_file_id(&same_tag->file, &file);
  }
  // A kept answer is read where it stands; only a fresh one is copied.
  TagPlaces fresh;
  const TagPlaces* places = &fresh;
  if (stands) {
    places = &same_tag->places;
    // The file is the one read, so the stamp taken before its status
    // stands for the answer from here (no status next time).
    if (stamped) {
      same_tag->stamped = true;
      same_tag->stamp = stamp;
    }
  } else {
    rgy_entry_t e = nullptr;
    int st = find_tag_entry(tag, nullptr, &e);
    if (st != 0) return st;
    fresh = places_of(e);
    rgy_delete_entry(&e);
    if (same_tag) {
      *same_tag = Kept{stamped, stamp, filed, file, tag, fresh};
    } else if (stamped || filed) {
      // A few views a process: the oldest answer makes room.
      if (kept.size() >= 8) kept.erase(kept.begin());
      kept.push_back(Kept{stamped, stamp, filed, file, tag, fresh});
    }
  }
  tbs_uuid_t id{};
  int st = places_stg(*places, stg, &id);
  if (st != 0) return st;
  if (uuid) *uuid = id;
  // Kept only for the rest of a hold: outside one it is never read.
  if (hold) {
    last.hold = hold;
    last.tag = tag;
    last.stg = *stg;
    last.uuid = id;
  }
  return 0;
}

}  // namespace

int open_stg(const std::string& stg, view_handle** out) {
  return open_stg_asked(stg, out, false);
}

int tag_to_stg(const char* tag, std::string* stg, tbs_uuid_t* uuid) {
  bool on_stamp = false;
  return tag_to_stg_kept(tag, stg, uuid, &on_stamp);
}

int open_by_tag(const char* tag, view_handle** out) {
  *out = nullptr;
  std::string stg;
  // A tag answered from memory on the registry's stamp: the storage's
  // stamp is of the same events, nothing having been read since.
  bool on_stamp = false;
  int st = tag_to_stg_kept(tag, &stg, nullptr, &on_stamp);
  return st != 0 ? st : open_stg_asked(stg, out, on_stamp);
}

bool may_change(const ViewIdent& id) {
  uid_t me = geteuid();
  return me == 0 || me == id.uid;
}

int read_loads(const std::string& stg, LoadState* ls, LoadStateFiles* files) {
  std::string err;
  int st = load_state_read(stg, ls, &err, files);
  if (st == 1002) {
    *ls = LoadState{};
    if (files) *files = LoadStateFiles{};
    return 0;
  }
  return st == 0 ? 0 : fail(st, err);
}

bool same_stat(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void stat_or_zero(const std::string& path, struct stat* st) {
  if (stat(path.c_str(), st) != 0) memset(st, 0, sizeof *st);
}

const LoadEntry* find_load(const LoadState& ls, const std::string& rel) {
  for (const auto& e : ls.entries)
    if (e.name == rel) return &e;
  return nullptr;
}

uint32_t elem_mtype(uint8_t kind) {
  return kind == 2 ? 2 : kind == 3 ? 7 : 5;
}

uint32_t ver_mtype(uint8_t kind) {
  return kind == 2 ? 3 : kind == 3 ? 7 : 8;
}

bool looks_hijacked(const LoadEntry& e, const std::string& path) {
  if (e.kind != 1) return false;
  struct stat sb;
  if (lstat(path.c_str(), &sb) != 0) return false;
  return looks_hijacked(e, sb);
}

bool looks_hijacked(const LoadEntry& e, const struct stat& sb) {
  if (e.kind != 1 || !S_ISREG(sb.st_mode)) return false;
  uint64_t ns = static_cast<uint64_t>(sb.st_mtim.tv_sec) * 1000000000u +
                static_cast<uint64_t>(sb.st_mtim.tv_nsec);
  return static_cast<uint64_t>(sb.st_size) != e.size || ns != e.mtime_ns;
}

}  // namespace view

using namespace view;

extern "C" {

const char* view_last_error(void) {
  return t_error.c_str();
}

// ---- handles ----

int view_get_handle(const char* stg_path, int, view_handle_t** handle) {
  if (!handle) return fail(VIEW_ST_BAD_ARG, "no handle place");
  *handle = nullptr;
  if (!stg_path || !*stg_path) return fail(VIEW_ST_BAD_ARG, "no storage pathname");
  return open_stg(stg_path, handle);
}

int view_get_handle_by_tag(const char* tag, int, view_handle_t** handle) {
  if (!handle) return fail(VIEW_ST_BAD_ARG, "no handle place");
  return open_by_tag(tag, handle);
}

int view_get_handle_by_uuid(const tbs_uuid_t* uuid, const char*, const char* stg_path, int flags,
                            view_handle_t** handle) {
  if (!handle) return fail(VIEW_ST_BAD_ARG, "no handle place");
  *handle = nullptr;
  if (!uuid || tbs_uuid_is_null(uuid)) return fail(VIEW_ST_BAD_ARG, "no view UUID");
  char hpath[1024] = "", host[256] = "";
  int32_t n = 0;
  // The object entry read last for a UUID stands while the registry's
  // change stamp stays or the object class's file is the one read, as a
  // tag's does (tag_to_stg).
  struct Kept {
    bool stamped = false;
    uint64_t stamp = 0;
    bool filed = false;
    rgy_file_id_t file{};
    tbs_uuid_t uuid{};
    std::string hpath, host;
  };
  thread_local Kept kept;
  uint64_t stamp = 0;
  const bool stamped = rgy_change_stamp(&stamp) == 0;
  const bool same_uuid = tbs_uuid_eq(&kept.uuid, uuid);
  // The file's identity is taken only when the stamp leaves the answer open.
  bool stands = same_uuid && stamped && kept.stamped && kept.stamp == stamp;
  rgy_file_id_t file{};
  bool filed = false;
  if (!stands) {
    filed = rgy_class_file_id(RGY_CLASS_VIEW_OBJECT, &file) == 0;
    stands = same_uuid && filed && kept.filed && rgy_same_file_id(&kept.file, &file);
  }
  int st = 0;
  if (stands) {
    // As a tag's: the stamp stands for the answer from here.
    if (stamped) {
      kept.stamped = true;
      kept.stamp = stamp;
    }
    strutl_cpy_buf(hpath, sizeof hpath, kept.hpath.c_str());
    strutl_cpy_buf(host, sizeof host, kept.host.c_str());
    n = 1;
  } else {
    st = rgy_getstring_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, nullptr, RGY_F_VIEW_UUID, uuid,
                               RGY_F_HPATH, sizeof hpath, hpath, &n);
    rgy_getstring_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, nullptr, RGY_F_VIEW_UUID, uuid,
                          RGY_F_HOST, sizeof host, host, nullptr);
    if ((stamped || filed) && st == 0 && n > 0)
      kept = Kept{stamped, stamp, filed, file, *uuid, hpath, host};
  }
  std::string stg;
  if (st == 0 && n > 0 && hpath[0] && (!host[0] || host_name() == host))
    stg = hpath;
  else if (stg_path && stg_path[0] == '/')
    stg = stg_path;
  else
    return fail(VIEW_ST_NO_ENTRY, "no view with that UUID is registered");
  st = view_get_handle(stg.c_str(), flags, handle);
  if (st == 0 && !tbs_uuid_eq(&(*handle)->ident.uuid, uuid)) {
    delete *handle;
    *handle = nullptr;
    return fail(VIEW_ST_NO_ENTRY, "\"" + stg + "\" holds another view");
  }
  return st;
}

int view_get_handle_config(const char*, const char* host, const char* stg_path,
                           const tbs_uuid_t* uuid, int flags, view_handle_t** handle) {
  if (uuid && !tbs_uuid_is_null(uuid))
    return view_get_handle_by_uuid(uuid, host, stg_path, flags, handle);
  return view_get_handle(stg_path, flags, handle);
}

void view_free_handle(view_handle_t* handle) {
  delete handle;
}

int view_get_uuid(view_handle_t* handle, tbs_uuid_t* uuid) {
  if (!handle || !uuid) return VIEW_ST_BAD_ARG;
  *uuid = handle->ident.uuid;
  return 0;
}

int view_get_host(view_handle_t* handle, size_t size, char* buf) {
  if (buf && size) buf[0] = '\0';
  return handle ? put(handle->ident.host, buf, size) : VIEW_ST_BAD_ARG;
}

int view_get_host_path(view_handle_t* handle, size_t size, char* buf) {
  if (buf && size) buf[0] = '\0';
  return handle ? put(handle->stg, buf, size) : VIEW_ST_BAD_ARG;
}

int view_tag_get_path(const char* tag, size_t size, char* buf) {
  if (!tag || !*tag || !buf || size == 0) return VIEW_ST_BAD_ARG;
  buf[0] = '\0';
  rgy_entry_t e = nullptr;
  int st = find_tag_entry(tag, nullptr, &e);
  if (st != 0) return st;
  const char* gpath = nullptr;
  if (rgy_getstring_from_entry_const(e, RGY_F_GPATH, &gpath) != 0 || !gpath || !*gpath)
    gpath = VIEW_NO_GPATH;
  st = put(gpath, buf, size);
  rgy_delete_entry(&e);
  return st;
}

int view_vob_get_path(view_handle_t* handle, const tbs_uuid_t* replica, size_t host_size,
                      char* host, size_t path_size, char* path) {
  if (host && host_size) host[0] = '\0';
  if (path && path_size) path[0] = '\0';
  if (!handle || !replica) return VIEW_ST_BAD_ARG;
  LoadState ls;
  int st = read_loads(handle->stg, &ls);
  if (st != 0) return st;
  bool known = std::any_of(ls.entries.begin(), ls.entries.end(),
                           [&](const LoadEntry& e) { return tbs_uuid_eq(&e.replica, replica); });
  std::vector<tbs_uuid_t> catalogued;
  if (!known && cat_replicas(handle->stg, &catalogued) == 0)
    known = std::any_of(catalogued.begin(), catalogued.end(),
                        [&](const tbs_uuid_t& u) { return tbs_uuid_eq(&u, replica); });
  if (!known) return fail(VIEW_ST_NO_ENTRY, "the view loads nothing from that repository");
  st = rgy_getinfo_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, replica,
                           host_size, host, path_size, path, 0, nullptr, 0, nullptr);
  return st == 0 ? 0 : fail(st, rgy_last_error());
}

int view_register_view_tag(const char* tag, int) {
  std::string stg;
  return tag_to_stg(tag, &stg, nullptr);
}

int view_register_view_tag_ws(const char* tag, int flags, int* already) {
  if (already) *already = 0;
  int st = view_register_view_tag(tag, flags);
  // Without a file-system driver a registered tag is all a host needs.
  if (st == 0 && already) *already = 1;
  return st;
}

int view_getprop(view_handle_t* handle, int prop, int* value) {
  if (!handle || !value) return VIEW_ST_BAD_ARG;
  switch (prop) {
    case VIEW_PROP_READONLY:
      *value = (handle->ident.props & 2) ? 1 : 0;
      return 0;
    case VIEW_PROP_PTIME:
      *value = (handle->ident.props & 1) ? 1 : 0;
      return 0;
    case VIEW_PROP_NSHAREABLE_DOS:
      *value = (handle->ident.flags & (VIEW_CREATE_SNAPSHOT | VIEW_CREATE_NSHAREABLE)) ? 1 : 0;
      return 0;
    case VIEW_PROP_WKF:
    case VIEW_PROP_CFS_VERSION:
      return view__wkf_getprop(handle, prop, value);
    default:
      return fail(VIEW_ST_BAD_ARG, "unknown view property " + std::to_string(prop));
  }
}

int view_ws_is_ws_view(view_handle_t* handle, int* is_ws) {
  if (is_ws) *is_ws = 0;
  if (!handle || !is_ws) return VIEW_ST_BAD_ARG;
  *is_ws = (handle->ident.flags & VIEW_CREATE_SNAPSHOT) ? 1 : 0;
  return 0;
}

int view_ws_is_ws_tag(const char* tag, int* is_ws) {
  if (is_ws) *is_ws = 0;
  view_handle_t* h = nullptr;
  int st = open_by_tag(tag, &h);
  if (st == 0 && is_ws) *is_ws = (h->ident.flags & VIEW_CREATE_SNAPSHOT) ? 1 : 0;
  delete h;
  return st;
}

int view_inventory_vobs(view_handle_t* handle, uint32_t* cursor, int, int max, view_vob_inv_t* recs,
                        int* count, int* done) {
  if (count) *count = 0;
  if (done) *done = 0;
  if (!handle || !cursor || !recs || !count || !done || max <= 0) return VIEW_ST_BAD_ARG;
  LoadState ls;
  int st = read_loads(handle->stg, &ls);
  if (st != 0) return st;
  // The distinct repositories, in the order the load state first names them.
  std::vector<view_vob_inv_t> all;
  for (const auto& e : ls.entries) {
    if (tbs_uuid_is_null(&e.replica)) continue;
    bool seen = std::any_of(all.begin(), all.end(), [&](const view_vob_inv_t& r) {
      return tbs_uuid_eq(&r.replica, &e.replica);
    });
    if (seen) continue;
    view_vob_inv_t r{};
    r.replica = e.replica;
    std::string tag = e.name.substr(0, e.name.find('/'));
    snprintf(r.tag, sizeof r.tag, "%s", tag.c_str());
    all.push_back(r);
  }
  // Then those only the catalogue of private objects names.
  std::vector<tbs_uuid_t> catalogued;
  if ((st = cat_replicas(handle->stg, &catalogued)) != 0) return st;
  for (const auto& u : catalogued)
    if (std::none_of(all.begin(), all.end(),
                     [&](const view_vob_inv_t& r) { return tbs_uuid_eq(&r.replica, &u); })) {
      view_vob_inv_t r{};
      r.replica = u;
      all.push_back(r);
    }
  size_t from = *cursor, n = std::min<size_t>(static_cast<size_t>(std::min(max, 10)),
                                              from < all.size() ? all.size() - from : 0);
  for (size_t i = 0; i < n; i++) recs[i] = all[from + i];
  *count = static_cast<int>(n);
  *cursor = static_cast<uint32_t>(from + n);
  *done = from + n >= all.size() ? 1 : 0;
  return 0;
}

// ---- which view ----

int view_cdview_view_info(char* tag, size_t tag_size, char* gpath, size_t gpath_size, char* host,
                          size_t host_size, char* hpath, size_t hpath_size, tbs_uuid_t* uuid) {
  if (tag && tag_size) tag[0] = '\0';
  CopyArea ca;
  int st = find_copy_area(abs_pname("."), &ca, nullptr);
  if (st != 0) return st;
  fill_info(ca.ident, tag, tag_size, gpath, gpath_size, host, host_size, hpath, hpath_size, uuid,
            &st);
  return st;
}

int view_current_view_info(char* tag, size_t tag_size, char*, size_t, char*, size_t, char*, size_t,
                           tbs_uuid_t*) {
  // A set view needs the file-system driver.
  if (tag && tag_size) tag[0] = '\0';
  return VIEW_ST_NOT_IN_VIEW;
}

int view_get_view_info_ws(const char* pname, int, char* tag, size_t tag_size, int* is_ws) {
  if (tag && tag_size) tag[0] = '\0';
  if (is_ws) *is_ws = 0;
  if (!pname) return VIEW_ST_BAD_ARG;
  std::string abs = abs_pname(pname);
  CopyArea ca;
  int st = find_copy_area(abs, &ca, nullptr);
  ViewIdent id;
  if (st == 0) {
    id = ca.ident;
  } else if (st == VIEW_ST_NOT_IN_VIEW) {
    char root[PATH_MAX];
    st = view_find_stg_dir_root(abs.c_str(), sizeof root, root);
    if (st == VIEW_ST_NO_ENTRY) return fail(VIEW_ST_NOT_IN_VIEW, "\"" + abs + "\" is in no view");
    if (st != 0) return st;
    std::string err;
    st = ident_read(root, &id, &err);
    if (st != 0) return fail(st, err);
  } else {
    return st;
  }
  if (is_ws) *is_ws = (id.flags & VIEW_CREATE_SNAPSHOT) ? 1 : 0;
  return tag && tag_size ? put(id.tag, tag, tag_size) : 0;
}

int view_get_view_info(const char* pname, int flags, char* tag, size_t tag_size) {
  return view_get_view_info_ws(pname, flags, tag, tag_size, nullptr);
}

// ---- copy areas ----

int ws_get_handle(const char* pname, int, ws_handle_t** ws) {
  if (!ws) return VIEW_ST_BAD_ARG;
  *ws = nullptr;
  if (!pname) return VIEW_ST_BAD_ARG;
  CopyArea ca;
  int st = find_copy_area(abs_pname(pname), &ca, nullptr);
  if (st != 0) return st;
  *ws = new ws_handle{};
  (*ws)->root = ca.root;
  (*ws)->stg = ca.stg;
  (*ws)->ident = std::move(ca.ident);
  (*ws)->load_prefs = (*ws)->ident.load_prefs;
  (*ws)->ptime = ((*ws)->ident.props & 1) != 0;
  return 0;
}

int ws_get_view_ext(const char* pname, int flags, ws_handle_t** ws, view_handle_t** view) {
  if (ws) *ws = nullptr;
  if (view) *view = nullptr;
  ws_handle_t* w = nullptr;
  int st = ws_get_handle(pname, flags, &w);
  if (st == 0 && view) *view = new view_handle{w->stg, w->ident};
  if (st == 0 && ws)
    *ws = w;
  else
    ws_free_handle(w);
  return st;
}

int ws_get_view(const char* pname, tbs_uuid_t* view_uuid) {
  ws_handle_t* w = nullptr;
  int st = ws_get_handle(pname, 0, &w);
  if (st == 0 && view_uuid) *view_uuid = w->ident.uuid;
  ws_free_handle(w);
  return st;
}

int ws_get_pname_by_view_uuid(const tbs_uuid_t* view_uuid, size_t size, char* buf) {
  if (buf && size) buf[0] = '\0';
  view_handle_t* h = nullptr;
  int st = view_get_handle_by_uuid(view_uuid, nullptr, nullptr, 1, &h);
  if (st == VIEW_ST_NO_ENTRY) return VIEW_ST_NOT_IN_VIEW;
  if (st != 0) return st;
  std::string root = h->ident.ws_root;
  delete h;
  if (root.empty()) return fail(VIEW_ST_NOT_IN_VIEW, "the view has no copy area");
  return put(root, buf, size);
}

int ws_get_pname(ws_handle_t* ws, size_t size, char* buf) {
  if (buf && size) buf[0] = '\0';
  return ws ? put(ws->root, buf, size) : VIEW_ST_BAD_ARG;
}

void ws_free_handle(ws_handle_t* ws) {
  if (ws) view::ws_load_release(ws);
  delete ws;
}

int ws_log_make_def_pname(const char* base, size_t size, char* buf) {
  if (!base || !buf || size == 0) return VIEW_ST_BAD_ARG;
  time_t now = time(nullptr);
  struct tm tm_now;
  localtime_r(&now, &tm_now);
  char leaf[320];
  snprintf(leaf, sizeof leaf, "/%s%04d%02d%02d.%02d%02d%02d", base, tm_now.tm_year + 1900,
           tm_now.tm_mon + 1, tm_now.tm_mday, tm_now.tm_hour, tm_now.tm_min, tm_now.tm_sec);
  size_t have = strnlen(buf, size);
  if (have == size || have + strlen(leaf) >= size) return VIEW_ST_TOO_SMALL;
  memcpy(buf + have, leaf, strlen(leaf) + 1);
  // Two logs in one second (mkview -stream updates twice) get their own
  // names: ".1", ".2", ... after the time, never one replacing the other.
  std::string first = buf;
  struct stat sb;
  for (int n = 1; lstat(buf, &sb) == 0; n++) {
    if (n > 999) return VIEW_ST_TOO_SMALL;
    std::string next = first + "." + std::to_string(n);
    if (next.size() >= size) return VIEW_ST_TOO_SMALL;
    memcpy(buf, next.c_str(), next.size() + 1);
  }
  return 0;
}

int ws_find_ws_root_external(const char* pname, size_t size, char* root) {
  if (root && size) root[0] = '\0';
  if (!pname) return VIEW_ST_BAD_ARG;
  CopyArea ca;
  int st = find_copy_area(abs_pname(pname), &ca, nullptr);
  return st != 0 ? st : put(ca.root, root, size);
}

int view_find_stg_dir_root(const char* pname, size_t size, char* root) {
  if (root && size) root[0] = '\0';
  if (!pname) return VIEW_ST_BAD_ARG;
  std::string dir = abs_pname(pname);
  for (;;) {
    std::string id = dir == "/" ? "/.view" : dir + "/.view";
    struct stat sb;
    if (lstat(id.c_str(), &sb) == 0) {
      if (S_ISREG(sb.st_mode)) {
        std::string err;
        ViewIdent ident;
        int st = ident_read(dir, &ident, &err);
        if (st != 0) return fail(st, err);
        return put(dir, root, size);
      }
    } else if (errno == EACCES) {
      return fail(VIEW_ST_DENIED, "\"" + dir + "\": " + strerror(errno));
    }
    if (dir == "/") break;
    dir = parent_of(dir);
  }
  return fail(VIEW_ST_NO_ENTRY, "\"" + std::string(pname) + "\" lies in no view storage");
}

// ---- making and removing ----

int view_create_from_hostpaths(const char* stg_path, const char* host, const char* hpath,
                               const char*, int text_mode, int, int, int flags, int hijack_mode,
                               tbs_uuid_t* uuid, view_handle_t** handle) {
  if (uuid) *uuid = tbs_uuid_t{};
  if (handle) *handle = nullptr;
  if (!stg_path || !*stg_path) return fail(VIEW_ST_BAD_ARG, "no storage pathname");
  std::string stg = abs_pname(stg_path);
  int st = refuse_nested(stg);
  if (st != 0) return st;
  bool made = mkdir(stg.c_str(), 0755) == 0;
  if (!made && !(errno == EEXIST && dir_is_empty(stg)))
    return fail(1001, "cannot make the view storage \"" + stg + "\": " +
                          (errno == EEXIST ? "it exists and is not empty" : strerror(errno)));
  ViewIdent id;
  id.flags = static_cast<uint16_t>(flags);
  tbs_uuid_create(&id.uuid);
  id.uid = geteuid();
  id.gid = getegid();
  id.text_mode = static_cast<uint32_t>(text_mode);
  id.hijack_mode = static_cast<uint32_t>(hijack_mode);
  id.created = time(nullptr);
  id.host = host && *host ? host : host_name();
  id.hpath = hpath && *hpath ? hpath : stg;
  id.gpath = VIEW_NO_GPATH;
  std::string err;
  st = ident_write(stg, id, &err);
  if (st == 0) {
    st = rgy_add_view_object(nullptr, owner_name().c_str(), &id.uuid, id.host.c_str(),
                             id.hpath.c_str(), (flags & VIEW_CREATE_SNAPSHOT) ? "snapshot" : "");
    if (st != 0) err = std::string("registry: ") + rgy_last_error();
  }
  if (st != 0) {
    // Nothing of a half-made view stays behind.
    std::error_code ec;
    if (made)
      std::filesystem::remove_all(stg, ec);
    else
      for (const char* f : {".view", ".view.lock"}) unlink((stg + "/" + f).c_str());
    return fail(st, err);
  }
  if (uuid) *uuid = id.uuid;
  if (handle) *handle = new view_handle{stg, id};
  return 0;
}

int view_create_view_tag_uuid(const char* tag, const char* storage, const char* comment,
                              const char* host, const char* gpath, const char* region, const void*,
                              int replace, int, int, const tbs_uuid_t* uuid) {
  if (!tag || !*tag || strchr(tag, '/') || rgy_validate_string(tag) != 0 || !storage)
    return fail(VIEW_ST_BAD_ARG, "bad view tag or storage");
  if (comment && *comment && rgy_validate_string(comment) != 0)
    return fail(VIEW_ST_BAD_ARG, "bad tag comment");
  view_handle_t* h = nullptr;
  int st = view_get_handle(storage, 1, &h);
  tbs_uuid_t id = uuid && !tbs_uuid_is_null(uuid) ? *uuid : tbs_uuid_t{};
  if (st == 0) {
    if (tbs_uuid_is_null(&id)) id = h->ident.uuid;
    if (!tbs_uuid_eq(&id, &h->ident.uuid))
      st = fail(VIEW_ST_BAD_ARG, "the UUID names another view");
    if (st == 0 && !may_change(h->ident))
      st = fail(VIEW_ST_DENIED, "only the view's owner or root may tag it");
  } else if (st == VIEW_ST_NO_ENTRY && !tbs_uuid_is_null(&id)) {
    st = 0;  // storage on another host: the registry entry is all there is
  }
  std::string my_region;
  if (st == 0 && (!region || !*region)) {
    const char* r = nullptr;
    if (rgy_get_default_region(&r) == 0 && r) my_region = r;
    region = my_region.c_str();
  }
  if (st == 0) {
    rgy_entry_t old = nullptr;
    int found = find_tag_entry(tag, region, &old);
    rgy_delete_entry(&old);
    if (found == 0 && !replace)
      st = fail(1067, std::string("a registry entry already exists for \"") + tag + "\"");
    else if (found == 0)
      st = rgy_remove_by_string(RGY_CLASS_VIEW_TAG, nullptr, region, RGY_F_NAME, tag);
    else if (found != VIEW_ST_NO_ENTRY)
      st = found;
  }
  if (st == 0) {
    rgy_entry_t e = nullptr;
    st = rgy_create_entry(RGY_CLASS_VIEW_TAG, nullptr, &e);
    std::string hp = h ? h->ident.hpath : storage;
    std::string ho = host && *host ? host : h ? h->ident.host : host_name();
    if (st == 0 &&
        (rgy_setstring_in_entry(e, RGY_F_NAME, tag) ||
         rgy_setstring_in_entry(e, RGY_F_REGION, region) ||
         rgy_setstring_in_entry(e, RGY_F_HOST, ho.c_str()) ||
         rgy_setstring_in_entry(e, RGY_F_HPATH, hp.c_str()) ||
         rgy_setstring_in_entry(e, RGY_F_GPATH, gpath && *gpath ? gpath : VIEW_NO_GPATH) ||
         rgy_setstring_in_entry(e, RGY_F_COMMENT, comment) ||
         rgy_setuuid_in_entry(e, RGY_F_VIEW_UUID, &id)))
      st = 1001;
    if (st == 0) st = rgy_add_entry(RGY_CLASS_VIEW_TAG, e);
    if (st != 0) fail(st, std::string("registry: ") + rgy_last_error());
    rgy_delete_entry(&e);
  }
  if (st == 0 && h) {
    h->ident.tag = tag;
    std::string err;
    if (gpath && *gpath) h->ident.gpath = gpath;
    st = ident_write(h->stg, h->ident, &err);
    if (st != 0) {
      fail(st, err);
      rgy_remove_by_string(RGY_CLASS_VIEW_TAG, nullptr, region, RGY_F_NAME, tag);
    }
  }
  delete h;
  return st;
}

int view_rm_view_tag(const char* tag, const char* region, const void*, int) {
  if (!tag || !*tag) return VIEW_ST_BAD_ARG;
  rgy_entry_t e = nullptr;
  int st = find_tag_entry(tag, region, &e);
  if (st != 0) return st;
  std::string stg;
  tbs_uuid_t uuid{};
  if (entry_stg(e, &stg, &uuid) == 0) {
    view_handle_t* h = nullptr;
    if (open_stg(stg, &h) == 0 && tbs_uuid_eq(&h->ident.uuid, &uuid) && !may_change(h->ident))
      st = fail(VIEW_ST_DENIED, "only the view's owner or root may remove its tag");
    delete h;
  }
  rgy_delete_entry(&e);
  if (st == 0) st = rgy_remove_by_string(RGY_CLASS_VIEW_TAG, nullptr, region, RGY_F_NAME, tag);
  if (st != 0 && st != VIEW_ST_DENIED) fail(st, rgy_last_error());
  return st;
}

int view_delete(view_handle_t* handle) {
  if (!handle) return VIEW_ST_BAD_ARG;
  if (!may_change(handle->ident))
    return fail(VIEW_ST_DENIED, "only the view's owner or root may remove it");
  // Only what still is this view's storage goes.
  ViewIdent now;
  std::string err;
  int st = ident_read(handle->stg, &now, &err);
  if (st == 1002) return fail(VIEW_ST_NO_ENTRY, "\"" + handle->stg + "\" is no longer a view");
  if (st != 0) return fail(st, err);
  if (!tbs_uuid_eq(&now.uuid, &handle->ident.uuid))
    return fail(1001, "\"" + handle->stg + "\" holds another view");
  std::error_code ec;
  std::filesystem::remove_all(handle->stg, ec);
  if (ec) return fail(1001, "cannot remove \"" + handle->stg + "\": " + ec.message());
  st = rgy_remove_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, nullptr, RGY_F_VIEW_UUID,
                          &handle->ident.uuid);
  return st == 0 || st == RGY_ST_NOT_FOUND ? 0 : fail(st, rgy_last_error());
}

int ws_create(const char* pname, view_handle_t* view, int, ws_handle_t** ws) {
  if (ws) *ws = nullptr;
  if (!pname || !*pname) return fail(VIEW_ST_BAD_ARG, "no copy-area pathname");
  std::string root = abs_pname(pname);
  int st = refuse_nested(root);
  if (st != 0) return st;
  if (!view) {
    if (mkdir(root.c_str(), 0777) != 0 && !(errno == EEXIST && dir_is_empty(root)))
      return fail(1001, "cannot make \"" + root + "\": " +
                            (errno == EEXIST ? "it exists and is not empty" : strerror(errno)));
    return 0;
  }
  if (!may_change(view->ident))
    return fail(VIEW_ST_DENIED, "only the view's owner or root may bind it");
  struct stat sb;
  if (lstat(root.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode))
    return fail(1001, "\"" + root + "\" is not a directory");
  ViewIdent id;
  std::string err;
  st = ident_read(view->stg, &id, &err);
  if (st != 0) return fail(st, err);
  if (!id.ws_root.empty() && id.ws_root != root) {
    CopyArea other;
    if (find_copy_area(id.ws_root, &other, nullptr) == 0 &&
        tbs_uuid_eq(&other.ident.uuid, &id.uuid))
      return fail(1001, "the view is bound to the copy area \"" + id.ws_root + "\"");
  }
  std::string marker = marker_encode(view->stg);
  if (os_replace_file(root.c_str(), kRootMarker, marker.data(), marker.size(), 0644, nullptr,
                      nullptr) != 0)
    return fail(1001, "cannot write \"" + root + "/" + kRootMarker + "\": " + strerror(errno));
  id.ws_root = root;
  st = ident_write(view->stg, id, &err);
  if (st != 0) {
    unlink((root + "/" + kRootMarker).c_str());
    return fail(st, err);
  }
  view->ident = id;
  if (ws) {
    *ws = new ws_handle{};
    (*ws)->root = root;
    (*ws)->stg = view->stg;
    (*ws)->ident = id;
    (*ws)->load_prefs = id.load_prefs;
    (*ws)->ptime = (id.props & 1) != 0;
  }
  return 0;
}

int ws_destroy(const char* pname, int) {
  if (!pname || !*pname) return VIEW_ST_BAD_ARG;
  std::string root = abs_pname(pname);
  struct stat sb;
  if (lstat(root.c_str(), &sb) != 0)
    return fail(VIEW_ST_NO_FILE, "\"" + root + "\" does not exist");
  if (!S_ISDIR(sb.st_mode)) return fail(1001, "\"" + root + "\" is not a directory");
  std::string marker = root + "/" + kRootMarker;
  struct stat mb;
  bool is_area = lstat(marker.c_str(), &mb) == 0 && S_ISREG(mb.st_mode);
  if (!is_area && !dir_is_empty(root)) return fail(1001, "\"" + root + "\" is not a snapshot view");
  // The view's owner, or for a view already gone the directory's owner.
  uid_t me = geteuid();
  std::string stg;
  ViewIdent id;
  std::string err;
  bool have_view = is_area && marker_read(root, &stg, &err) == 0 && ident_read(stg, &id, &err) == 0;
  // A marker naming a live view that is bound elsewhere was not made here.
  if (have_view && id.ws_root != root)
    return fail(1001, "\"" + root + "\" is not the copy area of the view it names");
  if (me != 0 && (have_view ? !may_change(id) : sb.st_uid != me))
    return fail(VIEW_ST_DENIED, "only the view's owner or root may remove \"" + root + "\"");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (ec) return fail(1001, "cannot remove \"" + root + "\": " + ec.message());
  if (have_view && id.ws_root == root) {
    id.ws_root.clear();
    ident_write(stg, id, &err);
  }
  return 0;
}

// ---- the calls that need the file-system driver ----

int view_create_from_stgloc(const char*, const char*, int, int, int, int, int, char* host,
                            char* hpath, char* gpath, tbs_uuid_t* uuid) {
  for (char* b : {host, hpath, gpath})
    if (b) b[0] = '\0';
  if (uuid) *uuid = tbs_uuid_t{};
  return VIEW_ST_NOT_IN_VIEW;
}
int view_mfs_unregister_tag(const char*, int) {
  return VIEW_ST_NOT_IN_VIEW;
}
int view_mfs_inval_view(const char*, int) {
  return VIEW_ST_NOT_IN_VIEW;
}
int view_mfs_get_tag_exportid(const char*, int* export_id) {
  if (export_id) *export_id = 0;
  return VIEW_ST_NOT_IN_VIEW;
}
int view_mfs_change_mtype_vobextpn(const char*, int, int) {
  return VIEW_ST_NOT_IN_VIEW;
}
int view_mfs_ioctl(void*) {
  return VIEW_ST_NOT_IN_VIEW;
}
}  // extern "C"

namespace {

// The driver's channel (libkfs), loaded from libview's folder by the first
// call below: few commands ask the driver's caches or statistics, and the
// others then map one library fewer. The process's own definition comes
// first, as the loader binds a call (a program linking libkfs, a test's
// recording driver); a process that cannot load it ends with its message,
// as it would have when starting without the library.
os_dl_late kfs_lib{"libkfs.so", "libview"};

void* kfs_entry(const char* name) {
  void* fn = os_dl_late_sym(nullptr, name);
  if (fn) return fn;
  void* handle = os_dl_late_open(kfs_lib, reinterpret_cast<const void*>(&kfs_entry));
  if (handle) fn = os_dl_late_sym(handle, name);
  if (!fn) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the library %s\n",
               handle ? (std::string(kfs_lib.file) + ": no entry point \"" + name + "\"").c_str()
                      : kfs_lib.error.c_str());
    std::fflush(stdout);
    std::exit(1);
  }
  return fn;
}

#define VIEW_KFS(name) reinterpret_cast<decltype(&name)>(kfs_entry(#name))

}  // namespace

extern "C" {

// The driver's caches: the records are those of kfs/kfs.h.
int view_mfs_get_cache_sizes(void* sizes) {
  return VIEW_KFS(kfs_cache_get_sizes)(static_cast<kfs_cache_sizes_t*>(sizes));
}
int view_mfs_set_cache_sizes(const void* sizes) {
  return VIEW_KFS(kfs_cache_set_sizes)(static_cast<const kfs_cache_sizes_t*>(sizes));
}
int view_mfs_get_cache_states(void* states) {
  return VIEW_KFS(kfs_cache_get_states)(static_cast<kfs_cache_states_t*>(states));
}
int view_mfs_set_cache_states(const void* states) {
  return VIEW_KFS(kfs_cache_set_states)(static_cast<const kfs_cache_states_t*>(states));
}
int view_mfs_get_statistics(void* stats) {
  return VIEW_KFS(kfs_get_statistics)(static_cast<kfs_statistics_t*>(stats));
}
int view_mfs_compute_cache_sizes(int, void*) {
  return VIEW_ST_NOT_IN_VIEW;
}
int view_kfs_scan_registered_views(void* cursor, char* tag, size_t tag_size) {
  return VIEW_KFS(kfs_scan_registered_views)(static_cast<int*>(cursor), tag, tag_size);
}
int view_kfs_get_view_statistics(const char* tag, void* stats) {
  return VIEW_KFS(kfs_get_view_statistics)(tag, static_cast<kfs_view_statistics_t*>(stats));
}

}  // extern "C"
