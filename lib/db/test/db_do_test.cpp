// Derived objects, their link counts and configuration records, on both
// schemas.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/db_cr.h"
#include "db/db_cursor.h"
#include "db/db_do.h"
#include "db/db_kinds.h"
#include "db/db_misc.h"
#include "db/db_ns.h"
#include "db/db_obj.h"
#include "db/db_schema.h"
#include "db/db_str.h"
#include "db/db_view.h"
#include "db_testutil.h"
#include "ks/stg.h"

namespace {

class DbDo : public DbTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create(GetParam());
    Open();
    h->client_fl = h->family_fl = 9;
  }
  db_dbid_t Obj(vob_mtype_t m, tbs_oid_t* oid_out = nullptr, const char* name = nullptr) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    if (oid_out) *oid_out = oid;
    db_dbid_t d = 0;
    EXPECT_EQ(0, Call([&] { d = db__obj_create_obj_80(h, &oid, m, name, 0, 0, nullptr, 0); }))
        << Messages();
    return d;
  }
  // A view record holding one reference of its own.
  db_dbid_t View() {
    db_dbid_t v = 0;
    EXPECT_EQ(0, Call([&] {
                tbs_uuid_t u;
                tbs_uuid_create(&u);
                v = db__view_create_view_80(h, &u, "host", "/views/v");
                db__view_add_ref_80(h, v);
              }));
    return v;
  }
  int32_t Field(int key80, db_dbid_t dbid, int fld80) {
    int32_t n = -1;
    EXPECT_EQ(0, Call([&] {
                uint8_t key[4], img[DB_IMAGE_MAX] = {0};
                db__put32(key, dbid);
                ASSERT_EQ(0, dbk_key_find(DB_FLD(h, key80), key, h->task, -1));
                ASSERT_EQ(0, dbk_rec_read(img, h->task, -1));
                n = (int32_t)db__get32(img + db__fld_off(h, fld80));
              }));
    return n;
  }
  int Count(int rec80) {
    int n = 0;
    for (int st = dbk_rec_scan_first(DB_REC(h, rec80), h->task, -1); st == 0;
         st = dbk_rec_scan_next(h->task, -1))
      n++;
    return n;
  }
  template <class T>
  std::vector<T> All(std::function<void(db_cursor_t**, int, T*, int*)> next, int max = 3) {
    std::vector<T> all;
    db_cursor_t* c = nullptr;
    EXPECT_EQ(0, Call([&] {
                do {
                  std::vector<T> buf((size_t)max);
                  int n = -1;
                  next(&c, max, buf.data(), &n);
                  all.insert(all.end(), buf.begin(), buf.begin() + n);
                } while (c);
              }))
        << Messages();
    return all;
  }
  db_dbid_t Cr(const tbs_oid_t& oid, uint32_t shop1 = 1, uint32_t shop2 = 2,
               std::vector<uint32_t> pairs = {}, db_dbid_t view = 0,
               std::vector<db_dbid_t> subs = {}) {
    db_dbid_t cr = 0;
    static char body[] = "audit";
    db_cr_data_t data{7, 5, body};
    EXPECT_EQ(0, Call([&] {
                EXPECT_EQ(0, db__cr_create_cr_80(h, view, (uint32_t)time(nullptr), 0,
                                                 view ? nullptr : &data, 1, &oid,
                                                 (int32_t)subs.size(), subs.data(), shop1, shop2,
                                                 (int32_t)pairs.size() / 2, pairs.data(), &cr));
              }))
        << Messages();
    return cr;
  }
  void SetInfo(db_dbid_t d, std::vector<db_dbid_t> dirs, std::vector<const char*> names,
               int32_t flag, db_dbid_t holder, db_dbid_t pool, db_dbid_t cr) {
    ASSERT_EQ(0, Call([&] {
                db__do_set_info_80(h, d, dirs.data(), names.data(), (int32_t)names.size(), flag,
                                   holder, pool, cr);
              }))
        << Messages();
  }
  std::vector<db_dbid_t> Shopping(db_dbid_t dir, const char* name, uint32_t s1, uint32_t s2,
                                  std::vector<uint32_t> pairs = {}) {
    return All<db_dbid_t>([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
      db__do_next_shopping_dos_80(h, dir, name, s1, s2, c, pairs.data(), (int32_t)pairs.size() / 2,
                                  m, o, n);
    });
  }
  std::vector<db_dbid_t> Storage(db_dbid_t s) {
    return All<db_dbid_t>([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
      db__do_next_storage_dos_80(h, s, 0, c, m, o, n);
    });
  }
  bool Stranded(db_dbid_t cr) {
    bool member = false;
    EXPECT_EQ(0, Call([&] {
                uint8_t key[4];
                db__put32(key, cr);
                ASSERT_EQ(0, dbk_key_find(DB_FLD(h, 48000), key, h->task, -1));
                member = dbk_set_is_member(GetParam() <= 54 ? 20002 : 20015, h->task, -1) == 0;
              }));
    return member;
  }
};

