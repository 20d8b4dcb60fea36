// db_obj_delete_list over the real storage side, on both schemas: it leaves
// what as many db_obj_delete calls leave, stops at the first refusal, and
// refuses a bad list before it deletes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "db/db_api.h"
#include "db/db_schema.h"
#include "db_meta_fixture.h"
#include "dbk/dbk.h"

namespace {

class DbObjList : public DbMetaApi {
 protected:
  // An element with its main branch and three versions; the order in which
  // a removal deletes them: versions newest first, the branch, the element.
  std::vector<db_dbid_t> Element(const char* name, db_dbid_t btype) {
    db_dbid_t elem = 0, bra = 0;
    std::vector<db_dbid_t> order = DbMetaApi::Element(btype, 3, &elem, &bra, name);
    std::reverse(order.begin(), order.end());
    order.push_back(bra);
    order.push_back(elem);
    return order;
  }
  // Records of the kinds an element's removal touches, by kind.
  std::map<int, long> Records() {
    std::map<int, long> n;
    EXPECT_EQ(0, db_start_trans(h, 1, 1)) << all();
    for (int rec : {DB_REC_STR, DB_REC_OBJ, DB_REC_ELEM, DB_REC_BRA, DB_REC_VER, DB_REC_CONTAINER,
                    DB_REC_EVENT, DB_REC_NSPARENT}) {
      int r = h->schema_version == 54 && rec >= 10026 ? rec - 18 : rec;
      for (int st = dbk_rec_scan_first(r, h->task, -1); st == 0;
           st = dbk_rec_scan_next(h->task, -1))
        n[rec]++;
    }
    EXPECT_EQ(0, db_end_trans(h)) << all();
    return n;
  }
};

TEST_P(DbObjList, LeavesWhatSingleDeletionsLeave) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  std::vector<db_dbid_t> one = Element("a.c", btype), two = Element("b.c", btype);
  Commit();
  std::map<int, long> before = Records();
  Update();
  for (db_dbid_t o : one) ASSERT_EQ(0, db_obj_delete(h, o)) << all();
  Commit();
  std::map<int, long> singles = Records();
  Update();
  int32_t deleted = -1;
  ASSERT_EQ(0, db_obj_delete_list(h, two.data(), static_cast<int32_t>(two.size()), &deleted))
      << all();
  Commit();
  EXPECT_EQ(5, deleted);
  std::map<int, long> listed = Records();
  for (auto& [rec, n] : before) {
    EXPECT_EQ(n - singles[rec], singles[rec] - listed[rec]) << "record kind " << rec;
  }
  EXPECT_LT(listed[DB_REC_OBJ], before[DB_REC_OBJ]);
  int32_t mtype = 0;
  for (db_dbid_t o : two) EXPECT_NE(0, db_obj_get_mtype(h, o, &mtype)) << o;
  if (h->trans_kind != 0) db_end_trans(h);  // the reads' piggyback transaction
  all();
  // An empty list is nothing to do.
  Update();
  EXPECT_EQ(0, db_obj_delete_list(h, nullptr, 0, &deleted)) << all();
  EXPECT_EQ(0, deleted);
  Commit();
}

TEST_P(DbObjList, FirstRefusalEndsTheList) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  std::vector<db_dbid_t> e = Element("a.c", btype), gone = Element("b.c", btype);
  for (db_dbid_t o : gone) ASSERT_EQ(0, db_obj_delete(h, o)) << all();
  Commit();
  // An object deleted before is refused with the status a single deletion
  // gives, after the first version went and before the second is touched.
  Update();
  const int32_t single = db_obj_delete(h, gone[0]);
  const std::string said = all();
  ASSERT_NE(0, single);
  if (h->trans_kind != 0) db_abort_trans(h);
  Update();
  std::vector<db_dbid_t> list{e[0], gone[0], e[1]};
  int32_t deleted = -1;
  EXPECT_EQ(single, db_obj_delete_list(h, list.data(), 3, &deleted));
  EXPECT_EQ(said, all());
  EXPECT_EQ(1, deleted);
  int32_t mtype = 0;
  if (h->trans_kind != 0) {
    EXPECT_NE(0, db_obj_get_mtype(h, e[0], &mtype));
    EXPECT_EQ(0, db_obj_get_mtype(h, e[1], &mtype)) << all();
    db_abort_trans(h);
  }
  all();
  // Dropped with its transaction, the list deleted nothing.
  for (db_dbid_t o : e) EXPECT_EQ(0, db_obj_get_mtype(h, o, &mtype)) << all();
}

TEST_P(DbObjList, BadListIsTheCallersError) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  std::vector<db_dbid_t> e = Element("a.c", btype);
  Commit();
  int32_t deleted = -1;
  Update();
  EXPECT_NE(0, db_obj_delete_list(h, e.data(), -1, &deleted));
  EXPECT_EQ(0, deleted);
  EXPECT_NE("", all());
  if (h->trans_kind != 0) db_abort_trans(h);
  Update();
  EXPECT_NE(0, db_obj_delete_list(h, nullptr, 2, &deleted));
  EXPECT_NE("", all());
  if (h->trans_kind != 0) db_abort_trans(h);
  int32_t mtype = 0;
  for (db_dbid_t o : e) EXPECT_EQ(0, db_obj_get_mtype(h, o, &mtype)) << all();
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbObjList, ::testing::Values(80, 54));

}  // namespace
