// vob_core.cpp - the call frame: statuses, one transaction per call, the
// engine's messages into the product log, events with the process's own
// identity, and the batch cursors.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <limits>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ks/credutl.h"
#include "os/clock.h"
#include "os/file.h"
#include "os/host.h"
#include "ks/imsg.h"
#include "ks/strutl.h"
#include "tbs/log.h"
#include "tbs/product.h"
#include "vob/vob_ver.h"
#include "vob_data.h"
#include "vob_int.h"

int vob__bad_arg(const char* unit, int line) {
  const char* leaf = std::strrchr(unit, '/');
  tbs_log_int_error("vob", imsg_get_text(_tbs_tbs_msg_table_adr(), TBS_MSG_INT_ERROR),
                    leaf ? leaf + 1 : unit, line);
  return VOB_ST_INVALID;
}

int vob__st(int32_t s) {
  switch (s) {
    case DB_ST_OK:
      return VOB_ST_OK;
    case DB_ST_NOTHING:
    case DB_ST_NOT_FOUND:
      return VOB_ST_NOT_FOUND;
    case DB_ST_LOCK_TIMEOUT:
      return VOB_ST_LOCK_TIMEOUT;
    case DB_ST_AREA_LOCKED:
      return VOB_ST_AREA_LOCKED;
    case DB_ST_FL_TOO_LOW:
      return VOB_ST_FL_TOO_LOW;
    default:
      return VOB_ST_FAIL;
  }
}

vob__ids vob__own_ids() {
  vob__ids ids;
  ids.uid = geteuid();
  ids.gid = getegid();
  return ids;
}

fstat_db_t vob__creator_fstat(uint32_t mode, const vob__ids* ids) {
  const vob__ids own = ids ? *ids : vob__own_ids();
  fstat_db_t st{};
  st.w[1] = static_cast<int32_t>(mode);
  credutl_sid_t sid;
  credutl_uid_to_sid(own.uid, &sid);
  std::memcpy(st.owner, sid.bytes, sizeof st.owner);
  credutl_gid_to_sid(own.gid, &sid);
  std::memcpy(st.group, sid.bytes, sizeof st.group);
  return st;
}

// ---- the product log ----

void vob__log(const char* text) {
  tbs_log_engine_line("libvob", text);
}

namespace {

void to_log(void*, const char* text) {
  vob__log(text);
}

// The kernel's own lines (recovery notices, lock-manager trouble) bypass the
// message layer: without a hook they would land on the caller's terminal.
void kernel_to_log(int, char, int, const char* line, void*) {
  vob__log(line);
}

// The saved output table while engine calls run; scopes nest.
int log_depth = 0;
imsg_redirect_proc_t saved_procs[IMSG_NUM_KINDS];
int saved_count = 0;
void* saved_ctx = nullptr;
bool diverted = false;  // the outermost scope's output goes through a diversion

}  // namespace

vob_log_scope::vob_log_scope() {
  if (log_depth++ > 0) return;
  static bool hooked = false;
  if (!hooked) {
    dbk_set_output_hook(kernel_to_log, nullptr);
    hooked = true;
  }
  // Every engine call passes here: a diversion copies no tables.  Another
  // one in force (not ours) is kept by a table of our own instead.
  diverted = imsg_divert_output(to_log) != 0;
  if (diverted) return;
  saved_count = imsg_get_redirect_procs(IMSG_NUM_KINDS, saved_procs, &saved_ctx);
  imsg_redirect_proc_t mine[IMSG_NUM_KINDS];
  for (auto& p : mine) p = to_log;
  imsg_set_redirect_procs(mine, IMSG_NUM_KINDS, nullptr);
}

namespace {
// Messages for the user said while the engine's output goes to the log.
std::vector<std::string> pending;
}  // namespace

vob_log_scope::~vob_log_scope() {
  if (--log_depth > 0) return;
  if (diverted)
    imsg_end_divert();
  else
    imsg_set_redirect_procs(saved_procs, saved_count, saved_ctx);
  if (pending.empty()) return;
  std::vector<std::string> say;
  say.swap(pending);
  for (const auto& text : say) imsg_print(IMSG_ERROR, nullptr, -1, "%s", text.c_str());
}

void vob__say(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (log_depth > 0)
    pending.push_back(buf);
  else
    imsg_print(IMSG_ERROR, nullptr, -1, "%s", buf);
}

#ifdef TOLVANE_FAULT_POINTS
void vob__fault_point(const char* name) {
  const char* want = getenv("TVANE_FAULT_POINT");
  if (!want) return;
  // "name#N" waits for the N-th time the process passes the point, so that
  // a test can kill a batch with some of its work already done.
  static long passed = 0;
  const size_t len = strlen(name);
  bool hit = strcmp(want, name) == 0;
  if (!hit && strncmp(want, name, len) == 0 && want[len] == '#')
    hit = ++passed == strtol(want + len + 1, nullptr, 10);
  if (hit) {
    fflush(stdout);
    fflush(stderr);
    // TVANE_FAULT_SIGNAL picks a catchable signal, to test what the
    // caller does when it is interrupted there; the default leaves no chance.
    const char* sig = getenv("TVANE_FAULT_SIGNAL");
    int num = sig && *sig ? atoi(sig) : 0;
    kill(getpid(), num > 0 ? num : SIGKILL);
  }
}
#endif