tbs_oid_t NewOid() {
  tbs_oid_t o;
  tbs_oid_create(&o);
  return o;
}

}  // namespace

// A build's result recorded, renamed and moved to a container: names,
// references and the two storage listings follow.
TEST_P(DbDo, SetInfoMoveAndStorageListings) {
  tbs_oid_t oid;
  db_dbid_t d = Obj(VOB_MTYPE_DO, &oid), dir = Obj(VOB_MTYPE_NSDIR_ELEM),
            pool = Obj(VOB_MTYPE_POOL);
  db_dbid_t view = View(), cr = Cr(oid, 11, 12, {5, 7});
  db_dbid_t cont = 0;
  ASSERT_EQ(0, Call([&] { cont = db__container_store_container_80(h, "/pool/c1"); }));
  SetInfo(d, {dir, dir, dir}, {"a.o", "b.o", "c.o"}, 0, view, 0, cr);
  SetInfo(d, {dir, dir}, {"x.o", "y.o"}, 0, view, 0, cr);
  EXPECT_EQ(2, Field(54000, view, 54004));  // its own and the DO's
  EXPECT_EQ(1, Field(48000, cr, 48002));
  EXPECT_FALSE(Stranded(cr));
  ASSERT_EQ(0, Call([&] {
              db_dbid_t* dirs = nullptr;
              char** names = nullptr;
              int32_t n = 0, flag = 9;
              db_dbid_t holder = 0, p = 9, c = 0;
              db__do_get_info_80(h, d, &dirs, &names, &n, &flag, &holder, &p, &c);
              ASSERT_EQ(2, n);
              EXPECT_STREQ("x.o", names[0]);
              EXPECT_STREQ("y.o", names[1]);
              EXPECT_EQ(dir, dirs[0]);
              EXPECT_EQ(0, flag);
              EXPECT_EQ(view, holder);
              EXPECT_EQ(0u, p);
              EXPECT_EQ(cr, c);
              db__do_free_do_info_80(h, dirs, names, n);
            }))
      << Messages();
  EXPECT_EQ(std::vector<db_dbid_t>{d}, Shopping(dir, "x.o", 11, 12, {5, 7}));
  EXPECT_EQ(std::vector<db_dbid_t>{d}, Storage(view));

  ASSERT_EQ(0, Call([&] { db__do_move_do_80(h, d, 1, cont, pool); })) << Messages();
  EXPECT_EQ(1, Field(54000, view, 54004));
  EXPECT_EQ(1, Field(31000, cont, 31002));
  EXPECT_EQ(std::vector<db_dbid_t>{d}, Storage(pool));
  EXPECT_TRUE(Storage(view).empty());
  // The names carry the new flag: a shared candidate comes first.
  tbs_oid_t oid2;
  db_dbid_t d2 = Obj(VOB_MTYPE_DO, &oid2);
  SetInfo(d2, {dir}, {"x.o"}, 0, view, 0, Cr(oid2, 11, 12));
  EXPECT_EQ((std::vector<db_dbid_t>{d, d2}), Shopping(dir, "x.o", 11, 0));
  ASSERT_EQ(0, Call([&] {
              db_do_container_info_t out[3];
              char buf[64];
              int32_t used = -1, done = -1;
              tbs_oid_t oids[3] = {oid, NewOid(), oid};
              db__do_containers_80(h, oids, 3, out, (int32_t)sizeof buf, buf, &used, &done);
              EXPECT_EQ(3, done);
              EXPECT_EQ(d, out[0].dbid);
              EXPECT_EQ(1, out[0].in_container);
              EXPECT_EQ(pool, out[0].pool);
              EXPECT_STREQ("/pool/c1", buf);
              EXPECT_EQ(0u, out[1].dbid);
              EXPECT_EQ(19, used);  // "/pool/c1", "", "/pool/c1" with their NULs
              db__do_containers_80(h, oids, 3, out, 5, buf, &used, &done);
              EXPECT_EQ(0, done);
              EXPECT_EQ(0, used);
            }))
      << Messages();
  // Deleting the DO drops the container's reference (its last: the
  // container goes) and the CR's.
  ASSERT_EQ(0, Call([&] { db__obj_delete_obj_80(h, d); })) << Messages();
  EXPECT_EQ(0, Count(10031));
  EXPECT_TRUE(Stranded(cr));
  EXPECT_EQ(1, Count(10045));  // d2's name only
  // A CR not tied to the DO's OID is refused; an unknown DO is not found.
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              const char* nm = "z";
              db__do_set_info_80(h, d2, &dir, &nm, 1, 0, view, 0, cr);
            }));
  EXPECT_TRUE(Printed("Internal error"));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__do_move_do_80(h, d2 + 1000, 0, 0, 0); }));
  EXPECT_TRUE(Printed("not found"));
}

