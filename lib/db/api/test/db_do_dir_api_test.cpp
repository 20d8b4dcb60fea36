// The walk of a directory's derived objects, the link counts of many at
// once and the data of many at once, against the one-object calls they
// stand for, on both schemas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "db_api_fixture.h"
#include "db/db_api.h"
#include "db/db_str.h"
#include "ks/stg.h"

namespace {

// What the listings read of one name of a directory.
struct seen_do {
  db_dbid_t dbid = 0;
  int32_t mtype = 0;
  std::string oid;
  uint64_t mtime = 0;
  int32_t in_container = 0;
  db_dbid_t holder = 0, pool = 0;
  std::string container;  // "-" none
  bool operator==(const seen_do& o) const {
    return std::tie(dbid, mtype, oid, mtime, in_container, holder, pool, container) ==
           std::tie(o.dbid, o.mtype, o.oid, o.mtime, o.in_container, o.holder, o.pool, o.container);
  }
};

std::ostream& operator<<(std::ostream& os, const seen_do& s) {
  return os << s.dbid << "/" << s.mtype << "/" << s.mtime << "/" << s.in_container << "/"
            << s.holder << "/" << s.pool << "/" << s.container;
}

std::string oid_text(const tbs_oid_t& o) {
  return std::string(reinterpret_cast<const char*>(o.bytes), 16);
}

// Counts as the per-object calls give them: total (-1 none), views.
struct counts {
  int32_t total = -1;
  std::vector<std::pair<std::string, int32_t>> views;
  bool operator==(const counts& o) const { return total == o.total && views == o.views; }
};

class DbDoDirApi : public ::testing::TestWithParam<int>, protected DbApiHome {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenDb("dodir", GetParam()));
    area = stg_create_area(1024);
  }
  void TearDown() override {
    stg_delete_area(&area);
    CloseDb();
  }
  stg_area_t area = nullptr;

  db_dbid_t Obj(int32_t mtype, tbs_oid_t* oid_out = nullptr, const fstat_db_t* st = nullptr) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    if (oid_out) *oid_out = oid;
    db_dbid_t d = 0;
    EXPECT_EQ(0, db_obj_create(h, &oid, mtype, nullptr, 0, 0, st, &d)) << all();
    return d;
  }
  // A view of a new identity, into *view.
  void MakeView(db_dbid_t* view) {
    tbs_uuid_t vu;
    tbs_uuid_create(&vu);
    int32_t created = 0;
    ASSERT_EQ(0, db_view_create(h, &vu, "host", "/v", view, &created)) << all();
  }
  void Update(int area_no = 1) { ASSERT_EQ(0, db_start_trans(h, 2, area_no)) << all(); }
  void Commit() { ASSERT_EQ(0, db_end_trans(h)) << all(); }

  // The walk, max names a call, with the names it gave each object.
  // With crs, by db_do_dir_next_crs, each entry's record in crs.
  std::vector<seen_do> Walk(db_dbid_t dir, int32_t max, int32_t flags,
                            std::map<db_dbid_t, std::vector<std::string>>* names,
                            std::vector<db_dbid_t>* crs = nullptr) {
    std::vector<seen_do> out;
    int32_t cur = 0;
    std::vector<db_do_dir_entry_t> buf(static_cast<size_t>(max));
    std::vector<db_dbid_t> got(static_cast<size_t>(max), 99);
    do {
      int32_t n = -1;
      EXPECT_EQ(0,
                crs ? db_do_dir_next_crs(h, dir, flags, &cur, max, area, buf.data(), got.data(), &n)
                    : db_do_dir_next(h, dir, flags, &cur, max, area, buf.data(), &n))
          << all();
      if (n < 0) break;
      if (crs) crs->insert(crs->end(), got.begin(), got.begin() + n);
      for (int32_t i = 0; i < n; i++) {
        const db_do_dir_entry_t& e = buf[static_cast<size_t>(i)];
        out.push_back({e.dbid, e.mtype, oid_text(e.oid), e.mtime, e.in_container, e.holder, e.pool,
                       e.container ? e.container : "-"});
        (*names)[e.dbid].push_back(e.name);
      }
    } while (cur);
    db_end_trans(h);
    for (auto& [d, v] : *names) std::sort(v.begin(), v.end());
    return out;
  }

  // The same from the named listing and each object's own calls.
  std::vector<seen_do> OneByOne(db_dbid_t dir, bool containers,
                                std::map<db_dbid_t, std::vector<std::string>>* names) {
    std::vector<db_dbid_t> ids;
    int32_t cur = 0;
    do {
      db_dbid_t b[8];
      int32_t n = 0;
      EXPECT_EQ(0, db_do_next_named_dos(h, &cur, dir, nullptr, 8, b, &n)) << all();
      ids.insert(ids.end(), b, b + n);
    } while (cur);
    std::vector<seen_do> out;
    for (db_dbid_t d : ids) {
      seen_do s;
      s.dbid = d;
      tbs_oid_t oid{};
      int32_t m = 0, ck = 0;
      db_dbid_t elem = 0;
      fstat_db_t st{}, est{};
      EXPECT_EQ(0, db_obj_get_view_info(h, d, 1, 0, &oid, &m, &elem, &st, &est, &ck)) << all();
      s.mtype = m;
      s.oid = oid_text(oid);
      s.mtime = st.v64;
      db_dbid_t* dirs = nullptr;
      char** nm = nullptr;
      int32_t k = 0;
      db_dbid_t cr = 0;
      EXPECT_EQ(0, db_do_get_info(h, d, &dirs, &nm, &k, &s.in_container, &s.holder, &s.pool, &cr));
      if (!(*names).count(d))
        for (int32_t j = 0; j < k; j++)
          if (dirs[j] == dir) (*names)[d].push_back(nm[j]);
      db_do_free_info(h, dirs, nm, k);
      char path[1024] = "";
      s.container = containers && s.in_container && s.holder &&
                            db_container_get_pname(h, s.holder, sizeof path, path) == 0
                        ? path
                        : "-";
      out.push_back(s);
    }
    db_end_trans(h);
    for (auto& [d, v] : *names) std::sort(v.begin(), v.end());
    return out;
  }

  counts CountsOf(const tbs_oid_t& oid) {
    counts c;
    int32_t t = 0;
    if (db_do_lc_get(h, &oid, &t) == 0) c.total = t;
    int32_t cur = 0;
    do {
      tbs_uuid_t v[4];
      int32_t k[4], n = 0;
      EXPECT_EQ(0, db_do_lc_next_views(h, &oid, &cur, 4, v, k, &n)) << all();
      for (int32_t i = 0; i < n; i++)
        c.views.emplace_back(std::string(reinterpret_cast<const char*>(v[i].bytes), 16), k[i]);
    } while (cur);
    return c;
  }

  std::vector<counts> Many(const std::vector<tbs_oid_t>& oids) {
    std::vector<db_do_lc_entry_t> e(oids.size());
    EXPECT_EQ(0,
              db_do_lc_get_many(h, oids.data(), static_cast<int32_t>(oids.size()), area, e.data()))
        << all();
    std::vector<counts> out;
    for (const auto& x : e) {
      counts c;
      c.total = x.total;
      for (int32_t i = 0; i < x.n_views; i++)
        c.views.emplace_back(std::string(reinterpret_cast<const char*>(x.views[i].bytes), 16),
                             x.counts[i]);
      out.push_back(c);
    }
    return out;
  }
};

