// view_bld.cpp - build sessions, the object table and winkin of a snapshot
// view (formats in view/view_bld.h).
#include "view/view_bld.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "os/bytes.h"
#include "os/clone.h"
#include "os/file.h"
#include "os/replace.h"
#include "view_int.h"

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
  os_put_le64(p + 16, t.last_serial);
  char* r = p + kObjHeader;
  for (const view_obj_rec_t& o : t.recs) {
    os_put_le64(r, o.dev);
    os_put_le64(r + 8, o.ino);
    memcpy(r + 16, &o.oid, 16);
    os_put_le32(r + 32, o.mtype);
    os_put_le64(r + 40, o.serial);
    os_put_le64(r + 48, o.size);
    os_put_le64(r + 56, static_cast<uint64_t>(o.mtime_ns));
    r += kObjRec;
  }
  os_put_le32(r, stg_crc32(p, out.size() - 4));
  return out;
}

int obj_table_decode(const void* data, size_t n, ObjTable* t, std::string* err) {
  const char* p = static_cast<const char*>(data);
  *t = ObjTable{};
  if (n < kObjHeader + 4) return bad(err, "too short");
  if (memcmp(p, "TVOT", 4) != 0) return bad(err, "not an object table");
  if (os_le16(p + 4) != 1) return bad(err, "unknown format");
  uint32_t count = os_le32(p + 8);
  if (count > kMaxObjects || n != kObjHeader + kObjRec * static_cast<size_t>(count) + 4)
    return bad(err, "record count does not match the size");
  if (os_le32(p + n - 4) != stg_crc32(p, n - 4)) return bad(err, "checksum mismatch");
  t->last_serial = os_le64(p + 16);
  t->recs.resize(count);
  const char* r = p + kObjHeader;
  for (uint32_t i = 0; i < count; i++, r += kObjRec) {
    view_obj_rec_t& o = t->recs[i];
    o.dev = os_le64(r);
    o.ino = os_le64(r + 8);
    memcpy(&o.oid, r + 16, 16);
    o.mtype = os_le32(r + 32);
    o.serial = os_le64(r + 40);
    o.size = os_le64(r + 48);
    o.mtime_ns = static_cast<int64_t>(os_le64(r + 56));
  }
  return 0;
}

int obj_table_read(const std::string& stg, ObjTable* t, std::string* err) {
  std::string data;
  *t = ObjTable{};
  int st = read_whole(stg, kObjects, &data, err);
  if (st == 1002) return 0;
  if (st != 0) return st;
  st = obj_table_decode(data.data(), data.size(), t, err);
  if (st != 0) *err = stg + "/" + kObjects + ": " + *err;
  return st;
}

int obj_table_update(const std::string& stg, int (*fn)(void* ctx, ObjTable* t, bool* changed),
                     void* ctx) {
  std::string err;
  int st = locked_update(
      stg, kObjects,
      [&](const std::string& data, std::string* out, bool* write) {
        ObjTable t;
        if (!data.empty() && obj_table_decode(data.data(), data.size(), &t, &err) != 0) {
          err = stg + "/" + kObjects + ": " + err;
          return 1001;
        }
        bool changed = false;
        int r = fn(ctx, &t, &changed);
        if (r == 0 && changed) {
          *out = obj_table_encode(t);
          *write = true;
        }
        return r;
      },
      &err);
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
        view_obj_rec_t* r = nullptr;
        for (view_obj_rec_t& o : t->recs)
          if (o.dev == dev && o.ino == ino) r = &o;
        if (!r) {
          t->recs.push_back({});
          r = &t->recs.back();
          r->dev = dev;
          r->ino = ino;
          r->serial = 0;
        }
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
      &ctx);
  if (st == 0 && rec) *rec = ctx.out;
  return st;
}

