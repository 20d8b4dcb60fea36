// dbids, sequences, transaction areas, the first records of a new
// database, the per-call error state and dbid lists.
#include <gtest/gtest.h>

#include <functional>

#include "db/db_misc.h"
#include "db/db_obj.h"
#include "db/db_schema.h"
#include "db_testutil.h"

#define DB__UNIT "lib/db/test"

namespace {

class DbMisc : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create();
    Open();
  }
  db_dbid_t NewObject(const char* name = nullptr, vob_mtype_t mtype = VOB_MTYPE_ELEM_TYPE) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, Call([&] { d = db__obj_create_obj_80(h, &oid, mtype, name, 0, 0, nullptr, 0); }))
        << Messages();
    return d;
  }
};

}  // namespace

TEST_F(DbMisc, NewDatabaseFirstRecords) {
  int32_t gen = 0, lock = -1, replicated = -1;
  db_dbid_t replica = 99;
  ASSERT_EQ(0, Call([&] {
              gen = db__misc_get_db_gen_num_80(h);
              db__misc_access_this_replica_dbid_80(h, 0, &replica);
              db__misc_access_replicated_flag_80(h, 0, &replicated);
            }));
  EXPECT_EQ(2, gen);
  EXPECT_EQ(0u, replica);
  EXPECT_EQ(0, replicated);
  for (int area : {1, 2}) {
    EXPECT_EQ(1, db__misc_next_tid_80(h, area));
    EXPECT_EQ(1, db__misc_gen_tid_80(h, area, &lock));
    EXPECT_EQ(0, lock);
    EXPECT_EQ(2, db__misc_next_tid_80(h, area));
  }
  for (int i = 0; i < DB_SEQ_COUNT; i++) EXPECT_EQ(0, db__seq_get_seq_state_80(h, i));
}

TEST_F(DbMisc, FirstObjectAndOtherDbids) {
  db_dbid_t obj = 0, other = 0;
  ASSERT_EQ(0, Call([&] {
              obj = db__misc_gen_obj_dbid_80(h);
              other = db__misc_gen_dbid_80(h);
            }));
  EXPECT_EQ(1u, obj);
  EXPECT_EQ(0x20000001u, other);
}

TEST_F(DbMisc, SequencePeekGenerateAndSet) {
  EXPECT_EQ(1, db__seq_next_seq_num_80(h, 1));
  EXPECT_EQ(1, db__seq_next_seq_num_80(h, 1));
  EXPECT_EQ(1, db__seq_gen_seq_num_80(h, 1));
  EXPECT_EQ(2, db__seq_gen_seq_num_80(h, 1));
  ASSERT_EQ(0, Call([&] { db__seq_set_seq_state_80(h, 2, 10, 0); }));
  ASSERT_EQ(0, Call([&] { db__seq_set_seq_state_80(h, 2, 10, 0); }));  // the same value again
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__seq_set_seq_state_80(h, 2, 9, 0); }));
  EXPECT_TRUE(Printed("Internal error in \"lib/db/db__misc\""));
  ASSERT_EQ(0, Call([&] { db__seq_set_seq_state_80(h, 2, 3, 1); }));
  EXPECT_EQ(3, db__seq_get_seq_state_80(h, 2));
  struct Op {
    const char* name;
    std::function<void()> run;
  };
  const Op ops[] = {{"gen", [&] { db__seq_gen_seq_num_80(h, 5); }},
                    {"next", [&] { db__seq_next_seq_num_80(h, 5); }},
                    {"get", [&] { db__seq_get_seq_state_80(h, 5); }},
                    {"set", [&] { db__seq_set_seq_state_80(h, 5, 1, 1); }},
                    {"negative", [&] { db__seq_gen_seq_num_80(h, -1); }}};
  for (const Op& op : ops) {
    EXPECT_EQ(DB_ABORT_CODE, Call(op.run)) << op.name;
    EXPECT_TRUE(Printed("Internal error")) << op.name;
  }
}

TEST_F(DbMisc, ObjectDbidOverflowReportsMessage50) {
  ASSERT_EQ(0, Call([&] { db__seq_set_seq_state_80(h, 0, 536870911, 1); }));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__misc_gen_obj_dbid_80(h); }));
  EXPECT_TRUE(Printed("Overflow while generating database identifier (dbid would be 0x20000000)"));
  ASSERT_EQ(0, Call([&] { db__seq_set_seq_state_80(h, 0, 0x7fffffff, 1); }));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__misc_gen_obj_dbid_80(h); }));
  EXPECT_TRUE(Printed("Internal error"));
  // Other work goes on.
  db_dbid_t d = 0;
  ASSERT_EQ(0, Call([&] { d = db__misc_gen_dbid_80(h); }));
  EXPECT_EQ(0x20000001u, d);
}

TEST_F(DbMisc, AreaLockWordIsReportedWithTheTransactionId) {
  int32_t v = 1, lock = 0;
  ASSERT_EQ(0, Call([&] { db__misc_access_area_lock_80(h, 1, 1, &v); }));
  db__misc_gen_tid_80(h, 1, &lock);
  EXPECT_EQ(1, lock);  // the public start refuses the update with status 11
  db__misc_gen_tid_80(h, 2, &lock);
  EXPECT_EQ(0, lock);
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__misc_next_tid_80(h, 3); }));
  Messages();
}

