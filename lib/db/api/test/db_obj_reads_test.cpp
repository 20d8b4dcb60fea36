// Reads of objects and versions by dbid, of objects by OID and of the
// well-known objects after the records they read were changed, deleted,
// given back by an abort or replaced by another process:
// each read answers from the records as they are now, also where a new
// record took the place of one read before.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "db_api_fixture.h"
#include "db/db_api.h"
#include "dbk/dbk.h"
#include "testing/support.h"

namespace {

class DbObjReads : public ::testing::TestWithParam<int>, protected DbApiHome {
 protected:
  void TearDown() override {
    if (h) CloseDb();
  }
  db_dbid_t Obj(db_handle_t* on, int32_t mtype, const char* name = nullptr, db_dbid_t type = 0) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, db_obj_create(on, &oid, mtype, name, type, 0, nullptr, &d)) << all();
    return d;
  }
  // The object's type, or the status of the read when it fails.
  std::string TypeOf(db_dbid_t obj) {
    db_dbid_t t = 0;
    const int32_t st = db_obj_get_type(h, obj, &t);
    return st ? "status " + std::to_string(st) : std::to_string(t);
  }
  std::string NameOf(db_dbid_t obj) {
    char buf[32] = "";
    const int32_t st = db_obj_get_name(h, obj, sizeof buf, buf);
    return st ? "status " + std::to_string(st) : std::string(buf);
  }
  std::string BranchOf(db_dbid_t ver) {
    db_dbid_t b = 0;
    const int32_t st = db_ver_get_branch(h, ver, &b);
    return st ? "status " + std::to_string(st) : std::to_string(b);
  }
  // Where the record the last read took lies.
  dbk_addr_t Cur() {
    dbk_addr_t a = 0;
    EXPECT_EQ(0, dbk_cur_get_addr(&a, h->task, -1));
    return a;
  }
  static std::string S(db_dbid_t d) { return std::to_string(d); }
  const std::string gone = "status " + std::to_string(DB_ST_NOT_FOUND);
};

TEST_P(DbObjReads, ChangedDeletedAndAbortedRecordsReadAsTheyAreNow) {
  ASSERT_NO_FATAL_FAILURE(OpenDb("reads", GetParam()));
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  const db_dbid_t t1 = Obj(h, VOB_MTYPE_ELEM_TYPE, "t1"), t2 = Obj(h, VOB_MTYPE_ELEM_TYPE, "t2");
  const db_dbid_t e = Obj(h, VOB_MTYPE_FILE_ELEM, "e.c", t1);
  ASSERT_EQ(0, db_end_trans(h)) << all();

  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  EXPECT_EQ(S(t1), TypeOf(e));
  const dbk_addr_t at = Cur();
  // Changed between two reads of one transaction.
  ASSERT_EQ(0, db_obj_set_type(h, e, t2)) << all();
  EXPECT_EQ(S(t2), TypeOf(e));
  ASSERT_EQ(0, db_obj_set_name(h, e, "renamed.c")) << all();
  EXPECT_EQ("renamed.c", NameOf(e));
  // Deleted, and its place taken by a new object.
  ASSERT_EQ(0, db_obj_delete(h, e)) << all();
  EXPECT_EQ(gone, TypeOf(e));
  ASSERT_EQ(0, db_end_trans(h)) << all();
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  // New objects until one's record is where the deleted one's was.
  db_dbid_t g = 0;
  for (int n = 0; n < 8 && !g; n++) {
    const db_dbid_t made = Obj(h, VOB_MTYPE_FILE_ELEM, nullptr, t1);
    EXPECT_EQ(S(t1), TypeOf(made));
    if (Cur() == at) g = made;
  }
  ASSERT_NE(0u, g) << "no new object's record is where the deleted one's was";
  ASSERT_EQ(0, db_obj_set_name(h, g, "g.c")) << all();
  EXPECT_EQ(gone, TypeOf(e));
  EXPECT_EQ("g.c", NameOf(g));
  ASSERT_EQ(0, db_end_trans(h)) << all();
  EXPECT_EQ(gone, TypeOf(e));
  EXPECT_EQ(S(t1), TypeOf(g));
  ASSERT_EQ(0, db_end_trans(h)) << all();

  // An abort gives back an object made and read in it (its dbid too: the
  // next object made has it) and one deleted in it.
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  const db_dbid_t k = Obj(h, VOB_MTYPE_FILE_ELEM, "k.c", t2);
  EXPECT_EQ(S(t2), TypeOf(k));
  ASSERT_EQ(0, db_obj_delete(h, g)) << all();
  EXPECT_EQ(gone, TypeOf(g));
  ASSERT_EQ(0, db_abort_trans(h)) << all();
  EXPECT_EQ(gone, TypeOf(k));
  EXPECT_EQ(S(t1), TypeOf(g));
  EXPECT_EQ("g.c", NameOf(g));
  ASSERT_EQ(0, db_end_trans(h)) << all();
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  const db_dbid_t l = Obj(h, VOB_MTYPE_FILE_ELEM, "l.c", t1);
  EXPECT_EQ(k, l);
  EXPECT_EQ(S(t1), TypeOf(l));
  EXPECT_EQ("l.c", NameOf(l));
  ASSERT_EQ(0, db_end_trans(h)) << all();
}

