// Label instances on both schemas: the two ordering schemes, the listings
// of a version and an element, scoped lookups and deleting a label type.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

#include "db/db_cursor.h"
#include "db/db_label.h"
#include "db/db_misc.h"
#include "db/db_obj.h"
#include "db/db_schema.h"
#include "db/db_vtree.h"
#include "db_label_records.h"
#include "db_testutil.h"

namespace {

class DbLabel : public DbTest, public ::testing::WithParamInterface<int> {
 protected:
  db_dbid_t btype = 0, elem = 0, bra = 0, sub = 0;
  db_dbid_t v[3] = {0, 0, 0};

  void SetUp() override {
    DbTest::SetUp();
    Create(GetParam());
    Open();
    h->client_fl = h->family_fl = 9;
    // One element: main with three versions, a sub-branch from version 1
    // holding one version.
    btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
    elem = Obj(VOB_MTYPE_FILE_ELEM);
    bra = Obj(VOB_MTYPE_BRANCH, nullptr, btype);
    sub = Obj(VOB_MTYPE_BRANCH, nullptr, Obj(VOB_MTYPE_BRANCH_TYPE, "dev"));
    for (auto& x : v) x = Obj(VOB_MTYPE_VERSION);
    sv = Obj(VOB_MTYPE_VERSION);
    ASSERT_EQ(0, Call([&] {
                db__bra_sprout_bra_80(h, bra, elem, 0);
                for (auto x : v) db__ver_append_ver_to_bra_80(h, x, bra, nullptr);
                db__bra_sprout_bra_80(h, sub, bra, v[1]);
                db__ver_append_ver_to_bra_80(h, sv, sub, nullptr);
              }))
        << Messages();
  }
  db_dbid_t sv = 0;

  db_dbid_t Obj(vob_mtype_t m, const char* name = nullptr, db_dbid_t type = 0) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, Call([&] { d = db__obj_create_obj_80(h, &oid, m, name, type, 0, nullptr, 0); }))
        << Messages();
    return d;
  }
  int Apply(db_dbid_t type, db_dbid_t ver) {
    return Call([&] { db__label_apply_label_80(h, type, ver); });
  }
  // (version, type, order) of every stored instance, by version and order.
  std::vector<std::tuple<db_dbid_t, db_dbid_t, int32_t>> Stored() {
    std::vector<std::tuple<db_dbid_t, db_dbid_t, int32_t>> all;
    EXPECT_EQ(0, Call([&] { label_records(h, &all); }));
    std::sort(all.begin(), all.end());
    return all;
  }
  // A raw instance with a chosen order, as an older writer may have left.
  void Raw(db_dbid_t type, db_dbid_t ver, db_dbid_t b, uint32_t order) {
    ASSERT_EQ(0, Call([&] {
                uint8_t img[DB_IMAGE_MAX] = {0};
                db__put32(img + db__fld_off(h, DB_FLD_LABEL_TYPE), type);
                db__put32(img + db__fld_off(h, DB_FLD_LABEL_ELEM), elem);
                db__put32(img + db__fld_off(h, DB_FLD_LABEL_BRA), b);
                db__put32(img + db__fld_off(h, DB_FLD_LABEL_VER), ver);
                db__put32(img + db__fld_off(h, DB_FLD_LABEL_ORDER), order);
                ASSERT_EQ(0, dbk_rec_create(DB_REC(h, DB_REC_LABEL), img, h->task, -1));
              }));
  }
  std::vector<db_dbid_t> All(std::function<void(db_cursor_t**, int, db_dbid_t*, int*)> next,
                             int max = 2) {
    std::vector<db_dbid_t> all;
    db_cursor_t* c = nullptr;
    EXPECT_EQ(0, Call([&] {
                do {
                  std::vector<db_dbid_t> buf((size_t)max);
                  int n = -1;
                  next(&c, max, buf.data(), &n);
                  all.insert(all.end(), buf.begin(), buf.begin() + n);
                } while (c);
              }))
        << Messages();
    return all;
  }
  std::vector<db_dbid_t> VerLabels(db_dbid_t ver) {
    return All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
      db__label_next_ver_labels_80(h, ver, c, m, o, n);
    });
  }
  std::vector<db_dbid_t> Vers(db_dbid_t type, db_dbid_t scope, int skip) {
    return All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
      db__label_next_vers_80(h, type, scope, skip, c, m, o, n);
    });
  }
};

