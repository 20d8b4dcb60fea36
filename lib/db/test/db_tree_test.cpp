// Generic objects, the version tree, checkouts, types and the namespace,
// on both schemas.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/db_cursor.h"
#include "db/db_misc.h"
#include "db/db_ns.h"
#include "db/db_pool.h"
#include "db/db_obj.h"
#include "db/db_schema.h"
#include "db/db_str.h"
#include "db/db_type.h"
#include "db/db_vob.h"
#include "db/db_vtree.h"
#include "db_testutil.h"

namespace {

class DbTree : public DbTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create(GetParam());
    Open();
    h->client_fl = h->family_fl = 9;
  }
  bool s80() const { return GetParam() == 80; }
  db_dbid_t Obj(vob_mtype_t m, const char* name = nullptr, db_dbid_t type = 0) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, Call([&] { d = db__obj_create_obj_80(h, &oid, m, name, type, 0, nullptr, 0); }))
        << Messages();
    return d;
  }
  int Count(int rec80) {
    int n = 0;
    int rec = DB_REC(h, rec80);
    for (int st = dbk_rec_scan_first(rec, h->task, -1); st == 0;
         st = dbk_rec_scan_next(h->task, -1))
      n++;
    return n;
  }
  // A view record the checkouts can refer to, holding one reference of
  // its own so that it outlives them.
  db_dbid_t View() {
    db_dbid_t v = 0;
    EXPECT_EQ(0, Call([&] {
                v = db__misc_gen_dbid_80(h);
                uint8_t img[DB_IMAGE_MAX] = {0};
                db__put32(img + db__fld_off(h, 54000), v);
                db__put32(img + db__fld_off(h, 54004), 1);
                ASSERT_EQ(0, dbk_rec_create(DB_REC(h, s80() ? 10054 : 10054), img, h->task, -1));
              }));
    return v;
  }
  int32_t ViewRefs(db_dbid_t v) {
    int32_t n = -1;
    EXPECT_EQ(0, Call([&] {
                uint8_t key[4], img[DB_IMAGE_MAX] = {0};
                db__put32(key, v);
                ASSERT_EQ(0, dbk_key_find(DB_FLD(h, 54000), key, h->task, -1));
                ASSERT_EQ(0, dbk_rec_read(img, h->task, -1));
                n = (int32_t)db__get32(img + db__fld_off(h, 54004));
              }));
    return n;
  }
  std::vector<db_dbid_t> All(std::function<void(db_cursor_t**, int, db_dbid_t*, int*)> next,
                             int max = 3) {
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
};

