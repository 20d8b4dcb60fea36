// view_load.cpp - the ws_* calls around a snapshot view's load: config
// spec, preferences, load sessions and their state, the hijack test and
// view-private names (view/view.h, view/view_load.h).  The walk itself is
// view_load_walk.cpp.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ks/fileutl.h"
#include "os/bytes.h"
#include "os/file.h"
#include "os/replace.h"
#include "view_load_int.h"

namespace view {
namespace {

constexpr size_t kMaxSpecFile = kCspecMaxText;
constexpr size_t kMaxJournal = size_t(1) << 31;

thread_local std::string t_last_error;

// Observers by handle: the handle record is shared with the other files of
// the library, so the load keeps its own table.
std::mutex g_obs_mu;
std::map<const ws_handle*, ws_load_observer_t> g_observers;

// The load state by name, kept per storage while its files stay as they
// were read: the hijack test is asked once per file of a copy area.
struct StateCache {
  struct stat ls {};
  struct stat jr {};
  struct stat ch {};
  bool has_ls = false, has_jr = false, has_ch = false;
  // The entries as read until a second name is asked: a command asking of
  // one file finds it in order and builds no index of every name.
  std::vector<LoadEntry> read;
  bool asked = false, indexed = false;
  // The index keeps only what the hijack test reads of an entry, its name
  // in one text of all names and found through a table of positions: a
  // map of whole entries by name was a second copy of a large view's state.
  struct Kept {
    uint64_t size = 0, mtime_ns = 0;
    uint32_t mode = 0;
    uint8_t kind = 1, flags = 0;
    bool gone = false;  // removed since (its name may come back)
    uint32_t name_at = 0, name_len = 0;
  };
  static Kept kept(const LoadEntry& x) {
    Kept k;
    k.size = x.size;
    k.mtime_ns = x.mtime_ns;
    k.mode = x.mode;
    k.kind = x.kind;
    k.flags = x.flags;
    return k;
  }
  std::vector<Kept> kept_;
  std::string names_;
  std::vector<uint32_t> slots_;  // kept_ position + 1, 0 free; a power of two
  std::string_view name_of(const Kept& k) const {
    return std::string_view(names_).substr(k.name_at, k.name_len);
  }
  // The slot of name: its entry's, or the free one where it would go.
  size_t slot_of(std::string_view name) const {
    const size_t mask = slots_.size() - 1;
    for (size_t b = std::hash<std::string_view>{}(name)&mask;; b = (b + 1) & mask)
      if (!slots_[b] || name_of(kept_[slots_[b] - 1]) == name) return b;
  }
  void grow(size_t want) {
    size_t n = 16;
    while (n < want * 2) n *= 2;
    if (n <= slots_.size()) return;
    slots_.assign(n, 0);
    for (size_t i = 0; i < kept_.size(); i++) slots_[slot_of(name_of(kept_[i]))] = uint32_t(i + 1);
  }
  // The entry of x's name becomes x (the last one given stands).
  void put_kept(const LoadEntry& x, bool gone) { put_named(kept(x), x.name, gone); }
  // put_kept of an entry's fields k and its name apart: true when the name
  // was kept already.
  bool put_named(Kept k, std::string_view name, bool gone) {
    if (kept_.size() + 1 > slots_.size() / 2) grow(kept_.size() + 1);
    const size_t b = slot_of(name);
    k.gone = gone;
    if (slots_[b]) {
      Kept& was = kept_[slots_[b] - 1];
      k.name_at = was.name_at;
      k.name_len = was.name_len;
      was = k;
      return true;
    }
    if (gone) return false;
    k.name_at = uint32_t(names_.size());
    k.name_len = uint32_t(name.size());
    names_ += name;
    kept_.push_back(k);
    slots_[b] = uint32_t(kept_.size());
    return false;
  }
  // An empty index with room for count entries whose records take room
  // bytes (their names at most what is past the fixed parts), and for the
  // names a command's changes add after.
  void start_index(uint32_t count, uint64_t room) {
    kept_.clear();
    names_.clear();
    slots_.clear();
    const uint64_t fixed = uint64_t(count) * kLsRecordFixed;
    const uint64_t bytes = room > fixed ? room - fixed : 0;
    const size_t n = size_t(std::min<uint64_t>(count, room / kLsRecordFixed));
    names_.reserve(size_t(bytes + bytes / 8));
    kept_.reserve(n + n / 8);
    grow(n);
    indexed = true;
  }
  void index() {
    if (indexed) return;
    size_t bytes = 0;
    for (const auto& x : read) bytes += x.name.size();
    // Room for the names a command's changes add after.
    names_.reserve(bytes + bytes / 8);
    kept_.reserve(read.size() + read.size() / 8);
    grow(read.size());
    for (const auto& x : read) put_kept(x, false);
    std::vector<LoadEntry>().swap(read);
    indexed = true;
  }
  void put(const LoadEntry& x) { put_kept(x, false); }
  void remove(const LoadEntry& x) { put_kept(x, true); }
  // The last entry of the name, as the index keeps it, into *e (its fields
  // the test reads); false when there is none.
  bool find(const std::string& name, LoadEntry* e) {
    const Kept* k = nullptr;
    Kept scanned;
    if (!indexed && !asked) {
      asked = true;
      for (auto it = read.rbegin(); it != read.rend() && !k; ++it)
        if (it->name == name) k = &(scanned = kept(*it));
    } else {
      index();
      const size_t b = slot_of(name);
      if (slots_[b] && !kept_[slots_[b] - 1].gone) k = &kept_[slots_[b] - 1];
    }
    if (!k) return false;
    e->size = k->size;
    e->mtime_ns = k->mtime_ns;
    e->mode = k->mode;
    e->kind = k->kind;
    e->flags = k->flags;
    return true;
  }
  // What load_state and load_changes were read as, for taking only the
  // records appended since while no journal is in play.
  LoadStateFiles files;
  uint64_t generation = 0;
  bool no_journal = false;
};
// Fills a StateCache's index straight from the read, so no entry of the
// state is made whole beside it; the changes are kept for after the
// entries, as load_state_read applies them.
struct IndexSink : LoadStateSink {
  StateCache* c = nullptr;
  uint64_t generation = 0;
  std::vector<std::pair<uint32_t, LoadEntry>> changes;
  // A name came twice in the state: a removal then leaves its earlier
  // entry, which the index does not keep.
  bool twice = false;
  void start(uint64_t gen, uint32_t count, uint64_t room) override {
    generation = gen;
    changes.clear();
    twice = false;
    c->start_index(count, room);
  }
  void change(uint32_t change, LoadEntry&& e) override {
    changes.emplace_back(change, std::move(e));
  }
  void entry(LoadEntry&& e) override { entry_named(e, e.name); }
  void entry_named(LoadEntry& e, std::string_view name) override {
    if (c->put_named(StateCache::kept(e), name, false)) twice = true;
  }
};
std::mutex g_cache_mu;
// Never destroyed: freeing a large view's states at exit cost a short
// command as much as reading them.
std::map<std::string, std::shared_ptr<StateCache>>& g_cache =
    *new std::map<std::string, std::shared_ptr<StateCache>>;
constexpr size_t kCacheViews = 8;

bool same_file(bool had, const struct stat& a, bool has, const struct stat& b) {
  if (had != has) return false;
  return !has || (a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
                  a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec);
}

std::string lock_path(const std::string& stg) {
  return stg + "/load.lock";
}

int read_small(const std::string& path, size_t max, std::string* out, bool nofollow) {
  int fd = os_open(path.c_str(), O_RDONLY | (nofollow ? O_NOFOLLOW : 0), 0);
  if (fd < 0) return errno == ENOENT ? 1002 : 1001;
  out->clear();
  int rc = os_read_all(fd, *out, max);
  close(fd);
  return rc == 0 ? 0 : 1001;
}

bool owner_or_root(const ws_handle* ws) {
  uid_t u = geteuid();
  return u == 0 || u == ws->ident.uid;
}

std::string this_user() {
  std::string login = std::to_string(geteuid());
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res) login = pw.pw_name;
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  return login + "@" + host;
}

int read_info(const std::string& stg, LoadInfo* li, std::string* err) {
  std::string data;
  int st = read_small(stg + "/load_info", kLoadInfoSize + 1, &data, true);
  if (st == 1002) {
    *li = LoadInfo{};
    return 1002;
  }
  std::string why;
  if (st != 0 || load_info_decode(data.data(), data.size(), li, &why) != 0) {
    if (err) *err = "view storage file \"" + stg + "/load_info\": " + (st ? strerror(errno) : why);
    return 1001;
  }
  return 0;
}

int write_info(const std::string& stg, const LoadInfo& li, std::string* err) {
  return stg_write_text(stg, "load_info", load_info_encode(li), err);
}

// 1 when a live process holds the load lock, 0 when none does.
int load_running(const std::string& stg) {
  int fd = os_open(lock_path(stg).c_str(), O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return 0;
  int c = os_lock_conflicts(fd, OS_LOCK_WRITE, 0, 0);
  close(fd);
  return c == 1 ? 1 : 0;
}

// The pathname relative to the copy area root, lexically; "" for the root
// itself; false when it lies outside.
bool rel_to_root(const std::string& root, const std::string& pname, std::string* rel) {
  std::string abs = pname;
  if (abs.empty()) return false;
  if (abs[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    abs = std::string(cwd) + "/" + abs;
  }
  std::vector<std::string> comps;
  size_t i = 0;
  while (i <= abs.size()) {
    size_t j = abs.find('/', i);
    if (j == std::string::npos) j = abs.size();
    std::string c = abs.substr(i, j - i);
    if (c == "..") {
      if (!comps.empty()) comps.pop_back();
    } else if (!c.empty() && c != ".") {
      comps.push_back(c);
    }
    i = j + 1;
  }
  std::string norm;
  for (const auto& c : comps) norm += "/" + c;
  if (norm.empty()) norm = "/";
  if (norm == root) {
    rel->clear();
    return true;
  }
  if (norm.size() > root.size() && norm.compare(0, root.size(), root) == 0 &&
      norm[root.size()] == '/') {
    *rel = norm.substr(root.size() + 1);
    return true;
  }
  return false;
}

int check_ws(ws_handle_t* ws) {
  if (!ws || ws->root.empty() || ws->stg.empty()) return load_fail(1072, "no snapshot view handle");
  return 0;
}

uint32_t observer_of(const ws_handle* ws, ws_load_observer_t* out) {
  std::lock_guard<std::mutex> g(g_obs_mu);
  auto it = g_observers.find(ws);
  if (it == g_observers.end()) return 0;
  *out = it->second;
  return 1;
}

// The path of a spec's include name p: a relative one starts from
// base_dir, or for a spec given as text ("") from the process's private
// temporary folder, where such a spec used to be written first, made only
// once an include asks.  0, or 1001 with why when that folder cannot be.
int include_path(const std::string& base_dir, const std::string& p, std::string* path,
                 std::string* why) {
  if (p[0] == '/') {
    *path = p;
    return 0;
  }
  std::string dir = base_dir;
  if (dir.empty()) {
    const char* tmp = fileutl_private_tmpdir();
    if (!tmp) {
      *why = strerror(errno);
      return 1001;
    }
    dir = tmp;
  }
  *path = dir + "/" + p;
  return 0;
}

// Reads, compiles and stores a new spec text; the old one stays on failure.
int set_spec_text(ws_handle_t* ws, const std::string& text, const std::string& base_dir) {
  ConfigSpec cs;
  std::string err;
  CspecInclude inc = [&](const std::string& p, std::string* t, std::string* why) {
    std::string path;
    if (int st = include_path(base_dir, p, &path, why)) return st;
    int st = read_small(path, kMaxSpecFile + 1, t, false);
    if (st != 0) {
      *why = st == 1002 ? "no such file" : strerror(errno);
      return st;
    }
    if (t->size() > kMaxSpecFile) {
      *why = "too large";
      return 1001;
    }
    return 0;
  };
  int st = cspec_compile(text, inc, &cs, &err);
  if (st != 0) return load_fail(st, err);
  // The spec's new name is made durable by the record's folder sync, one
  // for both, and it is renamed first: a kill between them leaves what it did.
  if (stg_write_text_unsynced_name(ws->stg, "config_spec", text, &err) != 0)
    return load_fail(1001, err);
  LoadInfo li;
  read_info(ws->stg, &li, nullptr);
  li.state = kLoadNeeded;
  if (write_info(ws->stg, li, &err) != 0) {
    stg_sync_folder(ws->stg, nullptr);
    return load_fail(1001, err);
  }
  return 0;
}

}  // namespace

int load_fail(int st, const std::string& why) {
  t_last_error = why;
  return st;
}

const std::string& load_last_error() {
  return t_last_error;
}

void ws_load_release(ws_handle_t* ws) {
  std::lock_guard<std::mutex> g(g_obs_mu);
  g_observers.erase(ws);
}

bool load_name_ok(const std::string& n) {
  // Views of the reserved names compare by length first: each name of a
  // walk is asked.
  static constexpr std::string_view temp = kLoadTemp, marker = kRootMarker;
  const std::string_view v = n;
  return !v.empty() && v.size() <= NAME_MAX && v != "." && v != ".." && v.find('/') == v.npos &&
         v.find('\0') == v.npos && v != temp && v != marker;
}

std::string load_info_encode(const LoadInfo& li) {
  std::string b(kLoadInfoSize, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(&b[0]);
  memcpy(p, "TVLI", 4);
  os_put_le16(p + 4, 1);
  os_put_le16(p + 6, li.state);
  os_put_le64(p + 8, static_cast<uint64_t>(li.start));
  os_put_le32(p + 16, li.pid);
  memcpy(p + 24, li.user.data(), std::min<size_t>(li.user.size(), 255));
  os_put_le32(p + 280, stg_crc32(p, 280));
  return b;
}

int load_info_decode(const void* data, size_t n, LoadInfo* li, std::string* err) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  auto bad = [err](const char* why) {
    if (err) *err = why;
    return 1001;
  };
  if (n != kLoadInfoSize) return bad("wrong size");
  if (memcmp(p, "TVLI", 4) != 0) return bad("not a load record");
  if (os_le16(p + 4) != 1) return bad("unknown format");
  if (os_le32(p + 280) != stg_crc32(p, 280)) return bad("checksum mismatch");
  const void* nul = memchr(p + 24, '\0', 256);
  if (!nul) return bad("unterminated user");
  LoadInfo v;
  v.state = os_le16(p + 6);
  if (v.state > kLoadRunning) return bad("unknown state");
  v.start = static_cast<int64_t>(os_le64(p + 8));
  v.pid = os_le32(p + 16);
  v.user.assign(reinterpret_cast<const char*>(p + 24), static_cast<const uint8_t*>(nul) - (p + 24));
  *li = std::move(v);
  return 0;
}

std::string load_entry_encode(const LoadEntry& e) {
  LoadState one;
  one.entries.push_back(e);
  return load_state_encode(one).substr(kLsHeaderSize);
}

int journal_append(int fd, const LoadEntry& e) {
  std::string rec = load_entry_encode(e);
  std::string b(8, '\0');
  uint8_t* h = reinterpret_cast<uint8_t*>(&b[0]);
  os_put_le32(h, static_cast<uint32_t>(8 + rec.size()));
  os_put_le32(h + 4, stg_crc32(rec.data(), rec.size()));
  b += rec;
  return os_write_full(fd, b.data(), b.size());
}

bool stop_requested(const std::string& stg) {
  struct stat st;
  return lstat((stg + "/load.stop").c_str(), &st) == 0;
}

int journal_apply(ws_handle_t* ws, LoadState* ls, int* applied, std::string* err) {
  // Indexed at the first record the copy area confirms: an emptied journal
  // costs no index of the names.
  std::unordered_map<std::string, size_t> at;
  bool indexed = false;
  return journal_apply_each(
      ws,
      [&](LoadEntry&& e) {
        if (!indexed) {
          for (size_t i = 0; i < ls->entries.size(); i++) at[ls->entries[i].name] = i;
          indexed = true;
        }
        auto it = at.find(e.name);
        if (it == at.end()) {
          at[e.name] = ls->entries.size();
          ls->entries.push_back(std::move(e));
        } else {
          ls->entries[it->second] = std::move(e);
        }
      },
      applied, err);
}

int journal_apply_each(ws_handle_t* ws, const std::function<void(LoadEntry&&)>& fn, int* applied,
                       std::string* err) {
  *applied = 0;
  std::string data;
  int st = read_small(ws->stg + "/load_journal", kMaxJournal, &data, true);
  if (st == 1002) return 0;
  if (st != 0) {
    if (err) *err = "view storage file \"" + ws->stg + "/load_journal\": " + strerror(errno);
    return 1001;
  }
  size_t off = 0;
  while (data.size() - off >= 8) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(data.data() + off);
    uint32_t len = os_le32(h);
    if (len < 8 + kLsRecordFixed || len > data.size() - off || (len & 3)) break;
    if (os_le32(h + 4) != stg_crc32(h + 8, len - 8)) break;
    // One record as a load state of one entry: the decoder checks it.
    std::string one(kLsHeaderSize, '\0');
    uint8_t* oh = reinterpret_cast<uint8_t*>(&one[0]);
    memcpy(oh, "TVLS", 4);
    os_put_le16(oh + 4, 1);
    os_put_le32(oh + 8, 1);
    os_put_le32(oh + 12, len - 8);
    os_put_le32(oh + 24, stg_crc32(h + 8, len - 8));
    os_put_le32(oh + 28, stg_crc32(oh, 28));
    one.append(reinterpret_cast<const char*>(h + 8), len - 8);
    LoadState rec;
    off += len;
    if (load_state_decode(one.data(), one.size(), &rec, nullptr) != 0) break;
    LoadEntry& e = rec.entries[0];
    struct stat sb;
    std::string path = ws->root + "/" + e.name;
    if (lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
    uint64_t mt = uint64_t(sb.st_mtim.tv_sec) * 1000000000ull + uint64_t(sb.st_mtim.tv_nsec);
    if (uint64_t(sb.st_size) != e.size || mt != e.mtime_ns || (sb.st_mode & 07777) != e.mode)
      continue;
    fn(std::move(e));
    ++*applied;
  }
  return 0;
}

int ws_read_load_state(ws_handle_t* ws, LoadState* ls, std::string* err) {
  if (!ws) return 1072;
  int st = load_state_read(ws->stg, ls, err);
  if (st == 1002) {
    *ls = LoadState{};
    st = 0;
  }
  if (st != 0) return st;
  int applied = 0;
  return journal_apply(ws, ls, &applied, err);
}

int ws_read_load_table(ws_handle_t* ws, LoadTable* t, std::string* err, bool* as_stored,
                       bool* no_journal) {
  if (as_stored) *as_stored = false;
  if (no_journal) *no_journal = false;
  if (!ws) return 1072;
  // The changes come before the entries they apply to, and apply as
  // load_state_read applies them: to the last entry of a name.  Each name's
  // last change is kept: a set stands for every entry of the name; under a
  // removal each entry waits until another of its name comes (the last one
  // is what was removed).  The entries no change touches stay in the file,
  // the table keeping where each lies.
  struct Pending {
    uint32_t change = 0;
    LoadEntry e;
    bool held = false;
    LoadEntry last;
  };
  struct Sink : LoadStateSink {
    LoadTable* t;
    bool whole = false;  // every entry read into the table
    uint64_t at = 0;
    std::map<std::string, Pending> changes;
    void start(uint64_t, uint32_t count, uint64_t) override {
      t->clear();
      changes.clear();
      t->reserve(count);
      at = kLsHeaderSize;
    }
    void change(uint32_t c, LoadEntry&& e) override {
      Pending& p = changes[e.name];
      p.change = c;
      p.e = std::move(e);
    }
    void entry(LoadEntry&& e) override {
      uint64_t here = at;
      at += load_record_size(e.name.size());
      auto it = changes.find(e.name);
      if (it == changes.end()) {
        if (whole)
          t->put(e.name, e);
        else
          t->put_at(e.name, here);
        return;
      }
      Pending& p = it->second;
      if (p.change != kChangeRemove) return;
      if (p.held) t->put(p.last.name, p.last);
      p.last = std::move(e);
      p.held = true;
    }
  };
  int st = 0;
  bool stored = false, backed = false;
  for (int attempt = 0; attempt < 2; attempt++) {
    Sink sink;
    sink.t = t;
    // Read whole when the file read is not the one that can be opened now
    // (replaced meanwhile): its records could not be read back.
    sink.whole = attempt > 0;
    t->clear();
    LoadStateFiles files;
    st = load_state_read_each(ws->stg, &sink, err, &files);
    if (st == 1002) {
      t->clear();
      st = 0;
      break;
    }
    if (st != 0) break;
    for (auto& kv : sink.changes)
      if (kv.second.change != kChangeRemove) t->put(kv.first, kv.second.e);
    if (sink.whole) break;
    if (t->backed_by(ws->stg + "/load_state", files.state)) {
      backed = true;
      stored = sink.changes.empty();
      break;
    }
  }
  if (st != 0) return st;
  int applied = 0;
  st = journal_apply_each(
      ws, [&](LoadEntry&& e) { t->put(e.name, e); }, &applied, err);
  if (st == 0 && (as_stored || no_journal) && backed && applied == 0) {
    // A journal holding records the copy area did not confirm is not empty.
    struct stat sb;
    std::string j = ws->stg + "/load_journal";
    const bool empty =
        lstat(j.c_str(), &sb) != 0 ? errno == ENOENT : S_ISREG(sb.st_mode) && sb.st_size == 0;
    if (as_stored) *as_stored = empty && stored;
    if (no_journal) *no_journal = empty;
  }
  return st;
}

int ws_open_root(const std::string& root, ws_handle_t* ws, std::string* err) {
  std::string stg;
  int st = marker_read(root, &stg, err);
  if (st == 1002) return 1003;
  if (st != 0) return st;
  ViewIdent id;
  st = ident_read(stg, &id, err);
  if (st == 1002) {
    if (err) *err = "view storage \"" + stg + "\" named by \"" + root + "\" has no identity";
    return 1001;
  }
  if (st != 0) return st;
  if (id.ws_root != root) {
    if (err) *err = "view storage \"" + stg + "\" does not name \"" + root + "\" as its copy area";
    return 1001;
  }
  ws->root = root;
  ws->stg = stg;
  ws->ident = id;
  ws->load_prefs = id.load_prefs;
  ws->ptime = (id.props & 1) != 0;
  ws->logfile.clear();
  return 0;
}

int ws_private_names(ws_handle_t* ws, const std::string& rel, std::vector<std::string>* out) {
  if (!ws || !out) return 1072;
  LoadState ls;
  std::string err;
  int st = ws_read_load_state(ws, &ls, &err);
  if (st != 0) return load_fail(st, err);
  std::set<std::string> loaded;
  std::string prefix = rel.empty() ? "" : rel + "/";
  for (const auto& e : ls.entries)
    if (e.name.size() > prefix.size() && e.name.compare(0, prefix.size(), prefix) == 0 &&
        e.name.find('/', prefix.size()) == std::string::npos)
      loaded.insert(e.name.substr(prefix.size()));
  std::string dir = rel.empty() ? ws->root : ws->root + "/" + rel;
  int fd = os_open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
  if (fd < 0) return load_fail(errno == ENOENT ? 1002 : 1001, dir + ": " + strerror(errno));
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return load_fail(1001, dir + ": " + strerror(errno));
  }
  out->clear();
  while (struct dirent* de = readdir(d)) {
    std::string n = de->d_name;
    if (n == "." || n == ".." || n == kLoadTemp || (rel.empty() && n == kRootMarker)) continue;
    if (!loaded.count(n)) out->push_back(n);
  }
  closedir(d);
  std::sort(out->begin(), out->end());
  return 0;
}

int ws_list_private(ws_handle_t* ws, std::vector<std::string>* out) {
  if (!ws || !out) return 1072;
  LoadState ls;
  std::string err;
  int st = ws_read_load_state(ws, &ls, &err);
  if (st != 0) return load_fail(st, err);
  std::set<std::string> loaded;
  for (const auto& e : ls.entries)
    if (e.kind == 2) loaded.insert(e.name);
  out->clear();
  // Only loaded directories are walked: a private directory is one object.
  std::vector<std::string> dirs{""};
  for (const auto& d : loaded) dirs.push_back(d);
  for (const auto& d : dirs) {
    std::vector<std::string> names;
    if (ws_private_names(ws, d, &names) != 0) continue;
    for (const auto& n : names) out->push_back(d.empty() ? n : d + "/" + n);
  }
  std::sort(out->begin(), out->end());
  return 0;
}

int load_spec(ws_handle_t* ws, ConfigSpec* cs, std::string* text, std::string* err) {
  std::string t;
  int st = stg_read_text(ws->stg, "config_spec", &t, err);
  if (st == 1002) {
    t.clear();
    st = 0;
  }
  if (st != 0) return st;
  std::string why;
  CspecInclude inc = [&](const std::string& p, std::string* out, std::string* w) {
    int s = read_small(p, kMaxSpecFile + 1, out, false);
    if (s != 0) *w = s == 1002 ? "no such file" : strerror(errno);
    return s;
  };
  st = cspec_compile(t, inc, cs, &why);
  if (st != 0) {
    if (err) *err = "view storage file \"" + ws->stg + "/config_spec\": " + why;
    return 1001;
  }
  if (text) *text = t;
  return 0;
}

}  // namespace view