// The derived scheme: -1, -2, -3 on one version, listed newest first;
// another version starts again at -1.
TEST_P(DbLabel, DerivedOrdersCountDownPerVersion) {
  db_dbid_t a = Obj(VOB_MTYPE_LABEL_TYPE, "A"), b = Obj(VOB_MTYPE_LABEL_TYPE, "B"),
            c = Obj(VOB_MTYPE_LABEL_TYPE, "C");
  for (auto t : {a, b, c}) ASSERT_EQ(0, Apply(t, v[1])) << Messages();
  ASSERT_EQ(0, Apply(a, sv)) << Messages();
  auto s = Stored();
  using R = std::tuple<db_dbid_t, db_dbid_t, int32_t>;
  EXPECT_EQ((std::vector<R>{{v[1], a, -1}, {v[1], b, -2}, {v[1], c, -3}, {sv, a, -1}}), s);
  EXPECT_EQ((std::vector<db_dbid_t>{c, b, a}), VerLabels(v[1]));
  EXPECT_TRUE(VerLabels(v[0]).empty());
  // The element's labels: pairs by version, then order.
  std::vector<db_dbid_t> types;
  auto vers = All([&](db_cursor_t** cc, int m, db_dbid_t* o, int* n) {
    std::vector<db_dbid_t> t((size_t)m);
    db__label_next_elem_vers_80(h, elem, cc, m, o, t.data(), n);
    types.insert(types.end(), t.begin(), t.begin() + *n);
  });
  EXPECT_EQ((std::vector<db_dbid_t>{v[1], v[1], v[1], sv}), vers);
  EXPECT_EQ((std::vector<db_dbid_t>{c, b, a, a}), types);
}

// Past the lowest value new labels count down from below the smallest
// positive value on the version, or from 0x7FFFFFFF.
TEST_P(DbLabel, DerivedOrderAfterUnderflow) {
  db_dbid_t a = Obj(VOB_MTYPE_LABEL_TYPE, "A"), b = Obj(VOB_MTYPE_LABEL_TYPE, "B"),
            c = Obj(VOB_MTYPE_LABEL_TYPE, "C");
  Raw(a, v[0], bra, 0x80000000u);
  ASSERT_EQ(0, Apply(b, v[0])) << Messages();
  ASSERT_EQ(0, Apply(c, v[0])) << Messages();
  using R = std::tuple<db_dbid_t, db_dbid_t, int32_t>;
  EXPECT_EQ((std::vector<R>{{v[0], a, INT32_MIN}, {v[0], b, 0x7FFFFFFF}, {v[0], c, 0x7FFFFFFE}}),
            Stored());
  // Listing starts with the instance exactly at the lowest value.
  EXPECT_EQ((std::vector<db_dbid_t>{a, c, b}), VerLabels(v[0]));
}