// An element with a main branch and three versions, the walk of the
// version tree's lookups.
TEST_P(DbTree, VersionTreeWalk) {
  db_dbid_t etype = Obj(VOB_MTYPE_ELEM_TYPE, "file"), btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  db_dbid_t btype2 = Obj(VOB_MTYPE_BRANCH_TYPE, "dev");
  db_dbid_t elem = Obj(VOB_MTYPE_FILE_ELEM, "a.c", etype),
            bra = Obj(VOB_MTYPE_BRANCH, "main", btype);
  db_dbid_t v[3];
  for (auto& x : v) x = Obj(VOB_MTYPE_VERSION);
  ASSERT_EQ(0, Call([&] {
              db__bra_sprout_bra_80(h, bra, elem, 0);
              for (int i = 0; i < 3; i++) {
                db_ctime_t t{1000 + 10 * i, 5};
                db__ver_append_ver_to_bra_80(h, v[i], bra, &t);
              }
            }))
      << Messages();
  ASSERT_EQ(0, Call([&] {
              EXPECT_EQ(bra, db__elem_get_main_bra_80(h, elem));
              int32_t next = 0;
              db_dbid_t e = 0, parent = 0, sprout = 9;
              db__bra_get_bra_80(h, bra, &e, &parent, &sprout, &next);
              EXPECT_EQ(elem, e);
              EXPECT_EQ(elem, parent);
              EXPECT_EQ(0u, sprout);
              EXPECT_EQ(3, next);
              EXPECT_EQ(v[1], db__ver_gen_num_to_dbid_80(h, bra, 1));
              EXPECT_EQ(0u, db__ver_gen_num_to_dbid_80(h, bra, 7));
              EXPECT_EQ(bra, db__bra_lookup_sub_bra_80(h, elem, btype));
              EXPECT_EQ(0u, db__bra_lookup_sub_bra_80(h, elem, btype2));
              // Predecessors.
              db_dbid_t pred = 9;
              int32_t ck = 9, same = 9;
              db__ver_get_pred_ver_80(h, v[2], &pred, &ck, &same);
              EXPECT_EQ(v[1], pred);
              EXPECT_EQ(1, same);
              EXPECT_EQ(0, ck);
              db__ver_get_pred_ver_80(h, v[0], &pred, &ck, &same);
              EXPECT_EQ(0u, pred);
              EXPECT_EQ(0, same);
              // Latest by time: between versions 1 and 2, and to the microsecond.
              int32_t unchanged = 9;
              db_ctime_t mid{1015, 0}, exact{1010, 5};
              EXPECT_EQ(v[1], db__ver_get_latest_bra_ver_80(h, bra, &mid, &unchanged));
              EXPECT_EQ(0, unchanged);
              EXPECT_EQ(v[1], db__ver_get_latest_bra_ver_80(h, bra, &exact, &unchanged));
              EXPECT_EQ(v[2], db__ver_get_latest_bra_ver_80(h, bra, nullptr, &unchanged));
              EXPECT_EQ(1, unchanged);
              db_ctime_t early{10, 0};
              EXPECT_EQ(0u, db__ver_get_latest_bra_ver_80(h, bra, &early, &unchanged));
              EXPECT_EQ(0, unchanged);
            }))
      << Messages();
  // A sub-branch sprouted from version 1.
  db_dbid_t sub = Obj(VOB_MTYPE_BRANCH, "dev", btype2), sv = Obj(VOB_MTYPE_VERSION);
  ASSERT_EQ(0, Call([&] {
              db__bra_sprout_bra_80(h, sub, bra, v[1]);
              db__ver_append_ver_to_bra_80(h, sv, sub, nullptr);
              db_dbid_t pred = 0;
              int32_t ck = 0, same = 9;
              db__ver_get_pred_ver_80(h, sv, &pred, &ck, &same);
              EXPECT_EQ(v[1], pred);
              EXPECT_EQ(0, same);
            }))
      << Messages();
  EXPECT_EQ((std::vector<db_dbid_t>{v[0], v[1], v[2]}),
            All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__ver_next_bra_vers_80(h, bra, c, m, o, n);
            }));
  EXPECT_EQ((std::vector<db_dbid_t>{sub}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__ver_next_sprouted_bras_80(h, v[1], c, m, o, n);
            }));
  EXPECT_EQ((std::vector<db_dbid_t>{sub}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__bra_next_named_bras_80(h, btype2, 0, c, m, o, n);
            }));
  // Renumbering: only the latest, only upwards past the next number.
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__ver_set_gen_num_80(h, v[1], 9); }));
  EXPECT_EQ(0, Call([&] { db__ver_set_gen_num_80(h, v[2], 9); })) << Messages();
  ASSERT_EQ(0, Call([&] {
              int32_t next = 0;
              db__bra_get_bra_80(h, bra, nullptr, nullptr, nullptr, &next);
              EXPECT_EQ(10, next);
              EXPECT_EQ(v[2], db__ver_gen_num_to_dbid_80(h, bra, 9));
            }));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__ver_set_gen_num_80(h, v[2], 3); }));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__bra_set_next_gen_num_80(h, bra, 0x8000000); }));
  EXPECT_EQ(0, Call([&] { db__bra_set_next_gen_num_80(h, bra, 0x7ffffff); }));

  // Deleting the element removes its whole tree and every name string.
  int strings = Count(DB_REC_STR);
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, elem)); })) << Messages();
  EXPECT_EQ(0, Count(DB_REC_VER));
  EXPECT_EQ(0, Count(DB_REC_BRA));
  EXPECT_EQ(0, Count(DB_REC_ELEM));
  EXPECT_EQ(strings - 1,
            Count(DB_REC_STR));  // "a.c" only: "main" and "dev" are the types' names too
}

