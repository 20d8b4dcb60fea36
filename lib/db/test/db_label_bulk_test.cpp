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
#include <vector>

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
                  }
                  db_dbid_t sub = Obj(VOB_MTYPE_BRANCH, dev_t);
                  db__bra_sprout_bra_80(h, sub, bra, w.vers[w.vers.size() - 2]);
                  w.vers.push_back(Obj(VOB_MTYPE_VERSION));
                  db__ver_append_ver_to_bra_80(h, w.vers.back(), sub, nullptr);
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

INSTANTIATE_TEST_SUITE_P(Schemas, DbLabelBulk, DB_TEST_SCHEMAS);

}  // namespace