// ---- calls ----

bool vob__valid(vob_vob_h_t_struct* v) {
  return v && v->db;
}

namespace {

// A read left open for the command's next reads is ended once it is this old,
// so that writers in other processes never wait long behind it.
constexpr auto kReadShare = std::chrono::milliseconds(50);

// The shared read is open and young enough to be shared.
bool read_young(vob_vob_h_t_struct* v) {
  return v->db && v->read_open && v->db->trans_kind == 1 &&
         std::chrono::steady_clock::now() - v->read_since < kReadShare;
}

}  // namespace

int vob__read_type(vob_vob_h_t_struct* v, int32_t mtype, const std::string& name, uint32_t* type) {
  if (!v || !type) return VOB_BAD_ARG();
  std::string key = std::to_string(mtype) + ":" + name;
  auto young = [&] { return read_young(v); };
  if (young() && v->types_since == v->read_since)
    for (const auto& t : v->read_types)
      if (t.first == key) {
        *type = t.second;
        return t.second ? 0 : VOB_ST_NOT_FOUND;
      }
  uint32_t found = 0;
  int st = vob_type_lookup(v, mtype, name.c_str(), &found);
  if (st == 0) *type = found;
  if ((st != 0 && st != VOB_ST_NOT_FOUND) || !young()) return st;
  if (v->types_since != v->read_since) {
    v->read_types.clear();
    v->types_since = v->read_since;
  }
  v->read_types.emplace_back(key, st == 0 ? found : 0);
  return st;
}

std::string vob__read_type_name(vob_vob_h_t_struct* v, db_handle_t* d, uint32_t type) {
  const bool keep = v && v->db == d && read_young(v);
  if (keep)
    if (const std::string* name = v->read_names.find(v->read_since, type)) return *name;
  char buf[1024] = "";
  if (db_obj_get_name(d, type, sizeof buf, buf) != 0) return buf;
  // Branch types are few; a repository of many only keeps its first.
  if (keep) v->read_names.keep(v->read_since, type, buf);
  return buf;
}

namespace {

// Past this many kinds a bulk read keeps none: the list is memory the
// command does not otherwise hold.
constexpr size_t kMaxKeptKinds = size_t{1} << 17;

}  // namespace

void vob__keep_kinds(vob_vob_h_t_struct* v, size_t count, const uint32_t* dbids,
                     const int32_t* kinds, const uint32_t* elems) {
  if (!v || !read_young(v)) return;
  if (v->kinds_since != v->read_since) {
    v->read_kinds.clear();
    v->kinds_since = v->read_since;
  }
  if (v->read_kinds.size() + count > kMaxKeptKinds) return;
  const size_t kept = v->read_kinds.size();
  v->read_kinds.reserve(kept + count);
  for (size_t i = 0; i < count; i++)
    if (kinds[i]) v->read_kinds.push_back({dbids[i], kinds[i], elems ? elems[i] : 0});
  using K = vob_vob_h_t_struct::kept_kind;
  // One entry a dbid; one that knows its element wins.  What was kept is
  // in order already: the new ones are sorted and merged in.
  auto less = [](const K& x, const K& y) {
    return x.dbid != y.dbid ? x.dbid < y.dbid : x.elem > y.elem;
  };
  auto mid = v->read_kinds.begin() + static_cast<std::ptrdiff_t>(kept);
  std::sort(mid, v->read_kinds.end(), less);
  std::inplace_merge(v->read_kinds.begin(), mid, v->read_kinds.end(), less);
  v->read_kinds.erase(std::unique(v->read_kinds.begin(), v->read_kinds.end(),
                                  [](const K& x, const K& y) { return x.dbid == y.dbid; }),
                      v->read_kinds.end());
}

namespace {

// Past this many OIDs a read keeps no more (about 2 MiB).
constexpr size_t kMaxKeptOids = size_t{1} << 15;

}  // namespace

void vob__keep_oids(vob_vob_h_t_struct* v, size_t count, const uint32_t* dbids,
                    const tbs_oid_t* oids) {
  if (!v || !read_young(v)) return;
  if (v->oids_since != v->read_since) {
    v->read_oids.clear();
    v->oids_since = v->read_since;
  }
  if (v->read_oids.size() + count > kMaxKeptOids) return;
  for (size_t i = 0; i < count; i++) v->read_oids.insert_or_assign(dbids[i], oids[i]);
}

const tbs_oid_t* vob__kept_oid(vob_vob_h_t_struct* v, uint32_t dbid) {
  if (!v || v->read_oids.empty()) return nullptr;
  if (v->oids_since != v->read_since || !read_young(v)) {
    std::unordered_map<uint32_t, tbs_oid_t>().swap(v->read_oids);
    return nullptr;
  }
  auto it = v->read_oids.find(dbid);
  return it == v->read_oids.end() ? nullptr : &it->second;
}

