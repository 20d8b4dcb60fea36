// mf_stat.cpp - file-status cache, volume case rules, resolved-path cache.
//
// Case rules on this platform: a path is compared exactly unless the
// file system holding it ignores case (vfat, exfat), found with statfs(2)
// on the path's nearest existing directory and remembered per directory.

#include <sys/vfs.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "mf_int.h"
#include "mf_strtab.h"
#include "mmake/mf_stat.h"
#include "nt/ntregy.h"
#include "vob/resolve.h"

namespace {

constexpr const char* kStat = "mf/mf_stat";
constexpr uint32_t kExists = 1, kNotExists = 2, kInVob = 4;
constexpr size_t kKeyMax = 1024;

// A project's thousands of files are all outside any repository: their
// identities are null, so a record keeps them apart and only when set.
struct stat_ids {
  unsigned char obj_oid[16], elem_oid[16];
  view_oid_t vob_oid, replica, view;
};

// The view's answer, its status fields packed without the padding of
// view_fstat_t: a project's cache holds one for each of its files.
struct stat_rec {
  uint64_t size = 0, nodeid = 0;
  view_time_t xtime{}, atime{}, mtime{}, ctime{};
  uint32_t mode = 0, nlink = 0, mtype = 0;
  uint8_t type = 0, flags = 0;
  // In the entry's own record: its key is the path as asked (see
  // stat__query).  In the padding before ids.
  uint8_t key_is_path = 0;
  std::unique_ptr<stat_ids> ids;

  void set(const view_fstat_t& f) {
    size = f.size;
    nodeid = f.nodeid;
    xtime = f.xtime;
    atime = f.atime;
    mtime = f.mtime;
    ctime = f.ctime;
    mode = f.mode;
    nlink = f.nlink;
    type = static_cast<uint8_t>(f.type);
  }

