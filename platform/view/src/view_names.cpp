// view_names.cpp - a snapshot view's copy area after the repository moved,
// removed or added a name of a loaded element: the load state's records
// follow the name (with everything below a directory) and so does the copy,
// so later commands find the element where the repository now has it.
//
// The view's load lock is held from reading the load state to writing it,
// as a load or a checkin does.  A copy that differs from what was loaded (a
// hijack) is never removed: it stays as a view-private file.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "os/file.h"
#include "os/replace.h"
#include "view/view_load.h"
#include "view_int.h"

using namespace view;

namespace {

bool at_or_below(const std::string& name, const std::string& rel) {
  return name == rel || (name.size() > rel.size() && name.compare(0, rel.size(), rel) == 0 &&
                         name[rel.size()] == '/');
}

// Removes the copies of the files among gone that are as loaded (a
// hijacked one stays): a few threads take turns over many, as removals in
// one folder overlap in the file system.
void remove_copies(const std::string& root, const std::vector<LoadEntry>& gone) {
  constexpr size_t kThreads = 16, kPerThread = 64;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < gone.size();) {
      const LoadEntry& e = gone[i];
      if (e.kind == 2) continue;
      std::string path = root + "/" + e.name;
      if (!looks_hijacked(e, path)) unlink(path.c_str());
    }
  };
  std::vector<std::thread> pool;
  const size_t n = std::min(kThreads, gone.size() / kPerThread + 1);
  try {
    for (size_t t = 1; t < n; ++t) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // Fewer helpers: this thread removes the rest.
  }
  worker();
  for (std::thread& t : pool) t.join();
}