// A version's number is set on the right record whatever now lies where the
// version placed last was: itself, a deleted record, or another version.
TEST_P(DbTree, RenumberingFindsTheVersionWhereverTheLastPlacedOneWas) {
  db_dbid_t etype = Obj(VOB_MTYPE_ELEM_TYPE, "file"), btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  db_dbid_t elem = Obj(VOB_MTYPE_FILE_ELEM, "b.c", etype),
            bra = Obj(VOB_MTYPE_BRANCH, "main", btype);
  db_dbid_t v0 = Obj(VOB_MTYPE_VERSION), v1 = Obj(VOB_MTYPE_VERSION), gone = Obj(VOB_MTYPE_VERSION);
  auto number_is = [&](int32_t n) {
    ASSERT_EQ(0, Call([&] {
                db_dbid_t b = 0;
                int32_t g = -9, ck = 9;
                db__ver_get_ver_80(h, v1, nullptr, &b, &g, nullptr, &ck);
                EXPECT_EQ(n, g);
                EXPECT_EQ(v1, db__ver_gen_num_to_dbid_80(h, bra, n));
                EXPECT_EQ(v0, db__ver_gen_num_to_dbid_80(h, bra, 0));
              }))
        << Messages();
  };
  ASSERT_EQ(0, Call([&] {
              db__bra_sprout_bra_80(h, bra, elem, 0);
              db__ver_append_ver_to_bra_80(h, v0, bra, nullptr);
              db__ver_append_ver_to_bra_80(h, v1, bra, nullptr);
              db__ver_set_gen_num_80(h, v1, 4);
            }))
      << Messages();
  number_is(4);
  ASSERT_EQ(0, Call([&] {
              db__ver_append_ver_to_bra_80(h, gone, bra, nullptr);
              EXPECT_EQ(0, db__obj_delete_obj_80(h, gone));
              db__ver_set_gen_num_80(h, v1, 7);
            }))
      << Messages();
  number_is(7);
  db_dbid_t other = Obj(VOB_MTYPE_VERSION);
  ASSERT_EQ(0, Call([&] {
              db__ver_append_ver_to_bra_80(h, other, bra, nullptr);
              EXPECT_EQ(0, db__obj_delete_obj_80(h, other));
              tbs_oid_t oid;
              tbs_oid_create(&oid);
              (void)db__obj_create_obj_80(h, &oid, VOB_MTYPE_VERSION, nullptr, 0, 0, nullptr, 0);
              db__ver_set_gen_num_80(h, v1, 9);
            }))
      << Messages();
  number_is(9);
}

TEST_P(DbTree, Checkouts) {
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  db_dbid_t elem = Obj(VOB_MTYPE_FILE_ELEM), bra = Obj(VOB_MTYPE_BRANCH, nullptr, btype);
  db_dbid_t v0 = Obj(VOB_MTYPE_VERSION), c1 = Obj(VOB_MTYPE_VERSION), c2 = Obj(VOB_MTYPE_VERSION),
            c3 = Obj(VOB_MTYPE_VERSION);
  db_dbid_t view1 = View(), view2 = View();
  ASSERT_EQ(0, Call([&] {
              db__bra_sprout_bra_80(h, bra, elem, 0);
              db__ver_append_ver_to_bra_80(h, v0, bra, nullptr);
              db__ckout_store_ckout_80(h, c1, bra, 0, view1, 1, 7);
              db__ckout_store_ckout_80(h, c2, bra, -1, view2, 0, 0);
            }))
      << Messages();
  // A second reserved checkout of the branch is refused.
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__ckout_store_ckout_80(h, c3, bra, 0, view2, 1, 0); }));
  EXPECT_TRUE(Printed("Internal error"));
  EXPECT_EQ(2, ViewRefs(view1));
  ASSERT_EQ(0, Call([&] {
              EXPECT_EQ(c1, db__ckout_find_locking_ckout_80(h, bra));
              EXPECT_EQ(c2, db__ckout_find_view_ckout_80(h, bra, view2));
              EXPECT_EQ(0u, db__ckout_find_view_ckout_80(h, elem, view2));
              db_dbid_t b = 0, pred = 9, vw = 0;
              int32_t pg = 0, res = 0, info = 0;
              db__ckout_get_ckout_80(h, c1, &b, &pred, &pg, &vw, &res, &info);
              EXPECT_EQ(bra, b);
              EXPECT_EQ(v0, pred);
              EXPECT_EQ(view1, vw);
              EXPECT_EQ(1, res);
              EXPECT_EQ(7, info);
              db__ckout_get_ckout_80(h, c2, &b, &pred, &pg, &vw, &res, &info);
              EXPECT_EQ(0u, pred);
              // The checkout's predecessor comes from its record; checkouts have no number.
              int32_t ck = 0, same = 0;
              db__ver_get_pred_ver_80(h, c1, &pred, &ck, &same);
              EXPECT_EQ(v0, pred);
              EXPECT_EQ(1, ck);
              EXPECT_EQ(0u, db__ver_gen_num_to_dbid_80(h, bra, -1));
            }))
      << Messages();
  EXPECT_EQ((std::vector<db_dbid_t>{v0}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__ver_next_bra_vers_80(h, bra, c, m, o, n);
            }));
  EXPECT_EQ((std::vector<db_dbid_t>{c2}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__ckout_next_ckouts_80(h, 0, view2, c, m, o, n);
            }));
  ASSERT_EQ(0, Call([&] {
              db__ckout_delete_ckout_80(h, c2);
              db_dbid_t e = 9, b = 9;
              int32_t ck = 9;
              db__ver_get_ver_80(h, c2, &e, &b, nullptr, nullptr, &ck);
              EXPECT_EQ(0u, e);
              EXPECT_EQ(0u, b);
              EXPECT_EQ(0, ck);
            }))
      << Messages();
  EXPECT_EQ(1, ViewRefs(view2));
  // Deleting the branch takes its versions and the remaining checkout.
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, bra)); })) << Messages();
  EXPECT_EQ(0, Count(DB_REC_CKOUT));
  EXPECT_EQ(1, ViewRefs(view1));
}