// Reuse candidates: shop2 0 matches any, the pair filter, unknown names.
TEST_P(DbDo, ShoppingPairFilter) {
  tbs_oid_t o1, o2;
  db_dbid_t dir = Obj(VOB_MTYPE_NSDIR_ELEM), view = View();
  db_dbid_t d1 = Obj(VOB_MTYPE_DO, &o1), d2 = Obj(VOB_MTYPE_DO, &o2);
  db_dbid_t c1 = Cr(o1, 1, 2, {5, 7, 6, 8}), c2 = Cr(o2, 1, 3);
  SetInfo(d1, {dir}, {"t"}, 0, view, 0, c1);
  SetInfo(d2, {dir}, {"t"}, 0, view, 0, c2);
  struct Case {
    uint32_t shop2;
    std::vector<uint32_t> pairs;
    std::vector<db_dbid_t> want;
  } cases[] = {
      {0, {}, {d1, d2}},  // any shop2, in shop2 order
      {2, {}, {d1}},           {3, {}, {d2}},
      {0, {5, 7}, {d1, d2}},   {0, {5, 9}, {d2}},  // key 5 stored only with 7: conflict
      {0, {9, 1}, {d1, d2}},                       // key unknown to the stored list
      {0, {6, 8, 5, 9}, {d2}},
  };
  for (auto& c : cases)
    EXPECT_EQ(c.want, Shopping(dir, "t", 1, c.shop2, c.pairs)) << c.shop2 << " " << c.pairs.size();
  EXPECT_TRUE(Shopping(dir, "never-stored", 1, 0).empty());
  EXPECT_TRUE(Shopping(dir, "t", 4, 0).empty());
  auto named =
      All<db_dbid_t>([&](db_cursor_t** c, int m, db_dbid_t* o,
                         int* n) { db__do_next_named_dos_80(h, dir, nullptr, c, m, o, n); },
                     1);
  EXPECT_EQ(2u, named.size());
  auto kind = All<db_dbid_t>([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
    db__do_next_objs_80(h, VOB_MTYPE_DO, c, m, o, n);
  });
  EXPECT_EQ((std::vector<db_dbid_t>{d1, d2}), kind);
}