// The state now holds the journal's records; left behind, a record would
// undo the change just written the next time the state is read.
int empty_load_journal(const std::string& stg) {
  std::string jr = stg + "/load_journal";
  int jfd = open(jr.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (jfd < 0 && errno != ENOENT)
    return fail(1001, "cannot empty \"" + jr + "\": " + strerror(errno));
  if (jfd >= 0) close(jfd);
  return 0;
}

// Runs edit on the load state of the copy area that holds pname, under the
// view's load lock, and writes the state back when edit returns 0.  rel is
// pname below the copy area's root.
int edit_state(
    const char* pname,
    const std::function<int(const CopyArea&, const std::string& rel, LoadState* ls)>& edit) {
  if (!pname || !*pname) return fail(1072, "no pathname");
  CopyArea ca;
  std::string rel;
  int st = find_copy_area(abs_pname(pname), &ca, &rel);
  if (st != 0) return st;
  if (rel.empty()) return fail(1072, "the copy area's root has no load record");
  std::string lock = ca.stg + "/load.lock";
  int fd;
  do fd = os_lock_file(lock.c_str(), 0600, 1);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(1001, "cannot lock \"" + lock + "\": " + strerror(errno));
  ws_handle ws;
  ws.root = ca.root;
  ws.stg = ca.stg;
  ws.ident = ca.ident;
  LoadState ls;
  std::string err;
  st = ws_read_load_state(&ws, &ls, &err);
  if (st != 0) st = fail(st, err);
  if (st == 0) st = edit(ca, rel, &ls);
  if (st == 0) {
    ls.generation++;
    st = load_state_write(ca.stg, ls, &err);
    if (st != 0) st = fail(st, err);
  }
  if (st == 0) st = empty_load_journal(ca.stg);
  close(fd);
  return st;
}

void note_copy(LoadEntry* e, const std::string& path) {
  struct stat sb;
  if (lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return;
  e->size = static_cast<uint64_t>(sb.st_size);
  e->mtime_ns = static_cast<uint64_t>(sb.st_mtim.tv_sec) * 1000000000u +
                static_cast<uint64_t>(sb.st_mtim.tv_nsec);
}

}  // namespace

extern "C" {

int ws_loaded_rename(const char* from, const char* to) {
  if (!to || !*to) return fail(1072, "no new pathname");
  CopyArea to_ca;
  std::string to_rel;
  int st = find_copy_area(abs_pname(to), &to_ca, &to_rel);
  if (st != 0) return st;
  return edit_state(from, [&](const CopyArea& ca, const std::string& rel, LoadState* ls) {
    if (ca.root != to_ca.root) return fail(1072, "the names lie in two copy areas");
    bool found = false;
    for (const auto& e : ls->entries)
      if (e.name == to_rel) return fail(1067, "\"" + to_rel + "\" is loaded already");
    for (auto& e : ls->entries)
      if (at_or_below(e.name, rel)) {
        e.name = to_rel + e.name.substr(rel.size());
        found = true;
      }
    if (!found) return fail(1002, "\"" + rel + "\" is not loaded");
    // Names below a loaded directory are of its repository: a move into
    // another repository's directory (a relocation) changes theirs.
    size_t slash = to_rel.rfind('/');
    const LoadEntry* dir =
        slash == std::string::npos ? nullptr : find_load(*ls, to_rel.substr(0, slash));
    if (dir && !tbs_uuid_is_null(&dir->replica)) {
      const tbs_uuid_t replica = dir->replica;
      for (auto& e : ls->entries)
        if (at_or_below(e.name, to_rel)) e.replica = replica;
    }
    std::string a = ca.root + "/" + rel, b = ca.root + "/" + to_rel;
    struct stat sb;
    if (lstat(a.c_str(), &sb) == 0 &&
        renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) != 0)
      return fail(1001, "cannot rename \"" + a + "\": " + strerror(errno));
    return 0;
  });
}

int ws_loaded_remove(const char* pname) {
  int result = 0;
  return pname && *pname ? ws_loaded_remove_names(1, &pname, &result) : fail(1072, "no pathname");
}

int ws_loaded_remove_names(int count, const char* const* pnames, int* results) {
  if (count < 0 || (count > 0 && (!pnames || !results))) return fail(1072, "no pathnames");
  // The names by copy area, in the order their areas first appear.
  struct Area {
    CopyArea ca;
    std::vector<std::pair<int, std::string>> rels;  // operand, name below the root
  };
  std::vector<Area> areas;
  int first = 0;
  auto note = [&](int st) {
    if (st != 0 && first == 0) first = st;
    return st;
  };
  for (int i = 0; i < count; i++) {
    results[i] = 0;
    CopyArea ca;
    std::string rel;
    int st = pnames[i] && *pnames[i] ? find_copy_area(abs_pname(pnames[i]), &ca, &rel)
                                     : fail(1072, "no pathname");
    if (st == 0 && rel.empty()) st = fail(1072, "the copy area's root has no load record");
    if (st != 0) {
      results[i] = note(st);
      continue;
    }
    auto a = std::find_if(areas.begin(), areas.end(),
                          [&](const Area& x) { return x.ca.root == ca.root; });
    if (a == areas.end()) {
      areas.push_back(Area{ca, {}});
      a = areas.end() - 1;
    }
    a->rels.emplace_back(i, rel);
  }
  for (auto& a : areas) {
    std::string lock = a.ca.stg + "/load.lock";
    int fd;
    do fd = os_lock_file(lock.c_str(), 0600, 1);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      int st = fail(1001, "cannot lock \"" + lock + "\": " + strerror(errno));
      for (auto& [i, rel] : a.rels) results[i] = note(st);
      continue;
    }
    ws_handle ws;
    ws.root = a.ca.root;
    ws.stg = a.ca.stg;
    ws.ident = a.ca.ident;
    LoadState ls;
    std::string err;
    int st = ws_read_load_state(&ws, &ls, &err);
    if (st != 0) st = fail(st, err);
    if (st == 0) {
      // An entry goes with the first operand that names it or a directory
      // above it, as when each name is removed in turn.
      std::unordered_map<std::string, size_t> by_rel;
      for (size_t k = 0; k < a.rels.size(); k++) by_rel.emplace(a.rels[k].second, k);
      std::vector<bool> took(a.rels.size(), false);
      std::vector<LoadEntry> gone, kept;
      kept.reserve(ls.entries.size());
      for (auto& e : ls.entries) {
        // The name itself, then each directory above it.
        size_t owner = SIZE_MAX;
        for (size_t at = e.name.size(); at > 0;) {
          auto it = by_rel.find(e.name.substr(0, at));
          if (it != by_rel.end() && it->second < owner) owner = it->second;
          size_t slash = e.name.rfind('/', at - 1);
          at = slash == std::string::npos ? 0 : slash;
        }
        if (owner == SIZE_MAX) {
          kept.push_back(std::move(e));
        } else {
          took[owner] = true;
          gone.push_back(std::move(e));
        }
      }
      for (size_t k = 0; k < a.rels.size(); k++)
        if (!took[k])
          results[a.rels[k].first] = note(fail(1002, "\"" + a.rels[k].second + "\" is not loaded"));
      // The files first, then the directories deepest first, so that each
      // is empty by the time it is reached.
      std::sort(gone.begin(), gone.end(),
                [](const LoadEntry& x, const LoadEntry& y) { return x.name > y.name; });
      remove_copies(a.ca.root, gone);
      for (const auto& e : gone)
        if (e.kind == 2) rmdir((a.ca.root + "/" + e.name).c_str());
      if (!gone.empty()) {
        ls.entries = std::move(kept);
        ls.generation++;
        st = load_state_write(a.ca.stg, ls, &err);
        if (st != 0) st = fail(st, err);
        if (st == 0) st = empty_load_journal(a.ca.stg);
      }
    }
    if (st != 0)
      for (auto& [i, rel] : a.rels)
        if (results[i] == 0) results[i] = note(st);
    close(fd);
  }
  return first;
}

