// vob_do.cpp - shareable derived objects, their containers, reference
// counts and configuration records (vob/vob_do.h).
#include "vob/vob_do.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

#include "db/db_api_do.h"
#include "db/db_misc.h"
#include "os/clone.h"
#include "os/replace.h"
#include "vob/vob_info.h"
#include "vob_data.h"

namespace {

// The container of a derived object, relative to the storage.
std::string container_rel(const tbs_oid_t& oid) {
  return std::string("d/") + VOB_DO_POOL + "/" + vob__oid_text(oid);
}

// Runs fn in one transaction of the link-count area (kind 1 read, 2
// update), committed when fn returns 0.
int lc_call(vob_vob_h_t_struct* v, int kind, vob__db_step fn) {
  if (!vob__valid(v)) return VOB_ST_FAIL;
  // A listing's counts are read in its shared read, which holds their area.
  if (kind == 1 && v->change_depth == 0 && (vob__reads_take_counts() || vob__read_has_counts(v)))
    return vob__call(v, 1, fn);
  vob__end_read(v);
  vob_log_scope log;
  db_handle_t* d = v->db;
  int32_t s = db_start_trans(d, kind, 2);
  if (s != 0) {
    if (d->trans_kind != 0) db_abort_trans(d);
    return vob__st(s);
  }
  int st = fn(d);
  if (kind == 1 || st != 0) {
    if (kind == 1)
      db_end_trans(d);
    else
      db_abort_trans(d);
    return st;
  }
  s = db_end_trans(d);
  if (s != 0) {
    if (d->trans_kind != 0) db_abort_trans(d);
    return vob__st(s);
  }
  return 0;
}

// A call over many objects touches more pages than the cache usually
// keeps (random index entries, a batch's changed pages): while it runs the
// cache holds more, so that each page is read and written once.
// A handful of objects fits the ordinary cache: it is left as it is.
struct bulk_pages {
  bulk_pages(int objects, int pages) : on(objects > 32) {
    if (on) db__misc_bulk_pages(1, pages);
  }
  ~bulk_pages() {
    if (on) db__misc_bulk_pages(0, 0);
  }
  const bool on;
  bulk_pages(const bulk_pages&) = delete;
  bulk_pages& operator=(const bulk_pages&) = delete;
};

// A derived object's name in its directory element: a leaf, or for one
// made in a view-private directory below it the path from there ("a/b/x.o"):
// no empty, "." or ".." component, nothing above the directory.
bool valid_do_name(const char* name) {
  if (!name || !*name || std::strlen(name) > 1023) return false;
  const char* p = name;
  for (;;) {
    const char* end = std::strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return false;
    if (!end) return true;
    p = end + 1;
  }
}

int is_do(db_handle_t* d, uint32_t dbid) {
  int32_t m = 0;
  int s = vob__st(db_obj_get_mtype(d, dbid, &m));
  if (s != 0) return s;
  return m == VOB_MT_DO || m == VOB_MT_DO_VERSION ? 0 : VOB_ST_INVALID;
}

// The views holding the derived object and their counts.
int32_t views_of(db_handle_t* d, const tbs_oid_t* oid, std::vector<int32_t>* counts) {
  int32_t id = 0, n = 0, s = 0;
  do {
    tbs_uuid_t u[32];
    int32_t k[32];
    s = db_do_lc_next_views(d, oid, &id, 32, u, k, &n);
    for (int32_t i = 0; s == 0 && i < n; i++) counts->push_back(k[i]);
  } while (s == 0 && id != 0);
  if (id) db_cursor_close(d, &id);
  return s == DB_ST_NOTHING || s == DB_ST_NOT_FOUND ? 0 : s;
}

// Pages a directory's walk has already touched, handed out again for the
// arrays of the passes after it: each fresh page of a large directory costs
// a fault. Past their room, arrays come from the heap.
class reused_pages {
 public:
  void add(void* block, size_t size) {
    if (block && size) blocks_.emplace_back(static_cast<char*>(block), size);
  }
  // Room for n T, not set.
  template <class T>
  T* take(size_t n) {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= kAlign);
    const size_t bytes = (sizeof(T) * n + kAlign - 1) & ~(kAlign - 1);
    for (auto& [at, left] : blocks_)
      if (bytes <= left) {
        T* p = reinterpret_cast<T*>(at);
        at += bytes;
        left -= bytes;
        return p;
      }
    spilled_.emplace_back(new char[bytes ? bytes : 1]);
    return reinterpret_cast<T*>(spilled_.back().get());
  }
  template <class T>
  T* take(size_t n, const T& value) {
    T* p = take<T>(n);
    std::fill(p, p + n, value);
    return p;
  }

 private:
  static constexpr size_t kAlign = alignof(std::max_align_t);
  std::vector<std::pair<char*, size_t>> blocks_;
  std::vector<std::unique_ptr<char[]>> spilled_;
};

// A walk's entries in one block, grown in place (a large block grows by
// remapping, not copying), so that it can be handed out again whole.
template <class T>
class grown_block {
 public:
  static_assert(std::is_trivially_copyable_v<T>);
  grown_block() = default;
  grown_block(const grown_block&) = delete;
  grown_block& operator=(const grown_block&) = delete;
  ~grown_block() { std::free(at_); }
  // Room for k more after the last, not set: a walk's batch is read into
  // it in place, then kept (commit).
  T* room(size_t k) {
    if (n_ + k > cap_) {
      size_t c = cap_ ? cap_ * 2 : 256;
      while (c < n_ + k) c *= 2;
      void* p = std::realloc(at_, c * sizeof(T));
      if (!p) throw std::bad_alloc();
      at_ = static_cast<T*>(p);
      cap_ = c;
    }
    return at_ + n_;
  }
  // The first k of the room last asked for are entries now.
  void commit(size_t k) { n_ += k; }
  const T* begin() const { return at_; }
  const T* end() const { return at_ + n_; }
  size_t size() const { return n_; }
  // Its entries are no longer read: all its room goes to spare.
  void give_to(reused_pages* spare) {
    spare->add(at_, cap_ * sizeof(T));
    n_ = 0;
  }

 private:
  T* at_ = nullptr;
  size_t n_ = 0, cap_ = 0;
};

// The facts of many derived objects after their kinds, identities and
// names: their counts in one read of area 2, then (for the objects flags
// ask them of) their containers and records, and the containers' paths.
struct facts_reader {
  vob_vob_h_t_struct* h;
  int flags;
  stg_area_t area;
  int count;
  vob_do_facts_t* facts;
  bool held_only;
  // Told the objects once their counts are read (vob_do_dir_get_facts_counted).
  void (*counted)(void*, const vob_do_facts_t*, int) = nullptr;
  void* counted_ctx = nullptr;
  std::vector<const char*> rel;    // containers' pathnames as stored (in the area)
  std::vector<db_dbid_t> holders;  // the containers holding the data; 0 none
  std::vector<char> is_do;         // a derived object (or one checked in)
  // The record the object's own record names (read by the walk); 0: none
  // named, or not read.
  std::vector<db_dbid_t> own_cr;
  // Where the passes' own arrays come from.
  reused_pages* spare;
  facts_reader(vob_vob_h_t_struct* hh, int fl, stg_area_t a, int n, vob_do_facts_t* f,
               reused_pages* sp)
      : h(hh),
        flags(fl),
        area(a),
        count(n),
        facts(f),
        held_only((fl & VOB_DO_FACTS_HELD_ONLY) != 0),
        rel(static_cast<size_t>(n), nullptr),
        holders(static_cast<size_t>(n), 0),
        is_do(static_cast<size_t>(n), 0),
        own_cr(static_cast<size_t>(n), 0),
        spare(sp) {}