// Per-view link counts and their totals.
TEST_P(DbDo, LinkCounts) {
  tbs_oid_t oid = NewOid(), other = NewOid();
  tbs_uuid_t v1, v2;
  tbs_uuid_create(&v1);
  tbs_uuid_create(&v2);
  auto upd = [&](const tbs_oid_t& o, const tbs_uuid_t& v, int d) {
    int r = -1;
    EXPECT_EQ(0, Call([&] { r = db__do_update_link_count_80(h, &o, &v, d); })) << Messages();
    return r;
  };
  auto total = [&](const tbs_oid_t& o) {
    int32_t t = -99;
    int r = 0;
    EXPECT_EQ(0, Call([&] { r = db__do_get_link_count_80(h, &o, &t); }));
    return r ? t : -99;
  };
  auto in_view = [&](const tbs_uuid_t& v) {
    int32_t c = -1;
    EXPECT_EQ(0, Call([&] { db__do_link_count_view_80(h, &oid, &v, &c); }));
    return c;
  };
  EXPECT_EQ(0, upd(oid, v1, -1));  // no record: nothing created
  EXPECT_EQ(0, Count(10046));
  EXPECT_EQ(1, upd(oid, v1, 1));
  EXPECT_EQ(1, total(oid));
  EXPECT_EQ(1, in_view(v1));
  upd(oid, v1, 1);
  upd(oid, v2, 1);
  upd(oid, TBS_UUID_NULL, 1);
  EXPECT_EQ(4, total(oid));
  upd(other, v1, 1);
  // v2's entry goes at 0; a further -1 for v2 falls back to the null view.
  upd(oid, v2, -1);
  EXPECT_EQ(0, in_view(v2));
  EXPECT_EQ(1, upd(oid, v2, -1));
  EXPECT_EQ(0, in_view(TBS_UUID_NULL));
  EXPECT_EQ(2, total(oid));
  EXPECT_EQ(1, upd(oid, v2, -1));  // neither exists: nothing changes
  EXPECT_EQ(2, total(oid));

  auto views = All<tbs_uuid_t>(
      [&](db_cursor_t** c, int m, tbs_uuid_t* u, int* n) {
        std::vector<int32_t> counts((size_t)m);
        db__do_next_link_count_views_80(h, &oid, c, m, u, counts.data(), n);
      },
      1);
  ASSERT_EQ(1u, views.size());
  EXPECT_EQ(0, memcmp(v1.bytes, views[0].bytes, 16));
  auto dos = All<tbs_oid_t>(
      [&](db_cursor_t** c, int m, tbs_oid_t* o, int* n) {
        std::vector<int32_t> counts((size_t)m);
        db__do_next_view_link_counts_80(h, &v1, c, m, o, counts.data(), n);
      },
      1);
  EXPECT_EQ(2u, dos.size());
  auto all_views = All<tbs_uuid_t>([&](db_cursor_t** c, int m, tbs_uuid_t* u, int* n) {
    db__do_all_next_link_count_views_80(h, c, m, u, n);
  });
  EXPECT_EQ(1u, all_views.size());
  auto totals = All<tbs_oid_t>(
      [&](db_cursor_t** c, int m, tbs_oid_t* o, int* n) {
        std::vector<int32_t> t((size_t)m);
        db__do_next_link_counts_80(h, 1, c, m, o, t.data(), n);
      },
      1);
  ASSERT_EQ(1u, totals.size());  // only `other`, total 1
  EXPECT_EQ(0, memcmp(other.bytes, totals[0].bytes, 16));

  // create on a zero total leaves it; on a nonzero one it is refused.
  tbs_oid_t fresh = NewOid();
  ASSERT_EQ(0, Call([&] {
              db__do_create_link_count_80(h, &fresh);
              db__do_create_link_count_80(h, &fresh);
            }));
  EXPECT_EQ(0, total(fresh));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__do_create_link_count_80(h, &oid); }));
  EXPECT_TRUE(Printed("Internal error"));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__do_update_link_count_80(h, &oid, &v1, 2); }));

  // A total out of step with its views would go negative: message 35.
  ASSERT_EQ(0, Call([&] {
              uint8_t key[4], img[DB_IMAGE_MAX] = {0};
              db__put32(key, tbs_oid_to_hash32(&other));
              ASSERT_EQ(0, dbk_key_find(DB_FLD(h, 46001), key, h->task, -1));
              ASSERT_EQ(0, dbk_rec_read(img, h->task, -1));
              db__put32(img + db__fld_off(h, 46002), 0);
              ASSERT_EQ(0, dbk_rec_write(img, h->task, -1));
            }));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__do_update_link_count_80(h, &other, &v1, -1); }));
  EXPECT_TRUE(Printed("went negative (-1)"));

  int r = -1;
  ASSERT_EQ(0, Call([&] { r = db__do_delete_link_count_80(h, &oid); }));
  EXPECT_EQ(1, r);
  EXPECT_EQ(-99, total(oid));
  EXPECT_EQ(0, in_view(v1));
  ASSERT_EQ(0, Call([&] { r = db__do_delete_link_count_80(h, &oid); }));
  EXPECT_EQ(0, r);
}

