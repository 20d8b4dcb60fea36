// The object, version-tree, namespace and checkout entry points over the
// real storage side, on both schemas: recorded identifiers, batch limits,
// kind translation, self-contained reads and scans.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "db_api_fixture.h"
#include "db/db_api.h"
#include "db/db_api_legacy.h"
#include "db/db_api_oplog.h"
#include "dbk/dbk.h"
#include "db/db_wkf_api.h"
#include "ks/imsg.h"

namespace fs = std::filesystem;

namespace {

class DbObjApi : public ::testing::TestWithParam<int>, protected DbApiHome {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDb("objtest", GetParam())); }
  void TearDown() override { CloseDb(); }
  db_dbid_t Obj(int32_t mtype, const char* name = nullptr, db_dbid_t type = 0) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, db_obj_create(h, &oid, mtype, name, type, 0, nullptr, &d)) << all();
    return d;
  }
  void Update() { ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all(); }
  void Commit() { ASSERT_EQ(0, db_end_trans(h)) << all(); }
};

TEST_P(DbObjApi, VersionTreeAndBatchLimits) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  db_dbid_t elem = Obj(VOB_MTYPE_FILE_ELEM, "a.c"), bra = Obj(VOB_MTYPE_BRANCH, nullptr, btype);
  EXPECT_EQ(0, db_elem_sprout_main_branch(h, elem, bra));
  std::vector<db_dbid_t> vers;
  for (int i = 0; i < 150; i++) {
    vers.push_back(Obj(VOB_MTYPE_VERSION));
    db_ctime_t t{100 + i, 0};
    ASSERT_EQ(0, db_branch_add_ver(h, bra, vers.back(), &t)) << all();
  }
  Commit();
  db_dbid_t v = 0;
  EXPECT_EQ(0, db_branch_get_ver(h, bra, 1, &v));
  EXPECT_EQ(vers[1], v);
  EXPECT_EQ(DB_ST_NOTHING, db_branch_get_ver(h, bra, 700, &v));
  EXPECT_EQ(0u, v);
  int32_t next = 0;
  EXPECT_EQ(0, db_branch_get_next_ver_num(h, bra, &next));
  EXPECT_EQ(150, next);
  db_ctime_t mid{101, 500};
  int32_t latest = -1;
  EXPECT_EQ(0, db_branch_get_latest_ver(h, bra, &mid, &v, &latest));
  EXPECT_EQ(vers[1], v);
  EXPECT_EQ(0, latest);
  db_ctime_t none{0, 0};
  EXPECT_EQ(0, db_branch_get_latest_ver(h, bra, &none, &v, &latest));
  EXPECT_EQ(vers[149], v);
  EXPECT_EQ(1, latest);
  // 150 asked, 100 answered; an unknown id beyond the answered ones is ignored.
  std::vector<db_dbid_t> ask = vers, elems(150, 0);
  ask[120] = 999999;
  int32_t n = 0;
  EXPECT_EQ(0, db_ver_get_elems(h, ask.data(), 150, elems.data(), &n)) << all();
  EXPECT_EQ(100, n);
  EXPECT_EQ(elem, elems[99]);
  // An unknown id among the answered ones is the caller's: 8, and no message.
  ask[5] = 999999;
  all();
  EXPECT_EQ(DB_ST_NOT_FOUND, db_ver_get_elems(h, ask.data(), 150, elems.data(), &n));
  EXPECT_EQ("", all());
  // The whole branch in pages of 64.
  int32_t cursor = 0, count = 0;
  std::vector<db_dbid_t> listed, page(64);
  do {
    ASSERT_EQ(0, db_branch_next_vers(h, bra, &cursor, 64, page.data(), &count)) << all();
    listed.insert(listed.end(), page.begin(), page.begin() + count);
  } while (cursor);
  EXPECT_EQ(vers, listed);
  EXPECT_EQ(0, db_end_trans(h));
}