  void get(view_vstat_t* v, view_oid_t* vob, view_oid_t* rep, view_oid_t* vw) const {
    v->fstat = view_fstat_t{};
    v->fstat.type = type;
    v->fstat.mode = mode;
    v->fstat.nlink = nlink;
    v->fstat.size = size;
    v->fstat.nodeid = nodeid;
    v->fstat.xtime = xtime;
    v->fstat.atime = atime;
    v->fstat.mtime = mtime;
    v->fstat.ctime = ctime;
    v->mtype = mtype;
    if (ids) {
      std::memcpy(v->obj_oid, ids->obj_oid, 16);
      std::memcpy(v->elem_oid, ids->elem_oid, 16);
    } else {
      std::memset(v->obj_oid, 0, 16);
      std::memset(v->elem_oid, 0, 16);
    }
    if (vob) *vob = ids ? ids->vob_oid : view_oid_t{};
    if (rep) *rep = ids ? ids->replica : view_oid_t{};
    if (vw) *vw = ids ? ids->view : view_oid_t{};
  }
};

// The link record is asked only where a symbolic link is followed.
struct stat_entry {
  const char* key = nullptr;  // in the cache's own blocks
  uint32_t key_len = 0;
  // The cache's generation the records were last judged in: one a rebuild,
  // so 32 bits never wrap within a make, and it fills the key's padding.
  uint32_t gen = 0;
  stat_rec own;
  std::unique_ptr<stat_rec> link;
  uint32_t link_mtype() const { return link ? link->mtype : uint32_t{VOB_MTYPE_NULL}; }
  void clear() {
    own.flags = 0;
    if (link) link->flags = 0;
  }
  // Checked-in versions and links to them cannot change during a build.
  bool survives_invalidation() const {
    return own.flags && (own.mtype == VOB_MTYPE_VERSION ||
                         (own.mtype == VOB_MTYPE_SLINK && link_mtype() == VOB_MTYPE_VERSION));
  }
};

bool stat__no_ids(const stat_ids& ids) {
  // Word by word, inline: asked for every status the view gives.
  static_assert(sizeof ids % 8 == 0 && std::has_unique_object_representations_v<stat_ids>);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&ids);
  uint64_t any = 0;
  for (size_t i = 0; i < sizeof ids; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  return any == 0;
}

const char* const kStatMsgs[] = {
    "Target pathname exceeded length of supplied buffer (%d bytes)\n\t\"%s\"\n",
    "Unable to resolve target pathname \"%s\" - %s\n",
};

int g_bypass = -1;  // -1 until read
int g_case_sens = -1, g_case_pres = -1;
// Looked up by a view of the path's directory, so a query builds no string.
struct stat_sv_hash {
  using is_transparent = void;
  size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};
std::unordered_map<std::string, int, stat_sv_hash, std::equal_to<>>*
    g_volumes;  // directory -> 1 case-sensitive, 0 folding
std::unordered_map<std::string, char*>* g_resolved;
stg_area_t g_resolved_area = nullptr;

// Names in the versioning file system may be asked again without regard
// to case; this platform has no such volume, so a name is asked once.
bool stat__in_kfs(const char*) {
  return false;
}

bool stat__bypass() {
  if (g_bypass < 0) g_bypass = mf_getenv("TOLVMAKE_NO_STAT_CACHE") != nullptr;
  return g_bypass != 0;
}

uint32_t stat__kfs_param() {
  uint32_t v = 0;
  if (ntregy_get_kfs_param(NTREGY_KFS_PARAM_CASE, &v, sizeof v, 0) != 0) v = 0;
  return v;
}

void stat__fold(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The key of the path `pn` of n bytes, or a status: 1001 for a path too
// long.  *same (when asked) says whether the key is the path itself.
int stat__key(const char* pn, size_t n, std::string& key, bool* same = nullptr) {
  if (n >= kKeyMax) return MF_ST_ERROR;
  key.assign(pn, n);
  bool changed = false;
  if (std::memchr(pn, '\\', n)) {
    changed = true;
    for (char& c : key)
      if (c == '\\') c = '/';
  }
  int cs = 1;
  int st = mf_stat_path_is_in_case_sens_kfs(key.c_str(), &cs);
  if (st == 1) return MF_ST_ERROR;
  if (!cs) {
    const std::string asked = key;
    stat__fold(key);
    changed = changed || key != asked;
  }
  if (same) *same = !changed;
  return 0;
}

void stat__dump(const char* title, std::string_view key, const stat_entry& e) {
  if (!mf_trace_gate_fast("mf_stat", 3)) return;
  imsg_print_shared(IMSG_TRACE, "mf_stat", nullptr, -1, "%s", title);
  imsg_print_shared(IMSG_TRACE, "mf_stat", nullptr, -1, "stat cache object %0lx:\n",
                    reinterpret_cast<unsigned long>(&e));
  imsg_print_shared(IMSG_TRACE, "mf_stat", nullptr, -1, "----- Object at \"%.*s\" -----\n",
                    static_cast<int>(key.size()), key.data());
  std::string f;
  f += e.own.flags & kExists ? "EXISTS" : e.own.flags & kNotExists ? "!EXISTS" : "";
  f += e.own.flags & kInVob ? ", IN_VOB" : ", !IN_VOB";
  imsg_print_shared(IMSG_TRACE, "mf_stat", nullptr, -1, "  flags: %s\n", f.c_str());
}

// The raw statuses (lstat) the cache took since files were last said to
// have changed, by the name asked: the configuration lookup that follows a
// target's time check takes them instead of asking again.  A window holds
// one target's names or so: a small table by hash, where a name displaced
// is only asked again.  An entry counts only in the generation it was
// taken in, so forgetting them all is a count.
struct fresh_memo {
  struct slot {
    uint64_t gen = 0, hash = 0;
    std::string name;
    struct stat sb;
  };
  static constexpr size_t kSlots = 256;
  bool on = false;
  uint64_t gen = 1;
  std::unique_ptr<slot[]> slots;
};

fresh_memo& fresh() {
  // Found through a plain pointer once made, in the static block (a load, no call): a thread's
  // own object with a destructor is asked for its guard and its place at every use.
  thread_local fresh_memo* at __attribute__((tls_model("initial-exec"))) = nullptr;
  if (!at) {
    thread_local fresh_memo m;
    at = &m;
  }
  return *at;
}

// Whether any thread has turned its memo on: until one does, a status
// taken is noted nowhere, and the thread's own memo is not even looked up.
std::atomic<bool> g_fresh_any{false};

void stat__note_fresh(std::string_view name, const uint64_t* key_hash) {
  if (!g_fresh_any.load(std::memory_order_relaxed)) return;
  fresh_memo& m = fresh();
  if (!m.on) return;
  if (!m.slots) m.slots.reset(new (std::nothrow) fresh_memo::slot[fresh_memo::kSlots]);
  if (!m.slots) return;
  const uint64_t h = key_hash ? *key_hash : MfStrtab::hash(name);
  fresh_memo::slot& e = m.slots[h % fresh_memo::kSlots];
  // The status goes straight to its slot (left as it was when there is
  // none); the slot stands for the name only once all of it is set.
  e.gen = 0;
  if (!view_xstat_last_lstat(&e.sb)) return;
  try {
    e.name.assign(name);
  } catch (const std::bad_alloc&) {
    e.gen = 0;
    return;
  }
  e.gen = m.gen;
  e.hash = h;
}

// Asks the view for one record of an entry, unless it has been asked.  The
// key's length (npos: unmeasured) and its hash, if taken, spare the fresh
// memo measuring and hashing it again.
int stat__fill(const char* key, stat_rec& r, bool follow, size_t key_len = std::string_view::npos,
               const uint64_t* key_hash = nullptr) {
  if (r.flags) return 0;
  MF_TRACE("mf_stat", 3, nullptr, -1,
           follow ? "MF_STAT_VIEW_GET_XSTAT on \"%s\"\n" : "MF_STAT_VIEW_LGET_XSTAT on \"%s\"\n",
           key);
  view_vstat_t v{};
  stat_ids ids{};
  int st = follow
               ? mf_stat_view_get_xstat(key, &v, &ids.vob_oid, &ids.view, nullptr, &ids.replica)
               : mf_stat_view_lget_xstat(key, &v, &ids.vob_oid, &ids.view, nullptr, &ids.replica);
  pfm_inhibit();
  if (st == VIEW_ST_NOT_FOUND) {
    r.flags = kNotExists;
    r.ids.reset();
  } else if (st == 0) {
    if (!follow)
      stat__note_fresh(key_len == std::string_view::npos ? std::string_view(key)
                                                         : std::string_view(key, key_len),
                       key_hash);
    r.flags = kExists | (v.mtype != VOB_MTYPE_NULL ? kInVob : 0);
    r.mtype = v.mtype;
    r.set(v.fstat);
    std::memcpy(ids.obj_oid, v.obj_oid, 16);
    std::memcpy(ids.elem_oid, v.elem_oid, 16);
    if (stat__no_ids(ids))
      r.ids.reset();
    else if (r.ids)
      *r.ids = ids;
    else
      r.ids.reset(new (std::nothrow) stat_ids(ids));
  }
  pfm_enable();
  if (st != 0 && st != VIEW_ST_NOT_FOUND) {
    MF_TBS_MSG(IMSG_ERROR, kStat, TBS_MSG_STAT, key, mf_strerror(st));
    return st;
  }
  return 0;
}

}  // namespace

// Keys live in the cache's own blocks, never moved, and so do the entries:
// an open-addressed table of entry numbers finds them, so an entry costs
// its record and a slot or two, with no node, link or hash of its own.
//
// A mass invalidation runs around every rebuild: rather than walk every
// entry each time, it starts a new generation, and an entry of an older
// one is judged (kept or flushed) when it is next asked.
struct mf_stat_cache {
  static constexpr size_t kPerBlock = 256;
  std::vector<std::unique_ptr<stat_entry[]>> entry_blocks;
  size_t count = 0;
  std::vector<uint32_t> slots;  // entry number + 1, 0 for a free slot
  // Each entry's hash (its low half, all a slot index takes), by entry
  // number: growing moves the slots without reading or hashing the keys.
  std::vector<uint32_t> hashes;
  uint32_t gen = 0;
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t left = 0;
  char* next = nullptr;
  // The entries whose key is the path as asked, by the address it was
  // asked at: a walk asks for the same names, held by the target table,
  // again and again.  A hit still compares the text, so an address whose
  // text changed only misses; entries never move, so the pointers hold.
  struct asked {
    const char* pn = nullptr;
    stat_entry* e = nullptr;
  };
  static constexpr size_t kAsked = 1024;
  asked by_address[kAsked];
  static size_t address_slot(const char* pn) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(pn) * 0x9e3779b97f4a7c15ull) >> 54);
  }

  stat_entry& nth(size_t i) { return entry_blocks[i / kPerBlock][i % kPerBlock]; }

  static uint64_t hash(std::string_view k) { return MfStrtab::hash(k); }

  const char* keep(std::string_view key) {
    constexpr size_t kBlock = 16384;
    size_t n = key.size();
    if (n > left) {
      size_t size = n > kBlock ? n : kBlock;
      blocks.emplace_back(new char[size]);
      next = blocks.back().get();
      left = size;
    }
    std::memcpy(next, key.data(), n);
    const char* v = next;
    next += n;
    left -= n;
    return v;
  }

  // The slot holding `key` (whose hash is `h`), or the free slot where it
  // would go.
  size_t probe(std::string_view key, uint64_t h) {
    size_t mask = slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      uint32_t at = slots[i];
      if (!at) return i;
      const stat_entry& e = nth(at - 1);
      if (e.key_len == key.size() && std::memcmp(e.key, key.data(), key.size()) == 0) return i;
    }
  }

  stat_entry* find(std::string_view key, uint64_t h) {
    if (slots.empty()) return nullptr;
    uint32_t at = slots[probe(key, h)];
    return at ? &nth(at - 1) : nullptr;
  }
  stat_entry* find(std::string_view key) { return find(key, hash(key)); }

  void grow() {
    std::vector<uint32_t> wider(slots.empty() ? 1024 : slots.size() * 2, 0);
    size_t mask = wider.size() - 1;
    for (uint32_t at : slots) {
      if (!at) continue;
      size_t i = hashes[at - 1] & mask;
      while (wider[i]) i = (i + 1) & mask;
      wider[i] = at;
    }
    slots.swap(wider);
  }

  // The entry of `key`, whose hash is `h`, made when absent.  `free_at`,
  // when not npos, is the free slot a probe for the key has just found.
  stat_entry& at(std::string_view key, uint64_t h, size_t free_at = std::string::npos) {
    // Half full at most, so a probe stays short.
    size_t i;
    if ((count + 1) * 2 > slots.size()) {
      if (stat_entry* e = find(key, h)) return *e;
      grow();
      i = probe(key, h);
    } else if (free_at != std::string::npos) {
      i = free_at;
    } else if (uint32_t had = slots[i = probe(key, h)]) {
      return nth(had - 1);
    }
    if (count == entry_blocks.size() * kPerBlock) {
      entry_blocks.reserve(entry_blocks.size() + 1);
      entry_blocks.emplace_back(new stat_entry[kPerBlock]);
    }
    hashes.push_back(static_cast<uint32_t>(h));
    stat_entry& e = nth(count);
    e.key = keep(key);
    e.key_len = static_cast<uint32_t>(key.size());
    slots[i] = static_cast<uint32_t>(++count);
    return e;
  }
};