using view::load_fail;

namespace {

// A config spec file as a command names it: its text (bounded) and the
// folder its relative include names start from.
int read_spec_file(const char* cspec_pname, std::string* text, std::string* base) {
  int st = view::read_small(cspec_pname, view::kMaxSpecFile + 1, text, false);
  if (st != 0)
    return load_fail(st, std::string("cannot read \"") + cspec_pname +
                             "\": " + (st == 1002 ? "no such file" : strerror(errno)));
  if (text->size() > view::kMaxSpecFile) return load_fail(1072, "0: config spec too large");
  *base = cspec_pname;
  size_t slash = base->rfind('/');
  *base = slash == std::string::npos ? "." : slash == 0 ? "/" : base->substr(0, slash);
  return 0;
}

// A config spec given as text, bounded as a file's is; its relative include
// names start from the private temporary folder (base "").
int spec_text_of(const char* text, std::string* out) {
  if (!text) return load_fail(1072, "no config spec text");
  size_t n = strnlen(text, view::kMaxSpecFile + 1);
  if (n > view::kMaxSpecFile) return load_fail(1072, "0: config spec too large");
  out->assign(text, n);
  return 0;
}

int ws_spec_store(ws_handle_t* ws, const std::string& text, const std::string& base, int force) {
  // The spec a running load reads is not changed under it.
  if (view::load_running(ws->stg) && !force &&
      !(ws->load_prefs & (WS_PREF_TERMINATE | WS_PREF_TERMINATE_MARK)))
    return load_fail(1001, "a load of the view \"" + ws->root + "\" is in progress");
  int st = view::set_spec_text(ws, text, base);
  if (st != 0 || (ws->load_prefs & WS_PREF_SPEC_ONLY)) return st;
  uint32_t saved = ws->load_prefs;
  if (force) ws->load_prefs |= WS_PREF_TERMINATE;
  st = ws_load_scopes(ws, nullptr, 0);
  ws->load_prefs = saved;
  return st;
}

int view_spec_store(view_handle_t* handle, ws_handle* w, const std::string& text,
                    const std::string& base) {
  if (handle->ident.flags & VIEW_CREATE_SNAPSHOT) {
    if (w->root.empty())
      return load_fail(1001, "view \"" + handle->ident.tag + "\" has no copy area");
    if (view::load_running(w->stg))
      return load_fail(1001, "a load of the view \"" + w->root + "\" is in progress");
    return view::set_spec_text(w, text, base);
  }
  // A view without a copy area has nothing to reload.
  view::ConfigSpec cs;
  std::string err;
  view::CspecInclude inc = [&](const std::string& p, std::string* t, std::string* why) {
    std::string path;
    if (int st = view::include_path(base, p, &path, why)) return st;
    int s = view::read_small(path, view::kMaxSpecFile + 1, t, false);
    if (s != 0) *why = s == 1002 ? "no such file" : strerror(errno);
    return s;
  };
  int st = view::cspec_compile(text, inc, &cs, &err);
  if (st != 0) return load_fail(st, err);
  if (view::stg_write_text(w->stg, "config_spec", text, &err) != 0) return load_fail(1001, err);
  return 0;
}

}  // namespace