TEST_P(DbObjApi, NamesKindsAndQuickReads) {
  Update();
  db_dbid_t t = Obj(VOB_MTYPE_ELEM_TYPE, "text_file");
  db_dbid_t e = Obj(VOB_MTYPE_FILE_ELEM, "hello.c", t);
  // A duplicate name within a kind fails and commits nothing.
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t d = 0;
  EXPECT_EQ(DB_ST_FAIL,
            db_obj_create(h, &oid, VOB_MTYPE_ELEM_TYPE, "text_file", 0, 0, nullptr, &d));
  EXPECT_NE(std::string::npos, all().find("Internal error"));
  EXPECT_EQ(0, h->trans_kind);
  Update();
  t = Obj(VOB_MTYPE_ELEM_TYPE, "text_file");
  e = Obj(VOB_MTYPE_FILE_ELEM, "hello.c", t);
  Commit();
  char buf[8];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(1, db_obj_get_name(h, e, 0, buf));
  EXPECT_EQ('x', buf[0]);  // nothing written
  EXPECT_EQ(1, db_obj_get_name(h, e, 4, buf));
  EXPECT_STREQ("hel", buf);
  EXPECT_EQ(0, db_obj_get_name(h, e, 8, buf));
  EXPECT_STREQ("hello.c", buf);
  EXPECT_EQ(0, db_end_trans(h));
  // Quick reads run in a transaction of their own and leave none open.
  EXPECT_EQ(0, db_obj_get_name_quick(h, e, 8, buf)) << all();
  EXPECT_EQ(0, h->trans_kind);
  uint32_t info = 0;
  int32_t mtype = 0;
  db_dbid_t type = 0;
  EXPECT_EQ(0, db_obj_get_info_quick(h, e, &info, &mtype, &type, nullptr));
  EXPECT_EQ(0, h->trans_kind);
  EXPECT_EQ(VOB_MTYPE_FILE_ELEM, mtype);
  EXPECT_EQ(t, type);
  db_dbid_t found = 0;
  EXPECT_EQ(0, db_obj_resolve_name(h, VOB_MTYPE_FILE_ELEM, "hello.c", &found));
  EXPECT_EQ(e, found);
  EXPECT_EQ(DB_ST_NOTHING, db_obj_resolve_name(h, VOB_MTYPE_ELEM_TYPE, "hello.c", &found));
  EXPECT_EQ(0, db_end_trans(h));
  // A recorded identifier that does not exist: 8 and no message; one the
  // storage meets on its own: message 103 and 1.
  all();
  EXPECT_EQ(DB_ST_NOT_FOUND, db_obj_get_type(h, 777777, &type));
  EXPECT_EQ("", all());
  EXPECT_EQ(0, db_end_trans(h));
  Update();
  // Sprouting from a version that is on no branch breaks the caller's contract.
  db_dbid_t lone = Obj(VOB_MTYPE_BRANCH), loose = Obj(VOB_MTYPE_VERSION);
  EXPECT_EQ(DB_ST_FAIL, db_ver_sprout_branch(h, loose, lone));
  EXPECT_EQ(0, h->trans_kind);
  // Typed listing: the one element of its type, after short batches.
  int32_t cursor = 0, count = -1;
  db_dbid_t out[4];
  std::vector<db_dbid_t> got;
  do {
    ASSERT_EQ(0, db_type_next_objs(h, t, &cursor, 4, out, &count)) << all();
    got.insert(got.end(), out, out + count);
  } while (cursor);
  EXPECT_EQ(std::vector<db_dbid_t>{e}, got);
  // A negative maximum is refused.
  EXPECT_EQ(DB_ST_FAIL, db_type_next_objs(h, t, &cursor, -1, out, &count));
  db_end_trans(h);
}