// A version and a branch made, read and given back by an abort; the next
// ones made take their dbids and are read as what they are.
TEST_P(DbObjReads, VersionsGivenBackByAnAbort) {
  ASSERT_NO_FATAL_FAILURE(OpenDb("vers", GetParam()));
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  const db_dbid_t btype = Obj(h, VOB_MTYPE_BRANCH_TYPE, "main");
  const db_dbid_t elem = Obj(h, VOB_MTYPE_FILE_ELEM, "a.c"),
                  bra = Obj(h, VOB_MTYPE_BRANCH, nullptr, btype);
  ASSERT_EQ(0, db_elem_sprout_main_branch(h, elem, bra)) << all();
  const db_dbid_t v0 = Obj(h, VOB_MTYPE_VERSION);
  db_ctime_t t{100, 0};
  ASSERT_EQ(0, db_branch_add_ver(h, bra, v0, &t)) << all();
  ASSERT_EQ(0, db_end_trans(h)) << all();

  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  const db_dbid_t elem2 = Obj(h, VOB_MTYPE_FILE_ELEM, "b.c"),
                  bra2 = Obj(h, VOB_MTYPE_BRANCH, nullptr, btype);
  ASSERT_EQ(0, db_elem_sprout_main_branch(h, elem2, bra2)) << all();
  const db_dbid_t v1 = Obj(h, VOB_MTYPE_VERSION);
  t.sec = 200;
  ASSERT_EQ(0, db_branch_add_ver(h, bra2, v1, &t)) << all();
  EXPECT_EQ(S(bra2), BranchOf(v1));
  EXPECT_EQ(S(bra), BranchOf(v0));
  ASSERT_EQ(0, db_abort_trans(h)) << all();
  EXPECT_EQ(gone, BranchOf(v1));
  EXPECT_EQ(S(bra), BranchOf(v0));
  ASSERT_EQ(0, db_end_trans(h)) << all();

  // The same dbids again: v1's is now a version of the first branch.
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  const db_dbid_t o1 = Obj(h, VOB_MTYPE_FILE_ELEM, "c.c"), o2 = Obj(h, VOB_MTYPE_FILE_ELEM, "d.c");
  const db_dbid_t v2 = Obj(h, VOB_MTYPE_VERSION);
  EXPECT_EQ(elem2, o1);
  EXPECT_EQ(bra2, o2);
  EXPECT_EQ(v1, v2);
  ASSERT_EQ(0, db_branch_add_ver(h, bra, v2, &t)) << all();
  EXPECT_EQ(S(bra), BranchOf(v2));
  int32_t num = -1;
  EXPECT_EQ(0, db_ver_get_ver_num(h, v2, &num));
  EXPECT_EQ(1, num);
  EXPECT_EQ("c.c", NameOf(o1));
  ASSERT_EQ(0, db_end_trans(h)) << all();
}