  // The containers and the records of the objects for which want(i)
  // holds, in one read.
  template <class Want>
  int read_extras(db_handle_t* d, Want&& want) {
    const bool conts = (flags & VOB_DO_FACTS_CONTAINER) != 0,
               records = (flags & VOB_DO_FACTS_RECORD) != 0;
    if (!conts && !records) return 0;
    // The containers of which; the records (found by OID) of those of
    // them whose own record named none.
    size_t wanted = 0;
    for (int i = 0; i < count; i++) wanted += is_do[static_cast<size_t>(i)] && want(i);
    size_t n_which = 0, n_by_oid = 0, n_named = 0;
    int* which = spare->take<int>(conts ? wanted : 0);
    db_dbid_t* cont = spare->take<db_dbid_t>(conts ? wanted : 0);
    int* by_oid = spare->take<int>(records ? wanted : 0);
    tbs_oid_t* oids = spare->take<tbs_oid_t>(records ? wanted : 0);
    int* named = spare->take<int>(records ? wanted : 0);
    for (int i = 0; i < count; i++) {
      if (!is_do[static_cast<size_t>(i)] || !want(i)) continue;
      if (conts) {
        which[n_which] = i;
        cont[n_which++] = holders[static_cast<size_t>(i)];
      }
      if (records && own_cr[static_cast<size_t>(i)]) {
        named[n_named++] = i;
      } else if (records) {
        by_oid[n_by_oid] = i;
        oids[n_by_oid++] = facts[i].oid;
      }
    }
    // What cannot be read shows as none.
    if (n_which) {
      const char** pnames = spare->take<const char*>(n_which, nullptr);
      if (db_do_data_many(d, static_cast<int32_t>(n_which), cont, nullptr, area, pnames, nullptr) !=
          0)
        return 0;
      for (size_t j = 0; j < n_which; j++)
        if (pnames[j]) take_container(which[j], pnames[j]);
    }
    if (n_by_oid) {
      db_dbid_t* crs = spare->take<db_dbid_t>(n_by_oid, 0);
      if (db_do_data_many(d, static_cast<int32_t>(n_by_oid), nullptr, oids, area, nullptr, crs) !=
          0)
        return 0;
      for (size_t j = 0; j < n_by_oid; j++) facts[by_oid[j]].cr_dbid = crs[j];
    }
    for (size_t j = 0; j < n_named; j++)
      facts[named[j]].cr_dbid = own_cr[static_cast<size_t>(named[j])];
    return 0;
  }

  // A container's pathname as stored; one that the engine's reply of
  // 1,024 bytes for one container would cut shows as none.
  void take_container(int i, const char* pname) {
    if (std::strlen(pname) < 1024) rel[static_cast<size_t>(i)] = pname;
  }

  bool held(int i) const {
    return is_do[static_cast<size_t>(i)] && (facts[i].refs > 0 || facts[i].shared);
  }

  // The counts; with held_only, then the containers and records of the
  // objects held; then the containers' paths.
  int finish() {
    size_t m = 0;
    for (int i = 0; i < count; i++) m += facts[i].mtype != 0;
    tbs_oid_t* oids = spare->take<tbs_oid_t>(m);
    int* of = spare->take<int>(m);
    for (int i = 0, j = 0; i < count; i++)
      if (facts[i].mtype) {
        oids[j] = facts[i].oid;
        of[j++] = i;
      }
    db_do_lc_entry_t* lc = spare->take<db_do_lc_entry_t>(m, db_do_lc_entry_t{});
    const int read = m == 0 ? 0 : lc_call(h, 1, [&](db_handle_t* d) {
      return vob__st(db_do_lc_get_many(d, oids, static_cast<int32_t>(m), area, lc));
    });
    // Counts that cannot be read show as none.
    if (read == 0)
      for (size_t j = 0; j < m; j++) {
        vob_do_facts_t& f = facts[of[j]];
        const db_do_lc_entry_t& e = lc[j];
        f.refs = e.total;
        int holding = 0;
        for (int32_t k = 0; k < e.n_views; k++) holding += e.counts[k] > 0;
        f.shared = f.has_info && holding > 1;
        f.n_views = e.n_views;
        f.views = e.views;
        f.view_counts = e.counts;
      }
    if (counted) counted(counted_ctx, facts, count);
    if (held_only && (flags & (VOB_DO_FACTS_CONTAINER | VOB_DO_FACTS_RECORD))) {
      bool any = false;
      for (int i = 0; i < count && !any; i++) any = held(i);
      const int st = !any ? 0 : vob__call(h, 1, [&](db_handle_t* d) {
        return read_extras(d, [&](int i) { return held(i); });
      });
      if (st != 0) return st;
    }
    // Each path under the storage is put together in the area once, all in
    // one block; one where its object was made is not, when so asked.
    const size_t stg = h->storage.size();
    const bool expected = (flags & VOB_DO_FACTS_EXPECTED) != 0;
    static constexpr char kPool[] = "d/" VOB_DO_POOL "/";
    constexpr size_t pool = sizeof kPool - 1;
    size_t* lens = spare->take<size_t>(static_cast<size_t>(count), 0);
    size_t room = 0;
    for (int i = 0; i < count; i++) {
      const char* r = rel[static_cast<size_t>(i)];
      if (!r || !*r) continue;
      const size_t n = std::strlen(r);
      if (r[0] == '/') {
        facts[i].container = r;
        continue;
      }
      if (stg + 1 + n >= 1024) continue;
      if (expected && n == pool + TBS_OID_STR_SIZE - 1 && std::memcmp(r, kPool, pool) == 0) {
        char text[TBS_OID_STR_SIZE];
        tbs_oid_to_str(&facts[i].oid, text, sizeof text);
        if (std::memcmp(r + pool, text, TBS_OID_STR_SIZE) == 0) {
          facts[i].container_expected = 1;
          continue;
        }
      }
      lens[i] = n;
      room += stg + 1 + n + 1;
    }
    char* block = room ? static_cast<char*>(stg_alloc(area, room)) : nullptr;
    for (int i = 0; i < count && block; i++) {
      const char* r = rel[static_cast<size_t>(i)];
      const size_t n = lens[i];
      if (!n) continue;
      char* abs = block;
      block += stg + 1 + n + 1;
      std::memcpy(abs, h->storage.data(), stg);
      abs[stg] = '/';
      std::memcpy(abs + stg + 1, r, n + 1);
      facts[i].container = abs;
    }
    return 0;
  }
};
}  // namespace