// Counts of many at once, asking for a few of the objects (read through
// the keys) and for all of them (read by a scan of the count records): the
// one-object calls' answers, past two planted records: a second total for
// one OID (its first stays its total) and records filed under a hash that
// is not their OID's (found by neither).
TEST_P(DbDo, CountsOfManyByKeyAndByScan) {
  std::vector<tbs_uuid_t> views(3);
  for (auto& v : views) tbs_uuid_create(&v);
  std::vector<tbs_oid_t> oids(200);
  for (auto& o : oids) o = NewOid();
  const tbs_oid_t stray = NewOid();
  ASSERT_EQ(0, Call([&] {
              for (size_t i = 0; i < oids.size(); i++)
                for (size_t v = 0; i % 4 != 3 && v <= i % 3; v++)
                  db__do_update_link_count_80(h, &oids[i], &views[(i + v) % 3], 1);
              // The planted records.
              uint8_t lc[DB_IMAGE_MAX] = {0}, vlc[DB_IMAGE_MAX] = {0};
              memcpy(lc + db__fld_off(h, 46000), oids[0].bytes, 16);
              db__put32(lc + db__fld_off(h, 46001), tbs_oid_to_hash32(&oids[0]));
              db__put32(lc + db__fld_off(h, 46002), 77);
              ASSERT_EQ(0, dbk_rec_create(DB_REC(h, 10046), lc, h->task, -1));
              memcpy(lc + db__fld_off(h, 46000), stray.bytes, 16);
              db__put32(lc + db__fld_off(h, 46001), tbs_oid_to_hash32(&stray) ^ 1);
              ASSERT_EQ(0, dbk_rec_create(DB_REC(h, 10046), lc, h->task, -1));
              memcpy(vlc + db__fld_off(h, 47000), stray.bytes, 16);
              db__put32(vlc + db__fld_off(h, 47001), tbs_oid_to_hash32(&stray) ^ 1);
              memcpy(vlc + db__fld_off(h, 47002), views[0].bytes, 16);
              db__put32(vlc + db__fld_off(h, 47003), tbs_uuid_to_hash32(&views[0]));
              db__put32(vlc + db__fld_off(h, 47004), 5);
              ASSERT_EQ(0, dbk_rec_create(DB_REC(h, 10047), vlc, h->task, -1));
            }))
      << Messages();
  // total (-1 none) and (view, count) pairs as text, one object a line.
  auto one = [&](const tbs_oid_t& o) {
    std::string s;
    EXPECT_EQ(0, Call([&] {
                int32_t t = 0;
                s = std::to_string(db__do_get_link_count_80(h, &o, &t) ? t : -1);
                db_cursor_t* c = nullptr;
                do {
                  tbs_uuid_t u[4];
                  int32_t k[4];
                  int n = 0;
                  db__do_next_link_count_views_80(h, &o, &c, 4, u, k, &n);
                  for (int i = 0; i < n; i++)
                    s += " " + std::string((const char*)u[i].bytes, 16) + std::to_string(k[i]);
                } while (c);
              }));
    return s;
  };
  auto many = [&](const std::vector<tbs_oid_t>& ask) {
    std::vector<std::string> out(ask.size());
    stg_area_t area = stg_create_area(1024);
    EXPECT_EQ(0, Call([&] {
                std::vector<db_do_lc_entry_t> e(ask.size());
                db__do_lc_get_many_80(h, ask.data(), (int32_t)ask.size(), area, e.data());
                for (size_t j = 0; j < e.size(); j++) {
                  out[j] = std::to_string(e[j].total);
                  for (int32_t i = 0; i < e[j].n_views; i++)
                    out[j] += " " + std::string((const char*)e[j].views[i].bytes, 16) +
                              std::to_string(e[j].counts[i]);
                }
              }))
        << Messages();
    stg_delete_area(&area);
    return out;
  };
  std::vector<tbs_oid_t> few, all;
  for (size_t i = 0; i < oids.size(); i += 16) few.push_back(oids[i]);
  all.assign(oids.rbegin(), oids.rend());
  all.push_back(oids[5]);   // twice
  all.push_back(NewOid());  // unknown
  for (auto* ask : {&few, &all}) {
    ask->push_back(stray);
    SCOPED_TRACE(ask->size());
    const std::vector<std::string> got = many(*ask);
    for (size_t j = 0; j < ask->size(); j++) EXPECT_EQ(one((*ask)[j]), got[j]) << j;
    EXPECT_EQ("-1", got.back());  // the stray records
    const size_t first = ask == &few ? 0 : oids.size() - 1;
    EXPECT_EQ("1 " + std::string((const char*)views[0].bytes, 16) + "1", got[first]);
  }
  EXPECT_EQ("-1", many({NewOid()})[0]);
}