bool vob__kept_kind(vob_vob_h_t_struct* v, uint32_t dbid, int32_t* kind, uint32_t* elem) {
  if (!v || v->read_kinds.empty()) return false;
  if (v->kinds_since != v->read_since || !read_young(v)) {
    // Their read is over: the room goes back at once.
    std::vector<vob_vob_h_t_struct::kept_kind>().swap(v->read_kinds);
    return false;
  }
  auto it = std::lower_bound(
      v->read_kinds.begin(), v->read_kinds.end(), dbid,
      [](const vob_vob_h_t_struct::kept_kind& k, uint32_t id) { return k.dbid < id; });
  if (it == v->read_kinds.end() || it->dbid != dbid) return false;
  *kind = it->kind;
  if (elem) *elem = it->elem;
  return true;
}

namespace {
int listings = 0;  // vob_do_listing_begin's not yet ended
}  // namespace

bool vob__reads_take_counts() {
  return listings > 0;
}

bool vob__read_has_counts(vob_vob_h_t_struct* v) {
  return v && v->change_depth == 0 && read_young(v) && v->db->trans_area == 3;
}

extern "C" void vob_do_listing_begin(void) {
  listings++;
}

extern "C" void vob_do_listing_end(void) {
  if (listings > 0) listings--;
}

bool vob__known_elem(vob_vob_h_t_struct* v, db_handle_t* d, uint32_t elem) {
  int32_t kind = 0;
  return v && v->db == d && vob__read_holds(v, v->read_since) && vob__kept_kind(v, elem, &kind) &&
         (kind == VOB_MTYPE_FILE_ELEM || kind == VOB_MTYPE_NSDIR_ELEM);
}

bool vob__read_holds(vob_vob_h_t_struct* v, std::chrono::steady_clock::time_point since) {
  return v && since == v->read_since && read_young(v);
}

const vob__elem_pairs* vob__read_elem_pairs(vob_vob_h_t_struct* v, db_handle_t* d,
                                            vob__read_memo<uint32_t, vob__elem_pairs>& memo,
                                            uint32_t key, vob__elem_fetch fetch) {
  if (!v || v->db != d || !vob__read_holds(v, v->read_since)) return nullptr;
  using P = vob__elem_pairs;
  P* kept = memo.find(v->read_since, key);
  if (!kept) {
    if (!memo.room(v->read_since)) return nullptr;
    db_dbid_t elems[P::kMax], vals[P::kMax];
    int32_t n = 0;
    if (fetch(d, key, P::kMax, elems, vals, &n) != 0) return nullptr;
    P p;
    p.whole = n >= 0;
    for (int32_t i = 0; i < n; i++) p.items.emplace_back(elems[i], vals[i]);
    const P* k = memo.keep(v->read_since, key, std::move(p));
    return k && k->whole ? k : nullptr;
  }
  if (kept->whole) return kept;
  // The caller asks the engine of this key once more: asked often enough in
  // this read, the key is read whole if it holds at most kBulkRatio times
  // what was asked (and what the read keeps stays within kBulkMax pairs).
  if (++kept->asked < kept->bulk_at) return nullptr;
  size_t held = 0;
  for (const auto& i : memo.items) held += i.second.items.size();
  const size_t room = held < P::kBulkMax ? P::kBulkMax - held : 0;
  const size_t limit = std::min<size_t>(size_t{kept->asked} * P::kBulkRatio, room);
  kept->bulk_at = limit < P::kBulkMax && limit >= kept->asked
                      ? kept->asked * P::kBulkRatio
                      : std::numeric_limits<uint32_t>::max();
  if (limit < kept->asked) return nullptr;
  std::vector<db_dbid_t> elems(limit), vals(limit);
  int32_t n = 0;
  if (fetch(d, key, static_cast<int32_t>(limit), elems.data(), vals.data(), &n) != 0 || n < 0)
    return nullptr;
  kept->items.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) kept->items.emplace_back(elems[i], vals[i]);
  kept->whole = true;
  return kept;
}

bool vob__kept_vob_type(vob_vob_h_t_struct* v, int32_t* type) {
  if (!vob__read_holds(v, v ? v->vob_type_since : std::chrono::steady_clock::time_point{}))
    return false;
  *type = v->read_vob_type;
  return true;
}

void vob__keep_vob_type(vob_vob_h_t_struct* v, int32_t type) {
  if (!v || !read_young(v)) return;
  v->read_vob_type = type;
  v->vob_type_since = v->read_since;
}

void vob__end_read(vob_vob_h_t_struct* v) {
  if (!v || !v->db || !v->read_open) return;
  vob_log_scope log;
  if (v->db->trans_kind != 0) db_end_trans(v->db);
  v->read_open = false;
}