extern "C" {

int vob_do_create_with_cr(vob_vob_h_t_struct* h, const vob_view_ident_t* view, int n,
                          const vob_do_new_t* dos, const tbs_cr_t* cr, int n_subs,
                          const uint32_t* subs, vob_event_info_t* event, uint32_t* dbids,
                          uint32_t* cr_dbid) {
  if (!vob__valid(h) || !view || n < 1 || !dos || !cr || n_subs < 0 || (n_subs && !subs) ||
      !dbids || !cr_dbid)
    return VOB_BAD_ARG();
  for (int i = 0; i < n; i++)
    if (!dos[i].dir || !valid_do_name(dos[i].name)) return VOB_BAD_ARG();
  void* body = nullptr;
  size_t len = 0;
  if (tbs_cr_encode(cr, &body, &len) != 0) return VOB_BAD_ARG();
  // The containers first: a record never names data that is not there.
  std::vector<std::string> made;
  std::vector<struct stat> stats(static_cast<size_t>(n));
  auto drop_made = [&] {
    for (const auto& p : made) vob__remove_stg_file(p);
  };
  std::string pool = h->storage + "/d/" + VOB_DO_POOL;
  int st = 0;
  if (os_make_dirs(pool.c_str(), 0755, nullptr, 0) != 0) {
    vob__say("Unable to create derived-object pool \"%s\": %s\n", pool.c_str(), strerror(errno));
    st = VOB_ST_FAIL;
  }
  for (int i = 0; st == 0 && i < n; i++) {
    if (!dos[i].data_path) continue;
    std::string dst = h->storage + "/" + container_rel(dos[i].oid);
    if (os_clone_file(dos[i].data_path, dst.c_str(), 0444, nullptr) != 0 ||
        stat(dst.c_str(), &stats[static_cast<size_t>(i)]) != 0) {
      vob__say("Unable to store derived object data \"%s\": %s\n", dos[i].data_path,
               strerror(errno));
      st = VOB_ST_FAIL;
      break;
    }
    made.push_back(dst);
  }
  if (st != 0) {
    stg_free(body);
    drop_made();
    return st;
  }
  VOB_FAULT_POINT("do_create_containers_copied");
  std::vector<tbs_oid_t> oids;
  for (int i = 0; i < n; i++) oids.push_back(dos[i].oid);
  db_dbid_t crid = 0;
  st = vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t vdb = 0;
    int32_t created = 0;
    int s = vob__st(db_view_create(d, &view->uuid, view->host, view->storage, &vdb, &created));
    std::vector<db_dbid_t> objs;
    for (int i = 0; s == 0 && i < n; i++) {
      fstat_db_t fs = vob__creator_fstat(0100444);
      if (dos[i].data_path) fs.v64 = static_cast<uint64_t>(stats[static_cast<size_t>(i)].st_mtime);
      db_dbid_t o = 0;
      s = vob__st(db_obj_create(d, &dos[i].oid, VOB_MT_DO, nullptr, 0, 0, &fs, &o));
      if (s == 0) s = vob__write_event(d, o, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
      objs.push_back(o);
    }
    db_cr_data_t data{TBS_CR_BODY_KIND, static_cast<uint32_t>(len), body};
    if (s == 0)
      s = vob__st(db_cr_create(d, 0, &data, oids.data(), n, subs, n_subs, 0, 0, nullptr, 0, &crid));
    for (int i = 0; s == 0 && i < n; i++) {
      const db_dbid_t dir = dos[i].dir;
      const char* nm = dos[i].name;
      db_dbid_t holder = vdb;
      int32_t in_cont = 0;
      if (dos[i].data_path) {
        s = vob__st(db_container_create(d, container_rel(dos[i].oid).c_str(), &holder));
        in_cont = 1;
      }
      if (s == 0)
        s = vob__st(db_do_set_info(d, objs[static_cast<size_t>(i)], &dir, &nm, 1, in_cont, holder,
                                   0, crid));
    }
    for (int i = 0; s == 0 && i < n; i++) dbids[i] = objs[static_cast<size_t>(i)];
    return s;
  });
  stg_free(body);
  if (st != 0) {
    drop_made();
    return st;
  }
  *cr_dbid = crid;
  VOB_FAULT_POINT("do_create_before_counts");
  return lc_call(h, 2, [&](db_handle_t* d) {
    int s = 0;
    for (int i = 0; s == 0 && i < n; i++) {
      s = vob__st(db_do_lc_create(d, &oids[static_cast<size_t>(i)]));
      if (s == 0) s = vob__st(db_do_lc_update(d, &oids[static_cast<size_t>(i)], &view->uuid, 1));
    }
    return s;
  });
}

int vob_do_get_info(vob_vob_h_t_struct* h, uint32_t dbid, int32_t* shared, int32_t* has_data,
                    uint32_t* pool) {
  if (!vob__valid(h) || !dbid || !shared || !has_data) return VOB_BAD_ARG();
  tbs_oid_t oid{};
  int32_t in_cont = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int s = is_do(d, dbid);
    db_dbid_t holder = 0, p = 0, cr = 0;
    if (s == 0)
      s = vob__st(db_do_get_info(d, dbid, nullptr, nullptr, nullptr, &in_cont, &holder, &p, &cr));
    if (s == 0) s = vob__get_oid(d, dbid, &oid);
    if (s == 0 && pool) *pool = p;
    return s;
  });
  if (st != 0) return st;
  *has_data = in_cont ? 1 : 0;
  int32_t sh = 0;
  st = vob_do_oid_get_shared(h, &oid, &sh);
  *shared = st == 0 ? sh : 0;
  return 0;
}

int vob_do_get_names(vob_vob_h_t_struct* h, uint32_t dbid, stg_area_t area, uint32_t** dirs,
                     char*** names, int* count) {
  if (!vob__valid(h) || !dbid || !area || !dirs || !names || !count) return VOB_BAD_ARG();
  *dirs = nullptr;
  *names = nullptr;
  *count = 0;
  return vob__call(h, 1, [&](db_handle_t* d) {
    int s = is_do(d, dbid);
    if (s != 0) return s;
    db_dbid_t* ds = nullptr;
    char** ns = nullptr;
    int32_t k = 0, in_cont = 0;
    db_dbid_t holder = 0, p = 0, cr = 0;
    s = vob__st(db_do_get_info(d, dbid, &ds, &ns, &k, &in_cont, &holder, &p, &cr));
    if (s != 0) return s;
    if (k > 0) {
      *dirs = static_cast<uint32_t*>(stg_alloc(area, sizeof(uint32_t) * static_cast<size_t>(k)));
      *names = static_cast<char**>(stg_alloc(area, sizeof(char*) * static_cast<size_t>(k)));
      for (int32_t i = 0; i < k; i++) {
        (*dirs)[i] = ds[i];
        (*names)[i] = stg_area_strdup(area, ns[i] ? ns[i] : "");
      }
    }
    *count = k;
    db_do_free_info(d, ds, ns, k);
    return 0;
  });
}

