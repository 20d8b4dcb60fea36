// view_bld.cpp - build sessions, the object table and winkin of a snapshot
// view (formats in view/view_bld.h).
#include "view/view_bld.h"

#include <fcntl.h>
#include <sys/single_threaded.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "os/bytes.h"
#include "os/clone.h"
#include "os/file.h"
#include "ks/stg.h"
#include "os/replace.h"
#include "os/watch.h"
#include "tbs/cr.h"
#include "view_int.h"
#include "view_journal.h"

namespace view {
namespace {

constexpr const char* kSessions = "bld_sessions";
constexpr const char* kObjects = "objects";
constexpr size_t kSessHeader = 16, kSessRec = 24;
constexpr size_t kObjHeader = 24, kObjRec = 64;
// A table bigger than this is not one the view wrote.
constexpr size_t kMaxObjects = 1u << 22;

int bad(std::string* err, const char* why) {
  if (err) *err = why;
  return 1001;
}

// Reads, changes and rewrites one storage file under its lock.
template <typename Fn>
int locked_update(const std::string& stg, const char* name, Fn fn, std::string* err) {
  std::string lock = stg + "/" + name + ".lock";
  int lfd = os_lock_file(lock.c_str(), 0600, 1);
  if (lfd < 0) {
    *err = stg + "/" + name + ": cannot lock: " + strerror(errno);
    return 1001;
  }
  os_remove_stale_tmp(stg.c_str(), name);
  std::string data;
  std::string path = stg + "/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  int st = 0;
  if (fd >= 0) {
    if (os_read_all(fd, data, 64u << 20) != 0) {
      *err = path + ": " + strerror(errno);
      st = 1001;
    }
    close(fd);
  } else if (errno != ENOENT) {
    *err = path + ": " + strerror(errno);
    st = 1001;
  }
  std::string out;
  bool write = false;
  if (st == 0) st = fn(data, &out, &write);
  if (st == 0 && write &&
      os_replace_file(stg.c_str(), name, out.data(), out.size(), 0644, nullptr, nullptr) != 0) {
    *err = path + ": " + strerror(errno);
    st = 1001;
  }
  close(lfd);
  return st;
}

int read_whole(const std::string& stg, const char* name, std::string* data, std::string* err) {
  std::string path = stg + "/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return 1002;
    *err = path + ": " + strerror(errno);
    return 1001;
  }
  int rc = os_read_all(fd, *data, 64u << 20);
  int e = errno;
  close(fd);
  if (rc != 0) {
    *err = path + ": " + strerror(e);
    return 1001;
  }
  return 0;
}

void put_obj(char* r, const view_obj_rec_t& o) {
  os_put_le64(r, o.dev);
  os_put_le64(r + 8, o.ino);
  memcpy(r + 16, &o.oid, 16);
  os_put_le32(r + 32, o.mtype);
  os_put_le32(r + 36, 0);
  os_put_le64(r + 40, o.serial);
  os_put_le64(r + 48, o.size);
  os_put_le64(r + 56, static_cast<uint64_t>(o.mtime_ns));
}

void get_obj(const char* r, view_obj_rec_t* o) {
  *o = view_obj_rec_t{};
  o->dev = os_le64(r);
  o->ino = os_le64(r + 8);
  memcpy(&o->oid, r + 16, 16);
  o->mtype = os_le32(r + 32);
  o->serial = os_le64(r + 40);
  o->size = os_le64(r + 48);
  o->mtime_ns = static_cast<int64_t>(os_le64(r + 56));
}

bool same_obj(const view_obj_rec_t& a, const view_obj_rec_t& b) {
  return a.dev == b.dev && a.ino == b.ino && tbs_oid_eq(&a.oid, &b.oid) && a.mtype == b.mtype &&
         a.serial == b.serial && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

}  // namespace

std::string bld_sessions_encode(const BldSessions& s) {
  std::string out(kSessHeader + kSessRec * s.open.size() + 4, '\0');
  char* p = out.data();
  memcpy(p, "TVBS", 4);
  os_put_le16(p + 4, 1);
  os_put_le32(p + 8, s.last);
  os_put_le32(p + 12, static_cast<uint32_t>(s.open.size()));
  char* r = p + kSessHeader;
  for (const BldSession& b : s.open) {
    os_put_le32(r, b.session);
    os_put_le32(r + 4, b.builder);
    os_put_le64(r + 8, static_cast<uint64_t>(b.ref_time));
    os_put_le32(r + 16, b.pid);
    r += kSessRec;
  }
  os_put_le32(r, stg_crc32(p, out.size() - 4));
  return out;
}

int bld_sessions_decode(const void* data, size_t n, BldSessions* s, std::string* err) {
  const char* p = static_cast<const char*>(data);
  *s = BldSessions{};
  if (n < kSessHeader + 4) return bad(err, "too short");
  if (memcmp(p, "TVBS", 4) != 0) return bad(err, "not a build session table");
  if (os_le16(p + 4) != 1) return bad(err, "unknown format");
  uint32_t count = os_le32(p + 12);
  if (count > VIEW_BLD_MAX_SESSIONS || n != kSessHeader + kSessRec * count + 4)
    return bad(err, "record count does not match the size");
  if (os_le32(p + n - 4) != stg_crc32(p, n - 4)) return bad(err, "checksum mismatch");
  s->last = os_le32(p + 8);
  const char* r = p + kSessHeader;
  for (uint32_t i = 0; i < count; i++, r += kSessRec) {
    BldSession b;
    b.session = os_le32(r);
    b.builder = os_le32(r + 4);
    b.ref_time = static_cast<int64_t>(os_le64(r + 8));
    b.pid = os_le32(r + 16);
    s->open.push_back(b);
  }
  return 0;
}

std::string obj_table_encode(const ObjTable& t) {
  std::string out(kObjHeader + kObjRec * t.recs.size() + 4, '\0');
  char* p = out.data();
  memcpy(p, "TVOT", 4);
  os_put_le16(p + 4, 1);
  os_put_le32(p + 8, static_cast<uint32_t>(t.recs.size()));
  os_put_le32(p + 12, t.generation);
  os_put_le64(p + 16, t.last_serial);
  char* r = p + kObjHeader;
  for (const view_obj_rec_t& o : t.recs) {
    put_obj(r, o);
    r += kObjRec;
  }
  os_put_le32(r, stg_crc32(p, out.size() - 4));
  return out;
}

int obj_table_decode(const void* data, size_t n, ObjTable* t, std::string* err, size_t room) {
  const char* p = static_cast<const char*>(data);
  *t = ObjTable{};
  if (n < kObjHeader + 4) return bad(err, "too short");
  if (memcmp(p, "TVOT", 4) != 0) return bad(err, "not an object table");
  if (os_le16(p + 4) != 1) return bad(err, "unknown format");
  uint32_t count = os_le32(p + 8);
  if (count > kMaxObjects || n != kObjHeader + kObjRec * static_cast<size_t>(count) + 4)
    return bad(err, "record count does not match the size");
  if (os_le32(p + n - 4) != stg_crc32(p, n - 4)) return bad(err, "checksum mismatch");
  t->generation = os_le32(p + 12);
  t->last_serial = os_le64(p + 16);
  // Room for the journal's records too: they are added next, and the
  // table is not copied again as it grows.
  t->recs.reserve(count + std::min<size_t>(room, kMaxObjects - count));
  t->recs.resize(count);
  const char* r = p + kObjHeader;
  for (uint32_t i = 0; i < count; i++, r += kObjRec) get_obj(r, &t->recs[i]);
  return 0;
}

// ---- the table in memory ----

namespace {

size_t slot_hash(uint64_t dev, uint64_t ino) {
  uint64_t h = (dev * 0x9E3779B97F4A7C15ull ^ ino) * 0xFF51AFD7ED558CCDull;
  return static_cast<size_t>(h ^ (h >> 29));
}

}  // namespace

// The slot of (dev, ino), or the empty slot where it would go.
size_t ObjTable::slot_of(uint64_t dev, uint64_t ino) const {
  const size_t mask = slots_.size() - 1;
  for (size_t s = slot_hash(dev, ino) & mask;; s = (s + 1) & mask) {
    const uint32_t v = slots_[s];
    if (v == 0 || (recs[v - 1].dev == dev && recs[v - 1].ino == ino)) return s;
  }
}

// Indexes record i: a later record of the same file takes its slot.
void ObjTable::place(size_t i) const {
  slots_[slot_of(recs[i].dev, recs[i].ino)] = static_cast<uint32_t>(i + 1);
}

void ObjTable::grow_slots(size_t want) const {
  size_t n = 16;
  while (n < 2 * want) n *= 2;
  slots_.assign(n, 0);
}

void ObjTable::reindex() const {
  if (indexed_ == recs.size()) return;
  grow_slots(recs.capacity());
  for (size_t i = 0; i < recs.size(); i++) place(i);
  indexed_ = recs.size();
  // Twice the same file (a table not of our writing) keeps the last.
  size_t live = 0;
  for (uint32_t v : slots_) live += v != 0;
  if (live != recs.size()) {
    std::vector<view_obj_rec_t> kept;
    for (size_t i = 0; i < recs.size(); i++)
      if (slots_[slot_of(recs[i].dev, recs[i].ino)] == i + 1) kept.push_back(recs[i]);
    const_cast<ObjTable*>(this)->recs = std::move(kept);
    grow_slots(recs.capacity());
    for (size_t i = 0; i < recs.size(); i++) place(i);
    indexed_ = recs.size();
  }
}

void ObjTable::touch(const Key& k, const view_obj_rec_t* now) {
  if (!tracking || touched_at.count(k)) return;
  touched_at[k] = touched.size();
  touched.push_back({k, now != nullptr, now ? *now : view_obj_rec_t{}});
}

const view_obj_rec_t* ObjTable::peek(uint64_t dev, uint64_t ino) const {
  if (indexed_ != recs.size()) reindex();  // asked here first: mostly it is current
  const uint32_t v = slots_[slot_of(dev, ino)];
  return v == 0 ? nullptr : &recs[v - 1];
}

view_obj_rec_t* ObjTable::find(uint64_t dev, uint64_t ino) {
  view_obj_rec_t* r = const_cast<view_obj_rec_t*>(peek(dev, ino));
  if (r) touch(Key{dev, ino}, r);
  return r;
}

view_obj_rec_t* ObjTable::add(uint64_t dev, uint64_t ino) {
  if (view_obj_rec_t* r = find(dev, ino)) {
    *r = view_obj_rec_t{};
    r->dev = dev;
    r->ino = ino;
    return r;
  }
  touch(Key{dev, ino}, nullptr);
  recs.push_back(view_obj_rec_t{});
  recs.back().dev = dev;
  recs.back().ino = ino;
  if (2 * recs.size() > slots_.size()) {
    grow_slots(recs.capacity());
    for (size_t i = 0; i < recs.size(); i++) place(i);
  } else {
    place(recs.size() - 1);
  }
  indexed_ = recs.size();
  return &recs.back();
}

bool ObjTable::drop(uint64_t dev, uint64_t ino) {
  reindex();
  size_t s = slot_of(dev, ino);
  if (slots_[s] == 0) return false;
  const size_t i = slots_[s] - 1;
  touch(Key{dev, ino}, &recs[i]);
  // Backward shift: a later slot of the probe run moves into the hole
  // unless its home lies cyclically in (hole, its slot].
  const size_t mask = slots_.size() - 1;
  for (size_t j = (s + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
    const view_obj_rec_t& o = recs[slots_[j] - 1];
    const size_t home = slot_hash(o.dev, o.ino) & mask;
    if (((j - home) & mask) >= ((j - s) & mask)) {
      slots_[s] = slots_[j];
      s = j;
    }
  }
  slots_[s] = 0;
  if (i + 1 != recs.size()) {
    recs[i] = recs.back();
    slots_[slot_of(recs[i].dev, recs[i].ino)] = static_cast<uint32_t>(i + 1);
  }
  recs.pop_back();
  indexed_ = recs.size();
  return true;
}

// ---- the journal ----

namespace {

constexpr const char* kObjChanges = "object_changes";
constexpr size_t kObjChangePayload = 8 + kObjRec;
// The journal is folded in once it outgrows the table and this.
constexpr uint64_t kFoldFloor = 64 * 1024;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The table of one storage as this process last read it: the identity of
// objects read, that of object_changes and the bytes of it applied.
struct Cached {
  bool valid = false;
  bool have_table = false;
  struct stat table {};
  struct stat changes {};  // st_ino 0: none read
  uint64_t used = 0;
  uint64_t table_bytes = 0;
  ObjTable t;
  uint64_t held = 0;  // the watch hold it was last brought up to date in
  // The storage folder's change stamp (os/watch.h) taken before the last
  // read brought it up to date: while it stays, neither file has changed.
  bool stamped = false;
  uint64_t stamp = 0;
};

std::mutex g_cache_lock;
std::unordered_map<std::string, Cached>& cache() {
  static auto* c = new std::unordered_map<std::string, Cached>;
  return *c;
}

std::string objects_fault(const std::string& stg, const char* name, const std::string& why) {
  return stg + "/" + name + ": " + why;
}

// Reads object_changes from c->used on (all of it when from_start) and
// applies what is whole.  0, or 1001.
// The whole of fd (at most max bytes, else EFBIG), read straight into room
// of the size it is said to have: a view's object table runs to hundreds
// of kilobytes.  0, or -1 with errno set.
int read_fd_whole(int fd, size_t size_hint, size_t max, std::unique_ptr<char[]>* out, size_t* n) {
  size_t cap = std::min(std::max<size_t>(size_hint + 1, 4096), max + 1);
  std::unique_ptr<char[]> buf(new char[cap]);
  size_t have = 0;
  for (;;) {
    if (have == cap) {
      if (cap > max) {
        errno = EFBIG;
        return -1;
      }
      const size_t grown = std::min(cap * 2, max + 1);
      std::unique_ptr<char[]> more(new char[grown]);
      std::memcpy(more.get(), buf.get(), have);
      buf = std::move(more);
      cap = grown;
    }
    const ssize_t got = read(fd, buf.get() + have, cap - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  *out = std::move(buf);
  *n = have;
  return 0;
}

int read_changes(const std::string& stg, Cached* c, std::string* err) {
  std::string path = stg + "/" + kObjChanges;
  // The journal as last read (the same file, size and times) has nothing
  // new: a build asks again at each target, mostly of a journal unchanged.
  struct stat pre;
  if (c->changes.st_ino != 0 && lstat(path.c_str(), &pre) == 0 && S_ISREG(pre.st_mode) &&
      same_file(pre, c->changes))
    return 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT) {
      *err = objects_fault(stg, kObjChanges, strerror(errno));
      return 1001;
    }
    // Gone: folded in by a writer (the table changed too) or never made.
    if (c->changes.st_ino != 0) return 1002;
    return 0;
  }
  struct stat sb;
  int rc = fstat(fd, &sb);
  if (rc == 0 && c->changes.st_ino != 0 &&
      (sb.st_ino != c->changes.st_ino || sb.st_dev != c->changes.st_dev ||
       static_cast<uint64_t>(sb.st_size) < c->used)) {
    close(fd);
    return 1002;  // another journal than the one read: read all again
  }
  // Read into room left unset: the journal's bytes are all that is read
  // of it, and a build's journal runs to hundreds of kilobytes.
  std::unique_ptr<char[]> data;
  size_t have = 0;
  if (rc == 0 && static_cast<uint64_t>(sb.st_size) > c->used) {
    size_t want = static_cast<size_t>(static_cast<uint64_t>(sb.st_size) - c->used);
    if (want > (size_t(1) << 30)) {
      close(fd);
      *err = objects_fault(stg, kObjChanges, "too large");
      return 1001;
    }
    data.reset(new char[want]);
    ssize_t got = os_pread_full(fd, data.get(), want, static_cast<int64_t>(c->used));
    if (got < 0)
      rc = -1;
    else
      have = static_cast<size_t>(got);
  }
  int e = errno;
  close(fd);
  if (rc != 0) {
    *err = objects_fault(stg, kObjChanges, strerror(e));
    return 1001;
  }
  c->used += obj_changes_apply(data.get(), have, &c->t);
  c->changes = sb;
  return 0;
}

// Brings c up to the table and journal as they are now.
int refresh(const std::string& stg, Cached* c, std::string* err) {
  std::string path = stg + "/" + kObjects;
  if (c->valid) {
    struct stat now;
    bool have = stat(path.c_str(), &now) == 0;
    if (have == c->have_table && (!have || same_file(now, c->table))) {
      int st = read_changes(stg, c, err);
      if (st != 1002) return st;
    }
  }
  for (int attempt = 0;; attempt++) {
    Cached fresh;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      std::unique_ptr<char[]> bytes;
      size_t size = 0;
      int rc = fstat(fd, &fresh.table) == 0 ? 0 : -1;
      if (rc == 0)
        rc = read_fd_whole(fd, fresh.table.st_size > 0 ? size_t(fresh.table.st_size) : 0, 64u << 20,
                           &bytes, &size);
      const std::string_view data(bytes.get(), size);
      int e = errno;
      close(fd);
      if (rc != 0) {
        *err = objects_fault(stg, kObjects, strerror(e));
        return 1001;
      }
      std::string why;
      struct stat js;
      const std::string journal = stg + "/" + kObjChanges;
      const size_t room =
          stat(journal.c_str(), &js) == 0 && js.st_size > 0 && js.st_size <= (1 << 30)
              ? static_cast<size_t>(js.st_size) / kObjChangePayload
              : 0;
      if (obj_table_decode(data.data(), data.size(), &fresh.t, &why, room) != 0) {
        *err = objects_fault(stg, kObjects, why);
        return 1001;
      }
      fresh.have_table = true;
      fresh.table_bytes = data.size();
    } else if (errno != ENOENT) {
      *err = objects_fault(stg, kObjects, strerror(errno));
      return 1001;
    }
    int st = read_changes(stg, &fresh, err);
    if (st == 1001) return st;
    // A writer that folded the journal in meanwhile may have dropped
    // changes this read missed: read the new pair.
    struct stat now;
    bool have = stat(path.c_str(), &now) == 0;
    if (attempt < 3 && (have != fresh.have_table || (have && (now.st_ino != fresh.table.st_ino ||
                                                              now.st_dev != fresh.table.st_dev))))
      continue;
    fresh.valid = true;
    *c = std::move(fresh);
    return 0;
  }
}

// A reader inside a watch hold (os/watch.h) takes the table as the hold
// first brought it up to date, with this process's own changes applied
// since: one build lookup or listing asks about many names.  Writers
// always read it afresh, as they append where their reading ended.
int read_refresh(const std::string& stg, Cached* c, std::string* err) {
  const uint64_t now = os_watch_held();
  if (now && c->valid && c->held == now) return 0;
  uint64_t stamp = 0;
  const bool stamped = os_watch_stamp(stg.c_str(), &stamp) == 0;
  if (stamped && c->valid && c->stamped && c->stamp == stamp) {
    c->held = now;
    return 0;
  }
  int st = refresh(stg, c, err);
  c->held = st == 0 ? now : 0;
  c->stamped = st == 0 && stamped;
  c->stamp = stamp;
  return st;
}

// Rolls back what the change touched.
void undo(ObjTable* t) {
  t->tracking = false;
  for (auto it = t->touched.rbegin(); it != t->touched.rend(); ++it) {
    if (it->had)
      *t->add(it->key.dev, it->key.ino) = it->before;
    else
      t->drop(it->key.dev, it->key.ino);
  }
  t->last_serial = t->serial_before;
  t->touched.clear();
  t->touched_at.clear();
}

// The change's batch.
std::vector<ObjChange> changes_of(ObjTable* t) {
  std::vector<ObjChange> out;
  for (const ObjTable::Touched& k : t->touched) {
    const view_obj_rec_t* now = t->peek(k.key.dev, k.key.ino);
    if (now && (!k.had || !same_obj(*now, k.before)))
      out.push_back({1, 0, *now});
    else if (!now && k.had)
      out.push_back({2, 0, k.before});
  }
  if (out.empty() && t->last_serial != t->serial_before) out.push_back({3, 0, {}});
  for (ObjChange& c : out) c.last_serial = t->last_serial;
  return out;
}

}  // namespace

void obj_held(const std::string& stg, std::vector<HeldObj>* objs) {
  if (objs->empty()) return;
  std::string err;
  std::lock_guard<std::mutex> hold(g_cache_lock);
  Cached& c = cache()[stg];
  if (read_refresh(stg, &c, &err) != 0) {
    c.valid = false;
    return;
  }
  for (HeldObj& h : *objs) {
    const view_obj_rec_t* o = c.t.peek(h.dev, h.ino);
    if (o && o->size == h.size && o->mtime_ns == h.mtime_ns) {
      h.oid = o->oid;
      h.mtype = o->mtype;
    }
  }
}

std::string obj_changes_encode(uint32_t gen, const std::vector<ObjChange>& batch) {
  std::string out;
  char payload[kObjChangePayload];
  for (size_t i = 0; i < batch.size(); i++) {
    os_put_le64(payload, batch[i].last_serial);
    put_obj(payload + 8, batch[i].rec);
    journal::put(&out, gen, batch[i].change, static_cast<uint32_t>(batch.size() - 1 - i), payload,
                 sizeof payload);
  }
  return out;
}

size_t obj_changes_apply(const void* data, size_t n, ObjTable* t) {
  auto decode = [](const journal::Rec& r, ObjChange* c) {
    if (r.n != kObjChangePayload || r.change < 1 || r.change > 3) return false;
    const char* p = reinterpret_cast<const char*>(r.payload);
    c->change = r.change;
    c->last_serial = os_le64(p);
    get_obj(p + 8, &c->rec);
    return true;
  };
  auto apply = [t](ObjChange& c) {
    if (c.change == 1)
      *t->add(c.rec.dev, c.rec.ino) = c.rec;
    else if (c.change == 2)
      t->drop(c.rec.dev, c.rec.ino);
    t->last_serial = std::max(t->last_serial, c.last_serial);
  };
  return journal::scan<ObjChange>(data, n, t->generation, kObjChangePayload, decode, apply);
}

int obj_table_read(const std::string& stg, ObjTable* t, std::string* err) {
  std::lock_guard<std::mutex> hold(g_cache_lock);
  Cached& c = cache()[stg];
  int st = read_refresh(stg, &c, err);
  if (st != 0) {
    c.valid = false;
    *t = ObjTable{};
    return st;
  }
  *t = c.t;
  return 0;
}

int obj_table_update(const std::string& stg, int (*fn)(void* ctx, ObjTable* t, bool* changed),
                     void* ctx, bool sync) {
  std::string lock = stg + "/" + kObjects + ".lock";
  int lfd = os_lock_file(lock.c_str(), 0600, 1);
  if (lfd < 0) return fail(1001, stg + "/" + kObjects + ": cannot lock: " + strerror(errno));
  std::string err;
  int st;
  bool sync_after = false;
  {
    std::lock_guard<std::mutex> hold(g_cache_lock);
    Cached& c = cache()[stg];
    // A writer reads afresh, and a reader after it takes the statuses again.
    c.stamped = false;
    st = refresh(stg, &c, &err);
    if (st == 0) {
      ObjTable& t = c.t;
      t.tracking = true;
      t.serial_before = t.last_serial;
      t.touched.clear();
      t.touched_at.clear();
      bool changed = false;
      st = fn(ctx, &t, &changed);
      std::vector<ObjChange> batch;
      if (st == 0 && changed) batch = changes_of(&t);
      if (batch.empty()) {
        undo(&t);
      } else {
        t.tracking = false;
        std::string rec = obj_changes_encode(t.generation, batch);
        if (c.used + rec.size() > std::max<uint64_t>(c.table_bytes, kFoldFloor)) {
          // Folded in: the table whole with the next generation (its
          // journal's records then belong to none), the journal dropped.
          os_remove_stale_tmp(stg.c_str(), kObjects);
          t.generation++;
          std::string whole = obj_table_encode(t);
          struct stat sb;
          if (os_replace_file(stg.c_str(), kObjects, whole.data(), whole.size(), 0644, &sb,
                              nullptr) != 0) {
            err = objects_fault(stg, kObjects, strerror(errno));
            st = 1001;
          } else {
            // The rename changed the file's status time: as it is now.
            if (stat((stg + "/" + kObjects).c_str(), &c.table) != 0) c.table = sb;
            c.have_table = true;
            c.table_bytes = whole.size();
            c.used = 0;
            c.changes = {};
            std::string jpath = stg + "/" + kObjChanges;
            if (unlink(jpath.c_str()) != 0 && errno != ENOENT) c.valid = false;
          }
        } else if (journal::append(stg, kObjChanges, c.used, rec, false, &c.changes, &err) != 0) {
          st = 1001;
        } else {
          c.used += rec.size();
          sync_after = sync;
        }
        // What a failed write left is unknown: read it all again.
        if (st != 0) c.valid = false;
        t.touched.clear();
        t.touched_at.clear();
      }
    } else {
      c.valid = false;
    }
  }
  close(lfd);
  // Synced outside the lock: the executors of a parallel build each wait
  // for their own sync, not for everyone's one after the other.
  if (st == 0 && sync_after) st = journal::sync_appended(stg, kObjChanges, &err);
  if (st == 1001 && !err.empty()) return fail(1001, err);
  return st;
}

}  // namespace view