TEST_P(DbObjApi, KindTranslationOnCreateAndRead) {
  Update();
  db_dbid_t atype = Obj(VOB_MTYPE_ELEM_TYPE, "stream_type");  // stands for an activity type
  EXPECT_EQ(0, db_set_wk_obj(h, 57, atype));
  Commit();
  Update();
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t s = 0;
  int32_t st = db_obj_create(h, &oid, VOB_MTYPE_CG_ACTIVITY, "s1", atype, 0, nullptr, &s);
  // Schema 80 makes a stream; schema 54 an activity of its own.
  if (GetParam() == 80) {
    EXPECT_EQ(0, st) << all();
    uint32_t flag = 9;
    EXPECT_EQ(0, db_wkf_stream_has_child_streams(h, s, &flag)) << all();  // a stream record exists
    EXPECT_EQ(0u, flag);
    int32_t wk = 0;
    EXPECT_EQ(0, db_obj_get_wkobj_type(h, s, &wk)) << all();
    EXPECT_EQ(57, wk);
    EXPECT_EQ(0, db_abort_trans(h));
  } else {
    EXPECT_EQ(0, st) << all();
    int32_t flag = 0;
    EXPECT_EQ(0, db_activity_is_anc_activity(h, s, s, &flag))
        << all();  // a legacy activity record exists
    EXPECT_EQ(1, flag);
    EXPECT_EQ(0, db_abort_trans(h));
  }
  EXPECT_EQ(0, h->trans_kind);
  db_dbid_t w = 0;
  EXPECT_EQ(0, db_get_wk_obj(h, 57, &w));
  EXPECT_EQ(atype, w);
  EXPECT_EQ(DB_ST_NOTHING, db_get_wk_obj(h, 58, &w));
  EXPECT_EQ(0, db_end_trans(h));
  int32_t gen = -1;
  EXPECT_EQ(0, db_get_db_gen_num(h, &gen));
  EXPECT_EQ(0, db_end_trans(h));
}

TEST_P(DbObjApi, NamespaceAndCheckouts) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  db_dbid_t dir = Obj(VOB_MTYPE_NSDIR_ELEM), dbra = Obj(VOB_MTYPE_BRANCH, nullptr, btype),
            dv = Obj(VOB_MTYPE_NSDIR_VERSION), dv2 = Obj(VOB_MTYPE_NSDIR_VERSION),
            f = Obj(VOB_MTYPE_FILE_ELEM);
  EXPECT_EQ(0, db_elem_sprout_main_branch(h, dir, dbra));
  EXPECT_EQ(0, db_branch_add_ver(h, dbra, dv, nullptr));
  EXPECT_EQ(0, db_branch_add_ver(h, dbra, dv2, nullptr));
  std::string big(700, 'n');
  EXPECT_EQ(0, db_nsdir_ver_catalog_obj(h, dv, "a.c", f));
  EXPECT_EQ(0, db_nsdir_ver_catalog_obj(h, dv, big.c_str(), f));
  // A name of 512 bytes or more does not make the directory uncopyable.
  EXPECT_EQ(0, db_nsdir_ver_copy(h, dv, dv2)) << all();
  Commit();
  db_dbid_t o = 0;
  EXPECT_EQ(0, db_nsdir_ver_lookup_entry(h, dv2, big.c_str(), &o));
  EXPECT_EQ(f, o);
  EXPECT_EQ(DB_ST_NOTHING, db_nsdir_ver_lookup_entry(h, dv2, "b.c", &o));
  char text[3];  // "a.c" and its terminator need 4
  db_nsent_t ents[4];
  int32_t used = 0, count = 0, done = 0;
  EXPECT_EQ(
      14, db_nsdir_ver_next_entries(h, dv, 0, 0, text, sizeof text, &used, ents, 4, &count, &done));
  EXPECT_EQ(0, count);
  int32_t cursor = 0;
  db_dbid_t out[8];
  EXPECT_EQ(0, db_obj_next_parent_nsdirs(h, f, 1, &cursor, 8, out, &count));
  ASSERT_EQ(1, count);
  EXPECT_EQ(dir, out[0]);
  EXPECT_EQ(0, cursor);
  // A bad cursor id is refused.
  cursor = 12345;
  EXPECT_EQ(DB_ST_FAIL, db_obj_next_parent_nsdirs(h, f, 1, &cursor, 8, out, &count));
  db_end_trans(h);
  Update();
  EXPECT_EQ(DB_ST_FAIL, db_nsdir_ver_catalog_obj(h, dv, "..", f));
  EXPECT_EQ(0, h->trans_kind);
}