// Configuration records: stranding, references, bodies, batch deletion.
TEST_P(DbDo, ConfigRecords) {
  tbs_oid_t o1 = NewOid(), o2 = NewOid(), o3 = NewOid();
  db_dbid_t c1 = Cr(o1, 4, 5, {1, 2});
  EXPECT_TRUE(Stranded(c1));
  // A second record for the same OID stores nothing.
  int before = Count(10048);
  ASSERT_EQ(0, Call([&] {
              tbs_oid_t both[2] = {o2, o1};
              db_dbid_t cr = 99;
              EXPECT_EQ(16, db__cr_create_cr_80(h, 0, 1, 0, nullptr, 2, both, 1, &c1, 0, 0, 0,
                                                nullptr, &cr));
              EXPECT_EQ(0u, cr);
            }));
  EXPECT_EQ(before, Count(10048));
  EXPECT_EQ(0, Field(48000, c1, 48002));
  // Both a view and data, or no OID: internal errors.
  db_dbid_t view = View();
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              char b[] = "x";
              db_cr_data_t d{1, 1, b};
              db_dbid_t cr;
              db__cr_create_cr_80(h, view, 1, 0, &d, 1, &o3, 0, nullptr, 0, 0, 0, nullptr, &cr);
            }));
  EXPECT_TRUE(Printed("Internal error"));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              db_dbid_t cr;
              db__cr_create_cr_80(h, view, 1, 0, nullptr, 0, &o3, 0, nullptr, 0, 0, 0, nullptr,
                                  &cr);
            }));

  // Reading the body, then moving it to a view.
  ASSERT_EQ(0, Call([&] {
              db_dbid_t v = 9;
              db_cr_data_t* data = nullptr;
              tbs_oid_t* oids = nullptr;
              db_dbid_t* subs = nullptr;
              uint32_t* pairs = nullptr;
              int32_t no = 0, ns = 9, np = 0;
              uint32_t s1 = 0, s2 = 0;
              db__cr_get_cr_80(h, c1, &v, &data, &oids, &no, &subs, &ns, &s1, &s2, &pairs, &np);
              EXPECT_EQ(0u, v);
              ASSERT_NE(nullptr, data);
              EXPECT_EQ(7, data->kind);
              EXPECT_EQ(std::string("audit"), std::string((char*)data->data, data->length));
              ASSERT_EQ(1, no);
              EXPECT_EQ(0, memcmp(o1.bytes, oids[0].bytes, 16));
              EXPECT_EQ(0, ns);
              EXPECT_EQ(4u, s1);
              EXPECT_EQ(5u, s2);
              ASSERT_EQ(1, np);
              EXPECT_EQ(1u, pairs[0]);
              EXPECT_EQ(2u, pairs[1]);
              db__cr_free_cr_80(h, data, oids, subs, pairs);
              db__cr_set_cr_data_80(h, c1, view, nullptr);
              db__cr_get_cr_80(h, c1, &v, &data, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
              EXPECT_EQ(view, v);
              EXPECT_EQ(nullptr, data);
            }))
      << Messages();
  EXPECT_EQ(2, Field(54000, view, 54004));

  // Referenced by a second record, then released: c1 ends cleared.
  Cr(o2, 1, 2, {}, 0, {c1});  // c2
  EXPECT_FALSE(Stranded(c1));
  EXPECT_EQ(1, Field(48000, c1, 48002));
  // Batch deletion with minimum age 3600 spares the new, never referenced c2.
  int32_t deleted = -1, remaining = -1;
  ASSERT_EQ(0, Call([&] { db__cr_delete_stranded_crs_80(h, 0, 3600, 100, &deleted, &remaining); }))
      << Messages();
  EXPECT_EQ(0, deleted);
  EXPECT_EQ(1, remaining);
  // c3 referenced and released: cleared (time 0), so the batch takes it.
  db_dbid_t c3 = Cr(o3, 8, 9);
  ASSERT_EQ(0, Call([&] {
              db__cr_add_ref_80(h, c3);
              db__cr_drop_ref_80(h, c3);
              EXPECT_EQ(0u, db__cr_find_do_cr_80(h, &o3));
            }));
  EXPECT_TRUE(Stranded(c3));
  EXPECT_EQ(0, Field(48000, c3, 48012));
  EXPECT_EQ(0, Field(48000, c3, 48008));
  // A cleared record is refused on reading and on a new reference.
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              db__cr_get_cr_80(h, c3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
            }));
  EXPECT_TRUE(Printed("Bad config-rec: See bug #27932"));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__cr_add_ref_80(h, c3); }));
  EXPECT_FALSE(Printed("Bad config-rec"));
  ASSERT_EQ(0, Call([&] { db__cr_delete_stranded_crs_80(h, 0, 3600, 100, &deleted, &remaining); }))
      << Messages();
  EXPECT_EQ(1, deleted);
  EXPECT_EQ(1, remaining);
  // Any age: c2 goes and drops its reference on c1, which is stranded
  // cleared and taken by the same walk.
  ASSERT_EQ(0, Call([&] { db__cr_delete_stranded_crs_80(h, 0, 0, 0, &deleted, &remaining); }));
  EXPECT_EQ(0, deleted);
  EXPECT_EQ(1, remaining);
  ASSERT_EQ(0, Call([&] { db__cr_delete_stranded_crs_80(h, 0, 0, 100, &deleted, &remaining); }))
      << Messages();
  EXPECT_EQ(2, deleted);
  EXPECT_EQ(0, remaining);
  EXPECT_EQ(0, Count(10048));
  EXPECT_EQ(0, Count(10049));
  EXPECT_EQ(1, Field(54000, view, 54004));  // c1's view reference went with it
}

