// One label type applied to a list of versions in one call, held against
// the same list applied one version at a time: the stored instances, their
// ordering values, the sequence counter, the status and every message,
// for lists that succeed and lists refused part-way, under both ordering
// schemes and on both schemas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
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

using Instance = LabelInstance;

struct Outcome {
  int status = 0;
  std::vector<Instance> stored;
  int32_t seq = 0;
  std::string messages;
};

class DbLabelBulk : public DbTest, public ::testing::WithParamInterface<int> {
 protected:
  // The world, rebuilt the same for each run (its dbids are the same each
  // time): three elements, each with a main branch of three versions and a
  // sub-branch of one; a version on no branch; label types A and B, with B
  // already on two versions.
  struct World {
    std::vector<db_dbid_t> vers;  // element-major: main 1..3, then the sub-branch's
    std::vector<std::pair<db_dbid_t, db_dbid_t>> place;  // each version's element and branch
    db_dbid_t loose = 0, a = 0, b = 0;
  };

  World Build(int32_t family_fl) {
    Close();
    Recreate(GetParam());
    Open();
    h->client_fl = h->family_fl = family_fl;
    World w;
    EXPECT_EQ(0, Call([&] {
                db_dbid_t main_t = Obj(VOB_MTYPE_BRANCH_TYPE, 0, "main");
                db_dbid_t dev_t = Obj(VOB_MTYPE_BRANCH_TYPE, 0, "dev");
                for (int e = 0; e < 3; e++) {
                  db_dbid_t elem = Obj(VOB_MTYPE_FILE_ELEM);
                  db_dbid_t bra = Obj(VOB_MTYPE_BRANCH, main_t);
                  db__bra_sprout_bra_80(h, bra, elem, 0);
                  for (int i = 0; i < 3; i++) {
                    w.vers.push_back(Obj(VOB_MTYPE_VERSION));
                    db__ver_append_ver_to_bra_80(h, w.vers.back(), bra, nullptr);
                    w.place.emplace_back(elem, bra);
                  }
                  db_dbid_t sub = Obj(VOB_MTYPE_BRANCH, dev_t);
                  db__bra_sprout_bra_80(h, sub, bra, w.vers[w.vers.size() - 2]);
                  w.vers.push_back(Obj(VOB_MTYPE_VERSION));
                  db__ver_append_ver_to_bra_80(h, w.vers.back(), sub, nullptr);
                  w.place.emplace_back(elem, sub);
                }
                w.loose = Obj(VOB_MTYPE_VERSION);
                w.a = Obj(VOB_MTYPE_LABEL_TYPE, 0, "A");
                w.b = Obj(VOB_MTYPE_LABEL_TYPE, 0, "B");
                db__label_apply_label_80(h, w.b, w.vers[0]);
                db__label_apply_label_80(h, w.b, w.vers[7]);
              }))
        << Messages();
    return w;
  }
  db_dbid_t Obj(vob_mtype_t m, db_dbid_t type = 0, const char* name = nullptr) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    return db__obj_create_obj_80(h, &oid, m, name, type, 0, nullptr, 0);
  }
  Outcome Observe(int status) {
    Outcome o;
    o.status = status;
    o.messages = Messages();
    EXPECT_EQ(0, Call([&] {
                label_records(h, &o.stored);
                o.seq = db__seq_get_seq_state_80(h, 1);
              }));
    return o;
  }
};

TEST_P(DbLabelBulk, AppliesAsTheSingleCallsInTurn) {
  enum Pick { LOOSE = -1, MISSING = -2, NONE = -3, B_TYPE = -4 };
  struct Case {
    const char* what;
    std::vector<int> list;  // indexes into the world's versions, or a Pick
    int32_t seq_start;      // 0: as the world left it
    bool refused;
  } cases[] = {
      {"every version but two, two of them labeled B already",
       {0, 1, 4, 5, 7, 8, 10, 11, 3, 6},
       0,
       false},
      // The storage takes these; keeping one a branch is its callers' part.
      {"a version listed with another of its branch", {0, 5, 2, 9}, 0, false},
      {"a version listed twice", {3, 4, 3}, 0, false},
      {"a version on no branch half-way", {1, 4, LOOSE, 9}, 0, true},
      {"a dbid that is no version", {4, 8, MISSING}, 0, true},
      {"dbid 0 first", {NONE, 1}, 0, true},
      {"an empty list", {}, 0, false},
      // Refused by the sequence only: derived orders take no values of it.
      {"the counter running out half-way", {1, 4, 9, 10}, INT32_MAX - 2, true},
  };
  for (int32_t family_fl : {9, 8}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (family_fl >= 9 ? ", derived orders" : ", sequence"));
      Outcome runs[2];
      for (int bulk = 0; bulk < 2; bulk++) {
        World w = Build(family_fl);
        if (k.seq_start) {
          ASSERT_EQ(0, Call([&] { db__seq_set_seq_state_80(h, 1, k.seq_start, 1); }));
        }
        Messages();
        std::vector<db_dbid_t> vers;
        for (int i : k.list)
          vers.push_back(i == LOOSE     ? w.loose
                         : i == MISSING ? w.a
                         : i == NONE    ? 0
                                        : w.vers[(size_t)i]);
        int st = Call([&] {
          if (bulk) {
            db__label_apply_labels_80(h, w.a, vers.data(), (int)vers.size());
          } else {
            for (db_dbid_t v : vers) db__label_apply_label_80(h, w.a, v);
          }
        });
        runs[bulk] = Observe(st);
      }
      EXPECT_EQ(k.refused && !(k.seq_start && family_fl >= 9), runs[0].status != 0)
          << runs[0].messages;
      EXPECT_EQ(runs[0].status, runs[1].status);
      EXPECT_EQ(runs[0].stored, runs[1].stored);
      EXPECT_EQ(runs[0].seq, runs[1].seq);
      EXPECT_EQ(runs[0].messages, runs[1].messages);
    }
  }
}