namespace {

// Questions come from the directories of a project, a target's and its
// inputs' in turn: answers are kept by the directory's hash in a small
// table, so a walk over a few dozen directories meets them there.
struct case_recent {
  std::string dir;
  int cs = -1;
};
constexpr size_t kRecent = 64;
case_recent g_recent[kRecent];
// A target's inputs are asked one after another from one directory: the
// slot answered last is tried before the text is hashed.
case_recent* g_answered = nullptr;

// The answer of a directory not in its recent slot: from the volumes asked
// before, or by statfs(2).
[[gnu::noinline]] int case__ask(std::string_view dir, case_recent& slot, int* case_sens) {
  auto remember = [&](int cs) {
    slot.dir.assign(dir);
    slot.cs = cs;
    g_answered = &slot;
  };
  try {
    if (!g_volumes)
      g_volumes = new std::unordered_map<std::string, int, stat_sv_hash, std::equal_to<>>;
    auto it = g_volumes->find(dir);
    if (it != g_volumes->end()) {
      *case_sens = it->second;
      remember(it->second);
      return 0;
    }
    std::string probe(dir);
    struct statfs fs;
    for (;;) {
      if (statfs(probe.c_str(), &fs) == 0) break;
      if (errno != ENOENT && errno != ENOTDIR) return 1;
      size_t s = probe.rfind('/');
      if (s == std::string::npos)
        probe.assign(1, '.');
      else if (s == 0)
        probe.assign(1, '/');
      else
        probe.resize(s);
      if (probe == "." || probe == "/") {
        if (statfs(probe.c_str(), &fs) != 0) return 1;
        break;
      }
    }
    constexpr long kVfat = 0x4d44, kExfat = 0x2011BAB0;
    int cs = !(static_cast<long>(fs.f_type) == kVfat || static_cast<long>(fs.f_type) == kExfat);
    g_volumes->emplace(std::string(dir), cs);
    *case_sens = cs;
    return 0;
  } catch (...) {
    MF_TBS_MSG(IMSG_ERROR, kStat, TBS_MSG_NO_MEMORY);
    return 1;
  }
}

// mf_stat_path_is_in_case_sens_kfs, inline in the cache's query: its
// recent answers are found without a call.
[[gnu::always_inline]] inline int case__of(const char* pn, int* case_sens) {
  *case_sens = 1;
  // The nearest existing directory of the path decides.
  const char* slash = std::strrchr(pn, '/');
  std::string_view dir;
  if (!slash)
    dir = ".";
  else if (slash == pn)
    dir = "/";
  else
    dir = std::string_view(pn, static_cast<size_t>(slash - pn));
  if (g_answered && g_answered->cs >= 0 && dir == g_answered->dir) {
    *case_sens = g_answered->cs;
    return 0;
  }
  case_recent& slot = g_recent[MfStrtab::hash(dir) % kRecent];
  if (slot.cs >= 0 && dir == slot.dir) {
    *case_sens = slot.cs;
    g_answered = &slot;
    return 0;
  }
  return case__ask(dir, slot, case_sens);
}

}  // namespace