// Look-ups by OID and by well-known number after the OID moved to
// another object, the binding to another object, and both were given back
// by an abort.
TEST_P(DbObjReads, OidsAndWellKnownNumbersFollowTheirChanges) {
  ASSERT_NO_FATAL_FAILURE(OpenDb("oids", GetParam()));
  auto by_oid = [&](const tbs_oid_t& oid) {
    db_dbid_t d = 0;
    const int32_t st = db_obj_oid_to_dbid(h, &oid, &d);
    return st ? "status " + std::to_string(st) : std::to_string(d);
  };
  auto wk = [&]() {
    db_dbid_t d = 0;
    const int32_t st = db_get_wk_obj(h, DB_WK_CHECKPOINT_HLTYPE, &d);
    return st ? "status " + std::to_string(st) : std::to_string(d);
  };
  const std::string none = "status " + std::to_string(DB_ST_NOTHING);
  tbs_oid_t oa, ob, moved;
  tbs_oid_create(&oa);
  tbs_oid_create(&ob);
  tbs_oid_create(&moved);
  db_dbid_t a = 0, b = 0;
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  ASSERT_EQ(0, db_obj_create(h, &oa, VOB_MTYPE_FILE_ELEM, "a.c", 0, 0, nullptr, &a)) << all();
  ASSERT_EQ(0, db_obj_create(h, &ob, VOB_MTYPE_FILE_ELEM, "b.c", 0, 0, nullptr, &b)) << all();
  ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_CHECKPOINT_HLTYPE, a)) << all();
  ASSERT_EQ(0, db_end_trans(h)) << all();

  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  EXPECT_EQ(S(a), by_oid(oa));
  EXPECT_EQ(S(b), by_oid(ob));
  EXPECT_EQ(S(a), wk());
  ASSERT_EQ(0, db_obj_set_oid(h, a, &moved)) << all();
  EXPECT_EQ(none, by_oid(oa));
  EXPECT_EQ(S(a), by_oid(moved));
  ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_CHECKPOINT_HLTYPE, 0)) << all();
  EXPECT_EQ(none, wk());
  ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_CHECKPOINT_HLTYPE, b)) << all();
  EXPECT_EQ(S(b), wk());
  // a deleted: its OID is free for a new object, which is found by it.
  ASSERT_EQ(0, db_obj_delete(h, a)) << all();
  EXPECT_EQ(none, by_oid(moved));
  db_dbid_t c = 0;
  ASSERT_EQ(0, db_obj_create(h, &moved, VOB_MTYPE_FILE_ELEM, "c.c", 0, 0, nullptr, &c)) << all();
  EXPECT_EQ(S(c), by_oid(moved));
  ASSERT_EQ(0, db_end_trans(h)) << all();

  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  ASSERT_EQ(0, db_obj_delete(h, b)) << all();
  EXPECT_EQ(none, by_oid(ob));
  EXPECT_EQ(none, wk());
  ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_CHECKPOINT_HLTYPE, c)) << all();
  EXPECT_EQ(S(c), wk());
  ASSERT_EQ(0, db_abort_trans(h)) << all();
  EXPECT_EQ(S(b), by_oid(ob));
  EXPECT_EQ(S(b), wk());
  EXPECT_EQ(S(c), by_oid(moved));
  ASSERT_EQ(0, db_end_trans(h)) << all();
}

// Another process deletes an object this handle has read, makes one in
// its place and changes a third: this handle's next reads see all three.
TEST_P(DbObjReads, RecordsReplacedByAnotherProcess) {
  tv_testing::PrivateLockManager lm;
  ASSERT_TRUE(lm.started());
  ASSERT_NO_FATAL_FAILURE(OpenDb("reader", GetParam()));
  // Opened to be shared with the writer.
  ASSERT_EQ(0, db_close_db(h)) << all();
  ASSERT_EQ(0, db_open_db_skip_host_check("reader", dir.c_str(), 2, 9, &h)) << all();
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  const db_dbid_t t1 = Obj(h, VOB_MTYPE_ELEM_TYPE, "t1"), t2 = Obj(h, VOB_MTYPE_ELEM_TYPE, "t2");
  const db_dbid_t e = Obj(h, VOB_MTYPE_FILE_ELEM, "e.c", t1);
  const db_dbid_t x = Obj(h, VOB_MTYPE_FILE_ELEM, "x.c", t1);
  ASSERT_EQ(0, db_end_trans(h)) << all();
  ASSERT_EQ(0, db_start_trans(h, 1, 1)) << all();
  EXPECT_EQ(S(t1), TypeOf(e));
  const dbk_addr_t at = Cur();
  EXPECT_EQ(S(t1), TypeOf(x));
  ASSERT_EQ(0, db_end_trans(h)) << all();

  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    db_handle_t* w = nullptr;
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t g = 0;
    bool ok = db_open_db_skip_host_check("writer", dir.c_str(), 2, 9, &w) == 0 &&
              db_start_trans(w, 2, 1) == 0 && db_obj_delete(w, e) == 0 &&
              db_obj_create(w, &oid, VOB_MTYPE_FILE_ELEM, "g.c", t2, 0, nullptr, &g) == 0 &&
              db_obj_set_type(w, x, t2) == 0 && db_end_trans(w) == 0 && db_close_db(w) == 0;
    ok = ok && write(fds[1], &g, sizeof g) == (ssize_t)sizeof g;
    _exit(ok ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  close(fds[1]);
  db_dbid_t g = 0;
  EXPECT_EQ((ssize_t)sizeof g, read(fds[0], &g, sizeof g));
  close(fds[0]);
  int st = 0;
  ASSERT_EQ(pid, waitpid(pid, &st, 0));
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;

  ASSERT_EQ(0, db_start_trans(h, 1, 1)) << all();
  EXPECT_EQ(gone, TypeOf(e));
  EXPECT_EQ(S(t2), TypeOf(x));
  EXPECT_EQ(S(t2), TypeOf(g));
  ASSERT_EQ(at, Cur()) << "the new object's record is not where the deleted one's was";
  EXPECT_EQ(gone, TypeOf(e));
  EXPECT_EQ("g.c", NameOf(g));
  ASSERT_EQ(0, db_end_trans(h)) << all();
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbObjReads, ::testing::Values(54, 80));

}  // namespace