extern "C" {

int ws_set_spec(ws_handle_t* ws, const char* cspec_pname) {
  return ws_set_spec_int(ws, cspec_pname, 0);
}

int ws_set_spec_int(ws_handle_t* ws, const char* cspec_pname, int force) {
  if (int st = view::check_ws(ws)) return st;
  if (!cspec_pname || !*cspec_pname) return load_fail(1072, "no config spec file");
  if (!view::owner_or_root(ws))
    return load_fail(1063, "not the owner of view \"" + ws->ident.tag + "\"");
  std::string text, base;
  int st = read_spec_file(cspec_pname, &text, &base);
  if (st != 0) return st;
  return ws_spec_store(ws, text, base, force);
}

int ws_set_spec_text(ws_handle_t* ws, const char* text) {
  if (int st = view::check_ws(ws)) return st;
  if (!text) return load_fail(1072, "no config spec text");
  if (!view::owner_or_root(ws))
    return load_fail(1063, "not the owner of view \"" + ws->ident.tag + "\"");
  std::string spec;
  int st = spec_text_of(text, &spec);
  if (st != 0) return st;
  return ws_spec_store(ws, spec, "", 0);
}

namespace {

// The view server's handle as a workspace its owner (or root) may set the
// spec of: 0, or the refusal.
int spec_owner_ws(view_handle_t* handle, ws_handle* w) {
  if (!handle || handle->stg.empty()) return load_fail(1072, "no view handle");
  w->root = handle->ident.ws_root;
  w->stg = handle->stg;
  w->ident = handle->ident;
  if (!view::owner_or_root(w))
    return load_fail(1063, "not the owner of view \"" + handle->ident.tag + "\"");
  return 0;
}

}  // namespace

// The view server's call: the spec is kept as given.  A snapshot view's
// copy area is not touched; its load state asks for an update until one
// has run.
int view_set_spec(view_handle_t* handle, const char* cspec_pname) {
  if (!handle || handle->stg.empty()) return load_fail(1072, "no view handle");
  if (!cspec_pname || !*cspec_pname) return load_fail(1072, "no config spec file");
  ws_handle w;
  if (int st = spec_owner_ws(handle, &w)) return st;
  std::string text, base;
  int st = read_spec_file(cspec_pname, &text, &base);
  if (st != 0) return st;
  return view_spec_store(handle, &w, text, base);
}

int view_set_spec_text(view_handle_t* handle, const char* text) {
  if (!handle || handle->stg.empty()) return load_fail(1072, "no view handle");
  if (!text) return load_fail(1072, "no config spec text");
  ws_handle w;
  if (int st = spec_owner_ws(handle, &w)) return st;
  std::string spec;
  int st = spec_text_of(text, &spec);
  if (st != 0) return st;
  return view_spec_store(handle, &w, spec, "");
}

int ws_set_load_preferences(ws_handle_t* ws, uint32_t prefs, int persist) {
  if (int st = view::check_ws(ws)) return st;
  ws->load_prefs = prefs;
  if (!persist) return 0;
  // Only the hijack handling is the view's own; preview and the rest
  // belong to one load.
  view::ViewIdent id;
  std::string err;
  int st = view::ident_read(ws->stg, &id, &err);
  if (st != 0) return load_fail(st, err);
  const uint32_t own = prefs & WS_PREF_HIJACK_OVERWRITE;
  // The identity already holding this handling is left as it is: writing
  // it again would only sync the same bytes and the folder once more.
  if (id.load_prefs != own) {
    id.load_prefs = own;
    if (view::ident_write(ws->stg, id, &err) != 0) return load_fail(1001, err);
  }
  ws->ident = id;
  return 0;
}

int ws_set_ptime_prop(ws_handle_t* ws, int ptime) {
  if (int st = view::check_ws(ws)) return st;
  view::ViewIdent id;
  std::string err;
  int st = view::ident_read(ws->stg, &id, &err);
  if (st != 0) return load_fail(st, err);
  id.props = ptime ? (id.props | 1u) : (id.props & ~1u);
  if (view::ident_write(ws->stg, id, &err) != 0) return load_fail(1001, err);
  ws->ident = id;
  ws->ptime = ptime != 0;
  return 0;
}

int ws_get_ptime_prop(ws_handle_t* ws, int* ptime) {
  if (int st = view::check_ws(ws)) return st;
  if (!ptime) return 1072;
  *ptime = ws->ptime ? 1 : 0;
  return 0;
}

int ws_set_load_logfile(ws_handle_t* ws, const char* pname) {
  if (int st = view::check_ws(ws)) return st;
  ws->logfile = pname ? pname : "";
  if (ws->logfile.size() >= 1024) {
    ws->logfile.clear();
    return load_fail(1084, "log pathname too long");
  }
  return 0;
}

int ws_ok_to_load(ws_handle_t* ws, int* in_progress) {
  if (int st = view::check_ws(ws)) return st;
  if (in_progress) *in_progress = view::load_running(ws->stg);
  if (!view::owner_or_root(ws))
    return load_fail(1063, "not the owner of view \"" + ws->ident.tag + "\"");
  return 0;
}

int ws_pname_to_scope(ws_handle_t* ws, const char* pname, size_t size, char* scope) {
  if (int st = view::check_ws(ws)) return st;
  if (!pname || !scope || !size) return 1072;
  std::string rel;
  if (!view::rel_to_root(ws->root, pname, &rel)) {
    // The copy area may have been reached through a link: compare the real
    // pathnames of the parent directory.
    std::string p = pname;
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : p.substr(0, slash ? slash : 1);
    std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
    char rd[PATH_MAX], rr[PATH_MAX];
    if (!realpath(dir.c_str(), rd) || !realpath(ws->root.c_str(), rr) ||
        !view::rel_to_root(rr, std::string(rd) + "/" + leaf, &rel))
      return load_fail(
          1001, std::string("\"") + pname + "\" is not in the snapshot view \"" + ws->root + "\"");
  }
  if (rel.empty()) return load_fail(1072, "the copy area root is not a load scope");
  std::string norm;
  if (view::cspec_norm_load(rel, &norm) != 0) return load_fail(1072, "bad scope \"" + rel + "\"");
  if (norm.size() >= size) return 1084;
  memcpy(scope, norm.c_str(), norm.size() + 1);
  return 0;
}

int ws_add_scopes(ws_handle_t* ws, const char* const* scopes, int count, int) {
  if (int st = view::check_ws(ws)) return st;
  if (count < 0 || (count > 0 && !scopes)) return 1072;
  if (!view::owner_or_root(ws))
    return load_fail(1063, "not the owner of view \"" + ws->ident.tag + "\"");
  view::ConfigSpec cs;
  std::string text, err;
  int st = view::load_spec(ws, &cs, &text, &err);
  if (st != 0) return load_fail(st, err);
  bool changed = false;
  for (int i = 0; i < count; i++) {
    std::string norm;
    if (!scopes[i] || view::cspec_norm_load(scopes[i], &norm) != 0)
      return load_fail(1072, std::string("bad scope \"") + (scopes[i] ? scopes[i] : "") + "\"");
    if (view::cspec_is_loaded(cs, norm)) continue;
    if (norm.find_first_of("\"\t\n\r\\") != std::string::npos)
      return load_fail(1072, "scope \"" + norm + "\" cannot be written as a load rule");
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "load \"/" + norm + "\"\n";
    cs.loads.push_back(norm);
    changed = true;
  }
  if (!changed) return 0;
  return view::set_spec_text(ws, text, "/");
}

int ws_set_load_observer(ws_handle_t* ws, const ws_load_observer_t* obs) {
  if (int st = view::check_ws(ws)) return st;
  std::lock_guard<std::mutex> g(view::g_obs_mu);
  if (obs)
    view::g_observers[ws] = *obs;
  else
    view::g_observers.erase(ws);
  return 0;
}

int ws_load_scopes(ws_handle_t* ws, const char* const* scopes, int count) {
  if (int st = view::check_ws(ws)) return st;
  if (count < 0 || (count > 0 && !scopes)) return 1072;
  if (!view::owner_or_root(ws))
    return load_fail(1063, "not the owner of view \"" + ws->ident.tag + "\"");
  view::LoadRun run;
  run.prefs = ws->load_prefs;
  run.ptime = ws->ptime;
  run.logfile = ws->logfile;
  ws_load_observer_t obs{};
  if (view::observer_of(ws, &obs)) run.observer = &obs;
  for (int i = 0; i < count; i++) {
    std::string norm;
    if (!scopes[i] || view::cspec_norm_load(scopes[i], &norm) != 0)
      return load_fail(1072, std::string("bad scope \"") + (scopes[i] ? scopes[i] : "") + "\"");
    run.scopes.push_back(norm);
  }
  std::string lock = view::lock_path(ws->stg);
  int lfd = os_lock_file(lock.c_str(), 0600, 0);
  if (lfd < 0 && errno == EAGAIN) {
    if (!(run.prefs & (WS_PREF_TERMINATE | WS_PREF_TERMINATE_MARK)))
      return load_fail(1001, "a load of the view \"" + ws->root + "\" is in progress");
    std::string err;
    if (view::stg_write_text(ws->stg, "load.stop", std::to_string(getpid()) + "\n", &err) != 0)
      return load_fail(1001, err);
    lfd = os_lock_file(lock.c_str(), 0600, 1);
  }
  if (lfd < 0) return load_fail(1001, "cannot lock \"" + lock + "\": " + strerror(errno));
  unlink((ws->stg + "/load.stop").c_str());
  view::LoadInfo before;
  view::read_info(ws->stg, &before, nullptr);
  bool preview = (run.prefs & WS_PREF_PREVIEW) != 0;
  view::LoadInfo li;
  li.state = view::kLoadRunning;
  li.start = static_cast<int64_t>(time(nullptr));
  li.pid = static_cast<uint32_t>(getpid());
  li.user = view::this_user();
  std::string err;
  // The load syncs the folder before it moves anything (its first state
  // write does), and the running record counts only while the lock is held.
  if (!preview && view::stg_write_text_unsynced_name(ws->stg, "load_info",
                                                     view::load_info_encode(li), &err) != 0) {
    close(lfd);
    return load_fail(1001, err);
  }
  bool unsettled = false;
  int st = view::load_run(ws, run, li.user, li.start, &unsettled);
  if (!preview) {
    if (st != 0)
      li.state = view::kLoadNeeded;
    else if (run.scopes.empty())
      li.state = view::kLoadDone;
    else
      li.state = before.state == view::kLoadDone || before.state == view::kLoadPartial
                     ? view::kLoadPartial
                     : view::kLoadNeeded;
    std::string e2;
    bool synced = view::write_info(ws->stg, li, &e2) == 0;
    if (!synced && st == 0) st = load_fail(1001, e2);
    // The record's folder sync made the last state's name durable: only then
    // may the journal and the changes it holds go.
    if (unsettled && !synced) synced = view::stg_sync_folder(ws->stg, nullptr) == 0;
    if (unsettled && synced && view::load_settle(ws->stg, &e2) != 0 && st == 0)
      st = load_fail(1001, e2);
  }
  close(lfd);
  return st;
}

int ws_get_load_info(ws_handle_t* ws, int32_t* state, int64_t* start, size_t user_size, char* user,
                     size_t pid_size, char* pid) {
  if (int st = view::check_ws(ws)) return st;
  view::LoadInfo li;
  std::string err;
  int st = view::read_info(ws->stg, &li, &err);
  if (st == 1001) return load_fail(st, err);
  // The running state is believed only while its loader holds the lock.
  if (li.state == view::kLoadRunning && !view::load_running(ws->stg)) li.state = view::kLoadNeeded;
  if (state) *state = li.state;
  if (start) *start = li.start;
  std::string p = li.pid ? std::to_string(li.pid) : "";
  if (user && user_size) {
    if (li.user.size() >= user_size) return 1084;
    memcpy(user, li.user.c_str(), li.user.size() + 1);
  }
  if (pid && pid_size) {
    if (p.size() >= pid_size) return 1084;
    memcpy(pid, p.c_str(), p.size() + 1);
  }
  return 0;
}

}  // extern "C"