extern "C" {

const imsg_catalog_t* _mf_stat_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c{"mmake_bin", "mf/mf_stat", 79, 2, kStatMsgs, nullptr};
  return &c;
}

int mf_stat_kfs_is_case_sens(void) {
  if (g_case_sens < 0) g_case_sens = stat__kfs_param() == 0;
  return g_case_sens;
}

int mf_stat_kfs_is_case_preserving(void) {
  if (g_case_pres < 0) g_case_pres = (stat__kfs_param() & 3) != 1;
  return g_case_pres;
}

int mf_stat_path_is_in_case_sens_kfs(const char* pn, int* case_sens) {
  return case__of(pn, case_sens);
}

mf_stat_cache_t* mf_stat_init(void) {
  auto* c = new (std::nothrow) mf_stat_cache;
  if (!c) MF_TBS_MSG(IMSG_ERROR, kStat, TBS_MSG_NO_HASH);
  return c;
}

void mf_stat_term(mf_stat_cache_t* cache) {
  delete cache;
}

int mf_stat_view_get_xstat(const char* pn, view_vstat_t* v, view_oid_t* vob, view_oid_t* view,
                           uint32_t* further, view_oid_t* replica) {
  int cs = mf_stat_kfs_is_case_sens();
  int st = view_get_xstat_vobextpn(pn, cs, v, vob, view, further, replica);
  if (st == VIEW_ST_NOT_FOUND && cs && stat__in_kfs(pn)) {
    view_vstat_t local;
    if (view_get_xstat_vobextpn(pn, 0, &local, vob, view, further, replica) == 0 &&
        local.mtype == VOB_MTYPE_NULL) {
      if (v) *v = local;
      return 0;
    }
    return VIEW_ST_NOT_FOUND;
  }
  return st;
}