// Instances of B copied to A by their elements and branches, held against
// the bulk call over the same instances' versions in the same order.
TEST_P(DbLabelBulk, CopiesInstancesAsTheBulkCallOverTheirVersions) {
  // B on one version of each branch but elem 2's sub-branch (0 and 7 by
  // the world; its main and sub versions share an element).
  const std::vector<int> b_on = {3, 5, 10};
  struct Case {
    const char* what;
    std::vector<int> list;  // indexes of versions B labels
    int32_t seq_start;
  } cases[] = {
      {"every instance, in key order", {0, 3, 5, 7, 10}, 0},
      {"some, out of key order", {10, 3, 5}, 0},
      {"an empty list", {}, 0},
      {"the counter running out half-way", {0, 3, 5, 7}, INT32_MAX - 2},
  };
  for (int32_t family_fl : {9, 8}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (family_fl >= 9 ? ", derived orders" : ", sequence"));
      Outcome runs[2];
      for (int copy = 0; copy < 2; copy++) {
        World w = Build(family_fl);
        ASSERT_EQ(0, Call([&] {
                    for (int i : b_on) db__label_apply_label_80(h, w.b, w.vers[(size_t)i]);
                    if (k.seq_start) db__seq_set_seq_state_80(h, 1, k.seq_start, 1);
                  }));
        Messages();
        std::vector<db_dbid_t> vers, elems, bras;
        for (int i : k.list) {
          vers.push_back(w.vers[(size_t)i]);
          elems.push_back(w.place[(size_t)i].first);
          bras.push_back(w.place[(size_t)i].second);
        }
        int st = Call([&] {
          if (copy)
            db__label_copy_instances_80(h, w.a, w.b, elems.data(), bras.data(), (int)elems.size());
          else
            db__label_apply_labels_80(h, w.a, vers.data(), (int)vers.size());
        });
        runs[copy] = Observe(st);
      }
      EXPECT_EQ(k.seq_start && family_fl < 9, runs[0].status != 0) << runs[0].messages;
      EXPECT_EQ(runs[0].status, runs[1].status);
      EXPECT_EQ(runs[0].stored, runs[1].stored);
      EXPECT_EQ(runs[0].seq, runs[1].seq);
      EXPECT_EQ(runs[0].messages, runs[1].messages);
    }
  }
  // A branch B has no instance on is refused, the instances before it kept
  // for the caller's transaction to undo.
  World w = Build(9);
  Messages();
  const db_dbid_t elems[] = {w.place[0].first, w.place[9].first};
  const db_dbid_t bras[] = {w.place[0].second, w.place[9].second};
  EXPECT_NE(0, Call([&] { db__label_copy_instances_80(h, w.a, w.b, elems, bras, 2); }));
  Messages();
}

// The walk of a type's instances gives each version with its element and
// branch, in the order of (element, branch), across batches of any size.
TEST_P(DbLabelBulk, WalksInstancesInKeyOrder) {
  World w = Build(9);
  ASSERT_EQ(0, Call([&] {
              for (int i : {10, 3, 5}) db__label_apply_label_80(h, w.b, w.vers[(size_t)i]);
            }));
  std::vector<std::tuple<db_dbid_t, db_dbid_t, db_dbid_t>> want;  // element, branch, version
  for (int i : {0, 3, 5, 7, 10})
    want.emplace_back(w.place[(size_t)i].first, w.place[(size_t)i].second, w.vers[(size_t)i]);
  std::sort(want.begin(), want.end());
  for (int max : {1, 2, 5, 64}) {
    SCOPED_TRACE("batches of " + std::to_string(max));
    std::vector<std::tuple<db_dbid_t, db_dbid_t, db_dbid_t>> got;
    ASSERT_EQ(0, Call([&] {
                db_cursor_t* c = nullptr;
                std::vector<db_dbid_t> v((size_t)max), e((size_t)max), b((size_t)max);
                for (int round = 0; round < 20; round++) {
                  int n = 0;
                  db__label_next_instances_80(h, w.b, &c, max, v.data(), e.data(), b.data(), &n);
                  for (int i = 0; i < n; i++)
                    got.emplace_back(e[(size_t)i], b[(size_t)i], v[(size_t)i]);
                  if (!c) break;
                }
                if (c) db__cursor_close(h, &c);
              }));
    EXPECT_EQ(want, got);
  }
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbLabelBulk, DB_TEST_SCHEMAS);

}  // namespace