fstat_db_t status_at(uint64_t v64) {
  fstat_db_t st{};
  st.w[0] = 1;
  st.w[1] = 0644;
  st.owner[1] = 0;  // keep the defaults
  st.group[1] = 0;
  st.v64 = v64;
  return st;
}

}  // namespace

// A directory of objects in containers and in a view, with and without a
// stored status, one named twice, one under a path and one checked in as
// a version, beside another directory's: the walk gives what the
// one-object calls give, name for name, whatever its batch size.
TEST_P(DbDoDirApi, WalkIsTheOneObjectCalls) {
  Update();
  const db_dbid_t dir = Obj(VOB_MTYPE_NSDIR_ELEM), other = Obj(VOB_MTYPE_NSDIR_ELEM),
                  pool = Obj(VOB_MTYPE_POOL);
  db_dbid_t view = 0;
  ASSERT_NO_FATAL_FAILURE(MakeView(&view));
  const fstat_db_t st = status_at(0x1234567890ull);
  // Names as long as a string record holds whole, and longer.
  const std::string held = std::string(DB_STR_INLINE - 2, 'h') + ".o",
                    longer = std::string(DB_STR_INLINE - 1, 'l') + ".o" + "," +
                             std::string(3 * DB_STR_INLINE, 'm') + ".o";
  struct {
    const char* names;  // comma-separated names in dir
    bool contained, status;
  } made[] = {
      {"b.o", true, true},           {"a.o", false, false},     {"c.o,twin.o", true, true},
      {"sub/d.o", true, false},      {"z.o", false, true},      {held.c_str(), false, true},
      {longer.c_str(), true, false}, {"version.o", true, true},
  };
  std::vector<db_dbid_t> dos;
  for (auto& m : made) {
    db_dbid_t d = Obj(VOB_MTYPE_DO, nullptr, m.status ? &st : nullptr);
    std::vector<std::string> ns;
    for (const char* p = m.names; *p;) {
      const char* e = std::strchr(p, ',');
      ns.emplace_back(p, e ? static_cast<size_t>(e - p) : std::strlen(p));
      p = e ? e + 1 : p + std::strlen(p);
    }
    ns.push_back("elsewhere.o");
    std::vector<const char*> ptrs;
    std::vector<db_dbid_t> dirs;
    for (size_t i = 0; i < ns.size(); i++) {
      ptrs.push_back(ns[i].c_str());
      dirs.push_back(i + 1 == ns.size() ? other : dir);
    }
    ASSERT_EQ(0, db_do_set_info(h, d, dirs.data(), ptrs.data(), static_cast<int32_t>(ptrs.size()),
                                0, view, 0, 0))
        << all();
    dos.push_back(d);
  }
  // Moved once the view holds them all: a view holding none is gone.
  for (size_t i = 0; i < dos.size(); i++) {
    if (!made[i].contained) continue;
    db_dbid_t cont = 0;
    // Some pathnames longer than a string record holds.
    const std::string path = "d/ddft/" + std::string(20 * i, 'p') + std::to_string(dos[i]);
    ASSERT_EQ(0, db_container_create(h, path.c_str(), &cont)) << all();
    ASSERT_EQ(0, db_do_move(h, dos[i], 1, cont, pool)) << all();
  }
  // One checked in as a version since.
  ASSERT_EQ(0, db_obj_set_mtype(h, dos.back(), VOB_MTYPE_DO_VERSION)) << all();
  Commit();

  for (int32_t flags : {0, static_cast<int32_t>(DB_DO_DIR_CONTAINERS)}) {
    std::map<db_dbid_t, std::vector<std::string>> want_names;
    const std::vector<seen_do> want = OneByOne(dir, flags != 0, &want_names);
    ASSERT_EQ(10u, want.size());  // twice for the objects named twice
    for (int32_t max : {1, 2, 7, 64}) {
      std::map<db_dbid_t, std::vector<std::string>> names;
      EXPECT_EQ(want, Walk(dir, max, flags, &names)) << "max " << max << " flags " << flags;
      EXPECT_EQ(want_names, names) << "max " << max;
    }
  }
  // The other directory: one name each.
  std::map<db_dbid_t, std::vector<std::string>> names;
  EXPECT_EQ(dos.size(), Walk(other, 3, 0, &names).size());
  for (auto& [d, v] : names) EXPECT_EQ(std::vector<std::string>{"elsewhere.o"}, v);
}