void vob__end_reads() {
  vob__for_each_open([](vob_vob_h_t_struct* v) { vob__end_read(v); });
}

void vob__end_old_reads() {
  vob__for_each_open([](vob_vob_h_t_struct* v) {
    if (v->read_open && !read_young(v)) vob__end_read(v);
  });
}

namespace {

// The change's staged containers and their folder removed: each was put in
// the pool already or is named by nothing.
void drop_staged(vob_vob_h_t_struct* v) {
  v->next_elem_ci = false;
  v->checked_in.clear();
  for (const auto& s : v->staged) unlink(s.second.c_str());
  v->staged.clear();
  if (!v->stage_dir.empty()) rmdir(v->stage_dir.c_str());
  v->stage_dir.clear();
}

// Staged containers the change still names go to their pool files, each
// written beside it and renamed into place; the syncs that follow make
// them durable with the rest.
bool unstage_named(vob_vob_h_t_struct* v) {
  if (v->staged.empty()) return true;
  std::unordered_set<std::string> named(v->sync_files.begin(), v->sync_files.end());
  for (const auto& [pool, staged] : v->staged) {
    if (!named.count(pool)) continue;
    struct stat sb;
    if (stat(staged.c_str(), &sb) != 0) return false;
    const size_t slash = pool.rfind('/');
    if (slash != std::string::npos) mkdir(pool.substr(0, slash).c_str(), 0755);
    if (vob__copy_file(staged, pool, static_cast<int>(sb.st_mode & 07777)) != 0) return false;
  }
  return true;
}

// The open change is gone without being written: what its calls made for
// it is undone, and nothing is left to do after a write.
void change_dropped(vob_vob_h_t_struct* v) {
  vob__keep_forget();
  v->dropped = true;
  v->change_write = false;
  v->held_csets.clear();
  v->after_change.clear();
  v->after_litter.clear();
  v->sync_files.clear();
  drop_staged(v);
  std::vector<std::function<void()>> undo;
  undo.swap(v->after_drop);
  for (auto& f : undo) f();
}

// Syncs the files the change names, then their folders and those folders'
// parents (a container's folder may be new: one level is made at most).
// Every file's writeback is started before the first sync, so that the
// syncs overlap and each waits mostly for its own data; a file stays open
// from its start to its sync, a bounded number at a time.  A named file
// that is not there (its manager wrote none) has nothing to sync.
bool sync_named_files(std::vector<std::string> files) {
  constexpr size_t kOpenAtOnce = 256;
  std::vector<std::string> folders;
  std::vector<int> fds;
  fds.reserve(std::min(files.size(), kOpenAtOnce));
  auto close_all = [&fds] {
    for (int fd : fds)
      if (fd >= 0) close(fd);
    fds.clear();
  };
  for (size_t from = 0; from < files.size(); from += kOpenAtOnce) {
    const size_t to = std::min(files.size(), from + kOpenAtOnce);
    for (size_t i = from; i < to; i++) {
      int fd = open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 && errno != ENOENT) {
        close_all();
        return false;
      }
      if (fd >= 0) (void)os_start_writeback(fd);
      fds.push_back(fd);
    }
    // Several at once: the device's flushes for them are shared.
    if (os_sync_all(fds.data(), fds.size(), 1, nullptr) != 0) {
      close_all();
      return false;
    }
    for (size_t i = from; i < to; i++) {
      if (fds[i - from] < 0) continue;
      std::string folder = files[i];
      for (int up = 0; up < 2; up++) {
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "." : folder.substr(0, slash ? slash : 1);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
          folders.push_back(folder);
      }
    }
    close_all();
  }
  for (const auto& d : folders) {
    int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      close_all();
      return false;
    }
    fds.push_back(fd);
  }
  const bool ok = os_sync_all(fds.data(), fds.size(), 0, nullptr) == 0;
  close_all();
  return ok;
}

// Syncs the files the change names; false when one could not be synced.
bool sync_change_files(vob_vob_h_t_struct* v) {
  std::vector<std::string> files;
  files.swap(v->sync_files);
  return sync_named_files(std::move(files));
}

// A call inside vob_change_begin/end: it runs in the change's write
// transaction (started by the first call), which only vob_change_end ends.
int vob__call_in_change(vob_vob_h_t_struct* v, int kind, vob__db_step fn) {
  db_handle_t* h = v->db;
  if (h->trans_kind == 1) db_end_trans(h);
  v->read_open = false;
  // The engine throws a doomed write away itself (an internal error in any
  // step): the change's work so far is gone, as if a step had dropped it.
  if (v->change_write && h->trans_kind == 0) change_dropped(v);
  if (h->trans_kind == 0) {
    int32_t s = db_start_trans(h, 2, 1);
    if (s != 0) {
      if (h->trans_kind != 0) db_abort_trans(h);
      return vob__st(s);
    }
    v->change_write = true;
  }
  int st;
  try {
    st = fn(h);
  } catch (...) {
    db_abort_trans(h);
    change_dropped(v);
    throw;
  }
  // A failed change step may have written part of itself: the engine can
  // only drop the whole transaction.  A failed read changed nothing.
  if (st != 0 && kind != 1) {
    db_abort_trans(h);
    change_dropped(v);
  } else if (h->trans_kind == 0) {
    change_dropped(v);
    if (st == 0) st = VOB_ST_FAIL;
  }
  return st;
}

}  // namespace