TEST_P(DbObjApi, ViewsAndCheckouts) {
  Update();
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  tbs_uuid_t uuid;
  tbs_oid_to_uuid(&oid, &uuid);
  db_dbid_t view = 0, again = 0;
  int32_t created = -1;
  EXPECT_EQ(0, db_view_create(h, &uuid, "host1", "/views/v1", &view, &created)) << all();
  EXPECT_EQ(1, created);
  EXPECT_EQ(0, db_view_create(h, &uuid, "host1", "/views/v1", &again, &created));
  EXPECT_EQ(0, created);
  EXPECT_EQ(view, again);
  EXPECT_EQ(0, db_view_create(h, &uuid, "host1", "/views/v1b", &again, &created));
  EXPECT_EQ(0, created);
  Commit();
  // One text without the other is refused.
  int32_t cursor = 0, count = 0;
  db_dbid_t out[4];
  EXPECT_EQ(DB_ST_FAIL, db_next_views(h, "host1", nullptr, &cursor, 4, out, &count));
  EXPECT_EQ(0, h->trans_kind);
  char host[6], path[16];
  tbs_uuid_t back;
  EXPECT_EQ(0, db_view_get(h, view, &back, sizeof host, host, sizeof path, path)) << all();
  EXPECT_STREQ("/views/v1b", path);  // the changed text was rewritten
  EXPECT_EQ(0, memcmp(back.bytes, uuid.bytes, 16));
  EXPECT_EQ(14, db_view_get(h, view, &back, 5, host, sizeof path, path));
  EXPECT_STREQ("host", host);
  db_dbid_t found = 9;
  tbs_uuid_t unknown{};
  unknown.bytes[0] = 7;
  EXPECT_EQ(DB_ST_NOTHING, db_view_find(h, &unknown, &found));
  EXPECT_EQ(0u, found);
  EXPECT_EQ(0, db_next_views(h, "host1", "/views/v1b", &cursor, 4, out, &count)) << all();
  ASSERT_EQ(1, count);
  EXPECT_EQ(view, out[0]);
  db_end_trans(h);
  // A checkout in the view, one reserved per branch.
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  db_dbid_t elem = Obj(VOB_MTYPE_FILE_ELEM, "f"), bra = Obj(VOB_MTYPE_BRANCH, nullptr, btype);
  db_dbid_t v0 = Obj(VOB_MTYPE_VERSION), co = Obj(VOB_MTYPE_VERSION), co2 = Obj(VOB_MTYPE_VERSION);
  EXPECT_EQ(0, db_elem_sprout_main_branch(h, elem, bra));
  EXPECT_EQ(0, db_branch_add_ver(h, bra, v0, nullptr));
  db_dbid_t ck = 0;
  EXPECT_EQ(0, db_ckout_create(h, co, bra, 0, view, 1, 0, &ck)) << all();
  EXPECT_EQ(co, ck);
  Commit();
  Update();
  EXPECT_EQ(DB_ST_FAIL, db_ckout_create(h, co2, bra, 0, view, 1, 0, &ck));
  EXPECT_EQ(0, h->trans_kind);
  EXPECT_EQ(0, db_ckout_find(h, bra, view, &ck));
  EXPECT_EQ(co, ck);
  EXPECT_EQ(0, db_branch_get_locking_ckout(h, bra, &ck));
  EXPECT_EQ(0, db_ver_get_ckout(h, co, &ck));
  EXPECT_EQ(DB_ST_NOTHING, db_ver_get_ckout(h, v0, &ck));
  {
    db_dbid_t c1 = 0, c2 = 0, b = 0, vw = 0, p = 9, master = 9;
    int32_t lock = 0, val = 0, pn = 0;
    tbs_uuid_t u{};
    char b1[16], b2[4];
    EXPECT_EQ(14, db_ckout_get_info(h, co, &c1, &b, &vw, &lock, &val, &p, &pn, &master, &u,
                                    sizeof b1, b1, sizeof b2, b2));
    EXPECT_EQ(co, c1);
    EXPECT_EQ(view, vw);
    EXPECT_EQ(v0, p);
    EXPECT_EQ(1, lock);
    EXPECT_EQ(0, memcmp(u.bytes, uuid.bytes, 16));
    EXPECT_EQ(0, db_ckout_get_view_info(h, bra, &uuid, &c1, &c2, &b, &vw, &lock, &val, &p, &pn,
                                        sizeof b1, b1, sizeof b1, b1));
    EXPECT_EQ(co, c2);
    EXPECT_EQ(DB_ST_NOTHING, db_ckout_get_view_info(h, bra, &unknown, &c1, &c2, &b, &vw, &lock,
                                                    &val, &p, &pn, sizeof b1, b1, sizeof b1, b1));
    EXPECT_EQ(0u, vw);
  }
  db_dbid_t pred = 0;
  int32_t isck = 0, same = 0;
  EXPECT_EQ(0, db_ver_get_pred_ver(h, co, &pred, &isck, &same));
  EXPECT_EQ(v0, pred);
  EXPECT_EQ(1, isck);
  db_end_trans(h);
  // The checkout held the view's only reference: deleting it drops the view.
  Update();
  EXPECT_EQ(0, db_ckout_delete(h, co)) << all();
  Commit();
  EXPECT_EQ(DB_ST_NOTHING, db_view_find(h, &uuid, &found));
  db_end_trans(h);
  // A view database object names a view once its texts are stored.
  Update();
  db_dbid_t vdb = Obj(VOB_MTYPE_VIEW_DB);
  Commit();
  memset(host, 'x', sizeof host);
  EXPECT_EQ(0, db_view_db_get_info(h, vdb, sizeof host, host, sizeof path, path));
  EXPECT_EQ('x', host[0]);
  db_end_trans(h);
  Update();
  EXPECT_EQ(0, db_view_db_set_info(h, vdb, "h2", "/p2")) << all();
  Commit();
  EXPECT_EQ(0, db_view_db_get_info(h, vdb, sizeof host, host, sizeof path, path));
  EXPECT_STREQ("/p2", path);
  db_end_trans(h);
  Update();
  EXPECT_EQ(0, db_obj_delete(h, vdb)) << all();
  Commit();
}