TEST_P(DbTree, GenericObjects) {
  db_dbid_t a = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  // A branch and a branch type may share a name; two branch types may not.
  EXPECT_NE(0u, Obj(VOB_MTYPE_BRANCH, "main", a));
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              db__obj_create_obj_80(h, &oid, VOB_MTYPE_BRANCH_TYPE, "main", 0, 0, nullptr, 0);
            }));
  tbs_oid_t null_oid{};
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              db__obj_create_obj_80(h, &null_oid, VOB_MTYPE_LABEL_TYPE, "x", 0, 0, nullptr, 0);
            }));
  ASSERT_EQ(0, Call([&] {
              char buf[4];
              int32_t len = 0;
              db__obj_update_obj_name_80(h, a, "branch7");
              db__obj_get_obj_name_80(h, a, buf, 4, &len);
              EXPECT_STREQ("bra", buf);
              EXPECT_EQ(7, len);
              EXPECT_EQ(a, db__obj_resolve_obj_name_80(h, VOB_MTYPE_BRANCH_TYPE, "branch7", 0));
              EXPECT_EQ(0u, db__obj_resolve_obj_name_80(h, VOB_MTYPE_BRANCH_TYPE, "main", 0));
              db__obj_update_obj_name_80(h, a, "branch7");  // unchanged
              db__obj_update_obj_name_80(h, a, "");
              EXPECT_EQ(0u, db__obj_resolve_obj_name_80(h, VOB_MTYPE_BRANCH_TYPE, "branch7", 0));
              tbs_oid_t o2;
              db__obj_dbid_to_oid_80(h, a, &o2);
              EXPECT_EQ(a, db__obj_oid_to_dbid_80(h, &o2));
              db__obj_set_obj_master_80(h, a, 77);
              EXPECT_EQ(77u, db__obj_get_obj_master_80(h, a));
            }))
      << Messages();
  // File status: stored, read back, default without one.
  ASSERT_EQ(0, Call([&] {
              fstat_db_t st{}, back{};
              EXPECT_EQ(0, db__obj_get_fstat_db_80(h, a, &back));
              st.w[0] = 5, st.w[1] = 0x1a4, st.v64 = 0x123456789ull, st.w8[3] = 9;
              st.owner[0] = 6, st.owner[1] = 2, memcpy(st.owner + 2, "ABCD", 4);
              st.group[1] = 1;
              db__obj_store_fstat_db_80(h, a, &st);
              EXPECT_EQ(1, db__obj_get_fstat_db_80(h, a, &back));
              EXPECT_EQ(5, back.w[0]);
              EXPECT_EQ(0x1a4, back.w[1]);
              EXPECT_EQ(0x123456789ull, back.v64);
              EXPECT_EQ(9, back.w8[3]);
              EXPECT_EQ(0, memcmp(back.owner, st.owner, 6));
            }))
      << Messages();
  // Kind listings: 130 label types listed in pages; meta-type 19 is empty.
  std::vector<db_dbid_t> labels;
  for (int i = 0; i < 5; i++)
    labels.push_back(Obj(VOB_MTYPE_LABEL_TYPE, ("L" + std::to_string(i)).c_str()));
  EXPECT_EQ(labels, All([&](db_cursor_t** c, int m, db_dbid_t* o,
                            int* n) { db__obj_next_objs_80(h, VOB_MTYPE_LABEL_TYPE, c, m, o, n); },
                        2));
  EXPECT_EQ(labels,
            All([&](db_cursor_t** c, int m, db_dbid_t* o,
                    int* n) { db__obj_really_next_objs_80(h, VOB_MTYPE_LABEL_TYPE, c, m, o, n); },
                2));
  EXPECT_TRUE(All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
                db__obj_next_objs_80(h, VOB_MTYPE_VIEW_PVT, c, m, o, n);
              }).empty());
}