int view_obj_lookup(view_handle_t* handle, uint64_t dev, uint64_t ino, view_obj_rec_t* rec) {
  if (!handle) return fail(VIEW_ST_BAD_ARG, "no view handle");
  ObjTable t;
  std::string err;
  if (obj_table_read(handle->stg, &t, &err) != 0) return fail(1001, err);
  for (const view_obj_rec_t& o : t.recs)
    if (o.dev == dev && o.ino == ino) {
      if (rec) *rec = o;
      return 0;
    }
  return VIEW_ST_NO_ENTRY;
}

int view_obj_forget(view_handle_t* handle, uint64_t dev, uint64_t ino) {
  if (!handle) return fail(VIEW_ST_BAD_ARG, "no view handle");
  uint64_t key[2] = {dev, ino};
  return obj_table_update(
      handle->stg,
      [](void* vp, ObjTable* t, bool* changed) {
        const uint64_t* k = static_cast<const uint64_t*>(vp);
        auto it = std::find_if(t->recs.begin(), t->recs.end(), [&](const view_obj_rec_t& o) {
          return o.dev == k[0] && o.ino == k[1];
        });
        if (it == t->recs.end()) return static_cast<int>(VIEW_ST_NO_ENTRY);
        t->recs.erase(it);
        *changed = true;
        return 0;
      },
      key);
}

int view_get_oids(const char* pname, int case_insens, tbs_oid_t* oid, tbs_oid_t* elem,
                  uint32_t* mtype) {
  (void)case_insens;
  if (oid) *oid = tbs_oid_null;
  if (elem) *elem = tbs_oid_null;
  if (mtype) *mtype = 0;
  if (!pname || !*pname) return fail(VIEW_ST_BAD_ARG, "no pathname");
  std::string path = abs_pname(pname);
  CopyArea ca;
  std::string rel;
  int st = find_copy_area(path, &ca, &rel);
  if (st != 0) return st;
  struct stat sb;
  if (lstat(path.c_str(), &sb) != 0) return fail(VIEW_ST_NO_FILE, path + ": " + strerror(errno));
  // The table as last read, while its file is the one read (every change
  // replaces the file, so its identity and time tell): a build asks about
  // many names in a row.
  static std::mutex table_lock;
  static struct {
    std::string stg;
    struct stat st {};
    ObjTable t;
  } last;
  std::lock_guard<std::mutex> hold(table_lock);
  struct stat tsb;
  bool have = stat((ca.stg + "/" + kObjects).c_str(), &tsb) == 0;
  if (!have || last.stg != ca.stg || last.st.st_ino != tsb.st_ino || last.st.st_dev != tsb.st_dev ||
      last.st.st_size != tsb.st_size || last.st.st_mtim.tv_sec != tsb.st_mtim.tv_sec ||
      last.st.st_mtim.tv_nsec != tsb.st_mtim.tv_nsec) {
    std::string err;
    last.stg.clear();
    if (obj_table_read(ca.stg, &last.t, &err) != 0) return fail(1001, err);
    if (have) {
      last.stg = ca.stg;
      last.st = tsb;
    }
  }
  const ObjTable& t = last.t;
  int64_t mt = static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
  for (const view_obj_rec_t& o : t.recs)
    if (o.dev == static_cast<uint64_t>(sb.st_dev) && o.ino == static_cast<uint64_t>(sb.st_ino) &&
        o.size == static_cast<uint64_t>(sb.st_size) && o.mtime_ns == mt) {
      if (oid) *oid = o.oid;
      if (mtype) *mtype = o.mtype;
      return 0;
    }
  tbs_oid_t obj{}, el{};
  uint32_t mt2 = 0, ftype = 0, flags = 0, rule = 0;
  char buf[1024];
  st = view_ws_lookup_pn(path.c_str(), 0, 1, 0, nullptr, &obj, &el, &mt2, &ftype, &flags, nullptr,
                         &rule, nullptr, sizeof buf, buf);
  if (st != 0) return st;
  if (oid) *oid = obj;
  if (elem) *elem = el;
  if (mtype) *mtype = mt2;
  return 0;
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

}  // extern "C"