namespace {

using namespace view;

// The build handle installed by view_set_bhandle, by view storage.
struct Installed {
  std::string stg;
  view_bhandle_t bh;
};
std::vector<Installed> g_installed;

int sessions_update(view_handle_t* h, const std::function<int(BldSessions*)>& fn) {
  std::string err;
  int st = locked_update(
      h->stg, kSessions,
      [&](const std::string& data, std::string* out, bool* write) {
        BldSessions s;
        if (!data.empty() && bld_sessions_decode(data.data(), data.size(), &s, &err) != 0) {
          err = h->stg + "/" + kSessions + ": " + err;
          return 1001;
        }
        int r = fn(&s);
        if (r == 0) {
          *out = bld_sessions_encode(s);
          *write = true;
        }
        return r;
      },
      &err);
  if (st == 1001 && !err.empty()) return fail(1001, err);
  return st;
}

int sessions_read(view_handle_t* h, BldSessions* s) {
  std::string data, err;
  *s = BldSessions{};
  int st = read_whole(h->stg, kSessions, &data, &err);
  if (st == 1002) return 0;
  if (st == 0) st = bld_sessions_decode(data.data(), data.size(), s, &err);
  if (st != 0) return fail(1001, h->stg + "/" + kSessions + ": " + err);
  return 0;
}

const Installed* installed(view_handle_t* h) {
  for (const Installed& i : g_installed)
    if (i.stg == h->stg) return &i;
  return nullptr;
}

bool plain_leaf(const char* leaf) {
  return leaf && *leaf && !strchr(leaf, '/') && strcmp(leaf, ".") != 0 && strcmp(leaf, "..") != 0 &&
         strlen(leaf) < 256;
}

}  // namespace