namespace {

// ws_is_modified_wso, with the status of load_journal taken when jr_known
// (ws_is_modified_loaded has just looked at it).
int modified_wso(ws_handle_t* ws, const char* pname, int* modified, const struct stat* jr_known) {
  *modified = 0;
  std::string rel;
  if (!view::rel_to_root(ws->root, pname, &rel) || rel.empty())
    return load_fail(1002, std::string("\"") + pname + "\" is not a loaded name");
  view::LoadEntry e;
  bool from_hooks = false;
  {
    struct stat ls_st, jr_st;
    bool has_ls = lstat((ws->stg + "/load_state").c_str(), &ls_st) == 0;
    bool has_jr =
        jr_known ? jr_known->st_ino != 0 : lstat((ws->stg + "/load_journal").c_str(), &jr_st) == 0;
    if (jr_known) jr_st = *jr_known;
    struct stat ch_st;
    bool has_ch = lstat((ws->stg + "/" + view::kLoadChanges).c_str(), &ch_st) == 0;
    std::lock_guard<std::mutex> g(view::g_cache_mu);
    auto it = view::g_cache.find(ws->stg);
    view::StateCache* c = nullptr;
    if (it != view::g_cache.end() &&
        view::same_file(it->second->has_ls, it->second->ls, has_ls, ls_st) &&
        view::same_file(it->second->has_jr, it->second->jr, has_jr, jr_st) &&
        view::same_file(it->second->has_ch, it->second->ch, has_ch, ch_st)) {
      c = it->second.get();
    } else if (it != view::g_cache.end() && it->second->no_journal &&
               (!has_jr || jr_st.st_size == 0) &&
               view::same_file(it->second->has_ls, it->second->ls, has_ls, ls_st)) {
      // Only load_changes grew (a command changing element after element):
      // its new records, not the whole state.
      view::StateCache& k = *it->second;
      std::vector<view::LoadChangeRec> recs;
      if (view::load_changes_since(ws->stg, k.generation, &k.files, &recs) == 0) {
        if (!recs.empty()) k.index();
        for (auto& r : recs) {
          if (r.change == view::kChangeRemove)
            k.remove(r.entry);
          else
            k.put(r.entry);
        }
        k.jr = jr_st;
        k.has_jr = has_jr;
        k.ch = ch_st;
        k.has_ch = has_ch;
        c = &k;
      }
    }
    if (!c && has_ls && (!has_jr || jr_st.st_size == 0)) {
      // The state the repository's hooks have just read for this command,
      // while the files are still those it was read from and no journal
      // adds to it: its entry of the name, with no read of its own.
      struct stat none {};
      int held = view::hooks_entry_by_name(ls_st, has_ch ? ch_st : none, rel, &e);
      if (held == 0) return load_fail(1002, std::string("\"") + pname + "\" is not a loaded name");
      if (held == 1) from_hooks = true;
    }
    if (!c && !from_hooks) {
      std::string err;
      auto fresh = std::make_shared<view::StateCache>();
      // The index filled as the state is read; a state naming an entry
      // twice is read whole, as its removals need.
      view::IndexSink sink;
      sink.c = fresh.get();
      int st = view::load_state_read_each(ws->stg, &sink, &err, &fresh->files);
      int applied = 0;
      if (st == 0 && sink.twice) {
        fresh = std::make_shared<view::StateCache>();
        view::LoadState ls;
        st = view::load_state_read(ws->stg, &ls, &err, &fresh->files);
        if (st == 1002) {
          ls = view::LoadState{};
          fresh->files = view::LoadStateFiles{};
          st = 0;
        }
        if (st != 0) return load_fail(st, err);
        st = view::journal_apply(ws, &ls, &applied, &err);
        if (st != 0) return load_fail(st, err);
        sink.generation = ls.generation;
        fresh->read = std::move(ls.entries);
      } else {
        if (st == 1002) {
          fresh = std::make_shared<view::StateCache>();
          fresh->start_index(0, 0);
          sink.generation = 0;
          sink.changes.clear();
          st = 0;
        }
        if (st != 0) return load_fail(st, err);
        for (auto& r : sink.changes) {
          if (r.first == view::kChangeRemove)
            fresh->remove(r.second);
          else
            fresh->put(r.second);
        }
        std::vector<std::pair<uint32_t, view::LoadEntry>>().swap(sink.changes);
        st = view::journal_apply_each(
            ws, [&](view::LoadEntry&& x) { fresh->put(x); }, &applied, &err);
        if (st != 0) return load_fail(st, err);
      }
      fresh->generation = sink.generation;
      fresh->no_journal = applied == 0 && (!has_jr || jr_st.st_size == 0);
      fresh->ls = ls_st;
      fresh->jr = jr_st;
      fresh->has_ls = has_ls;
      fresh->has_jr = has_jr;
      fresh->ch = ch_st;
      fresh->has_ch = has_ch;
      if (view::g_cache.size() >= view::kCacheViews) view::g_cache.clear();
      view::g_cache[ws->stg] = fresh;
      c = fresh.get();
    }
    if (!from_hooks && !c->find(rel, &e))
      return load_fail(1002, std::string("\"") + pname + "\" is not a loaded name");
  }
  {
    if (e.kind != 1 || (e.flags & 1)) return 0;
    struct stat sb;
    std::string path = ws->root + "/" + rel;
    if (lstat(path.c_str(), &sb) != 0) return load_fail(1002, path + ": " + strerror(errno));
    uint64_t mt = uint64_t(sb.st_mtim.tv_sec) * 1000000000ull + uint64_t(sb.st_mtim.tv_nsec);
    *modified = !S_ISREG(sb.st_mode) || uint64_t(sb.st_size) != e.size || mt != e.mtime_ns ||
                (sb.st_mode & 07777) != e.mode;
    return 0;
  }
}

}  // namespace