int vob_do_add_name(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t dir, const char* leaf) {
  if (!vob__valid(h) || !dbid || !dir || !valid_do_name(leaf)) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = is_do(d, dbid);
    if (s != 0) return s;
    db_dbid_t* ds = nullptr;
    char** ns = nullptr;
    int32_t k = 0, in_cont = 0;
    db_dbid_t holder = 0, p = 0, cr = 0;
    s = vob__st(db_do_get_info(d, dbid, &ds, &ns, &k, &in_cont, &holder, &p, &cr));
    if (s != 0) return s;
    std::vector<db_dbid_t> dirs(ds, ds + k);
    std::vector<std::string> names;
    bool had = false;
    for (int32_t i = 0; i < k; i++) {
      names.push_back(ns[i] ? ns[i] : "");
      had = had || (ds[i] == dir && names.back() == leaf);
    }
    db_do_free_info(d, ds, ns, k);
    if (had) return 0;
    dirs.push_back(dir);
    names.push_back(leaf);
    std::vector<const char*> ptrs;
    for (const auto& n : names) ptrs.push_back(n.c_str());
    return vob__st(
        db_do_set_info(d, dbid, dirs.data(), ptrs.data(), k + 1, in_cont, holder, p, cr));
  });
}

int vob_do_container_pname(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf) {
  if (!vob__valid(h) || !dbid || !buf || !size) return VOB_BAD_ARG();
  std::string rel;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int s = is_do(d, dbid);
    int32_t in_cont = 0;
    db_dbid_t holder = 0, p = 0, cr = 0;
    if (s == 0)
      s = vob__st(db_do_get_info(d, dbid, nullptr, nullptr, nullptr, &in_cont, &holder, &p, &cr));
    if (s != 0) return s;
    if (!in_cont) return static_cast<int>(VOB_ST_NOT_FOUND);
    char path[1024];
    s = vob__st(db_container_get_pname(d, holder, sizeof path, path));
    if (s == 0) rel = path;
    return s;
  });
  if (st != 0) return st;
  return vob__copy(rel.empty() || rel[0] == '/' ? rel : h->storage + "/" + rel, size, buf);
}

int vob_do_next_named_dos(vob_vob_h_t_struct* h, uint32_t dir, const char* name,
                          vob_cursor_h_t_struct** cursor, int max, uint32_t* dbids, int* count) {
  if (!vob__valid(h) || !dir || !cursor || max <= 0 || !dbids || !count) return VOB_BAD_ARG();
  std::string nm = name ? name : "";
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_do_next_named_dos(d, id, dir, name ? nm.c_str() : nullptr, max, dbids, n);
  });
}

int vob_do_next_dos_in_junk_dir(vob_vob_h_t_struct* h, uint32_t dir, vob_cursor_h_t_struct** cursor,
                                int max, uint32_t* dbids, int* count) {
  return vob_do_next_named_dos(h, dir, nullptr, cursor, max, dbids, count);
}

int vob_do_oid_get_ref(vob_vob_h_t_struct* h, const tbs_oid_t* oid, int32_t* refs) {
  if (!vob__valid(h) || !oid || !refs) return VOB_BAD_ARG();
  int32_t total = 0;
  int st = lc_call(h, 1, [&](db_handle_t* d) { return vob__st(db_do_lc_get(d, oid, &total)); });
  if (st == 0) *refs = total;
  return st;
}

int vob_do_oid_get_shared(vob_vob_h_t_struct* h, const tbs_oid_t* oid, int32_t* shared) {
  if (!vob__valid(h) || !oid || !shared) return VOB_BAD_ARG();
  std::vector<int32_t> counts;
  int st = lc_call(h, 1, [&](db_handle_t* d) { return vob__st(views_of(d, oid, &counts)); });
  if (st != 0) return st;
  int holders = 0;
  for (int32_t c : counts) holders += c > 0;
  *shared = holders > 1;
  return 0;
}

int vob_do_get_ref(vob_vob_h_t_struct* h, uint32_t dbid, int32_t* refs) {
  if (!vob__valid(h) || !dbid || !refs) return VOB_BAD_ARG();
  tbs_oid_t oid{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int s = is_do(d, dbid);
    return s ? s : vob__get_oid(d, dbid, &oid);
  });
  return st ? st : vob_do_oid_get_ref(h, &oid, refs);
}

int vob_do_oid_get_view_ref(vob_vob_h_t_struct* h, const tbs_oid_t* oid, const tbs_uuid_t* view,
                            int32_t* refs) {
  if (!vob__valid(h) || !oid || !view || !refs) return VOB_BAD_ARG();
  int32_t now = 0, got = 0;
  int st = lc_call(h, 1, [&](db_handle_t* d) {
    int s = vob__st(db_do_get_view_link_counts(d, view, oid, 1, &now, &got));
    return s == VOB_ST_NOT_FOUND ? 0 : s;
  });
  if (st == 0) *refs = now;
  return st;
}

int vob_ob_next_do_oid_refs(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                            tbs_oid_t* oids, int32_t* refs, int* count) {
  if (!vob__valid(h) || !cursor || max <= 0 || !oids || !refs || !count) return VOB_BAD_ARG();
  *count = 0;
  vob_cursor_h_t_struct* c = *cursor;
  if (!c) {
    auto fresh = std::make_unique<vob_cursor_h_t_struct>();
    fresh->vob = h;
    int st = lc_call(h, 1, [&](db_handle_t* d) {
      int32_t id = 0, n = 0, s = 0;
      do {
        tbs_oid_t o[64];
        int32_t t[64];
        s = db_do_lc_next_link_counts(d, -1, &id, 64, o, t, &n);
        for (int32_t i = 0; s == 0 && i < n; i++) {
          fresh->oids.push_back(o[i]);
          fresh->counts.push_back(t[i]);
        }
      } while (s == 0 && id != 0);
      if (id) db_cursor_close(d, &id);
      return s == DB_ST_NOTHING || s == DB_ST_NOT_FOUND ? 0 : vob__st(s);
    });
    if (st != 0) return st;
    c = fresh.release();
  }
  const size_t left = c->oids.size() - static_cast<size_t>(c->pos);
  if (left == 0) {
    delete c;
    *cursor = nullptr;
    return 0;
  }
  const int n = static_cast<int>(std::min(left, static_cast<size_t>(max)));
  for (int i = 0; i < n; i++) {
    oids[i] = c->oids[static_cast<size_t>(c->pos + i)];
    refs[i] = c->counts[static_cast<size_t>(c->pos + i)];
  }
  c->pos += n;
  *cursor = c;
  *count = n;
  return 0;
}

int vob_do_oids_get_containers(vob_vob_h_t_struct* h, const tbs_oid_t* oids, int count, size_t size,
                               char* buf, const char** names, int* done) {
  if (!vob__valid(h) || count < 0 || (count && (!oids || !names)) || !buf || !size || !done)
    return VOB_BAD_ARG();
  *done = 0;
  if (count == 0) return 0;
  std::vector<db_do_container_info_t> info(static_cast<size_t>(count));
  const int32_t cap = static_cast<int32_t>(std::min(size, static_cast<size_t>(INT32_MAX)));
  int32_t used = 0, answered = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    return vob__st(db_do_containers(d, oids, count, info.data(), cap, buf, &used, &answered));
  });
  if (st != 0) return st;
  const char* at = buf;
  for (int32_t i = 0; i < answered; i++) {
    names[i] = info[static_cast<size_t>(i)].dbid && info[static_cast<size_t>(i)].in_container && *at
                   ? at
                   : nullptr;
    at += std::strlen(at) + 1;
  }
  *done = answered;
  return 0;
}