int mf_stat_view_lget_xstat(const char* pn, view_vstat_t* v, view_oid_t* vob, view_oid_t* view,
                            uint32_t* further, view_oid_t* replica) {
  int cs = mf_stat_kfs_is_case_sens();
  int st = view_lget_xstat_vobextpn(pn, cs, v, vob, view, further, replica);
  if (st == VIEW_ST_NOT_FOUND && cs && stat__in_kfs(pn)) {
    view_vstat_t local;
    if (view_lget_xstat_vobextpn(pn, 0, &local, vob, view, further, replica) == 0 &&
        local.mtype == VOB_MTYPE_NULL) {
      if (v) *v = local;
      return 0;
    }
    return VIEW_ST_NOT_FOUND;
  }
  return st;
}

}  // extern "C"

namespace {

// The answer record of a query, or a status (1002 absent).
[[gnu::always_inline]] inline int stat__query(mf_stat_cache_t* cache, const char* pn, bool follow,
                                              const stat_rec** answer) {
  mf_stat_kfs_is_case_sens();
  stat_entry* ep = nullptr;
  std::string key;
  const char* keyz = pn;  // the key, NUL-terminated
  // A path asked before whose key was the path itself has that key again
  // (its directory's case answer is kept for the process): no key to make.
  // The text is compared with the key up to its end, so the path's length
  // is only needed when the memo misses.
  mf_stat_cache::asked& by_address = cache->by_address[mf_stat_cache::address_slot(pn)];
  if (by_address.pn == pn) {
    const stat_entry* e = by_address.e;
    if (std::strncmp(e->key, pn, e->key_len) == 0 && pn[e->key_len] == '\0') ep = by_address.e;
  }
  const size_t n = ep ? ep->key_len : std::strlen(pn);
  const uint64_t h = ep ? 0 : mf_stat_cache::hash(std::string_view(pn, n));
  // The key's hash where it was taken here, for the fresh memo to file the status under.
  uint64_t key_hash = h;
  bool key_hashed = !ep;
  // Where the path would go when it is absent: a key that is the path is
  // entered there without a second probe.
  size_t free_at = std::string::npos;
  if (!ep && n > 0 && n < kKeyMax && !cache->slots.empty()) {
    const size_t i = cache->probe(std::string_view(pn, n), h);
    if (const uint32_t had = cache->slots[i]) {
      if (stat_entry* e = &cache->nth(had - 1); e->own.key_is_path) {
        ep = e;
        by_address = {pn, e};
      }
    } else {
      free_at = i;
    }
  }
  if (ep) {
    if (ep->gen != cache->gen) {
      if (!ep->survives_invalidation()) ep->clear();
      ep->gen = cache->gen;
    }
  } else {
    // A key that is the path itself has the path's hash.  Without a
    // backslash to turn, in a directory that keeps case, it is the path:
    // the key is then not copied out at all.
    if (n >= kKeyMax) return MF_ST_ERROR;
    bool same = false;
    std::string_view kv;
    if (!std::memchr(pn, '\\', n)) {
      int cs = 1;
      if (case__of(pn, &cs) == 1) return MF_ST_ERROR;
      if (cs) {
        same = true;
        kv = std::string_view(pn, n);
      }
    }
    if (!same) {
      int st = stat__key(pn, n, key, &same);
      if (st) return st;
      kv = key;
      keyz = key.c_str();
    }
    if (kv.empty()) return MF_ST_NOT_FOUND;
    pfm_inhibit();
    try {
      if (!same) key_hash = mf_stat_cache::hash(kv);
      ep = same ? &cache->at(kv, h, free_at) : &cache->at(kv, key_hash);
      if (ep->gen != cache->gen) {
        if (!ep->survives_invalidation()) ep->clear();
        ep->gen = cache->gen;
      }
    } catch (const std::bad_alloc&) {
      pfm_enable();
      MF_TBS_MSG(IMSG_ERROR, kStat, TBS_MSG_NO_MEMORY);
      return MF_ST_ERROR;
    }
    pfm_enable();
    if (same) {
      ep->own.key_is_path = 1;
      by_address = {pn, ep};
    }
  }
  stat_entry& e = *ep;
  // A record already asked is answered without the call.
  int result =
      e.own.flags ? 0 : stat__fill(keyz, e.own, false, e.key_len, key_hashed ? &key_hash : nullptr);
  if (result == 0) {
    if (e.own.flags & kNotExists) {
      result = MF_ST_NOT_FOUND;
    } else if (follow && e.own.type == VIEW_FTYPE_LNK) {
      if (!e.link) e.link.reset(new (std::nothrow) stat_rec);
      if (!e.link) {
        MF_TBS_MSG(IMSG_ERROR, kStat, TBS_MSG_NO_MEMORY);
        return MF_ST_ERROR;
      }
      result = stat__fill(keyz, *e.link, true);
      if (result == 0 && (e.link->flags & kNotExists))
        result = MF_ST_NOT_FOUND;
      else if (result == 0)
        *answer = e.link.get();
    } else {
      *answer = &e.own;
    }
  }
  if (mf_trace_gate_fast("mf_stat", 3))
    stat__dump("Queried:\n", std::string_view(keyz, e.key_len), e);
  return result;
}

}  // namespace