// A written change's litter: removed now, or behind the caller while the
// handle holds it (the previous change's files first, so at most one
// change's files are in flight).
static void remove_litter(vob_vob_h_t_struct* v, vob__path_list paths) {
  if (paths.empty()) return;
  if (v->litter_hold <= 0) {
    vob__remove_stg_files(v->storage, paths);
    return;
  }
  vob__litter_worker& w = v->litter_worker;
  w.wait();
  w.paths = std::move(paths);
  w.storage = v->storage;
  w.start();
}

int vob_change_begin(vob_vob_h_t_struct* v) {
  if (!v) return VOB_BAD_ARG();
  if (!v->db) return VOB_ST_FAIL;
  if (v->change_depth++ == 0) v->dropped = false;
  return 0;
}

int vob_change_dropped(vob_vob_h_t_struct* v) {
  return v && v->change_depth > 0 && v->dropped ? 1 : 0;
}

int vob_change_after_failures(vob_vob_h_t_struct* v) {
  return v ? v->after_failures : 0;
}

int vob_change_on_written(vob_vob_h_t_struct* v, void (*fn)(void*), void* arg) {
  if (!v || !fn) return VOB_BAD_ARG();
  vob__after_change(v, [fn, arg] { fn(arg); });
  return 0;
}

int vob_change_end(vob_vob_h_t_struct* v, int keep) {
  if (!v || v->change_depth <= 0) return VOB_BAD_ARG();
  if (--v->change_depth > 0 || !v->db) return 0;
  v->after_failures = 0;
  db_handle_t* h = v->db;
  // Only what this write made in force is done afterwards.
  std::vector<std::function<void()>> after;
  after.swap(v->after_change);
  vob__path_list litter = std::move(v->after_litter);
  v->after_litter.clear();
  v->gather_csets = false;
  v->change_write = false;
  if (h->trans_kind == 0) {
    change_dropped(v);
    return 0;
  }
  vob_log_scope log;
  if (!keep) {
    db_abort_trans(h);
    change_dropped(v);
    return 0;
  }
  // The change sets it gathered go in its own write.
  if (!v->held_csets.empty()) {
    const int held = vob__write_held_csets(v, h);
    v->held_csets.clear();
    if (held != 0) {
      db_abort_trans(h);
      change_dropped(v);
      return held;
    }
  }
  // The files the change names are on disk before the change is.
  if (!unstage_named(v) || !sync_change_files(v)) {
    db_abort_trans(h);
    change_dropped(v);
    return VOB_ST_FAIL;
  }
  int32_t s = db_end_trans(h);
  if (s != 0) {
    if (h->trans_kind != 0) db_abort_trans(h);
    change_dropped(v);
    return vob__st(s);
  }
  v->after_drop.clear();
  std::vector<uint32_t> checked_in;
  checked_in.swap(v->checked_in);
  drop_staged(v);
  v->checked_in.swap(checked_in);
  for (auto& f : after) f();
  v->checked_in.clear();
  remove_litter(v, std::move(litter));
  return 0;
}

void vob__litter_worker::start() {
  try {
    thread = std::thread([this] { failed = vob__unlink_stg_files(storage, paths); });
  } catch (const std::system_error&) {
    vob__remove_stg_files(storage, paths);
    paths.clear();
  }
}

void vob__litter_worker::wait() {
  if (thread.joinable()) thread.join();
  paths.clear();
  for (const auto& [path, err] : failed)
    vob__log(("unable to remove \"" + path + "\": " + strerror(err)).c_str());
  failed.clear();
}

void vob_litter_hold(vob_vob_h_t_struct* v, int hold) {
  if (!v) return;
  if (hold) {
    v->litter_hold++;
    return;
  }
  if (v->litter_hold > 0 && --v->litter_hold == 0) v->litter_worker.wait();
}

void vob__litter_after_change(vob_vob_h_t_struct* v, vob__path_list paths) {
  if (v->change_depth > 0)
    v->after_litter.add_all(paths);
  else
    remove_litter(v, std::move(paths));
}

void vob__undo_on_drop(vob_vob_h_t_struct* v, std::function<void()> what) {
  if (v->change_depth > 0) v->after_drop.push_back(std::move(what));
}

void vob__sync_file_before_write(vob_vob_h_t_struct* v, const std::string& file) {
  if (v->change_depth > 0) v->sync_files.push_back(file);
}

int vob_change_next_elem_checked_in(vob_vob_h_t_struct* v) {
  if (!v || v->change_depth <= 0) return VOB_BAD_ARG();
  v->next_elem_ci = true;
  return 0;
}