TEST_P(DbObjApi, TypesContainersAndListings) {
  Update();
  std::vector<db_dbid_t> labels;
  for (int i = 0; i < 7; i++)
    labels.push_back(Obj(VOB_MTYPE_LABEL_TYPE, ("REL" + std::to_string(i)).c_str()));
  db_dbid_t t = Obj(VOB_MTYPE_ELEM_TYPE, "text");
  EXPECT_EQ(0, db_type_set_info(h, t, 1, 2, "a longer text"));
  EXPECT_EQ(0, db_type_set_supertypes(h, t, labels.data(), 3));
  db_dbid_t cont = 0, v = Obj(VOB_MTYPE_VERSION);
  EXPECT_EQ(0, db_container_create(h, "/pool/c1", &cont));
  EXPECT_EQ(0, db_ver_set_container(h, v, cont));
  Commit();
  int32_t a = 0, b = 0;
  char small[5];
  EXPECT_EQ(14, db_type_get_info(h, t, &a, &b, sizeof small, small));
  EXPECT_STREQ("a lo", small);
  EXPECT_EQ(2, b);
  EXPECT_EQ(14, db_container_get_pname(h, cont, sizeof small, small));
  db_dbid_t found = 0;
  EXPECT_EQ(0, db_container_lookup(h, "/pool/c1", &found));
  EXPECT_EQ(cont, found);
  EXPECT_EQ(0, db_ver_get_container(h, v, &found));
  EXPECT_EQ(cont, found);
  // Label types in batches of 2: the walk keeps its kind between calls.
  int32_t cursor = 0, count = 0;
  db_dbid_t out[2];
  std::vector<db_dbid_t> got;
  int32_t kind = VOB_MTYPE_LABEL_TYPE;
  do {
    ASSERT_EQ(0, db_next_objs(h, kind, &cursor, 2, out, &count)) << all();
    got.insert(got.end(), out, out + count);
    kind = VOB_MTYPE_ELEM_TYPE;  // ignored once the walk is under way
  } while (cursor);
  EXPECT_EQ(labels, got);
  got.clear();
  do {
    ASSERT_EQ(0, db_type_next_supertypes(h, t, &cursor, 2, out, &count));
    got.insert(got.end(), out, out + count);
  } while (cursor);
  EXPECT_EQ(std::vector<db_dbid_t>(labels.begin(), labels.begin() + 3), got);
  db_end_trans(h);
}