TEST_P(DbDoDirApi, EmptyAndUnknownDirectoriesListNothing) {
  Update();
  const db_dbid_t dir = Obj(VOB_MTYPE_NSDIR_ELEM);
  Commit();
  for (db_dbid_t d : {dir, dir + 1000}) {
    std::map<db_dbid_t, std::vector<std::string>> names;
    EXPECT_TRUE(Walk(d, 4, 0, &names).empty());
  }
  db_do_dir_entry_t e;
  int32_t cur = 0, n = -1;
  EXPECT_EQ(0, db_do_dir_next(h, dir, 0, &cur, 0, area, &e, &n)) << all();
  EXPECT_EQ(0, n);
  if (cur) {
    EXPECT_EQ(0, db_cursor_close(h, &cur));
  }
  // A negative count or no area is the caller's error.
  cur = 0;
  EXPECT_EQ(1, db_do_dir_next(h, dir, 0, &cur, -1, area, &e, &n));
  EXPECT_EQ(1, db_do_dir_next(h, dir, 0, &cur, 1, nullptr, &e, &n));
  db_end_trans(h);
  EXPECT_EQ(0, db_do_lc_get_many(h, nullptr, 0, area, nullptr)) << all();
  EXPECT_EQ(1, db_do_lc_get_many(h, nullptr, 1, area, nullptr));
  db_end_trans(h);
  all();
}