extern "C" {

int view_bld_session_flags(view_handle_t* handle, const char* text, uint32_t flags,
                           uint32_t* session) {
  (void)flags;
  if (session) *session = 0;
  if (!handle || !session || (text && *text)) return fail(VIEW_ST_BAD_ARG, "bad build session");
  uint32_t got = 0;
  int st = sessions_update(handle, [&](BldSessions* s) {
    // A builder killed never ends its session: the oldest go first.
    while (s->open.size() >= VIEW_BLD_MAX_SESSIONS) s->open.erase(s->open.begin());
    got = ++s->last;
    if (got == 0) got = s->last = 1;
    BldSession b;
    b.session = got;
    b.builder = VIEW_BLDR_MAKE;
    b.ref_time = static_cast<int64_t>(time(nullptr));
    b.pid = static_cast<uint32_t>(getpid());
    s->open.push_back(b);
    return 0;
  });
  if (st == 0) *session = got;
  return st;
}

int view_bld_session_free(view_handle_t* handle, uint32_t session) {
  if (!handle) return fail(VIEW_ST_BAD_ARG, "no view handle");
  return sessions_update(handle, [&](BldSessions* s) {
    auto it = std::find_if(s->open.begin(), s->open.end(),
                           [&](const BldSession& b) { return b.session == session; });
    if (it == s->open.end()) return fail(VIEW_ST_NO_ENTRY, "no such build session");
    s->open.erase(it);
    return 0;
  });
}

int view_bld_session_check(view_handle_t* handle) {
  if (!handle) return fail(VIEW_ST_BAD_ARG, "no view handle");
  // Starting one takes the lock (made when missing) and replaces the table
  // in the storage directory.
  std::string lock = handle->stg + "/" + kSessions + ".lock";
  bool have_lock = access(lock.c_str(), F_OK) == 0;
  if (have_lock ? access(lock.c_str(), R_OK | W_OK) != 0
                : access(handle->stg.c_str(), W_OK | X_OK) != 0)
    return fail(1001, handle->stg + "/" + kSessions + ": cannot lock: " + strerror(errno));
  if (have_lock && access(handle->stg.c_str(), W_OK | X_OK) != 0)
    return fail(1001, handle->stg + "/" + kSessions + ": " + strerror(errno));
  BldSessions s;
  return sessions_read(handle, &s);
}

int view_set_bhandle(view_handle_t* handle, const view_bhandle_t* bhandle) {
  if (!handle || !bhandle) return fail(VIEW_ST_BAD_ARG, "no view or build handle");
  BldSessions s;
  int st = sessions_read(handle, &s);
  if (st != 0) return st;
  if (std::none_of(s.open.begin(), s.open.end(),
                   [&](const BldSession& b) { return b.session == bhandle->session; }))
    return fail(VIEW_ST_NO_ENTRY, "no such build session");
  for (Installed& i : g_installed)
    if (i.stg == handle->stg) {
      i.bh = *bhandle;
      return 0;
    }
  g_installed.push_back({handle->stg, *bhandle});
  return 0;
}

int view_bld_get_ref_time(view_handle_t* handle, int64_t* ref_time) {
  if (ref_time) *ref_time = 0;
  if (!handle || !ref_time) return fail(VIEW_ST_BAD_ARG, "no view handle");
  const Installed* i = installed(handle);
  if (!i) return fail(VIEW_ST_NO_ENTRY, "no build handle installed");
  BldSessions s;
  int st = sessions_read(handle, &s);
  if (st != 0) return st;
  for (const BldSession& b : s.open)
    if (b.session == i->bh.session) {
      *ref_time = b.ref_time;
      return 0;
    }
  return fail(VIEW_ST_NO_ENTRY, "the build session has ended");
}

int view_obj_register(view_handle_t* handle, const char* pname, uint32_t mtype,
                      const tbs_oid_t* oid, view_obj_rec_t* rec) {
  if (rec) memset(rec, 0, sizeof *rec);
  if (!handle || !pname) return fail(VIEW_ST_BAD_ARG, "no view handle or pathname");
  struct stat sb;
  if (lstat(pname, &sb) != 0)
    return fail(VIEW_ST_NO_FILE, std::string(pname) + ": " + strerror(errno));
  struct Ctx {
    const struct stat* sb;
    uint32_t mtype;
    const tbs_oid_t* oid;
    view_obj_rec_t out;
  } ctx{&sb, mtype, oid, {}};
  int st = obj_table_update(
      handle->stg,
      [](void* vp, ObjTable* t, bool* changed) {
        Ctx* c = static_cast<Ctx*>(vp);
        uint64_t dev = static_cast<uint64_t>(c->sb->st_dev);
        uint64_t ino = static_cast<uint64_t>(c->sb->st_ino);
        int64_t mt =
            static_cast<int64_t>(c->sb->st_mtim.tv_sec) * 1000000000 + c->sb->st_mtim.tv_nsec;
        view_obj_rec_t* r = t->find(dev, ino);
        if (!r) r = t->add(dev, ino);
        if (c->oid || r->serial == 0) {
          if (c->oid)
            r->oid = *c->oid;
          else if (tbs_oid_create(&r->oid) != 0)
            return fail(1001, "cannot make an object identifier");
          r->serial = ++t->last_serial;
        }
        r->mtype = c->mtype;
        r->size = static_cast<uint64_t>(c->sb->st_size);
        r->mtime_ns = mt;
        c->out = *r;
        *changed = true;
        return 0;
      },
      // Synced when the process ends (or by the next synced change of the
      // table), one sync for a whole build: a record lost to a crash of the
      // host costs a rebuild.
      &ctx, false);
  if (st == 0 && rec) *rec = ctx.out;
  return st;
}

int view_obj_lookup(view_handle_t* handle, uint64_t dev, uint64_t ino, view_obj_rec_t* rec) {
  if (!handle) return fail(VIEW_ST_BAD_ARG, "no view handle");
  std::string err;
  std::lock_guard<std::mutex> hold(g_cache_lock);
  Cached& c = cache()[handle->stg];
  if (read_refresh(handle->stg, &c, &err) != 0) {
    c.valid = false;
    return fail(1001, err);
  }
  const view_obj_rec_t* o = c.t.peek(dev, ino);
  if (!o) return VIEW_ST_NO_ENTRY;
  if (rec) *rec = *o;
  return 0;
}

int view_obj_forget(view_handle_t* handle, uint64_t dev, uint64_t ino) {
  if (!handle) return fail(VIEW_ST_BAD_ARG, "no view handle");
  uint64_t key[2] = {dev, ino};
  return obj_table_update(
      handle->stg,
      [](void* vp, ObjTable* t, bool* changed) {
        const uint64_t* k = static_cast<const uint64_t*>(vp);
        if (!t->drop(k[0], k[1])) return static_cast<int>(VIEW_ST_NO_ENTRY);
        *changed = true;
        return 0;
      },
      key);
}

namespace {

// Within one watch hold a folder's real name and copy area stand as first
// found (abs_pname and find_copy_area_shared keep them so for the hold),
// and so does the place of its storage's table: a build step names several
// files of each of a few folders.  A later hold takes them again while the
// name leads to the same folder (the check abs_pname makes) and the copy
// area's search stands by its stamps (find_copy_area_shared's).
struct SeenFolder {
  uint64_t hold = 0;
  std::string dir;   // as named
  std::string real;  // its real name
  dev_t dev = 0;     // the folder the name led to
  ino_t ino = 0;
  std::shared_ptr<const CopyArea> area;
  Cached* c = nullptr;
};
// The name of pname (a file of the folder f, slash its last '/') through
// the folder's real name.
std::string real_path(const SeenFolder& f, const char* pname, const char* slash) {
  return f.real == f.dir ? std::string(pname) : f.real == "/" ? std::string(slash) : f.real + slash;
}

struct FolderHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// By the folder's name as given; bounded, as the folders a build names are.
struct SeenFolders {
  std::unordered_map<std::string, SeenFolder, FolderHash, std::equal_to<>> by_name;
  // The one found or made last: a build names a few files of one folder
  // in a row.  Entries stay where they are until the map is cleared.
  SeenFolder* last = nullptr;
  SeenFolder* find(std::string_view dir) {
    if (last && last->dir == dir) return last;
    auto it = by_name.find(dir);
    if (it == by_name.end()) return nullptr;
    return last = &it->second;
  }
};
constexpr size_t kSeenFolders = 1024;

// known: the object's lstat as the caller just took it, else taken here.
int get_oids(const char* pname, const struct stat* known, uint64_t hold, tbs_oid_t* oid,
             tbs_oid_t* elem, uint32_t* mtype) {
  if (oid) *oid = tbs_oid_null;
  if (elem) *elem = tbs_oid_null;
  if (mtype) *mtype = 0;
  if (!pname || !*pname) return fail(VIEW_ST_BAD_ARG, "no pathname");
  // Found through a plain pointer once made: a thread's own object with a
  // destructor is asked for its guard and its place at every use.
  thread_local SeenFolders* seen_at = nullptr;
  if (!seen_at) {
    thread_local SeenFolders kept;
    seen_at = &kept;
  }
  SeenFolders& seen = *seen_at;
  // An absolute name of a file in a folder seen in this hold (a folder is
  // kept only when named plainly, so its leaf is all there is to check).
  const char* slash = strrchr(pname, '/');
  // Whether the leaf is "." or "..", told by its bytes (asked for every name).
  const bool dots =
      slash && slash[1] == '.' && (slash[2] == '\0' || (slash[2] == '.' && slash[3] == '\0'));
  const bool plain = hold && known && !S_ISDIR(known->st_mode) && pname[0] == '/' &&
                     slash != pname && slash[1] && !dots;
  const std::string_view dir_named =
      plain ? std::string_view(pname, static_cast<size_t>(slash - pname)) : std::string_view();
  SeenFolder* folder = nullptr;
  if (plain) {
    SeenFolder* f = seen.find(dir_named);
    if (f && f->hold) folder = f;
  }
  // A folder seen in an earlier hold: its name must still lead to the
  // folder it did, taken before its name is resolved again (a change after
  // it is seen by the next hold's check).
  struct stat dsb;
  bool have_dsb = false;
  bool real_stands = false;  // folder->real is still its real name
  if (folder && folder->hold != hold) {
    have_dsb = stat(folder->dir.c_str(), &dsb) == 0;
    if (have_dsb && dsb.st_dev == folder->dev && dsb.st_ino == folder->ino) {
      real_stands = true;
      std::shared_ptr<const CopyArea> again;
      if (copy_area_stamped(folder->real, &again)) {
        if (again != folder->area) {
          folder->area = std::move(again);
          folder->c = nullptr;
        }
        folder->hold = hold;
      }
    } else {
      folder = nullptr;
    }
  }
  const bool fast = folder && folder->hold == hold;
  std::string path;
  // The copy area as found, not a copy of it: only its storage is needed.
  // A folder seen in this hold keeps its own for the whole call.
  std::shared_ptr<const CopyArea> area;
  const CopyArea* ca_at = nullptr;
  Cached* cached = nullptr;
  // The caller's status where it gave one, else the one taken here.
  const struct stat* sbp = known;
  struct stat own;
  if (fast) {
    ca_at = folder->area.get();
    cached = folder->c;
  } else {
    if (real_stands) {
      path = real_path(*folder, pname, slash);
    } else {
      if (plain && !have_dsb) have_dsb = stat(std::string(dir_named).c_str(), &dsb) == 0;
      path = abs_pname(pname);
    }
    bool have = true;
    if (!known) {
      have = lstat(path.c_str(), &own) == 0;
      sbp = &own;
    }
    const int lstat_errno = errno;
    int st = find_copy_area_shared(path, have ? sbp : nullptr, &area, nullptr);
    if (st != 0) return st;
    if (!have) return fail(VIEW_ST_NO_FILE, path + ": " + strerror(lstat_errno));
    ca_at = area.get();
  }
  const CopyArea& ca = *ca_at;
  const struct stat& sb = *sbp;
  {
    // The table as this process last read it, brought up to date by what
    // the journal gained: a build asks about many names in a row.
    std::string err;
    // Taken only once the process has a second thread: until then none can
    // come between (threads are made by this one, never from in here).
    std::unique_lock<std::mutex> hold_lock(g_cache_lock, std::defer_lock);
    if (!__libc_single_threaded) hold_lock.lock();
    if (!cached) {
      cached = &cache()[ca.stg];
      if (fast) {
        folder->c = cached;
      } else if (real_stands) {
        folder->area = area;
        folder->c = cached;
        folder->hold = hold;
      } else if (plain && have_dsb && already_folded(dir_named)) {
        const size_t cut = path.rfind('/');
        if (seen.by_name.size() >= kSeenFolders) seen.by_name.clear();
        SeenFolder& f = seen.by_name[std::string(dir_named)];
        seen.last = &f;
        f.hold = hold;
        f.dir.assign(dir_named);
        f.real.assign(path, 0, cut == 0 ? 1 : cut);
        f.dev = dsb.st_dev;
        f.ino = dsb.st_ino;
        f.area = area;
        f.c = cached;
      }
    }
    Cached& c = *cached;
    // Brought up to date in this hold already (read_refresh's first test,
    // made here with the hold taken above): most names of a build are.
    const bool current = hold && c.valid && c.held == hold;
    if (!current && read_refresh(ca.stg, &c, &err) != 0) {
      c.valid = false;
      return fail(1001, err);
    }
    int64_t mt = static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
    const view_obj_rec_t* o =
        c.t.peek(static_cast<uint64_t>(sb.st_dev), static_cast<uint64_t>(sb.st_ino));
    if (o && o->size == static_cast<uint64_t>(sb.st_size) && o->mtime_ns == mt) {
      if (oid) *oid = o->oid;
      if (mtype) *mtype = o->mtype;
      return 0;
    }
  }
  // Named by its real folder only when the table does not know it.
  if (fast) path = real_path(*folder, pname, slash);
  tbs_oid_t obj{}, el{};
  uint32_t mt2 = 0, ftype = 0, flags = 0, rule = 0;
  char buf[1024];
  int st = view_ws_lookup_pn(path.c_str(), 0, 1, 0, nullptr, &obj, &el, &mt2, &ftype, &flags,
                             nullptr, &rule, nullptr, sizeof buf, buf);
  if (st != 0) return st;
  if (oid) *oid = obj;
  if (elem) *elem = el;
  if (mtype) *mtype = mt2;
  return 0;
}

}  // namespace

int view_get_oids(const char* pname, int case_insens, tbs_oid_t* oid, tbs_oid_t* elem,
                  uint32_t* mtype) {
  (void)case_insens;
  return get_oids(pname, nullptr, os_watch_held(), oid, elem, mtype);
}

int view_get_oids_known(const char* pname, const struct stat* sb, tbs_oid_t* oid, tbs_oid_t* elem,
                        uint32_t* mtype) {
  return get_oids(pname, sb, os_watch_held(), oid, elem, mtype);
}

int view_get_oids_held(const char* pname, const struct stat* sb, uint64_t hold, tbs_oid_t* oid,
                       tbs_oid_t* elem, uint32_t* mtype) {
  return get_oids(pname, sb, hold, oid, elem, mtype);
}

int view_wink_in(view_handle_t* handle, const view_fhandle_t* dir, const char* leaf,
                 const tbs_oid_t* oid) {
  if (!handle || !dir || !oid || !memchr(dir->pname, '\0', sizeof dir->pname) || !plain_leaf(leaf))
    return fail(VIEW_ST_BAD_ARG, "bad directory handle or leaf");
  if (!tbs_uuid_eq(&dir->view, &handle->ident.uuid))
    return fail(VIEW_ST_BAD_ARG, "the directory belongs to another view");
  std::string rel;
  CopyArea ca;
  if (find_copy_area(dir->pname, &ca, &rel) != 0 || ca.stg != handle->stg)
    return fail(VIEW_ST_BAD_ARG, std::string(dir->pname) + " is not in the view's copy area");
  char text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(oid, text, sizeof text);
  std::vector<std::string> pools = {handle->stg + "/d/ddft/" + text};
  // Then the pools of the repositories the view loads from.
  uint32_t cursor = 0;
  for (int done = 0; !done;) {
    view_vob_inv_t recs[10];
    int count = 0;
    if (view_inventory_vobs(handle, &cursor, 0, 10, recs, &count, &done) != 0) break;
    for (int i = 0; i < count; i++) {
      char host[64], path[1024];
      if (view_vob_get_path(handle, &recs[i].replica, sizeof host, host, sizeof path, path) == 0)
        pools.push_back(std::string(path) + "/d/ddft/" + text);
    }
    if (count == 0) break;
  }
  std::string dst = std::string(dir->pname) + "/" + leaf;
  for (const std::string& src : pools) {
    struct stat sb;
    if (stat(src.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
    if (os_clone_file(src.c_str(), dst.c_str(), sb.st_mode & 0777, nullptr) != 0)
      return fail(1001, dst + ": " + strerror(errno));
    return view_obj_register(handle, dst.c_str(), 9, oid, nullptr);
  }
  return fail(VIEW_ST_NO_FILE, std::string("no pool holds the data of derived object ") + text);
}

namespace {

std::string cr_dir(view_handle_t* handle) {
  return handle->stg + "/d/cr";
}
std::string oid_name(const tbs_oid_t* oid) {
  char text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(oid, text, sizeof text);
  return text;
}

// A record's file is new under its object's name: written unnamed and
// linked in whole at that name, with no temporary name to rename.  Where
// that cannot be (a name already there, no unnamed files) it is replaced
// the usual way.  -1 with errno ENOENT when the folder is missing.
int put_new_file(const std::string& dir, const std::string& name, const void* body, size_t len,
                 mode_t mode) {
  int fd = os_open_unnamed(dir.c_str(), O_WRONLY, mode);
  if (fd < 0 && errno == ENOENT) return -1;
  if (fd >= 0) {
    const std::string to = dir + "/" + name;
    const bool ok = fchmod(fd, mode) == 0 && os_write_full(fd, body, len) == 0 &&
                    os_link_unnamed(fd, to.c_str()) == 0;
    close(fd);
    if (ok) return 0;
  }
  return os_replace_file_unsynced(dir.c_str(), name.c_str(), body, len, mode);
}

}  // namespace

int view_do_put_cr(view_handle_t* handle, const tbs_oid_t* oid, const tbs_cr_t* cr) {
  if (!handle || !oid || tbs_oid_is_null(oid) || !cr)
    return fail(VIEW_ST_BAD_ARG, "no view handle, object or record");
  void* body = nullptr;
  size_t len = 0;
  if (tbs_cr_encode(cr, &body, &len) != 0) return fail(1001, "cannot encode the record");
  const std::string dir = cr_dir(handle);
  int st = 0;
  // Never synced, as the build's own outputs are not: the record only
  // serves listings, so a crash of the host costs at most that listing.
  // The folder is made only when the first record finds it missing.
  const std::string name = oid_name(oid);
  if (put_new_file(dir, name, body, len, 0444) != 0 &&
      (errno != ENOENT || os_make_dirs(dir.c_str(), 0755, nullptr, 0) != 0 ||
       put_new_file(dir, name, body, len, 0444) != 0))
    st = fail(1001, dir + ": " + strerror(errno));
  stg_free(body);
  return st;
}

int view_do_get_cr(view_handle_t* handle, const tbs_oid_t* oid, tbs_cr_t* cr) {
  if (cr) memset(cr, 0, sizeof *cr);
  if (!handle || !oid || !cr) return fail(VIEW_ST_BAD_ARG, "no view handle, object or record");
  const std::string path = cr_dir(handle) + "/" + oid_name(oid);
  std::string data;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? VIEW_ST_NO_ENTRY : fail(1001, path + ": " + strerror(errno));
  const int rc = os_read_all(fd, data);
  const int e = errno;
  close(fd);
  if (rc != 0) return fail(1001, path + ": " + strerror(e));
  // What a crash of the host leaves of a record whose data never reached
  // the disk: no record.
  if (data.empty()) return VIEW_ST_NO_ENTRY;
  if (tbs_cr_decode(data.data(), data.size(), cr) != 0)
    return fail(1001, path + ": a damaged record");
  return 0;
}

int view_do_drop_cr(view_handle_t* handle, const tbs_oid_t* oid) {
  if (!handle || !oid) return fail(VIEW_ST_BAD_ARG, "no view handle or object");
  const std::string path = cr_dir(handle) + "/" + oid_name(oid);
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    return fail(1001, path + ": " + strerror(errno));
  return 0;
}

}  // extern "C"