TEST_P(DbObjApi, TransactionStartSeesTheRepositoryObject) {
  Update();
  db_dbid_t vob = Obj(VOB_MTYPE_VOB, "repo");
  EXPECT_EQ(0, db_set_wk_obj(h, 1, vob));
  EXPECT_EQ(0, db_obj_set_info(h, vob, 0x40));
  Commit();
  db_dbid_t d = 0;
  uint32_t flags = 0;
  tbs_oid_t oid;
  int32_t mtype = 0, fl = 0;
  db_dbid_t type = 0;
  ASSERT_EQ(0, db_start_trans_get_info(h, 1, 1, nullptr, &d, &flags, &oid, &mtype, &type, &fl))
      << all();
  EXPECT_EQ(vob, d);
  EXPECT_EQ(0x40u, flags);
  EXPECT_EQ(VOB_MTYPE_VOB, mtype);
  if (GetParam() == 80) {
    pvob_info_t info{};
    EXPECT_EQ(DB_ST_NOTHING, db_vob_get_wkf_pvob_info(h, &info));
  }
  db_end_trans(h);
}

// The sequences a dump carries: read whatever the room, set without going
// down, and the operation-log id handed out next follows the set state.
TEST_P(DbObjApi, SequenceStatesOfTheDump) {
  int32_t seqs[4] = {-1, -1, -1, -1}, states[4] = {-1, -1, -1, -1}, n = 0;
  ASSERT_EQ(0, db_dl_utl_get_seq_state(h, 4, seqs, states, &n)) << all();
  EXPECT_EQ(2, n);
  EXPECT_EQ((std::vector<int32_t>{2, 4, -1}), std::vector<int32_t>(seqs, seqs + 3));
  EXPECT_EQ((std::vector<int32_t>{0, 0, -1}), std::vector<int32_t>(states, states + 3));
  seqs[0] = seqs[1] = -1;
  EXPECT_EQ(0, db_dl_utl_get_seq_state(h, 1, seqs, states, &n));
  EXPECT_EQ(2, n);
  EXPECT_EQ(2, seqs[0]);
  EXPECT_EQ(-1, seqs[1]);
  n = 0;
  EXPECT_EQ(0, db_dl_utl_get_seq_state(h, 0, nullptr, nullptr, &n));
  EXPECT_EQ(2, n);
  EXPECT_EQ(0, db_end_trans(h));

  const int32_t set_seqs[] = {2, 4}, set_states[] = {40, 9};
  // An update: refused outside a write transaction.
  EXPECT_EQ(DB_ST_FAIL, db_dl_utl_set_seq_state(h, set_seqs, set_states, 2));
  Update();
  EXPECT_EQ(0, db_dl_utl_set_seq_state(h, set_seqs, set_states, 2)) << all();
  EXPECT_EQ(0, db_dl_utl_set_seq_state(h, set_seqs, set_states, 1));  // the same state again
  EXPECT_EQ(0, db_dl_utl_set_seq_state(h, nullptr, nullptr, 0));
  db_dbid_t rep = Obj(VOB_MTYPE_REPLICA, "r");
  db_oplog_entry_t e{};
  e.oe_replica = rep;
  int32_t order = 0;
  ASSERT_EQ(0, db_oplog_append_entry(h, &e, &order)) << all();
  Commit();
  db_oplog_entry_t got[2];
  ASSERT_EQ(0, db_oplog_next_entries(h, 0, 0, 2, got, &n)) << all();
  ASSERT_EQ(1, n);
  EXPECT_EQ(41u, got[0].oe_id);
  db_oplog_free_entries(h, got, n);
  EXPECT_EQ(0, db_dl_utl_get_seq_state(h, 4, seqs, states, &n));
  EXPECT_EQ(41, states[0]);
  EXPECT_EQ(9, states[1]);
  EXPECT_EQ(0, db_end_trans(h));
  // A state going down and a sequence beyond 4 break the storage's rules.
  const int32_t lower[] = {8}, four[] = {4}, five[] = {5}, one[] = {1};
  Update();
  EXPECT_EQ(DB_ST_FAIL, db_dl_utl_set_seq_state(h, four, lower, 1));
  EXPECT_EQ(0, h->trans_kind);
  Update();
  EXPECT_EQ(DB_ST_FAIL, db_dl_utl_set_seq_state(h, five, one, 1));
  EXPECT_EQ(0, h->trans_kind);
  all();
}