// Many objects in one directory, in batches that end inside runs of the
// key: the same names as the named listing, in its order.
TEST_P(DbDoDirApi, LargeDirectoryInBatches) {
  Update();
  const db_dbid_t dir = Obj(VOB_MTYPE_NSDIR_ELEM);
  db_dbid_t view = 0;
  ASSERT_NO_FATAL_FAILURE(MakeView(&view));
  const fstat_db_t st = status_at(77);
  for (int i = 0; i < 700; i++) {
    const db_dbid_t d = Obj(VOB_MTYPE_DO, nullptr, i % 3 ? &st : nullptr);
    const std::string name = "f" + std::to_string(i % 350) + ".o";  // pairs of equal names
    const char* p = name.c_str();
    ASSERT_EQ(0, db_do_set_info(h, d, &dir, &p, 1, 0, view, 0, 0)) << all();
  }
  Commit();
  std::map<db_dbid_t, std::vector<std::string>> want_names;
  const std::vector<seen_do> want = OneByOne(dir, false, &want_names);
  ASSERT_EQ(700u, want.size());
  for (int32_t max : {1, 255, 256}) {
    std::map<db_dbid_t, std::vector<std::string>> names;
    EXPECT_EQ(want, Walk(dir, max, 0, &names)) << max;
    EXPECT_EQ(want_names, names);
  }
}

// Counts of many at once, an OID asked many times and OIDs that share their
// hash among them: what the total and views calls give each, for a few
// and for more than are ordered by comparison.
TEST_P(DbDoDirApi, CountsOfManyAreEachOnesCounts) {
  std::vector<tbs_uuid_t> views(5);
  for (auto& v : views) tbs_uuid_create(&v);
  for (const int many : {40, 600}) {
    SCOPED_TRACE(many);
    // Two OIDs of one hash.
    std::map<uint32_t, tbs_oid_t> by_hash;
    tbs_oid_t same[2];
    for (bool found = false; !found;) {
      tbs_oid_t o;
      tbs_oid_create(&o);
      auto [it, fresh] = by_hash.emplace(tbs_oid_to_hash32(&o), o);
      if (!fresh && std::memcmp(it->second.bytes, o.bytes, 16) != 0) {
        same[0] = it->second, same[1] = o;
        found = true;
      }
    }
    std::vector<tbs_oid_t> oids(same, same + 2);
    for (int i = 0; i < many; i++) {
      tbs_oid_t o;
      tbs_oid_create(&o);
      oids.push_back(o);
    }
    Update(2);
    for (size_t i = 0; i < oids.size(); i++) {
      if (i % 7 == 3) continue;  // no counts record
      if (i % 7 == 5) {
        ASSERT_EQ(0, db_do_lc_create(h, &oids[i])) << all();  // a total of 0
        continue;
      }
      for (size_t v = 0; v <= i % 5; v++)
        for (size_t k = 0; k <= v % 3; k++)
          ASSERT_EQ(0, db_do_lc_update(h, &oids[i], &views[(i + v) % 5], 1)) << all();
    }
    Commit();
    std::vector<tbs_oid_t> ask = oids;
    // One asked many times: a run of one hash longer than most.
    for (int k = 0; k < 20; k++) ask.push_back(oids[7]);
    tbs_oid_t unknown;
    tbs_oid_create(&unknown);
    ask.push_back(unknown);
    std::reverse(ask.begin(), ask.end());
    std::vector<counts> want;
    for (const auto& o : ask) want.push_back(CountsOf(o));
    db_end_trans(h);
    const std::vector<counts> got = Many(ask);
    db_end_trans(h);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_TRUE(want[i] == got[i]) << i;
    EXPECT_EQ(-1, got[0].total);  // the unknown one
  }
}