TEST_P(DbDo, RemoveByViewInBatchesOf32) {
  db_dbid_t view = View(), other = View();
  for (int i = 0; i < 70; i++) Cr(NewOid(), 1, 2, {}, view);
  Cr(NewOid(), 1, 2, {}, other);
  db_cursor_t* c = nullptr;
  std::vector<int32_t> got;
  ASSERT_EQ(0, Call([&] {
              do {
                int32_t n = -1;
                db__cr_remove_by_view_80(h, view, &c, &n);
                got.push_back(n);
              } while (c);
            }))
      << Messages();
  EXPECT_EQ((std::vector<int32_t>{32, 32, 6}), got);
  EXPECT_EQ(1, Count(10048));
  EXPECT_EQ(1, Field(54000, view, 54004));
}

// A storage listing examines at most 1024 keys a call: over 1100 DOs held
// elsewhere, the first batch is empty with the cursor still open.
TEST_P(DbDo, StorageListingIsBoundedPerCall) {
  db_dbid_t view = View(), other = View();
  std::vector<db_dbid_t> dos;
  db_dbid_t dir = Obj(VOB_MTYPE_NSDIR_ELEM);
  for (int i = 0; i < 1100; i++) dos.push_back(Obj(VOB_MTYPE_DO));
  SetInfo(dos[0], {dir}, {"first"}, 0, view, 0, 0);
  for (int i = 1; i < 1100; i++) SetInfo(dos[(size_t)i], {dir}, {"n"}, 0, other, 0, 0);
  db_cursor_t* c = nullptr;
  std::vector<int> batches;
  db_dbid_t got = 0;
  ASSERT_EQ(0, Call([&] {
              do {
                db_dbid_t out[10];
                int n = -1;
                db__do_next_storage_dos_80(h, view, 0, &c, 10, out, &n);
                batches.push_back(n);
                if (n) got = out[0];
              } while (c);
            }))
      << Messages();
  EXPECT_EQ((std::vector<int>{0, 1}), batches);
  EXPECT_EQ(dos[0], got);
}