TEST_P(DbTree, TypedListingSpendsItsBudget) {
  db_dbid_t t = Obj(VOB_MTYPE_ELEM_TYPE, "text");
  for (int i = 0; i < 140; i++) Obj(VOB_MTYPE_LABEL_TYPE, ("l" + std::to_string(i)).c_str());
  db_dbid_t e = Obj(VOB_MTYPE_FILE_ELEM, "x", t);
  ASSERT_EQ(0, Call([&] {
              db_cursor_t* c = nullptr;
              db_dbid_t out[10];
              int n = -1;
              db__obj_next_typed_objs_80(h, t, &c, 10, out, &n);
              EXPECT_EQ(0, n);  // 128 keys read without a match
              ASSERT_NE(nullptr, c);
              db__obj_next_typed_objs_80(h, t, &c, 10, out, &n);
              EXPECT_EQ(1, n);
              EXPECT_EQ(e, out[0]);
              EXPECT_EQ(nullptr, c);
            }))
      << Messages();
}

TEST_P(DbTree, KindTranslation) {
  h->client_fl = 6;
  EXPECT_EQ(VOB_MTYPE_CG_ACTIVITY, db__obj_compat_mtype_on_get(h, VOB_MTYPE_WKF_STREAM));
  EXPECT_EQ(VOB_MTYPE_CHECKPOINT, db__obj_compat_mtype_on_get(h, VOB_MTYPE_WKF_BASELINE));
  h->client_fl = 7;
  EXPECT_EQ(VOB_MTYPE_WKF_STREAM, db__obj_compat_mtype_on_get(h, VOB_MTYPE_WKF_STREAM));
  h->family_fl = 6;
  EXPECT_EQ(VOB_MTYPE_CG_ACTIVITY, db__obj_compat_mtype_on_get(h, VOB_MTYPE_WKF_STREAM));
  struct {
    int32_t wk;
    vob_mtype_t made;
  } rows[] = {{34, 38}, {55, 36}, {56, 37}, {57, 39}, {61, 35}, {62, 40}, {63, 42}};
  for (auto& r : rows) {
    vob_mtype_t got = -1;
    ASSERT_EQ(
        0, Call([&] { got = db__obj_compat_mtype_on_create(h, VOB_MTYPE_CG_ACTIVITY, 0, r.wk); }));
    EXPECT_EQ(s80() ? r.made : VOB_MTYPE_CG_ACTIVITY, got) << r.wk;
  }
  EXPECT_EQ(s80() ? VOB_MTYPE_WKF_BASELINE : VOB_MTYPE_CHECKPOINT,
            db__obj_compat_mtype_on_create(h, VOB_MTYPE_CHECKPOINT, 0, 0));
  if (s80()) {
    EXPECT_EQ(DB_ABORT_CODE,
              Call([&] { db__obj_compat_mtype_on_create(h, VOB_MTYPE_CG_ACTIVITY, 0, 21); }));
  }
}

TEST_P(DbTree, Types) {
  db_dbid_t t = Obj(VOB_MTYPE_ELEM_TYPE, "t"), a = Obj(VOB_MTYPE_ELEM_TYPE, "a"),
            b = Obj(VOB_MTYPE_ELEM_TYPE, "b");
  ASSERT_EQ(0, Call([&] {
              db_dbid_t three[] = {a, b, t};
              db__type_set_supertypes_80(h, t, three, 3);
              db_dbid_t one[] = {b};
              db__type_set_supertypes_80(h, t, one, 1);
              db__type_add_atype_80(h, t, 500);
              db__type_add_atype_80(h, t, 500);
              EXPECT_EQ(0, db__type_drop_atype_80(h, t, 501));
              db__type_set_info_80(h, t, 1, 2, "text");
              int32_t ia = 0, ib = 0;
              uint64_t id = 0;
              db__type_get_info_80(h, t, &ia, &ib, &id);
              EXPECT_EQ(1, ia);
              EXPECT_EQ(2, ib);
              EXPECT_NE(0u, id);
            }))
      << Messages();
  EXPECT_EQ((std::vector<db_dbid_t>{b}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__type_next_supertypes_80(h, t, c, m, o, n);
            }));
  EXPECT_EQ((std::vector<db_dbid_t>{500}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__type_next_atypes_80(h, t, c, m, o, n);
            }));
  int strings = Count(DB_REC_STR);
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, t)); })) << Messages();
  EXPECT_EQ(strings - 2, Count(DB_REC_STR));  // its name and its text
  EXPECT_EQ(0, Count(DB_REC_SUPERTYPE));
  EXPECT_EQ(0, Count(DB_REC_TYPE_ATYPE));
}