// The scheme is chosen per transaction: the repository flag, a level of
// 9 or more, or an unread level whose family level is 9 or more; else the
// negated sequence gives the order.
TEST_P(DbLabel, SchemeChoice) {
  struct Case {
    int32_t family_fl, flag;
    bool derived;
  } cases[] = {{9, 0, true}, {8, 0, false}, {5, 1, true}, {DB_FAMILY_FL_UNREAD, 0, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.family_fl);
    h->family_fl = k.family_fl;
    h->label_order = k.flag;
    db_dbid_t t1 = Obj(VOB_MTYPE_LABEL_TYPE), t2 = Obj(VOB_MTYPE_LABEL_TYPE);
    db_dbid_t ver = Obj(VOB_MTYPE_VERSION);
    ASSERT_EQ(0, Call([&] { db__ver_append_ver_to_bra_80(h, ver, bra, nullptr); })) << Messages();
    int32_t seq0 = 0, seq1 = 0;
    ASSERT_EQ(0, Call([&] { seq0 = db__seq_get_seq_state_80(h, 1); }));
    ASSERT_EQ(0, Apply(t1, ver)) << Messages();
    ASSERT_EQ(0, Apply(t2, ver)) << Messages();
    ASSERT_EQ(0, Call([&] { seq1 = db__seq_get_seq_state_80(h, 1); }));
    EXPECT_EQ(k.derived ? 0 : 2, seq1 - seq0);
    std::vector<int32_t> orders;
    for (auto& [vv, t, o] : Stored())
      if (vv == ver) orders.push_back(o);
    ASSERT_EQ(2u, orders.size());
    if (k.derived) {
      EXPECT_EQ((std::vector<int32_t>{-1, -2}), orders);
    } else {
      EXPECT_LT(orders[1], orders[0]);
    }
    EXPECT_EQ((std::vector<db_dbid_t>{t2, t1}), VerLabels(ver));
  }
}

// Scoped lookups: whole repository, element, branch (one at most), and
// the checkout filter.
TEST_P(DbLabel, VersionsByLabel) {
  db_dbid_t rel = Obj(VOB_MTYPE_LABEL_TYPE, "REL");
  db_dbid_t co = Obj(VOB_MTYPE_VERSION);
  db_dbid_t sub2 = Obj(VOB_MTYPE_BRANCH, nullptr, Obj(VOB_MTYPE_BRANCH_TYPE, "fix"));
  ASSERT_EQ(0, Call([&] {
              // A view record for the checkout to name.
              db_dbid_t view = db__misc_gen_dbid_80(h);
              uint8_t img[DB_IMAGE_MAX] = {0};
              db__put32(img + db__fld_off(h, 54000), view);
              ASSERT_EQ(0, dbk_rec_create(DB_REC(h, DB_REC_VIEW), img, h->task, -1));
              db__bra_sprout_bra_80(h, sub2, bra, v[2]);
              db__ckout_store_ckout_80(h, co, sub2, -1, view, 0, 0);
            }))
      << Messages();
  ASSERT_EQ(0, Apply(rel, v[2])) << Messages();
  ASSERT_EQ(0, Apply(rel, sv)) << Messages();
  ASSERT_EQ(0, Apply(rel, co)) << Messages();
  auto sorted = [](std::vector<db_dbid_t> x) {
    std::sort(x.begin(), x.end());
    return x;
  };
  std::vector<db_dbid_t> want{v[2], sv, co};
  EXPECT_EQ(sorted(want), sorted(Vers(rel, 0, 0)));
  EXPECT_EQ(sorted(want), sorted(Vers(rel, elem, 0)));
  EXPECT_EQ((sorted({v[2], sv})), sorted(Vers(rel, elem, 1)));
  EXPECT_EQ((std::vector<db_dbid_t>{sv}), Vers(rel, sub, 0));
  EXPECT_EQ((std::vector<db_dbid_t>{co}), Vers(rel, sub2, 0));
  EXPECT_TRUE(Vers(rel, sub2, 1).empty());
  EXPECT_TRUE(Vers(Obj(VOB_MTYPE_LABEL_TYPE), 0, 0).empty());
  // A scope that is neither an element nor a branch is an internal error.
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              db_cursor_t* c = nullptr;
              db_dbid_t out[2];
              int n = 0;
              db__label_next_vers_80(h, rel, v[0], 0, &c, 2, out, &n);
            }));
  EXPECT_TRUE(Printed("Internal error"));
}