extern "C" {

int mf_stat_obj_exists(mf_stat_cache_t* cache, const char* pn) {
  if (stat__bypass()) return mf_utl_obj_exists(pn);
  const stat_rec* a = nullptr;
  return stat__query(cache, pn, false, &a);
}

int mf_stat_get_dtm(mf_stat_cache_t* cache, const char* pn, int follow, int64_t* dtm) {
  if (stat__bypass()) return mf_utl_get_dtm(pn, follow, dtm);
  const stat_rec* a = nullptr;
  int st = stat__query(cache, pn, follow != 0, &a);
  if (st) return st;
  *dtm = static_cast<int32_t>(a->mtime.sec);
  return 0;
}

int mf_stat_view_info(mf_stat_cache_t* cache, const char* pn, int follow, view_vstat_t* vstat,
                      view_oid_t* vob_oid, view_oid_t* replica, view_oid_t* view) {
  if (stat__bypass()) {
    int st = follow ? mf_stat_view_get_xstat(pn, vstat, vob_oid, view, nullptr, replica)
                    : mf_stat_view_lget_xstat(pn, vstat, vob_oid, view, nullptr, replica);
    if (st == VIEW_ST_NOT_FOUND) return MF_ST_NOT_FOUND;
    if (st) {
      MF_TBS_MSG(IMSG_ERROR, kStat, TBS_MSG_STAT, pn, mf_strerror(st));
      return st;
    }
    return vstat->mtype != VOB_MTYPE_NULL ? 0 : 1003;
  }
  const stat_rec* a = nullptr;
  int st = stat__query(cache, pn, follow != 0, &a);
  if (st) return st;
  a->get(vstat, vob_oid, replica, view);
  return (a->flags & kInVob) ? 0 : 1003;
}

void mf_stat_fresh_enable(void) {
  fresh().on = true;
  g_fresh_any.store(true, std::memory_order_relaxed);
}

int mf_stat_fresh_lstat(const char* pn, struct stat* sb) {
  return mf_stat_fresh_lstat_n(pn, std::strlen(pn), sb);
}

int mf_stat_fresh_lstat_n(const char* pn, size_t n, struct stat* sb) {
  if (!g_fresh_any.load(std::memory_order_relaxed)) return 0;
  fresh_memo& m = fresh();
  if (!m.slots) return 0;
  const std::string_view name(pn, n);
  const uint64_t h = MfStrtab::hash(name);
  const fresh_memo::slot& e = m.slots[h % fresh_memo::kSlots];
  if (e.gen != m.gen || e.hash != h || e.name != name) return 0;
  *sb = e.sb;
  return 1;
}

void mf_stat_fresh_forget(void) {
  // A memo never turned on holds nothing to forget.
  if (g_fresh_any.load(std::memory_order_relaxed)) ++fresh().gen;
}

void mf_stat_invalidate(mf_stat_cache_t* cache) {
  mf_stat_fresh_forget();
  if (!cache) return;
  pfm_inhibit();
  ++cache->gen;
  pfm_enable();
  if (!mf_trace_gate_fast("mf_stat", 3)) return;
  // Traced: judge every entry now, so each shows as kept or flushed.
  for (size_t i = 0; i < cache->count; ++i) {
    stat_entry& e = cache->nth(i);
    std::string_view key(e.key, e.key_len);
    int kn = static_cast<int>(key.size());
    bool keep = e.survives_invalidation();
    e.gen = cache->gen;
    if (keep) {
      MF_TRACE("mf_stat", 3, nullptr, -1, "mf_stat_invalidate: %.*s:%s kept\n", kn, key.data(),
               "entry");
      continue;
    }
    stat__dump("Mass-invalidated:\n", key, e);
    pfm_inhibit();
    e.clear();
    pfm_enable();
    MF_TRACE("mf_stat", 3, nullptr, -1, "mf_stat_invalidate: %.*s:%s flushed\n", kn, key.data(),
             "entry");
  }
}

void mf_stat_inval_obj(mf_stat_cache_t* cache, const char* pn) {
  if (!cache) {
    MF_TRACE("mf_stat", 3, nullptr, -1,
             "mf_stat_inval_obj called with NULL stat handle, ignoring.\n");
    return;
  }
  if (stat__bypass()) {
    MF_TRACE("mf_stat", 3, nullptr, -1,
             "mf_stat_inval_obj called with disabled cache, ignoring.\n");
    return;
  }
  std::string key;
  if (stat__key(pn, std::strlen(pn), key) != 0) {
    MF_TRACE("mf_stat", 3, nullptr, -1, "mf_stat_inval_obj errored canonicalizing %s, ignoring.\n",
             pn);
    return;
  }
  stat_entry* it = cache->find(key);
  if (!it) {
    MF_TRACE("mf_stat", 3, nullptr, -1, "mf_stat_inval_obj found no entry for %s, ignoring.\n",
             key.c_str());
    return;
  }
  stat__dump("Selectively invalidated:\n", key, *it);
  pfm_inhibit();
  it->clear();
  pfm_enable();
}

int mf_stat_fileutl_stat(const char* pn, struct stat* sb) {
  char vw[1024];
  int st = view_get_vwextpn_from_vobextpn(pn, vw, sizeof vw);
  if (st) return st;
  if (stat(vw, sb) == 0) return 0;
  // A failed status is a failure, with or without a trailing separator.
  size_t n = std::strlen(vw);
  if (n > 1 && vw[n - 1] == '\\') {
    vw[n - 1] = '\0';
    if (stat(vw, sb) == 0) return 0;
  }
  return tbs_errno2status(errno);
}

int mf_stat_init_cached_resolve_abspn(stg_area_t area) {
  g_resolved_area = area;
  if (g_resolved) return 0;
  pfm_inhibit();
  g_resolved = new (std::nothrow) std::unordered_map<std::string, char*>;
  pfm_enable();
  if (!g_resolved) {
    MF_TBS_MSG(IMSG_ERROR, kStat, TBS_MSG_NO_HASH);
    return MF_ST_ERROR;
  }
  return 0;
}

int mf_stat_cached_resolve_abspn(const char* pn, char* buf, size_t size, unsigned flags) {
  if (g_resolved) {
    auto it = g_resolved->find(pn);
    if (it != g_resolved->end()) {
      size_t n = std::strlen(it->second);
      if (n + 1 > size) {
        MF_MSG(IMSG_ERROR, kStat, _mf_stat_mmake_msg_table_adr(), 0, static_cast<int>(size),
               it->second);
        return MF_ST_TOO_BIG;
      }
      std::memcpy(buf, it->second, n + 1);
      return 0;
    }
  }
  if (vob_resolve_abspn_cond(pn, buf, size, flags) != 0) {
    MF_MSG(IMSG_ERROR, kStat, _mf_stat_mmake_msg_table_adr(), 1, pn, imsg_strerror(errno));
    return MF_ST_ERROR;
  }
  if (g_resolved) {
    char* copy = mf_area_strdup(g_resolved_area, buf);
    if (copy) (*g_resolved)[pn] = copy;
  }
  return 0;
}

int mf_stat_finalize_cached_resolve_abspn(void) {
  if (g_resolved) {
    if (g_resolved_area == MF_AREA_HEAP || g_resolved_area == nullptr)
      for (auto& kv : *g_resolved) stg_free(kv.second);
    delete g_resolved;
    g_resolved = nullptr;
  }
  return 0;
}

}  // extern "C"