// Containers and records of many at once, as the one-object calls give
// them; a container the repository lacks and OIDs without records give
// none; for a few and for more than are ordered by comparison.
TEST_P(DbDoDirApi, DataOfManyIsEachOnesData) {
  for (const int many : {30, 300}) {
    SCOPED_TRACE(many);
    Update();
    std::vector<db_dbid_t> conts;
    std::vector<tbs_oid_t> oids;
    std::vector<db_dbid_t> crs;
    for (int i = 0; i < many; i++) {
      db_dbid_t c = 0;
      const std::string path =
          "d/ddft/c" + std::to_string(many) + "." + std::to_string(many - 1 - i);
      ASSERT_EQ(0, db_container_create(h, path.c_str(), &c)) << all();
      conts.push_back(i % 4 == 1 ? 0 : c);
      tbs_oid_t o;
      tbs_oid_create(&o);
      oids.push_back(o);
      db_dbid_t cr = 0;
      if (i % 3 != 2) {
        static char body[] = "rules";
        db_cr_data_t data{3, 5, body};
        ASSERT_EQ(0, db_cr_create(h, 0, &data, &o, 1, nullptr, 0, 1, 2, nullptr, 0, &cr)) << all();
      }
      crs.push_back(cr);
    }
    // No such container: past the last, and dbids of records made between
    // two containers (a lookup stepping on from its last finds none there).
    for (db_dbid_t none : {conts[0] + 5000, crs[0], crs[static_cast<size_t>(many / 2)]}) {
      conts.push_back(none);
      tbs_oid_t extra;
      tbs_oid_create(&extra);
      oids.push_back(extra);
      crs.push_back(0);
    }
    Commit();
    const int32_t n = static_cast<int32_t>(conts.size());
    std::vector<const char*> pnames(conts.size());
    std::vector<db_dbid_t> got(conts.size(), 99);
    ASSERT_EQ(0, db_do_data_many(h, n, conts.data(), oids.data(), area, pnames.data(), got.data()))
        << all();
    for (int32_t i = 0; i < n; i++) {
      char path[1024] = "";
      const bool has =
          conts[static_cast<size_t>(i)] &&
          db_container_get_pname(h, conts[static_cast<size_t>(i)], sizeof path, path) == 0;
      all();
      EXPECT_EQ(has ? std::string(path) : "-",
                pnames[static_cast<size_t>(i)] ? pnames[static_cast<size_t>(i)] : "-")
          << i;
      db_dbid_t one = 0;
      db_cr_lookup_by_do(h, &oids[static_cast<size_t>(i)], &one);
      EXPECT_EQ(one, got[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(crs[static_cast<size_t>(i)], got[static_cast<size_t>(i)]) << i;
    }
    // Either part alone.
    ASSERT_EQ(0, db_do_data_many(h, n, nullptr, oids.data(), area, nullptr, got.data())) << all();
    ASSERT_EQ(0, db_do_data_many(h, n, conts.data(), nullptr, area, pnames.data(), nullptr))
        << all();
    EXPECT_EQ(1, db_do_data_many(h, n, nullptr, nullptr, area, pnames.data(), nullptr));
    db_end_trans(h);
    all();
  }
}

// The walk with records gives what the walk gives, and each object's
// record as its own record names it: the record it was named with, none,
// or none for one whose record was made after its name (found by OID).
TEST_P(DbDoDirApi, WalkWithRecordsGivesEachObjectsOwn) {
  Update();
  const db_dbid_t dir = Obj(VOB_MTYPE_NSDIR_ELEM);
  db_dbid_t view = 0;
  ASSERT_NO_FATAL_FAILURE(MakeView(&view));
  static char body[] = "rules";
  db_cr_data_t data{3, 5, body};
  std::map<std::string, db_dbid_t> own, by_oid;  // by name
  for (const char* name : {"made.o", "none.o", "late.o", "made2.o"}) {
    tbs_oid_t oid;
    const db_dbid_t d = Obj(VOB_MTYPE_DO, &oid);
    const std::string n = name;
    db_dbid_t cr = 0;
    if (n.rfind("made", 0) == 0) {
      ASSERT_EQ(0, db_cr_create(h, 0, &data, &oid, 1, nullptr, 0, 1, 2, nullptr, 0, &cr)) << all();
    }
    ASSERT_EQ(0, db_do_set_info(h, d, &dir, &name, 1, 0, view, 0, cr)) << all();
    own[n] = cr;
    if (n == "late.o") {
      ASSERT_EQ(0, db_cr_create(h, 0, &data, &oid, 1, nullptr, 0, 1, 2, nullptr, 0, &cr)) << all();
    }
    by_oid[n] = cr;
  }
  Commit();
  EXPECT_NE(0u, by_oid["late.o"]);
  std::map<db_dbid_t, std::vector<std::string>> want_names;
  const std::vector<seen_do> want = Walk(dir, 64, 0, &want_names);
  ASSERT_EQ(4u, want.size());
  for (int32_t max : {1, 3, 64}) {
    SCOPED_TRACE(max);
    std::map<db_dbid_t, std::vector<std::string>> names;
    std::vector<db_dbid_t> crs;
    EXPECT_EQ(want, Walk(dir, max, 0, &names, &crs));
    EXPECT_EQ(want_names, names);
    ASSERT_EQ(want.size(), crs.size());
    for (size_t i = 0; i < want.size(); i++) {
      const std::string& n = names[want[i].dbid][0];
      EXPECT_EQ(own[n], crs[i]) << n;
      db_dbid_t one = 0;
      tbs_oid_t oid;
      std::memcpy(oid.bytes, want[i].oid.data(), 16);
      db_cr_lookup_by_do(h, &oid, &one);
      EXPECT_EQ(by_oid[n], one) << n;
    }
  }
  // Its records array is required.
  int32_t cur = 0, n = 0;
  db_do_dir_entry_t e[1];
  EXPECT_EQ(1, db_do_dir_next_crs(h, dir, 0, &cur, 1, area, e, nullptr, &n));
  db_end_trans(h);
  all();
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbDoDirApi, ::testing::Values(80, 54));