TEST_P(DbTree, Namespace) {
  db_dbid_t dir = Obj(VOB_MTYPE_NSDIR_ELEM), bra = Obj(VOB_MTYPE_BRANCH),
            dv = Obj(VOB_MTYPE_NSDIR_VERSION), dv2 = Obj(VOB_MTYPE_NSDIR_VERSION),
            f = Obj(VOB_MTYPE_FILE_ELEM), g = Obj(VOB_MTYPE_FILE_ELEM);
  std::string long1(600, 'x'), long2(600, 'y');
  ASSERT_EQ(0, Call([&] {
              db__bra_sprout_bra_80(h, bra, dir, 0);
              db__ver_append_ver_to_bra_80(h, dv, bra, nullptr);
              db__ver_append_ver_to_bra_80(h, dv2, bra, nullptr);
              db__ns_add_nsdir_ver_entry_80(h, dv, "a.c", f);
              db__ns_add_nsdir_ver_entry_80(h, dv, "b.c", f);
              db__ns_add_nsdir_ver_entry_80(h, dv, long1.c_str(), g);
              db__ns_add_nsdir_ver_entry_80(h, dv, long2.c_str(), g);
              db_dbid_t o = 0;
              int32_t num = 0;
              db__ns_lookup_nsdir_ver_entry_80(h, dv, "a.c", &o, &num);
              EXPECT_EQ(f, o);
              EXPECT_EQ(3, num);  // the first entry of a version
              db__ns_lookup_nsdir_ver_entry_80(h, dv, long2.c_str(), &o, &num);
              EXPECT_EQ(g, o);
              EXPECT_EQ(6, num);
              db__ns_lookup_nsdir_ver_entry_80(h, dv, "A.c", &o, &num);
              EXPECT_EQ(0u, o);
              // Listing into a text buffer too small for the first name.
              char text[8];
              db_nsent_t ents[4];
              int used = 0, count = 0, done = 0;
              EXPECT_EQ(14, db__ns_get_nsdir_ver_entries_80(h, dv, 0, 4, text, sizeof text, &used,
                                                            ents, 4, &count, &done));
              EXPECT_EQ(0, count);
              EXPECT_EQ(0, db__ns_get_nsdir_ver_entries_80(h, dv, 0, 0, text, sizeof text, &used,
                                                           ents, 4, &count, &done));
              EXPECT_EQ(2, count);
              EXPECT_STREQ("b.c", ents[1].name);
              // Copying a directory whose names exceed the copy buffer.
              db__ns_copy_nsdir_ver_80(h, dv, dv2);
              db__ns_lookup_nsdir_ver_entry_80(h, dv2, long1.c_str(), &o, &num);
              EXPECT_EQ(g, o);
            }))
      << Messages();
  // Bad names and a duplicate are refused.
  for (const char* bad : {".", "..", "a.c"})
    EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__ns_add_nsdir_ver_entry_80(h, dv, bad, g); })) << bad;
  // The parent index: f is named twice in dv and twice in dv2.
  EXPECT_EQ((std::vector<db_dbid_t>{dv, dv2}),
            All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__ns_next_parent_nsdirs_80(h, f, 0, c, m, o, n);
            }));
  EXPECT_EQ((std::vector<db_dbid_t>{dir}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__ns_next_parent_nsdirs_80(h, f, 1, c, m, o, n);
            }));
  ASSERT_EQ(0, Call([&] { db__ns_delete_nsdir_ver_entry_80(h, dv, "a.c"); })) << Messages();
  EXPECT_EQ((std::vector<db_dbid_t>{dv, dv2}),
            All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__ns_next_parent_nsdirs_80(h, f, 0, c, m, o, n);
            }));
  if (s80()) {
    // A name differing only in case in another version is an evil twin.
    db_dbid_t dv3 = Obj(VOB_MTYPE_NSDIR_VERSION), f2 = Obj(VOB_MTYPE_FILE_ELEM),
              vob = Obj(VOB_MTYPE_VOB);
    ASSERT_EQ(0, Call([&] {
                db__obj_add_wk_obj_80(h, DB_WK_VOB, vob);
                vob_evil_twin_info_t et{1, 0};
                db__vob_evil_twin_set_info_80(h, &et);
                db__ver_append_ver_to_bra_80(h, dv3, bra, nullptr);
                db__ns_add_nsdir_ver_entry_80(h, dv3, "B.C", f2);
                db_dbid_t e = 0, v1 = 0, v2 = 0, o1 = 0, o2 = 0;
                db_cursor_t* c = nullptr;
                do {
                  db__ns_find_evil_twins_80(h, 0, 0, &c, 1, &e, &v1, &v2, &o1, &o2);
                } while (c && !e);
                db__cursor_close(h, &c);
                EXPECT_EQ(dir, e);
                EXPECT_TRUE((o1 == f && o2 == f2) || (o1 == f2 && o2 == f)) << o1 << " " << o2;
              }))
        << Messages();
  }
  // Deleting the directory's versions and elements leaves nothing behind.
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, dir)); })) << Messages();
  EXPECT_EQ(0, Count(DB_REC_NSENT));
  EXPECT_EQ(0, Count(DB_REC_NSPARENT));
  EXPECT_EQ(0, Count(DB_REC_NSDIR));
}