int ws_loaded_link(const char* from, const char* to) {
  if (!to || !*to) return fail(1072, "no new pathname");
  CopyArea to_ca;
  std::string to_rel;
  int st = find_copy_area(abs_pname(to), &to_ca, &to_rel);
  if (st != 0) return st;
  return edit_state(from, [&](const CopyArea& ca, const std::string& rel, LoadState* ls) {
    if (ca.root != to_ca.root) return fail(1072, "the names lie in two copy areas");
    const LoadEntry* src = nullptr;
    for (const auto& e : ls->entries) {
      if (e.name == to_rel) return fail(1067, "\"" + to_rel + "\" is loaded already");
      if (e.name == rel) src = &e;
    }
    // A directory's second name is loaded by the next update.
    if (!src || src->kind == 2) return fail(1002, "\"" + rel + "\" is not a loaded file");
    LoadEntry e = *src;
    e.name = to_rel;
    std::string a = ca.root + "/" + rel, b = ca.root + "/" + to_rel;
    std::string data;
    int in = open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return fail(1001, "cannot read \"" + a + "\": " + strerror(errno));
    int rs = os_read_all(in, data);
    close(in);
    if (rs != 0) return fail(1001, "cannot read \"" + a + "\"");
    std::string dir = b.substr(0, b.rfind('/')), leaf = b.substr(b.rfind('/') + 1);
    struct stat sb;
    if (lstat(b.c_str(), &sb) == 0) return fail(1067, "\"" + b + "\" exists");
    if (os_replace_file(dir.c_str(), leaf.c_str(), data.data(), data.size(), e.mode ? e.mode : 0644,
                        nullptr, nullptr) != 0)
      return fail(1001, "cannot write \"" + b + "\": " + strerror(errno));
    note_copy(&e, b);
    ls->entries.push_back(e);
    return 0;
  });
}

int ws_loaded_slink(const char* pname, const char* text, const tbs_oid_t* link) {
  if (!text || !link) return fail(1072, "no link text or object");
  return edit_state(pname, [&](const CopyArea& ca, const std::string& rel, LoadState* ls) {
    if (find_load(*ls, rel)) return fail(1067, "\"" + rel + "\" is loaded already");
    size_t slash = rel.rfind('/');
    const LoadEntry* dir =
        slash == std::string::npos ? nullptr : find_load(*ls, rel.substr(0, slash));
    if (!dir || dir->kind != 2) return fail(1002, "the directory of \"" + rel + "\" is not loaded");
    const std::string path = ca.root + "/" + rel, tmp = path + ".tvlink~";
    struct stat sb;
    if (lstat(path.c_str(), &sb) == 0) return fail(1067, "\"" + path + "\" exists");
    // Made beside its name and renamed, so the name is never half made.
    unlink(tmp.c_str());
    if (symlink(text, tmp.c_str()) != 0 || lstat(tmp.c_str(), &sb) != 0) {
      int e = errno;
      unlink(tmp.c_str());
      return fail(1001, "cannot make the link \"" + path + "\": " + strerror(e));
    }
    LoadEntry e;
    e.kind = 3;
    e.name = rel;
    e.elem = *link;
    e.ver = *link;
    e.replica = dir->replica;
    e.size = static_cast<uint64_t>(sb.st_size);
    e.mtime_ns = static_cast<uint64_t>(sb.st_mtim.tv_sec) * 1000000000u +
                 static_cast<uint64_t>(sb.st_mtim.tv_nsec);
    e.mode = sb.st_mode & 07777;
    if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      int err = errno;
      unlink(tmp.c_str());
      return fail(err == EEXIST ? 1067 : 1001, "cannot put the link \"" + path + "\" in place");
    }
    ls->entries.push_back(e);
    return 0;
  });
}

int ws_loaded_name(const char* pname) {
  if (!pname || !*pname) return fail(1072, "no pathname");
  CopyArea ca;
  std::string rel;
  int st = find_copy_area(abs_pname(pname), &ca, &rel);
  if (st != 0) return st;
  if (rel.empty()) return fail(1072, "the copy area's root is no new name");
  ws_handle ws;
  ws.root = ca.root;
  ws.stg = ca.stg;
  ws.ident = ca.ident;
  ws.load_prefs = ca.ident.load_prefs;
  ws.ptime = (ca.ident.props & 1) != 0;
  {
    LoadState ls;
    std::string err;
    if ((st = ws_read_load_state(&ws, &ls, &err)) != 0) return fail(st, err);
    if (find_load(ls, rel)) return fail(1067, "\"" + rel + "\" is loaded already");
    size_t slash = rel.rfind('/');
    const LoadEntry* dir =
        slash == std::string::npos ? nullptr : find_load(ls, rel.substr(0, slash));
    if (!dir || dir->kind != 2) return fail(1002, "the directory of \"" + rel + "\" is not loaded");
  }
  struct stat sb;
  if (lstat((ca.root + "/" + rel).c_str(), &sb) == 0)
    return fail(1067, "\"" + ca.root + "/" + rel + "\" exists");
  // A load of just the new name: it takes the view's load lock, writes each
  // file beside its name and renames it, and records what it loaded.
  const char* scopes[] = {rel.c_str()};
  st = ws_load_scopes(&ws, scopes, 1);
  std::string why = st != 0 ? load_last_error() : std::string();
  ws_load_release(&ws);
  return st != 0 ? fail(st, why) : 0;
}

}  // extern "C"