namespace {

constexpr const char* kStageBase = "/dev/shm";
constexpr const char* kStagePrefix = "tolvane-stage.";

// Folders a killed process left staged, removed once a process: they are
// named "tolvane-stage.PID.XXXXXX" and belong to this user.
void sweep_dead_stages() {
  static bool swept = false;
  if (swept) return;
  swept = true;
  DIR* d = opendir(kStageBase);
  if (!d) return;
  std::vector<std::string> dead;
  const size_t plen = strlen(kStagePrefix);
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, kStagePrefix, plen) != 0) continue;
    char* end = nullptr;
    const long pid = strtol(e->d_name + plen, &end, 10);
    if (pid <= 0 || !end || *end != '.') continue;
    struct stat sb;
    const std::string dir = std::string(kStageBase) + "/" + e->d_name;
    if (lstat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != geteuid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) dead.push_back(dir);
  }
  closedir(d);
  for (const auto& dir : dead) {
    if (DIR* s = opendir(dir.c_str())) {
      while (dirent* e = readdir(s))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
          unlink((dir + "/" + e->d_name).c_str());
      closedir(s);
    }
    rmdir(dir.c_str());
  }
}

// The change's staging folder (mode 0700), made when first asked: only on
// a memory file system, where a file costs no disk inode.
bool stage_folder(vob_vob_h_t_struct* v) {
  if (!v->stage_dir.empty()) return true;
  struct statfs sf;
  if (statfs(kStageBase, &sf) != 0 || sf.f_type != TMPFS_MAGIC) return false;
  sweep_dead_stages();
  std::string templ =
      std::string(kStageBase) + "/" + kStagePrefix + std::to_string(getpid()) + ".XXXXXX";
  if (!mkdtemp(templ.data())) return false;
  v->stage_dir = templ;
  return true;
}

}  // namespace

std::string vob__stage_container(vob_vob_h_t_struct* v, const std::string& pool_file) {
  const bool asked = v->next_elem_ci;
  v->next_elem_ci = false;
  if (!asked || v->change_depth <= 0 || !stage_folder(v)) return pool_file;
  const size_t slash = pool_file.rfind('/');
  std::string staged =
      v->stage_dir + "/" + (slash == std::string::npos ? pool_file : pool_file.substr(slash + 1));
  v->staged.emplace_back(pool_file, staged);
  return staged;
}

std::string vob__container_file(vob_vob_h_t_struct* v, const std::string& pool_file) {
  // Most often the container staged last.
  for (size_t i = v->staged.size(); i-- > 0;)
    if (v->staged[i].first == pool_file) return v->staged[i].second;
  return pool_file;
}

