// Label and symbolic-link entry points over the real storage side, on both
// schemas: per-scope lookups and their batch limit, list application, the
// scans and symbolic-link texts.
#include <cstring>

#include "db_meta_fixture.h"

namespace {

using DbLabelApi = DbMetaApi;

TEST_P(DbLabelApi, LookupsAnswerOneVersionPerScope) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main"), dev = Obj(VOB_MTYPE_BRANCH_TYPE, "dev");
  db_dbid_t rel = Obj(VOB_MTYPE_LABEL_TYPE, "REL");
  std::vector<db_dbid_t> elems, first;
  for (int i = 0; i < 150; i++) {
    db_dbid_t e = 0;
    auto vers = Element(btype, 1, &e);
    elems.push_back(e);
    first.push_back(vers[0]);
    if (i != 3) {
      ASSERT_EQ(0, db_label_apply(h, rel, vers[0])) << all();
    }
  }
  // Element 0 carries the label on a second branch too.
  db_dbid_t sub = Obj(VOB_MTYPE_BRANCH, nullptr, dev), sv = Obj(VOB_MTYPE_VERSION);
  ASSERT_EQ(0, db_ver_sprout_branch(h, first[0], sub)) << all();
  ASSERT_EQ(0, db_branch_add_ver(h, sub, sv, nullptr)) << all();
  ASSERT_EQ(0, db_label_apply(h, rel, sv)) << all();
  Commit();

  db_dbid_t v = 0;
  int32_t several = -1;
  EXPECT_EQ(0, db_label_lookup(h, rel, elems[0], 0, &v, &several)) << all();
  EXPECT_EQ(first[0], v);
  EXPECT_EQ(1, several);
  EXPECT_EQ(0, db_label_lookup(h, rel, sub, 0, &v, &several)) << all();
  EXPECT_EQ(sv, v);
  EXPECT_EQ(0, several);
  v = 77;
  EXPECT_EQ(DB_ST_NOTHING, db_label_lookup(h, rel, elems[3], 0, &v, &several));
  EXPECT_EQ(77u, v);

  std::vector<db_dbid_t> out(150, 99);
  std::vector<int32_t> sev(150, 7);
  int32_t any = 0, done = 0;
  EXPECT_EQ(0, db_label_lookups(h, rel, elems.data(), 150, 0, out.data(), &any, sev.data(), &done)) << all();
  EXPECT_EQ(100, done);
  EXPECT_EQ(1, any);
  EXPECT_EQ(first[0], out[0]);
  EXPECT_EQ(1, sev[0]);
  EXPECT_EQ(0u, out[3]);
  EXPECT_EQ(7, sev[3]);  // no label: its flag untouched
  EXPECT_EQ(first[99], out[99]);
  EXPECT_EQ(0, sev[99]);
  EXPECT_EQ(99u, out[100]);
  // The rest in a second call; the any-several flag is never cleared.
  any = 5;
  EXPECT_EQ(0, db_label_lookups(h, rel, elems.data() + 100, 50, 0, out.data() + 100, &any, sev.data() + 100,
                                &done))
      << all();
  EXPECT_EQ(50, done);
  EXPECT_EQ(5, any);
  EXPECT_EQ(first[149], out[149]);
  EXPECT_EQ(0, db_end_trans(h));
}

TEST_P(DbLabelApi, ApplyListRemoveAndScans) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  db_dbid_t a = Obj(VOB_MTYPE_LABEL_TYPE, "A"), b = Obj(VOB_MTYPE_LABEL_TYPE, "B"), c = Obj(VOB_MTYPE_LABEL_TYPE, "C");
  db_dbid_t elem = 0;
  auto vers = Element(btype, 3, &elem);
  EXPECT_EQ(0, db_label_apply_vers(h, a, nullptr, 0));
  EXPECT_EQ(0, db_label_apply_vers(h, a, vers.data(), 1)) << all();
  EXPECT_EQ(0, db_label_apply(h, b, vers[0])) << all();
  EXPECT_EQ(0, db_label_apply(h, c, vers[0])) << all();
  Commit();
  // Newest first, two at a time.
  int32_t cursor = 0, count = 0;
  std::vector<db_dbid_t> got, page(2);
  do {
    ASSERT_EQ(0, db_ver_next_labels(h, vers[0], &cursor, 2, page.data(), &count)) << all();
    got.insert(got.end(), page.begin(), page.begin() + count);
  } while (cursor);
  EXPECT_EQ((std::vector<db_dbid_t>{c, b, a}), got);
  std::vector<db_dbid_t> vs(4), ts(4);
  cursor = 0;
  ASSERT_EQ(0, db_elem_next_labelled_vers(h, elem, &cursor, 4, vs.data(), ts.data(), &count)) << all();
  EXPECT_EQ(3, count);
  EXPECT_EQ(0, cursor);
  EXPECT_EQ((std::vector<db_dbid_t>{c, b, a}), std::vector<db_dbid_t>(ts.begin(), ts.begin() + 3));
  cursor = 0;
  ASSERT_EQ(0, db_label_next_vers(h, a, 0, 0, &cursor, 4, vs.data(), &count)) << all();
  EXPECT_EQ(1, count);
  EXPECT_EQ(vers[0], vs[0]);
  // A cursor id the handle never gave out.
  cursor = 4242;
  EXPECT_EQ(DB_ST_FAIL, db_ver_next_labels(h, vers[0], &cursor, 2, page.data(), &count));
  all();
  EXPECT_EQ(0, db_end_trans(h));

  Update();
  EXPECT_EQ(0, db_label_remove(h, b, vers[0])) << all();
  Commit();
  Update();
  EXPECT_EQ(DB_ST_FAIL, db_label_remove(h, b, vers[0]));
  EXPECT_NE(std::string::npos, all().find("db__label"));
  db_abort_trans(h);
  // A failure in a list application fails the call.
  Update();
  db_dbid_t loose = Obj(VOB_MTYPE_VERSION);
  db_dbid_t list[2] = {vers[1], loose};
  EXPECT_EQ(DB_ST_FAIL, db_label_apply_vers(h, c, list, 2));
  all();
  db_abort_trans(h);
}

TEST_P(DbLabelApi, SymbolicLinkText) {
  Update();
  db_dbid_t link = Obj(VOB_MTYPE_SLINK);
  ASSERT_EQ(0, db_slink_set_text(h, link, "hello")) << all();
  Commit();
  char buf[8];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(1, db_slink_get_text(h, link, 5, buf));
  EXPECT_EQ('x', buf[0]);
  EXPECT_EQ(0, db_slink_get_text(h, link, 6, buf)) << all();
  EXPECT_STREQ("hello", buf);
  EXPECT_EQ(0, db_end_trans(h));
  Update();
  ASSERT_EQ(0, db_slink_set_text(h, link, "../x")) << all();
  Commit();
  EXPECT_EQ(0, db_slink_get_text(h, link, 8, buf)) << all();
  EXPECT_STREQ("../x", buf);
  EXPECT_EQ(0, db_end_trans(h));
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbLabelApi, ::testing::Values(80, 54));

}  // namespace