int vob_do_get_facts(vob_vob_h_t_struct* h, const uint32_t* dbids, int count, int flags,
                     stg_area_t area, vob_do_facts_t* facts) {
  if (!vob__valid(h) || count < 0 || (count && (!dbids || !facts)) || !area) return VOB_BAD_ARG();
  for (int i = 0; i < count; i++) {
    facts[i] = vob_do_facts_t{};
    facts[i].refs = -1;
  }
  if (count == 0) return 0;
  reused_pages spare;
  facts_reader r(h, flags, area, count, facts, &spare);
  bulk_pages bulk(count, 512);
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    for (int i = 0; i < count; i++) {
      vob_do_facts_t& f = facts[i];
      int32_t m = 0, ckout = 0;
      db_dbid_t elem = 0;
      fstat_db_t fs{}, elem_fs{};
      // A derived object's kind, identity and status in one read of its
      // record; any other kind's status may be its element's.
      if (db_obj_get_view_info(d, dbids[i], 1, 0, &f.oid, &m, &elem, &fs, &elem_fs, &ckout) == 0 &&
          m == VOB_MT_DO) {
        f.mtime = fs.v64;
      } else {
        fs = fstat_db_t{};
        if (db_obj_get_mtype(d, dbids[i], &m) != 0 || vob__get_oid(d, dbids[i], &f.oid) != 0)
          continue;
        if (vob__obj_fstat(d, dbids[i], &fs) == 0) f.mtime = fs.v64;
      }
      f.mtype = m;
      if (m != VOB_MT_DO && m != VOB_MT_DO_VERSION) continue;
      r.is_do[static_cast<size_t>(i)] = 1;
      db_dbid_t* ds = nullptr;
      char** ns = nullptr;
      int32_t k = 0, in_cont = 0;
      db_dbid_t holder = 0, p = 0, cr = 0;
      if (db_do_get_info(d, dbids[i], &ds, &ns, &k, &in_cont, &holder, &p, &cr) == 0) {
        f.has_info = 1;
        if (k > 0) {
          f.dirs =
              static_cast<uint32_t*>(stg_alloc(area, sizeof(uint32_t) * static_cast<size_t>(k)));
          f.names = static_cast<char**>(stg_alloc(area, sizeof(char*) * static_cast<size_t>(k)));
          for (int32_t j = 0; j < k; j++) {
            f.dirs[j] = ds[j];
            f.names[j] = stg_area_strdup(area, ns[j] ? ns[j] : "");
          }
          f.n_names = k;
        }
        db_do_free_info(d, ds, ns, k);
        if (in_cont) r.holders[static_cast<size_t>(i)] = holder;
      }
    }
    return r.held_only ? 0 : r.read_extras(d, [](int) { return true; });
  });
  return st != 0 ? st : r.finish();
}

}  // extern "C"

namespace {

// vob_do_dir_get_facts; counted (when given) is told the objects once
// their counts are read.
int dir_facts(vob_vob_h_t_struct* h, uint32_t dir, int flags, stg_area_t area,
              vob_do_facts_t** facts, uint32_t** dbids, int* count,
              void (*counted)(void*, const vob_do_facts_t*, int), void* ctx) {
  if (!vob__valid(h) || !dir || !area || !facts || !dbids || !count) return VOB_BAD_ARG();
  *facts = nullptr;
  *dbids = nullptr;
  *count = 0;
  // One block grown in place, not copied: once the entries are in the facts
  // its pages (and those of the records) serve the passes after the walk.
  grown_block<db_do_dir_entry_t> entries;
  // Every object's container is wanted unless only held ones are: then
  // it is read with the name, on the same pages.
  const int32_t walk_flags = (flags & VOB_DO_FACTS_CONTAINER) && !(flags & VOB_DO_FACTS_HELD_ONLY)
                                 ? DB_DO_DIR_CONTAINERS
                                 : 0;
  // Its passes read the files in order, each page about once: the
  // ordinary cache holds what they need.
  // The records, when asked for, as the objects' own records name them
  // (read by the walk); one that names none is looked for by OID below.
  const bool own_crs = (flags & VOB_DO_FACTS_RECORD) != 0;
  grown_block<db_dbid_t> entry_crs;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t cur = 0, s = 0;
    // Each batch is read straight into the blocks' room, kept once read.
    constexpr int32_t kBatch = 1024;
    do {
      db_do_dir_entry_t* batch = entries.room(kBatch);
      db_dbid_t* crs = own_crs ? entry_crs.room(kBatch) : nullptr;
      int32_t n = 0;
      s = own_crs ? db_do_dir_next_crs(d, dir, walk_flags, &cur, kBatch, area, batch, crs, &n)
                  : db_do_dir_next(d, dir, walk_flags, &cur, kBatch, area, batch, &n);
      if (s == 0) entries.commit(static_cast<size_t>(n));
      if (s == 0 && own_crs) entry_crs.commit(static_cast<size_t>(n));
    } while (s == 0 && cur != 0);
    if (cur) db_cursor_close(d, &cur);
    return vob__st(s);
  });
  if (st != 0) return st;
  const int n = static_cast<int>(entries.size());
  if (n == 0) return 0;
  auto* f = static_cast<vob_do_facts_t*>(stg_alloc(area, sizeof(vob_do_facts_t) * entries.size()));
  auto* ids = static_cast<uint32_t*>(stg_alloc(area, sizeof(uint32_t) * entries.size()));
  // Each object's one name here, all in two arrays.
  auto* dirs = static_cast<uint32_t*>(stg_alloc(area, sizeof(uint32_t) * entries.size()));
  auto* names = static_cast<char**>(stg_alloc(area, sizeof(char*) * entries.size()));
  if (!f || !ids || !dirs || !names) return VOB_ST_FAIL;
  reused_pages spare;
  facts_reader r(h, flags, area, n, f, &spare);
  r.counted = counted;
  r.counted_ctx = ctx;
  // Objects named more than once here: each sighting, in the walk's order,
  // takes the next of the object's names here in the order its record keeps
  // them, as reading the object's own names gives them.
  std::vector<std::pair<uint32_t, int>> order;
  order.reserve(entries.size());
  {
    int i = 0;
    for (const db_do_dir_entry_t& e : entries) order.emplace_back(e.dbid, i++);
  }
  // The walk mostly meets the objects in the order they were made.
  if (!std::is_sorted(order.begin(), order.end())) std::sort(order.begin(), order.end());
  std::vector<uint32_t> repeated;
  for (size_t i = 1; i < order.size(); i++)
    if (order[i].first == order[i - 1].first &&
        (repeated.empty() || repeated.back() != order[i].first))
      repeated.push_back(order[i].first);
  std::vector<uint32_t> other_kinds;
  const db_dbid_t* cr_at = entry_crs.begin();
  const db_do_dir_entry_t* at = entries.begin();
  for (int i = 0; i < n; i++, ++at) {
    const db_do_dir_entry_t& e = *at;
    const db_dbid_t own_cr = own_crs ? *cr_at++ : 0;
    vob_do_facts_t& x = f[i];
    x = vob_do_facts_t{};
    x.refs = -1;
    ids[i] = e.dbid;
    if (!e.mtype) continue;
    x.mtype = e.mtype;
    x.oid = e.oid;
    x.mtime = e.mtime;
    if (e.mtype != VOB_MT_DO) other_kinds.push_back(static_cast<uint32_t>(i));
    if (e.mtype != VOB_MT_DO && e.mtype != VOB_MT_DO_VERSION) continue;
    r.is_do[static_cast<size_t>(i)] = 1;
    x.has_info = 1;
    x.n_names = 1;
    x.dirs = dirs + i;
    x.names = names + i;
    x.dirs[0] = dir;
    x.names[0] = const_cast<char*>(e.name);
    r.own_cr[static_cast<size_t>(i)] = own_cr;
    if (e.in_container && !walk_flags) r.holders[static_cast<size_t>(i)] = e.holder;
    if (e.container) r.take_container(i, e.container);
  }
  // What the walk read is in the facts now: the counts and containers are
  // read into its pages.
  entries.give_to(&spare);
  entry_crs.give_to(&spare);
  const bool extras = !r.held_only && (flags & (VOB_DO_FACTS_CONTAINER | VOB_DO_FACTS_RECORD));
  st =
      other_kinds.empty() && repeated.empty() && !extras ? 0 : vob__call(h, 1, [&](db_handle_t* d) {
        // Any other kind's status may be its element's, read as for one object.
        for (uint32_t i : other_kinds) {
          fstat_db_t fs{};
          f[i].mtime = vob__obj_fstat(d, ids[i], &fs) == 0 ? fs.v64 : 0;
        }
        for (uint32_t dbid : repeated) {
          db_dbid_t* ds = nullptr;
          char** ns = nullptr;
          int32_t k = 0, in_cont = 0;
          db_dbid_t holder = 0, p = 0, cr = 0;
          if (db_do_get_info(d, dbid, &ds, &ns, &k, &in_cont, &holder, &p, &cr) != 0) continue;
          auto it = std::lower_bound(order.begin(), order.end(), std::make_pair(dbid, 0));
          for (int32_t j = 0; j < k && it != order.end() && it->first == dbid; j++) {
            if (ds[j] != dir) continue;
            f[it->second].names[0] = stg_area_strdup(area, ns[j] ? ns[j] : "");
            ++it;
          }
          db_do_free_info(d, ds, ns, k);
        }
        return r.held_only ? 0 : r.read_extras(d, [](int) { return true; });
      });
  if (st == 0) st = r.finish();
  if (st != 0) return st;
  *facts = f;
  *dbids = ids;
  *count = n;
  return 0;
}

}  // namespace