void vob__sync_file_not_needed(vob_vob_h_t_struct* v, const std::string& file) {
  // Most often the file given last but one: looked for from the end.
  auto& f = v->sync_files;
  for (size_t i = f.size(); i-- > 0;)
    if (f[i] == file) {
      f.erase(f.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
}

void vob__after_change(vob_vob_h_t_struct* v, std::function<void()> what) {
  if (v->change_depth > 0)
    v->after_change.push_back(std::move(what));
  else
    what();
}

int vob__call(vob_vob_h_t_struct* v, int kind, vob__db_step fn) {
  if (!v) return VOB_BAD_ARG();
  if (!v->db) return VOB_ST_FAIL;  // removed
  vob_log_scope log;
  db_handle_t* h = v->db;
  if (v->change_depth > 0) return vob__call_in_change(v, kind, fn);
  auto now = std::chrono::steady_clock::now();
  // Reads share the piggyback read of the command's earlier reads while it
  // is young; a change, or an old read, ends it first.  During a listing
  // the read also holds the counts' area, so one that does not is renewed.
  const bool both = kind == 1 && vob__reads_take_counts();
  bool reuse = kind == 1 && v->read_open && h->trans_kind == 1 &&
               now - v->read_since < kReadShare && (!both || h->trans_area == 3);
  if (!reuse) {
    if (h->trans_kind != 0) db_end_trans(h);
    v->read_open = false;
    int32_t s = db_start_trans(h, kind, both ? 3 : 1);
    if (s != 0) {
      if (h->trans_kind != 0) db_abort_trans(h);
      return vob__st(s);
    }
    if (kind == 1) {
      v->read_open = true;
      v->read_since = now;
    }
  }
  int st;
  try {
    st = fn(h);
  } catch (...) {
    db_abort_trans(h);
    v->read_open = false;
    if (kind != 1) vob__keep_forget();
    throw;
  }
  if (kind == 1) {
    // Left open for the next read; a failed step ends it so that the next
    // call starts clean.
    if (st != 0 && st != VOB_ST_NOT_FOUND) {
      if (h->trans_kind != 0) db_end_trans(h);
      v->read_open = false;
    }
  } else if (st == 0) {
    int32_t s = db_end_trans(h);
    if (s != 0) {
      if (h->trans_kind != 0) db_abort_trans(h);
      vob__keep_forget();
      st = vob__st(s);
    }
  } else {
    db_abort_trans(h);
    vob__keep_forget();
  }
  return st;
}

// ---- events ----

namespace {

// The line of text at *at (without its newline); *at moves past it.
std::string_view next_line(const std::string& text, size_t* at) {
  const size_t from = *at, nl = text.find('\n', from);
  *at = nl == std::string::npos ? text.size() : nl + 1;
  return std::string_view(text).substr(from, (nl == std::string::npos ? text.size() : nl) - from);
}

}  // namespace

bool vob__files_first(const std::string& conf, const char* db) {
  const std::string_view key(db);
  bool found = false, first = false;
  for (size_t at = 0; at < conf.size();) {
    std::string_view line = next_line(conf, &at);
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    size_t i = 0;
    while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) i++;
    if (line.compare(i, key.size(), key) != 0) continue;
    i += key.size();
    // Any line the service may read as the database's ("passwd :", "passwd
    // x") counts as naming it; only "passwd:" itself is read here.
    if (i < line.size() && (isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
      continue;
    // A database named twice, or any action item, is left to the service.
    if (found || i >= line.size() || line[i] != ':' || line.find('[') != std::string_view::npos)
      return false;
    found = true;
    const std::string_view rest = line.substr(i + 1);
    const size_t b = rest.find_first_not_of(" \t");
    if (b == std::string_view::npos) return false;
    const size_t e = rest.find_first_of(" \t", b);
    first = rest.substr(b, e == std::string_view::npos ? e : e - b) == "files";
  }
  return found && first;
}

namespace {

// A numeric field as the service takes it: digits only, within 32 bits.
bool files_id(std::string_view num, uint64_t* v) {
  if (num.empty() || num.size() > 10) return false;
  *v = 0;
  for (char c : num) {
    if (c < '0' || c > '9') return false;
    *v = *v * 10 + static_cast<uint64_t>(c - '0');
  }
  return *v <= 0xffffffffu;
}

}  // namespace

int vob__files_match(const std::string& text, uint32_t id, std::string* name, std::string* gecos) {
  // A NUL ends a line early for the service: such a file is its to read.
  if (text.find('\0') != std::string::npos) return -1;
  for (size_t at = 0; at < text.size();) {
    std::string_view line = next_line(text, &at);
    size_t i = 0;
    while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) i++;
    line = line.substr(i);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '+' || line[0] == '-') return -1;  // a compatibility entry
    std::string_view f[5];
    size_t n = 0;
    for (size_t from = 0;;) {
      const size_t colon = line.find(':', from);
      if (n < 5) f[n] = line.substr(from, colon == std::string_view::npos ? colon : colon - from);
      n++;
      if (colon == std::string_view::npos) break;
      from = colon + 1;
    }
    // passwd: name:password:uid:gid:gecos:home:shell; group:
    // name:password:gid:members.  Any other count is the service's to read.
    if (n != (gecos ? 7u : 4u)) return -1;
    // The service drops a line whose ids it cannot read, the passwd line's
    // group id too: such a line is its to read.
    uint64_t v = 0, group = 0;
    if (!files_id(f[2], &v) || (gecos && !files_id(f[3], &group))) return -1;
    if (v != id) continue;
    if (f[0].empty()) return -1;
    *name = f[0];
    if (gecos) *gecos = f[4];
    return 1;
  }
  return 0;
}

namespace {

bool read_small(const char* path, std::string* out) {
  const int fd = os_open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = os_read_all(fd, *out, 1u << 22) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool vob__files_entry(const char* db, uint32_t id, std::string* name, std::string* gecos) {
  // A caching daemon may answer otherwise than the files do.
  if (access("/var/run/nscd/socket", F_OK) == 0) return false;
  std::string conf, text;
  if (!read_small("/etc/nsswitch.conf", &conf) || !vob__files_first(conf, db)) return false;
  if (!read_small((std::string("/etc/") + db).c_str(), &text)) return false;
  return vob__files_match(text, id, name, gecos) == 1;
}

int vob__write_event(db_handle_t* h, uint32_t obj, vob_evkind_t kind, vob_op_t op,
                     const vob_event_info_t* event, uint32_t ref_obj, const vob__ids* ids) {
  // The identity is the process's own, whatever the record says, unless
  // setevent named another default; its names are looked up once per
  // identity, not once per event of a long change.
  struct identity {
    bool known = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string login, group, full;
  };
  static thread_local identity id;
  const vob__event_default dflt = vob__get_event_default();
  const vob__ids own = dflt.has_uid && dflt.has_gid ? vob__ids{} : ids ? *ids : vob__own_ids();
  const uid_t uid = dflt.has_uid ? static_cast<uid_t>(dflt.uid) : own.uid;
  const gid_t gid = dflt.has_gid ? static_cast<gid_t>(dflt.gid) : own.gid;
  if (!id.known || id.uid != uid || id.gid != gid) {
    id = identity{};
    id.known = true;
    id.uid = uid;
    id.gid = gid;
    id.login = std::to_string(uid);
    id.group = std::to_string(gid);
    std::string name, gecos;
    if (vob__files_entry("passwd", uid, &name, &gecos)) {
      id.login = name;
      id.full = gecos;
    } else if (struct passwd* pw = getpwuid(uid)) {
      id.login = pw->pw_name;
      id.full = pw->pw_gecos ? pw->pw_gecos : "";
    }
    size_t comma = id.full.find(',');
    if (comma != std::string::npos) id.full.resize(comma);
    if (vob__files_entry("group", gid, &name, nullptr))
      id.group = name;
    else if (struct group* gr = getgrgid(gid))
      id.group = gr->gr_name;
  }
  std::string login = id.login, group = id.group, full = dflt.name ? dflt.name : id.full;
  // Copied, not formatted: a format call would map the C library's printf
  // code for this alone in a short command.
  char host[256] = "";
  if (dflt.host)
    strutl_cpy_buf(host, sizeof host, dflt.host);
  else
    // A change writes several events an element: the name is asked at most
    // once a second (os/host.h), which still follows a rename.
    strutl_cpy_buf(host, sizeof host, os_host_name());
  db_event_info_t ei;
  std::memset(&ei, 0, sizeof ei);
  ei.ei_kind = static_cast<uint32_t>(event && event->kind ? event->kind : kind);
  const int64_t now = dflt.time != 0 ? dflt.time : os_clock_seconds();
  ei.ei_time = static_cast<int32_t>(static_cast<uint64_t>(now) & 0xffffffffu);
  ei.ei_extra = static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32);
  ei.ei_login = login.data();
  ei.ei_group = group.data();
  ei.ei_full_name = full.data();
  ei.ei_host = host;
  ei.ei_comment = const_cast<char*>(event && event->comment ? event->comment : "");
  ei.ei_ref_obj = ref_obj;
  ei.ei_op = static_cast<uint32_t>(event && event->op ? event->op : op);
  // The event carries the element of an element, branch or version, so
  // that an element's history is one walk of the engine's element key.
  db_dbid_t elem = 0;
  int32_t mtype = 0;
  if (db_obj_get_mtype(h, obj, &mtype) == 0) {
    if (mtype == 2 || mtype == 4 || mtype == 5)
      elem = obj;
    else if (mtype == 3 || mtype == 6 || mtype == 8)
      db_ver_get_elem(h, obj, &elem);
    else if (mtype == 11)
      db_branch_get_elem(h, obj, &elem);
  }
  db_dbid_t ev = 0;
  return vob__st(db_event_create(h, obj, elem, &ei, &ev));
}

// ---- batches ----

int vob__next(vob_vob_h_t_struct* v, vob_cursor_h_t_struct** cursor, int* count,
              const std::function<int32_t(db_handle_t*, int32_t*, int32_t*)>& step) {
  if (!cursor || !count) return VOB_BAD_ARG();
  *count = 0;
  vob_cursor_h_t_struct* c = *cursor;
  if (c && c->last) {
    delete c;
    *cursor = nullptr;
    return 0;
  }
  int32_t id = c ? c->id : 0, n = 0;
  int st = vob__call(v, 1, [&](db_handle_t* h) {
    int32_t s;
    do {
      s = step(h, &id, &n);
    } while (s == 0 && n == 0 && id != 0);
    if (s != 0 && id != 0) db_cursor_close(h, &id);
    return vob__st(s);
  });
  if (st != 0 || n == 0) {
    delete c;
    *cursor = nullptr;
    return st;
  }
  if (!c) {
    c = new vob_cursor_h_t_struct;
    c->vob = v;
  }
  c->id = id;
  c->last = id == 0;
  *cursor = c;
  *count = n;
  return 0;
}

extern "C" int vob_ob_cursor_close(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor) {
  if (!cursor) return VOB_BAD_ARG();
  vob_cursor_h_t_struct* c = *cursor;
  if (!c) return 0;
  if (c->id != 0 && vob__valid(c->vob))
    vob__call(c->vob, 1, [&](db_handle_t* dh) { return vob__st(db_cursor_close(dh, &c->id)); });
  (void)h;
  delete c;
  *cursor = nullptr;
  return 0;
}

// ---- small helpers ----

int vob__copy(const std::string& text, size_t size, char* buf) {
  if (!buf || size == 0) return VOB_BAD_ARG();
  if (text.size() >= size) {
    std::memcpy(buf, text.data(), size - 1);
    buf[size - 1] = '\0';
    return VOB_ST_FAIL;
  }
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return 0;
}

int vob__get_oid(db_handle_t* h, uint32_t dbid, tbs_oid_t* oid) {
  return vob__st(db_obj_get_oid(h, dbid, oid));
}

int vob__vob_oid(db_handle_t* h, tbs_oid_t* oid) {
  db_dbid_t vob = 0;
  int st = vob__st(db_get_wk_obj(h, VOB_WKOBJ_VOB, &vob));
  return st ? st : vob__get_oid(h, vob, oid);
}