// Names of one hash share a run of the name key: a lookup steps past the
// others (also past a name long enough to be read from the strings), and
// the listing gives each name whole.
TEST_P(DbTree, NamesOfOneHash) {
  const std::string pad(300, 'x');
  // "ab", "bB" and "c\"" hash alike, alone or after the same long prefix.
  const std::vector<std::string> names = {pad + "ab", "ab", pad + "bB", "bB"};
  const std::vector<std::string> absent = {"c\"", pad + "c\""};
  auto hash = [](const std::string& n) { return db__misc_hash(n.data(), n.size()); };
  for (const std::string& n : {names[3], absent[0]}) ASSERT_EQ(hash(names[1]), hash(n)) << n;
  for (const std::string& n : {names[2], absent[1]}) ASSERT_EQ(hash(names[0]), hash(n)) << n;
  db_dbid_t bra = Obj(VOB_MTYPE_BRANCH), dv = Obj(VOB_MTYPE_NSDIR_VERSION),
            dir = Obj(VOB_MTYPE_NSDIR_ELEM);
  std::vector<db_dbid_t> objs;
  for (size_t i = 0; i < names.size(); i++) objs.push_back(Obj(VOB_MTYPE_FILE_ELEM));
  ASSERT_EQ(0, Call([&] {
              db__bra_sprout_bra_80(h, bra, dir, 0);
              db__ver_append_ver_to_bra_80(h, dv, bra, nullptr);
              for (size_t i = 0; i < names.size(); i++)
                db__ns_add_nsdir_ver_entry_80(h, dv, names[i].c_str(), objs[i]);
              for (size_t i = 0; i < names.size(); i++) {
                db_dbid_t o = 0;
                int32_t num = 0;
                db__ns_lookup_nsdir_ver_entry_80(h, dv, names[i].c_str(), &o, &num);
                EXPECT_EQ(objs[i], o) << i;
                EXPECT_EQ(3 + (int)i, num) << i;
              }
              for (const std::string& n : absent) {
                db_dbid_t o = 7;
                db__ns_lookup_nsdir_ver_entry_80(h, dv, n.c_str(), &o, nullptr);
                EXPECT_EQ(0u, o) << n;
              }
              char text[1024];
              db_nsent_t ents[8];
              int used = 0, count = 0, done = 0;
              EXPECT_EQ(0, db__ns_get_nsdir_ver_entries_80(h, dv, 0, 0, text, sizeof text, &used,
                                                           ents, 8, &count, &done));
              ASSERT_EQ((int)names.size(), count);
              EXPECT_EQ(1, done);
              for (int i = 0; i < count; i++) {
                EXPECT_EQ(names[(size_t)i], ents[i].name) << i;
                EXPECT_EQ(objs[(size_t)i], ents[i].obj) << i;
              }
            }))
      << Messages();
}