extern "C" {

int ws_is_modified_wso(ws_handle_t* ws, const char* pname, int* modified) {
  if (int st = view::check_ws(ws)) return st;
  if (!pname || !modified) return 1072;
  return modified_wso(ws, pname, modified, nullptr);
}

int ws_is_modified_loaded(ws_handle_t* ws, const char* pname, int* modified) {
  if (int st = view::check_ws(ws)) return st;
  if (!pname || !modified) return 1072;
  *modified = 0;
  // Only a name that is its own absolute name (its folder no link) in a
  // view with no killed load's journal: the look-up names it so and reads
  // the state without the journal.  Any other is asked of the look-up.
  bool real_dir = false;
  if (pname[0] != '/' || view::abs_pname(pname, &real_dir) != pname || !real_dir) return 1002;
  struct stat jr {};
  if (lstat((ws->stg + "/load_journal").c_str(), &jr) != 0)
    jr = {};
  else if (jr.st_size != 0)
    return 1002;
  return modified_wso(ws, pname, modified, &jr);
}

int view_get_config_spec(view_handle_t* view, const char* pname, int) {
  if (!view || view->stg.empty() || !pname || !*pname) return 1072;
  std::string text, err;
  int st = view::stg_read_text(view->stg, "config_spec", &text, &err);
  if (st == 1002)
    text.clear();
  else if (st != 0)
    return load_fail(st, err);
  std::string p = pname;
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  if (leaf.empty()) return 1072;
  if (os_replace_file(dir.c_str(), leaf.c_str(), text.data(), text.size(), 0644, nullptr,
                      nullptr) != 0)
    return load_fail(1001, std::string("cannot write \"") + pname + "\": " + strerror(errno));
  return 0;
}

int view_get_spec_pname(view_handle_t* view, size_t size, char* buf) {
  if (!view || view->stg.empty() || !buf || !size) return 1072;
  std::string p = view->stg + "/config_spec";
  if (p.size() >= size) return 1084;
  memcpy(buf, p.c_str(), p.size() + 1);
  return 0;
}

}  // extern "C"