// Forced writes switch on the handle and in the kernel, with no
// transaction and after the deadman fired.
TEST_P(DbObjApi, ForceWriteNeedsNoTransaction) {
  EXPECT_EQ(0, h->trans_kind);
  EXPECT_EQ(1, h->force_write);
  EXPECT_EQ(0, db_dl_utl_set_force_write(h, 0)) << all();
  uint32_t opts = 0;
  ASSERT_EQ(0, dbk_options_get(&opts, h->task));
  EXPECT_EQ(0u, opts & DBK_OPT_JOURNAL);
  EXPECT_EQ(0, h->force_write);
  h->deadman_count = -1;
  EXPECT_EQ(0, db_dl_utl_set_force_write(h, 7));
  h->deadman_count = 0;
  ASSERT_EQ(0, dbk_options_get(&opts, h->task));
  EXPECT_NE(0u, opts & DBK_OPT_JOURNAL);
  EXPECT_EQ(1, h->force_write);
  EXPECT_EQ(0, h->trans_kind);
  EXPECT_EQ(DB_ST_FAIL, db_dl_utl_set_force_write(nullptr, 1));
}

// The read by OID gives exactly what the OID lookup and then the read by
// dbid give: for an object of every kind that can be made, for two objects
// whose OIDs share a hash, at both feature levels of the kind translation,
// and nothing for an OID no object has.
TEST_P(DbObjApi, OidReadAgreesWithTheReadByDbid) {
  std::vector<tbs_oid_t> oids;
  // Each object in a transaction of its own: a kind that cannot be made
  // alone ends the transaction it failed in.
  auto make = [&](int32_t mtype, const tbs_oid_t& oid) {
    db_dbid_t d = 0;
    Update();
    if (db_obj_create(h, &oid, mtype, nullptr, 0, 0, nullptr, &d) != 0) {
      all();
      if (h->trans_kind) db_abort_trans(h);
      return;
    }
    // A flag word of its own, clear of the bit only a master may set.
    ASSERT_EQ(0, db_obj_set_info(h, d, (0x1000u + (uint32_t)oids.size()) & ~DB_OBJ_FLAG_MODMASTER))
        << all();
    Commit();
    oids.push_back(oid);
  };
  for (int32_t m = 1; m <= VOB_MTYPE_MAX; m++) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    make(m, oid);
  }
  ASSERT_GT(oids.size(), 20u);
  // Two OIDs with one hash: the walk must pass the first to reach the second.
  std::unordered_map<uint32_t, tbs_oid_t> seen;
  for (;;) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    auto [it, fresh] = seen.emplace(tbs_oid_to_hash32(&oid), oid);
    if (fresh) continue;
    make(VOB_MTYPE_FILE_ELEM, it->second);
    make(VOB_MTYPE_BRANCH_TYPE, oid);
    break;
  }
  tbs_oid_t missing;
  tbs_oid_create(&missing);
  for (int32_t fl : {9, 6}) {
    h->client_fl = fl;
    for (const tbs_oid_t& oid : oids) {
      db_dbid_t want = 0, got = 77, type = 0, got_type = 77;
      uint32_t info = 0, got_info = 77;
      int32_t mtype = 0, got_mtype = 77;
      ASSERT_EQ(0, db_obj_oid_to_dbid(h, &oid, &want)) << all();
      ASSERT_EQ(0, db_obj_get_info(h, want, &info, &mtype, &type, nullptr)) << all();
      ASSERT_EQ(0, db_obj_oid_get_info(h, &oid, &got, &got_info, &got_mtype, &got_type)) << all();
      EXPECT_EQ(want, got);
      EXPECT_EQ(info, got_info);
      EXPECT_EQ(mtype, got_mtype) << "client level " << fl;
      EXPECT_EQ(type, got_type);
      got = 0;
      EXPECT_EQ(0, db_obj_oid_get_info(h, &oid, &got, nullptr, nullptr, nullptr));
      EXPECT_EQ(want, got);
    }
    db_dbid_t got = 77;
    uint32_t info = 77;
    int32_t mtype = 77;
    db_dbid_t type = 77;
    EXPECT_EQ(DB_ST_NOTHING, db_obj_oid_get_info(h, &missing, &got, &info, &mtype, &type));
    EXPECT_EQ(0u, got);
    EXPECT_EQ("", all());
  }
  h->client_fl = 9;
  EXPECT_EQ(0, db_end_trans(h));
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbObjApi, ::testing::Values(80, 54));

}  // namespace