extern "C" {

int vob_do_dir_get_facts(vob_vob_h_t_struct* h, uint32_t dir, int flags, stg_area_t area,
                         vob_do_facts_t** facts, uint32_t** dbids, int* count) {
  return dir_facts(h, dir, flags, area, facts, dbids, count, nullptr, nullptr);
}

int vob_do_dir_get_facts_counted(vob_vob_h_t_struct* h, uint32_t dir, int flags, stg_area_t area,
                                 vob_do_facts_t** facts, uint32_t** dbids, int* count,
                                 void (*counted)(void* ctx, const vob_do_facts_t* facts, int n),
                                 void* ctx) {
  if (!counted) return VOB_BAD_ARG();
  return dir_facts(h, dir, flags, area, facts, dbids, count, counted, ctx);
}

int vob_do_container_expected(vob_vob_h_t_struct* h, const tbs_oid_t* oid, size_t size, char* buf) {
  if (!vob__valid(h) || !oid || !buf || !size) return VOB_BAD_ARG();
  // container_rel's name under the storage, put together in place: a
  // listing asks it of every object it shows.
  char text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(oid, text, sizeof text);
  static constexpr char kPool[] = "/d/" VOB_DO_POOL "/";
  const size_t stg = h->storage.size(), pool = sizeof kPool - 1, leaf = std::strlen(text);
  if (stg + pool + leaf >= size) return vob__copy(h->storage + kPool + text, size, buf);
  std::memcpy(buf, h->storage.data(), stg);
  std::memcpy(buf + stg, kPool, pool);
  std::memcpy(buf + stg + pool, text, leaf + 1);
  return 0;
}

int vob_do_add_ref(vob_vob_h_t_struct* h, const tbs_oid_t* oid, const tbs_uuid_t* view,
                   int32_t delta) {
  if (!vob__valid(h) || !oid || !view) return VOB_BAD_ARG();
  return lc_call(h, 2, [&](db_handle_t* d) {
    int32_t now = 0;
    int32_t got = 0;
    int s = vob__st(db_do_get_view_link_counts(d, view, oid, 1, &now, &got));
    if (s == VOB_ST_NOT_FOUND) s = 0, now = 0;
    if (s != 0) return s;
    if (static_cast<int64_t>(now) + delta < 0) return static_cast<int>(VOB_ST_INVALID);
    int32_t total = 0;
    if (db_do_lc_get(d, oid, &total) != 0) s = vob__st(db_do_lc_create(d, oid));
    // The engine moves a count one step at a time.
    const int32_t step = delta < 0 ? -1 : 1;
    for (int32_t k = 0; s == 0 && k != delta; k += step)
      s = vob__st(db_do_lc_update(d, oid, view, step));
    return s;
  });
}

int vob_do_delete(vob_vob_h_t_struct* h, uint32_t dbid, vob_event_info_t* event) {
  if (!vob__valid(h) || !dbid) return VOB_BAD_ARG();
  tbs_oid_t oid{};
  std::string container;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    int s = is_do(d, dbid);
    if (s == 0) s = vob__get_oid(d, dbid, &oid);
    int32_t in_cont = 0;
    db_dbid_t holder = 0, p = 0, cr = 0;
    if (s == 0)
      s = vob__st(db_do_get_info(d, dbid, nullptr, nullptr, nullptr, &in_cont, &holder, &p, &cr));
    if (s == 0 && in_cont) {
      char path[1024];
      if (db_container_get_pname(d, holder, sizeof path, path) == 0) container = path;
    }
    if (s == 0) s = vob__st(db_obj_delete(d, dbid));
    if (s == 0) s = vob__write_event(d, VOB_WKOBJ_VOB, VOB_EVKIND_DESTROY, VOB_OP_NONE, event);
    return s;
  });
  if (st != 0) return st;
  VOB_FAULT_POINT("do_delete_before_counts");
  if (!container.empty())
    vob__remove_stg_file(container[0] == '/' ? container : h->storage + "/" + container);
  st = lc_call(h, 2, [&](db_handle_t* d) {
    int32_t s = db_do_lc_delete(d, &oid);
    return s == DB_ST_NOTHING ? 0 : vob__st(s);
  });
  return st;
}