TEST_F(DbMisc, MissingDbidRecordedOrNot) {
  db_dbid_t obj = NewObject("one");
  struct Case {
    const char* name;
    db_dbid_t given;
    db_dbid_t looked_up;
    bool silent;
  };
  const Case cases[] = {
      {"given by the client", 77, 77, true},
      {"found in stored data", 77, 78, false},
      {"dbid 0", 0, 0, false},
  };
  for (const Case& c : cases) {
    db__err_init_call();
    db__err_input_dbids(2, c.given, obj);
    EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__misc_find_dbid_80(h, DB_FLD_OBJ_DBID, c.looked_up); }))
        << c.name;
    std::string m = Messages();
    EXPECT_EQ(c.silent, m.empty()) << c.name << ": " << m;
    EXPECT_EQ(c.silent ? 1 : 0, db__err_info.client_dbid_missing) << c.name;
    if (c.silent)
      EXPECT_EQ(c.given, db__err_info.missing_dbid);
    else
      EXPECT_NE(std::string::npos,
                m.find("Database identifier " + std::to_string(c.looked_up) +
                       " requested by client \"test-client\" not found in VOB \"" + dir + "\""))
          << m;
  }
  // What an earlier call gave does not count for the next one.
  db__err_init_call();
  db__err_input_dbids(1, 79);
  db__err_init_call();
  db__err_input_dbids(1, obj);
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__misc_find_dbid_80(h, DB_FLD_OBJ_DBID, 79); }));
  EXPECT_EQ(0, db__err_info.client_dbid_missing);
  EXPECT_NE(std::string::npos, Messages().find("Database identifier 79 requested"));
  db__err_init_call();
  EXPECT_EQ(0, Call([&] { db__misc_find_dbid_80(h, DB_FLD_OBJ_DBID, obj); }));
}

TEST_F(DbMisc, KernelFailureMessages) {
  db__err_init_call();
  // An invalid field number: message 19 naming the unit, then the failure.
  EXPECT_EQ(DB_ABORT_CODE,
            Call([&] { db__err_kcheck(h, dbk_key_first(99999, h->task, -1), "lib/db/db__x", 7); }));
  std::string m = Messages();
  EXPECT_NE(std::string::npos, m.find("DBMS error in \"lib/db/db__x\" line 7")) << m;
  EXPECT_NE(std::string::npos, m.find("DBMS error in " + dir + ".")) << m;
  EXPECT_NE(std::string::npos, m.find("tvdbk error -5")) << m;
  errno = EIO;
  db__err_print_err_info(nullptr);
  m = Messages();
  EXPECT_NE(std::string::npos, m.find("DBMS error\n")) << m;
  EXPECT_NE(std::string::npos, m.find("(errno == \"")) << m;
}

TEST_F(DbMisc, VobObjectOidIsFoundAndCached) {
  tbs_oid_t oid, got;
  tbs_oid_create(&oid);
  EXPECT_EQ(DB_ABORT_CODE,
            Call([&] { db__misc_get_vob_obj_oid_80(h, &got); }));  // no VOB object yet
  Messages();
  ASSERT_EQ(0,
            Call([&] { db__obj_create_obj_80(h, &oid, VOB_MTYPE_VOB, "vob", 0, 0, nullptr, 0); }));
  h->vob_oid = TBS_OID_NULL;
  ASSERT_EQ(0, Call([&] { db__misc_get_vob_obj_oid_80(h, &got); }));
  EXPECT_TRUE(tbs_oid_eq(&oid, &got));
  EXPECT_TRUE(tbs_oid_eq(&oid, &h->vob_oid));
}

TEST(DbOids, CompareWordByWordUnsigned) {
  tbs_oid_t a{}, b{};
  EXPECT_EQ(0, db__misc_compare_db_oids(&a, &b));
  b.bytes[12] = 1;
  EXPECT_EQ(-1, db__misc_compare_db_oids(&a, &b));
  a.bytes[3] = 0x80;
  EXPECT_EQ(1, db__misc_compare_db_oids(&a, &b));
  db__misc_assign_oid(&a, &b);
  EXPECT_EQ(0, db__misc_compare_db_oids(&a, &b));
}

TEST(DbDbidList, NewestFirstThenZero) {
  db_dbid_list_t* l = db__dbid_list_create_list();
  for (db_dbid_t d : {5u, 7u, 9u}) db__dbid_list_add_dbid(l, d);
  db_dbid_list_t* pos = nullptr;
  EXPECT_EQ(9u, db__dbid_list_next_dbid(l, &pos));
  EXPECT_EQ(7u, db__dbid_list_next_dbid(l, &pos));
  EXPECT_EQ(5u, db__dbid_list_next_dbid(l, &pos));
  EXPECT_EQ(0u, db__dbid_list_next_dbid(l, &pos));
  EXPECT_EQ(nullptr, pos);
  EXPECT_EQ(9u, db__dbid_list_next_dbid(l, &pos));
  db__dbid_list_free_list(&l);
  EXPECT_EQ(nullptr, l);
}