// A body length reaching past the strings file is refused and changes
// nothing; a version that becomes a DO version keeps its one version record.
TEST_P(DbDo, DamagedBodyAndKindChange) {
  db_dbid_t cr = Cr(NewOid());
  ASSERT_EQ(0, Call([&] {
              uint8_t key[4], img[DB_IMAGE_MAX] = {0};
              db__put32(key, cr);
              ASSERT_EQ(0, dbk_key_find(DB_FLD(h, 48000), key, h->task, -1));
              ASSERT_EQ(0, dbk_rec_read(img, h->task, -1));
              db__put32(img + db__fld_off(h, 48004), 0x7fffffff);
              ASSERT_EQ(0, dbk_rec_write(img, h->task, -1));
            }));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              db_cr_data_t* data = nullptr;
              db__cr_get_cr_80(h, cr, nullptr, &data, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
            }));
  EXPECT_TRUE(Printed("Internal error in \"lib/db/db__cr\""));
  EXPECT_EQ(0x7fffffff, Field(48000, cr, 48004));

  db_dbid_t v = Obj(VOB_MTYPE_VERSION);
  int before = Count(10029);
  ASSERT_EQ(0, Call([&] { db__obj_set_obj_mtype_80(h, v, VOB_MTYPE_DO_VERSION); })) << Messages();
  EXPECT_EQ(before, Count(10029));
  EXPECT_EQ(1, Count(10044));
  ASSERT_EQ(0, Call([&] { db__obj_delete_obj_80(h, v); })) << Messages();
  EXPECT_EQ(before - 1, Count(10029));
  EXPECT_EQ(0, Count(10044));
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbDo, DB_TEST_SCHEMAS);