int vob_do_delete_many(vob_vob_h_t_struct* h, const uint32_t* dbids, int count,
                       vob_event_info_t* event, int* gone) {
  if (gone) *gone = 0;
  if (!vob__valid(h) || count < 0 || (count && !dbids)) return VOB_BAD_ARG();
  if (count == 0) return 0;
  std::vector<tbs_oid_t> oids(static_cast<size_t>(count));
  std::vector<std::string> containers;
  bulk_pages bulk(count, 2048);
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    for (int i = 0; i < count; i++) {
      const uint32_t dbid = dbids[i];
      int s = dbid ? is_do(d, dbid) : static_cast<int>(VOB_ST_INVALID);
      if (s == 0) s = vob__get_oid(d, dbid, &oids[static_cast<size_t>(i)]);
      int32_t in_cont = 0;
      db_dbid_t holder = 0, p = 0, cr = 0;
      if (s == 0)
        s = vob__st(db_do_get_info(d, dbid, nullptr, nullptr, nullptr, &in_cont, &holder, &p, &cr));
      if (s == 0 && in_cont) {
        char path[1024];
        if (db_container_get_pname(d, holder, sizeof path, path) == 0 && path[0])
          containers.push_back(path);
      }
      if (s == 0) s = vob__st(db_obj_delete(d, dbid));
      if (s == 0) s = vob__write_event(d, VOB_WKOBJ_VOB, VOB_EVKIND_DESTROY, VOB_OP_NONE, event);
      if (s != 0) return s;
      VOB_FAULT_POINT("do_delete_many_each");
    }
    return 0;
  });
  if (st != 0) return st;
  if (gone) *gone = 1;
  VOB_FAULT_POINT("do_delete_before_counts");
  // Removing the containers is most of a large batch's time: several at
  // once, all of them before the counts go, as one at a time.
  for (auto& c : containers)
    if (c[0] != '/') c = h->storage + "/" + c;
  vob__remove_stg_files(containers);
  return lc_call(h, 2, [&](db_handle_t* d) {
    for (const auto& oid : oids) {
      int32_t s = db_do_lc_delete(d, &oid);
      if (s != 0 && s != DB_ST_NOTHING) return vob__st(s);
    }
    return 0;
  });
}

int vob_do_drop_stray_counts(vob_vob_h_t_struct* h, int* dropped) {
  if (dropped) *dropped = 0;
  if (!vob__valid(h)) return VOB_BAD_ARG();
  // Counts are made after their object and dropped after it: an object
  // missing under counts read before it is gone for good.
  std::vector<tbs_oid_t> all;
  int st = lc_call(h, 1, [&](db_handle_t* d) {
    int32_t id = 0, n = 0, s = 0;
    do {
      tbs_oid_t o[64];
      int32_t t[64];
      s = db_do_lc_next_link_counts(d, -1, &id, 64, o, t, &n);
      for (int32_t i = 0; s == 0 && i < n; i++) all.push_back(o[i]);
    } while (s == 0 && id != 0);
    if (id) db_cursor_close(d, &id);
    return s == DB_ST_NOTHING || s == DB_ST_NOT_FOUND ? 0 : vob__st(s);
  });
  if (st != 0 || all.empty()) return st;
  std::vector<tbs_oid_t> stray;
  {
    bulk_pages bulk(static_cast<int>(std::min(all.size(), static_cast<size_t>(INT_MAX))), 2048);
    st = vob__call(h, 1, [&](db_handle_t* d) {
      for (const auto& o : all) {
        db_dbid_t x = 0;
        int s = vob__st(db_obj_oid_to_dbid(d, &o, &x));
        if (s == VOB_ST_NOT_FOUND)
          stray.push_back(o);
        else if (s != 0)
          return s;
      }
      return 0;
    });
  }
  if (st != 0 || stray.empty()) return st;
  for (const auto& o : stray) {
    const std::string c = h->storage + "/" + container_rel(o);
    if (access(c.c_str(), F_OK) == 0) vob__remove_stg_file(c);
  }
  st = lc_call(h, 2, [&](db_handle_t* d) {
    for (const auto& o : stray) {
      int32_t s = db_do_lc_delete(d, &o);
      if (s != 0 && s != DB_ST_NOTHING) return vob__st(s);
    }
    return 0;
  });
  if (st == 0 && dropped) *dropped = static_cast<int>(stray.size());
  return st;
}

int vob_cr_get(vob_vob_h_t_struct* h, uint32_t cr_dbid, tbs_cr_t* cr, tbs_oid_t** dos, int* n_dos,
               uint32_t** subs, int* n_subs) {
  if (!vob__valid(h) || !cr_dbid || !cr) return VOB_BAD_ARG();
  std::memset(cr, 0, sizeof *cr);
  if (dos) *dos = nullptr;
  if (n_dos) *n_dos = 0;
  if (subs) *subs = nullptr;
  if (n_subs) *n_subs = 0;
  return vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t view = 0;
    db_cr_data_t* data = nullptr;
    tbs_oid_t* oids = nullptr;
    db_dbid_t* sub = nullptr;
    uint32_t* pairs = nullptr;
    int32_t no = 0, ns = 0, np = 0;
    uint32_t s1 = 0, s2 = 0;
    // The lists are read only for a caller that takes them: a record's
    // objects are as many as its build step made.
    const bool want_dos = dos && n_dos, want_subs = subs && n_subs;
    int s = vob__st(db_cr_get(d, cr_dbid, &view, &data, want_dos ? &oids : nullptr,
                              want_dos ? &no : nullptr, want_subs ? &sub : nullptr,
                              want_subs ? &ns : nullptr, &s1, &s2, nullptr, nullptr));
    if (s != 0) return s;
    if (!data || data->kind != TBS_CR_BODY_KIND ||
        tbs_cr_decode(data->data, data->length, cr) != 0) {
      vob__log("configuration record body damaged or of another kind");
      s = VOB_ST_FAIL;
    }
    if (s == 0 && dos && n_dos && no > 0) {
      *dos = static_cast<tbs_oid_t*>(stg_malloc(sizeof(tbs_oid_t) * static_cast<size_t>(no)));
      std::memcpy(*dos, oids, sizeof(tbs_oid_t) * static_cast<size_t>(no));
      *n_dos = no;
    }
    if (s == 0 && subs && n_subs && ns > 0) {
      *subs = static_cast<uint32_t*>(stg_malloc(sizeof(uint32_t) * static_cast<size_t>(ns)));
      for (int32_t i = 0; i < ns; i++) (*subs)[i] = sub[i];
      *n_subs = ns;
    }
    db_cr_free(d, data, oids, no, sub, ns, pairs, np);
    return s;
  });
}