TEST_P(DbTree, ContainersAndLinks) {
  db_dbid_t v = Obj(VOB_MTYPE_VERSION), sl = Obj(VOB_MTYPE_SLINK);
  int strings = Count(DB_REC_STR);
  ASSERT_EQ(0, Call([&] {
              db_dbid_t c = db__container_store_container_80(h, "/s/p1");
              EXPECT_EQ(c, db__container_lookup_container_80(h, "/s/p1"));
              EXPECT_EQ(0u, db__container_lookup_container_80(h, "/s/none"));
              db__ver_set_container_80(h, v, c);
              db__ns_update_slink_text_80(h, sl, "../target");
              db__ns_update_slink_text_80(h, sl, "../other");
              char* text = db__str_get_ascii_str_80(h, db__ns_get_slink_text_80(h, sl));
              EXPECT_STREQ("../other", text);
              db__str_free_str_80(h, &text);
              db__ver_set_container_80(h, v, 0);  // the last reference: the container goes
              EXPECT_EQ(0u, db__container_lookup_container_80(h, "/s/p1"));
            }))
      << Messages();
  db_dbid_t c2 = 0;
  ASSERT_EQ(0, Call([&] { c2 = db__container_store_container_80(h, "/s/p2"); }));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__container_drop_ref_80(h, c2); }));
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, sl)); })) << Messages();
  EXPECT_EQ(strings + 1, Count(DB_REC_STR));  // only "/s/p2" stays
}

TEST_P(DbTree, PoolsAndElementInfo) {
  db_dbid_t pool = Obj(VOB_MTYPE_POOL, "sdft"), other = Obj(VOB_MTYPE_POOL, "cdft");
  int strings = Count(DB_REC_STR);
  ASSERT_EQ(0, Call([&] {
              pool_info_t info{};
              db__pool_get_info_80(h, pool, &info);
              EXPECT_EQ(0, info.words[0]);
              EXPECT_EQ(nullptr, info.text);
              pool_info_t set{{1, 2, 3, 4}, (char*)"/pools/s"};
              db__pool_set_info_80(h, pool, &set);
              db__pool_set_info_80(h, pool, &set);
              db__pool_get_info_80(h, pool, &info);
              EXPECT_EQ(4, info.words[3]);
              EXPECT_STREQ("/pools/s", info.text);
              db__pool_free_info_80(&info);
            }))
      << Messages();
  EXPECT_EQ(strings + 1, Count(DB_REC_STR));  // one string, one reference
  std::vector<db_dbid_t> elems;
  for (int i = 0; i < 300; i++) elems.push_back(Obj(VOB_MTYPE_FILE_ELEM));
  ASSERT_EQ(0, Call([&] {
              db_dbid_t info[4] = {0, pool, 0, 0};
              db__elem_set_crde_80(h, elems[7], 55);
              db__elem_set_info_80(h, elems[7], info, 3);
              db_dbid_t back[4] = {9, 9, 9, 9}, crde = 0;
              int n = 0;
              db__elem_get_info_80(h, elems[7], 4, back, &n);
              EXPECT_EQ(3, n);
              EXPECT_EQ(0u, back[0]);
              EXPECT_EQ(pool, back[1]);
              EXPECT_EQ(9u, back[3]);  // beyond the count: as the caller had it
              db__elem_get_crde_80(h, elems[7], &crde);
              EXPECT_EQ(55u, crde);
              db__elem_get_crde_80(h, elems[8], &crde);
              EXPECT_EQ(0u, crde);
            }))
      << Messages();
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              db_dbid_t bad[4] = {1, 0, 0, 0};
              db__elem_set_info_80(h, elems[1], bad, 2);
            }));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              db_dbid_t i5[5] = {0};
              db__elem_set_info_80(h, elems[1], i5, 5);
            }));
  // A pool no element names: every call reads at most 128 elements.
  int calls = 0;
  ASSERT_EQ(0, Call([&] {
              db_cursor_t* c = nullptr;
              do {
                db_dbid_t out[10];
                int n = -1;
                db__elem_next_pool_elems_80(h, other, &c, 10, out, &n);
                EXPECT_EQ(0, n);
                calls++;
              } while (c);
            }));
  EXPECT_EQ(3, calls);
  EXPECT_EQ((std::vector<db_dbid_t>{elems[7]}),
            All([&](db_cursor_t** c, int m, db_dbid_t* o,
                    int* n) { db__elem_next_pool_elems_80(h, pool, c, m, o, n); },
                10));
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, pool)); })) << Messages();
  EXPECT_EQ(strings - 1, Count(DB_REC_STR));  // the text and the name
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbTree, DB_TEST_SCHEMAS);

}  // namespace