TEST_P(DbLabel, RemoveAndFailures) {
  db_dbid_t rel = Obj(VOB_MTYPE_LABEL_TYPE, "REL");
  ASSERT_EQ(0, Apply(rel, v[2])) << Messages();
  // The instance is found through the version's branch.
  ASSERT_EQ(0, Call([&] { db__label_remove_label_80(h, rel, v[2]); })) << Messages();
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__label_remove_label_80(h, rel, v[2]); }));
  Messages();
  // An unplaced version cannot be labelled.
  db_dbid_t loose = Obj(VOB_MTYPE_VERSION);
  EXPECT_EQ(DB_ABORT_CODE, Apply(rel, loose));
  EXPECT_TRUE(Printed("Internal error"));
}

// Deleting a label type removes every instance, across rounds of 32.
TEST_P(DbLabel, DeletingTheTypeRemovesEveryInstance) {
  db_dbid_t rel = Obj(VOB_MTYPE_LABEL_TYPE, "REL"), keep = Obj(VOB_MTYPE_LABEL_TYPE, "KEEP");
  ASSERT_EQ(0, Call([&] {
              for (int i = 0; i < 70; i++) {
                tbs_oid_t o1, o2, o3;
                tbs_oid_create(&o1), tbs_oid_create(&o2), tbs_oid_create(&o3);
                db_dbid_t e =
                    db__obj_create_obj_80(h, &o1, VOB_MTYPE_FILE_ELEM, nullptr, 0, 0, nullptr, 0);
                db_dbid_t b =
                    db__obj_create_obj_80(h, &o2, VOB_MTYPE_BRANCH, nullptr, btype, 0, nullptr, 0);
                db_dbid_t x =
                    db__obj_create_obj_80(h, &o3, VOB_MTYPE_VERSION, nullptr, 0, 0, nullptr, 0);
                db__bra_sprout_bra_80(h, b, e, 0);
                db__ver_append_ver_to_bra_80(h, x, b, nullptr);
                db__label_apply_label_80(h, rel, x);
              }
              db__label_apply_label_80(h, keep, v[0]);
            }))
      << Messages();
  EXPECT_EQ(71u, Stored().size());
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, rel)); })) << Messages();
  using R = std::tuple<db_dbid_t, db_dbid_t, int32_t>;
  EXPECT_EQ((std::vector<R>{{v[0], keep, -1}}), Stored());
}

// The dump's walk of labelled versions, one key per batch: every instance
// once in key order (a version once per label), an instance removed at the
// walk's position stepped over, and an empty key done at once.
TEST_P(DbLabel, LabelledVersionWalkResumesPastARemovedKey) {
  db__key_walk_t w{};
  db_dbid_t out[1] = {0};
  int n = -1;
  auto step = [&] { return Call([&] { db__label_next_labeled_vers_80(h, &w, 1, out, &n); }); };
  ASSERT_EQ(0, step()) << Messages();
  EXPECT_EQ(0, n);
  EXPECT_TRUE(w.done);

  db_dbid_t a = Obj(VOB_MTYPE_LABEL_TYPE, "A"), b = Obj(VOB_MTYPE_LABEL_TYPE, "B");
  for (auto [t, ver] : {std::pair{a, v[0]}, {b, v[0]}, {a, v[2]}, {a, sv}})
    ASSERT_EQ(0, Apply(t, ver)) << Messages();
  w = db__key_walk_t{};
  std::vector<db_dbid_t> got;
  ASSERT_EQ(0, step()) << Messages();
  ASSERT_EQ(1, n);
  got.push_back(out[0]);
  // The newest label of v[0] (B) came first; removing it leaves the walk's
  // position on no key.
  ASSERT_EQ(0, Call([&] { db__label_remove_label_80(h, b, v[0]); })) << Messages();
  while (!w.done) {
    ASSERT_EQ(0, step()) << Messages();
    got.insert(got.end(), out, out + n);
  }
  EXPECT_EQ((std::vector<db_dbid_t>{v[0], v[0], v[2], sv}), got);
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbLabel, DB_TEST_SCHEMAS);

}  // namespace