int vob_cr_get_builder(vob_vob_h_t_struct* h, uint32_t cr_dbid, tbs_cr_t* cr) {
  if (!vob__valid(h) || !cr_dbid || !cr) return VOB_BAD_ARG();
  std::memset(cr, 0, sizeof *cr);
  return vob__call(h, 1, [&](db_handle_t* d) {
    // The head a builder is decoded from takes at most 808 bytes (three
    // names of at most 255 after five numbers): the body's first kilobyte
    // holds it, a long body's rest is not read.
    db_cr_data_t* data = nullptr;
    uint32_t whole = 0;
    int s = vob__st(db_cr_get_head(d, cr_dbid, 1024, &data, &whole));
    if (s != 0) return s;
    if (!data || data->kind != TBS_CR_BODY_KIND ||
        tbs_cr_decode_builder(data->data, data->length, cr) != 0) {
      vob__log("configuration record body damaged or of another kind");
      s = VOB_ST_FAIL;
    }
    db_cr_free(d, data, nullptr, 0, nullptr, 0, nullptr, 0);
    return s;
  });
}

int vob_do_oid_to_vobh(const tbs_oid_t* oid, vob_vob_h_t_struct** out, uint32_t* dbid) {
  if (!oid || !out) return VOB_BAD_ARG();
  *out = nullptr;
  std::vector<vob_vob_h_t_struct*> open;
  vob__for_each_open([&](vob_vob_h_t_struct* v) { open.push_back(v); });
  for (vob_vob_h_t_struct* v : open) {
    uint32_t id = 0;
    if (vob_obj_oid_to_dbid(v, oid, &id) != 0) continue;
    vob_mtype_t m = 0;
    if (vob_obj_get_mtype(v, id, &m) != 0 || (m != VOB_MT_DO && m != VOB_MT_DO_VERSION)) continue;
    *out = v;
    if (dbid) *dbid = id;
    return 0;
  }
  return VOB_ST_NOT_FOUND;
}

int vob_do_get_cr(vob_vob_h_t_struct* h, const tbs_oid_t* oid, tbs_cr_t* cr, uint32_t* cr_dbid) {
  if (!vob__valid(h) || !oid || !cr) return VOB_BAD_ARG();
  std::memset(cr, 0, sizeof *cr);
  db_dbid_t id = 0;
  int st =
      vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_cr_lookup_by_do(d, oid, &id)); });
  if (st != 0) return st;
  if (cr_dbid) *cr_dbid = id;
  return vob_cr_get(h, id, cr, nullptr, nullptr, nullptr, nullptr);
}

int vob_obj_oids_to_dbids(vob_vob_h_t_struct* h, const tbs_oid_t* oids, int count,
                          uint32_t* dbids) {
  if (!vob__valid(h) || count < 0 || (count && (!oids || !dbids))) return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) {
    for (int i = 0; i < count; i++) {
      db_dbid_t id = 0;
      int s = vob__st(db_obj_oid_to_dbid(d, &oids[i], &id));
      if (s != 0 && s != VOB_ST_NOT_FOUND) return s;
      dbids[i] = s == 0 ? id : 0;
    }
    return 0;
  });
}

int vob_do_get_view_link_counts(vob_vob_h_t_struct* h, const tbs_uuid_t* view,
                                const tbs_oid_t* oids, int count, int32_t* counts) {
  if (!vob__valid(h) || !view || count < 0 || (count && (!oids || !counts))) return VOB_BAD_ARG();
  if (count == 0) return 0;
  return lc_call(h, 1, [&](db_handle_t* d) {
    int32_t got = 0;
    for (int i = 0; i < count; i++) counts[i] = 0;
    int s = vob__st(db_do_get_view_link_counts(d, view, oids, count, counts, &got));
    return s == VOB_ST_NOT_FOUND ? 0 : s;
  });
}

int vob_do_oid_update_ref_batch(vob_vob_h_t_struct* h, const tbs_uuid_t* view,
                                const tbs_oid_t* oids, const int32_t* deltas, int count) {
  if (!vob__valid(h) || !view || count < 0 || (count && (!oids || !deltas))) return VOB_BAD_ARG();
  if (count == 0) return 0;
  return lc_call(h, 2, [&](db_handle_t* d) {
    std::vector<int32_t> now(static_cast<size_t>(count), 0);
    int32_t got = 0;
    int s = vob__st(db_do_get_view_link_counts(d, view, oids, count, now.data(), &got));
    if (s != 0 && s != VOB_ST_NOT_FOUND) return s;
    // The same OID twice in a batch sums its deltas.
    for (int i = 0; i < count; i++) {
      int64_t after = now[static_cast<size_t>(i)];
      for (int j = 0; j < count; j++)
        if (std::memcmp(&oids[i], &oids[j], sizeof oids[i]) == 0) after += deltas[j];
      if (after < 0) return static_cast<int>(VOB_ST_INVALID);
    }
    for (int i = 0; s == 0 && i < count; i++) {
      if (deltas[i] == 0) continue;
      int32_t total = 0;
      if (db_do_lc_get(d, &oids[i], &total) != 0) s = vob__st(db_do_lc_create(d, &oids[i]));
      // The engine moves a count one step at a time.
      const int32_t step = deltas[i] < 0 ? -1 : 1;
      for (int32_t k = 0; s == 0 && k != deltas[i]; k += step)
        s = vob__st(db_do_lc_update(d, &oids[i], view, step));
    }
    return s;
  });
}

int vob_do_lc_next_view_link_counts(vob_vob_h_t_struct* h, const tbs_uuid_t* view,
                                    vob_cursor_h_t_struct** cursor, int max, tbs_oid_t* oids,
                                    int32_t* counts, int* count) {
  if (!vob__valid(h) || !view || !cursor || max <= 0 || !oids || !counts || !count)
    return VOB_BAD_ARG();
  *count = 0;
  vob_cursor_h_t_struct* c = *cursor;
  if (!c) {
    auto fresh = std::make_unique<vob_cursor_h_t_struct>();
    fresh->vob = h;
    int st = lc_call(h, 1, [&](db_handle_t* d) {
      int32_t id = 0, n = 0, s = 0;
      do {
        tbs_oid_t o[64];
        int32_t t[64];
        s = db_do_lc_next_view_link_counts(d, view, &id, 64, o, t, &n);
        for (int32_t i = 0; s == 0 && i < n; i++) {
          if (t[i] <= 0) continue;
          fresh->oids.push_back(o[i]);
          fresh->counts.push_back(t[i]);
        }
      } while (s == 0 && id != 0);
      if (id) db_cursor_close(d, &id);
      return s == DB_ST_NOTHING || s == DB_ST_NOT_FOUND ? 0 : vob__st(s);
    });
    if (st != 0) return st;
    c = fresh.release();
  }
  const size_t left = c->oids.size() - static_cast<size_t>(c->pos);
  if (left == 0) {
    delete c;
    *cursor = nullptr;
    return 0;
  }
  const int n = static_cast<int>(std::min(left, static_cast<size_t>(max)));
  for (int i = 0; i < n; i++) {
    oids[i] = c->oids[static_cast<size_t>(c->pos + i)];
    counts[i] = c->counts[static_cast<size_t>(c->pos + i)];
  }
  c->pos += n;
  *cursor = c;
  *count = n;
  return 0;
}

}  // extern "C"
