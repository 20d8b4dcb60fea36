// Tests of the call frame, handles, transactions, the deadman and area
// locks, over the scripted storage side.
#include <cstring>
#include <fstream>

#include "tvdb/call.h"
#include "db_test_util.h"
#include "ks/stg.h"

namespace {

// An update and a read entry point of the test, recording `id` as input.
int32_t t_update(db_handle_t* h, db_dbid_t id = 0, db_dbid_t lookup = 0) {
  static const db_call_spec s = {"t_update", DB_KIND_UPDATE};
  return db__call(s, h, {id}, [&] {
    if (lookup) model::check_dbid(h, lookup);
    return 0;
  });
}
int t_read_runs = 0;
int32_t t_read(db_handle_t* h, int32_t area = 1) {
  const db_call_spec s = {.kind = DB_KIND_READ, .area = area, .given = "t_read"};
  return db__call(s, h, {}, [&] {
    t_read_runs++;
    return 0;
  });
}
int32_t t_free(db_handle_t* h) {
  static const db_call_spec s = {"t_free", DB_KIND_FREE};
  return db__call(s, h, {}, [] { return 0; });
}

int32_t twins(db_handle_t* h, int32_t* id, db_dbid_t* o1 = nullptr, db_dbid_t elem = 0) {
  db_dbid_t e, v1, v2, a, b;
  int32_t st = db_ns_find_evil_twins(h, elem, 0, id, 0, &e, &v1, &v2, &a, &b);
  if (o1) *o1 = a;
  return st;
}

}  // namespace

// ---- frame ----

TEST_F(DbApiTest, FrameRefusesBadHandlesAndKeepsBracketsBalanced) {
  EXPECT_EQ(db_start_trans(nullptr, 1, 1), 1);
  db_handle_t fake;
  memset(&fake, 0, sizeof fake);
  EXPECT_EQ(db_end_trans(&fake), 1);
  EXPECT_TRUE(msgs.empty());
  h = open();
  EXPECT_STREQ(db_this_call, "open_db");
  EXPECT_EQ(db_start_trans(h, 2, 1), 0);
  EXPECT_STREQ(db_this_call, "db_start_trans");
  EXPECT_EQ(db_end_trans(h), 0);
  EXPECT_STREQ(db_this_call, "db_start_trans");  // the end names no call
  EXPECT_EQ(model::st().stats_depth, 0);
}

TEST_F(DbApiTest, NotFoundInputGives8QuietlyAndOtherLookupsGive1WithMessage) {
  h = open();
  ASSERT_EQ(db_start_trans(h, 2, 1), 0);
  EXPECT_EQ(t_update(h, 77, 77), 8);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(t_update(h, 77, 78), 1);
  EXPECT_TRUE(saw("Database identifier 78 requested by client \"test client\""));
  EXPECT_EQ(h->trans_kind, 2);  // a reported failure leaves the transaction
  EXPECT_EQ(t_update(h, 77), 0);
  EXPECT_EQ(model::st().stats_depth, 0);
  EXPECT_EQ(db_end_trans(h), 0);
}

TEST_F(DbApiTest, UpdateOutsideWriteTransactionFailsWithInternalErrorLogged) {
  h = open();
  EXPECT_EQ(t_update(h), 1);
  EXPECT_TRUE(saw("Internal error in \"lib/db/db1\""));
  std::ifstream log(home / "log" / "internal_error_log");
  std::string rec((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(rec.find("libdb: Unexpected error in database library"), std::string::npos);
  // A read transaction of area 1 does not admit an update either, and the
  // refused call leaves no transaction behind.
  ASSERT_EQ(db_start_trans(h, 1, 1), 0);
  int frees = model::st().lock_frees;
  EXPECT_EQ(t_update(h), 1);
  EXPECT_EQ(h->trans_kind, 0);
  EXPECT_EQ(model::st().lock_frees, frees + 1);
}

TEST_F(DbApiTest, StorageInternalErrorAbandonsTheUpdate) {
  h = open();
  ASSERT_EQ(db_start_trans(h, 2, 1), 0);
  static const db_call_spec s = {"t_doom", DB_KIND_UPDATE};
  EXPECT_EQ(db__call(s, h, {},
                     [&]() -> int32_t {
                       h->trans_doomed = 1;  // as the storage marks it
                       pfm_raise(666);
                     }),
            1);
  EXPECT_EQ(h->trans_kind, 0);
  EXPECT_EQ(h->trans_doomed, 0);
  EXPECT_EQ(model::st().kernel_aborts, 1);
  EXPECT_EQ(model::st().kernel_commits, 0);
  EXPECT_EQ(db_end_trans(h), 0);
}

TEST_F(DbApiTest, ReadStartsOnePiggybackTransaction) {
  h = open();
  t_read_runs = 0;
  size_t locks = model::st().locks.size();
  EXPECT_EQ(t_read(h), 0);
  EXPECT_EQ(h->trans_kind, 1);
  EXPECT_EQ(t_read(h), 0);
  EXPECT_EQ(model::st().locks.size(), locks + 1);
  EXPECT_EQ(t_read_runs, 2);
  // A read of area 2 inside the area-1 transaction breaks the contract.
  EXPECT_EQ(t_read(h, 2), 1);
  EXPECT_EQ(h->trans_kind, 0);
  // A refused piggyback start returns 4 and runs nothing.
  model::st().refuse_locks = 1;
  EXPECT_EQ(t_read(h), 4);
  EXPECT_EQ(t_read_runs, 2);
  EXPECT_EQ(h->trans_kind, 0);
  EXPECT_EQ(model::st().stats_depth, 0);
}

TEST_F(DbApiTest, ScanCursorLifecycle) {
  h = open();
  int32_t a = 0, b = 0;
  // Empty set: no node, id stays 0.
  EXPECT_EQ(twins(h, &a), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(h->cursors, nullptr);
  model::st().dbs["/db/a"].twins = 2;
  db_dbid_t o1 = 0;
  EXPECT_EQ(twins(h, &a, &o1), 0);
  EXPECT_NE(a, 0);
  EXPECT_EQ(o1, 201u);
  EXPECT_EQ(twins(h, &b), 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  // Closing b early leaves a working; the last step of a frees its node.
  EXPECT_EQ(db_cursor_close(h, &b), 0);
  EXPECT_EQ(b, 0);
  int32_t stale = a;
  EXPECT_EQ(twins(h, &a, &o1), 0);
  EXPECT_EQ(o1, 202u);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(h->cursors, nullptr);
  EXPECT_EQ(twins(h, &stale), 1);
  EXPECT_EQ(db_cursor_close(h, &stale), 1);
  int32_t zero = 0;
  EXPECT_EQ(db_cursor_close(h, &zero), 0);
  EXPECT_EQ(model::st().live_cursors, 0);
}

// A walk that fails ends its scan: the cursor it made is closed, and the
// node of a cursor it closed before failing is dropped, not left dangling.
TEST_F(DbApiTest, AScanWhoseWalkFailsKeepsNoCursor) {
  h = open();
  model::st().dbs["/db/a"].twins = 5;
  int32_t id = 0;
  EXPECT_EQ(twins(h, &id, nullptr, 998), 1);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(h->cursors, nullptr);
  EXPECT_EQ(model::st().live_cursors, 0);
  ASSERT_EQ(twins(h, &id), 0);
  ASSERT_NE(id, 0);
  EXPECT_EQ(twins(h, &id, nullptr, 997), 1);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(h->cursors, nullptr);
  EXPECT_EQ(model::st().live_cursors, 0);
  ASSERT_EQ(db_end_trans(h), 0);
  EXPECT_EQ(db_close_db(h), 0);
  h = nullptr;
}

TEST_F(DbApiTest, CloseReleasesCursorsAndByteValues) {
  h = open();
  model::st().dbs["/db/a"].twins = 5;
  int32_t a = 0, b = 0;
  ASSERT_EQ(twins(h, &a), 0);
  ASSERT_EQ(twins(h, &b), 0);
  auto* node = static_cast<db_call_obj_t*>(stg_malloc(sizeof(db_call_obj_t)));
  auto* value = static_cast<db_byte_buffer_t*>(stg_malloc(sizeof(db_byte_buffer_t)));
  *value = {static_cast<uint8_t*>(stg_malloc(64)), 64};
  *node = {db__next_h++, DB_CALL_OBJ_BUFFER, value, h->cursors};
  h->cursors = node;
  ASSERT_EQ(db_end_trans(h), 0);
  EXPECT_EQ(db_close_db(h), 0);
  EXPECT_EQ(model::st().live_cursors, 0);  // and the buffer: the leak checker
  h = nullptr;
}

TEST_F(DbApiTest, SelfContainedReadRunsInItsOwnTransaction) {
  h = open();
  static const db_call_spec s = {"t_quick", DB_KIND_SELF_READ};
  int runs = 0;
  auto quick = [&] {
    return db__call(s, h, {5}, [&] {
      runs++;
      EXPECT_EQ(h->trans_kind, 1);
      return 7;
    });
  };
  EXPECT_EQ(quick(), 7);
  EXPECT_EQ(h->trans_kind, 0);
  ASSERT_EQ(db_start_trans(h, 1, 1), 0);
  EXPECT_EQ(quick(), 1);  // a transaction is open: nothing done
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(db_end_trans(h), 0);
  model::st().refuse_locks = 1;
  EXPECT_EQ(quick(), 4);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(model::st().stats_depth, 0);
}

// ---- handles ----

TEST_F(DbApiTest, OpenCloseReusesTheKnownSlot) {
  model::st().dbs["/db/a"];
  db_handle_t* x = nullptr;
  ASSERT_EQ(db_open_db_skip_host_check(nullptr, "/db/a", 2, 10, &x), 0);
  EXPECT_STREQ(x->client, "");
  EXPECT_STREQ(x->db_dir, "/db/a");
  EXPECT_EQ(x->family_fl, 1);  // read by the open's own transaction
  int32_t before = db_num_known_dbs;
  EXPECT_EQ(db_close_db(x), 0);
  ASSERT_EQ(db_open_db_skip_host_check("c", "/db/a", 1, 10, &x), 0);
  EXPECT_EQ(db_num_known_dbs, before);
  EXPECT_EQ(db_client_version(x, 0), 0);
  EXPECT_EQ(x->client_version, 2);
  // A read handle cannot write.
  EXPECT_EQ(db_start_trans(x, 2, 1), 1);
  EXPECT_EQ(db_set_intent(x, 2), 0);
  EXPECT_EQ(db_start_trans(x, 2, 1), 0);
  EXPECT_EQ(db_set_intent(x, 1), 1);  // not with a transaction open:
  EXPECT_EQ(x->trans_kind, 0);        // refused, the transaction abandoned
  ASSERT_EQ(db_start_trans(x, 2, 1), 0);
  EXPECT_EQ(db_close_db(x), 1);  // likewise a close
  EXPECT_EQ(x->trans_kind, 0);
  EXPECT_EQ(model::st().stats_depth, 0);
  EXPECT_EQ(db_close_db(x), 0);
}

TEST_F(DbApiTest, OpenRefusals) {
  struct Case {
    int32_t schema, min_fl, acl, client_fl, status;
  } cases[] = {
      {80, 5, 0, 5, 0},  {80, 6, 0, 5, 12}, {80, 5, 2, 7, 12}, {80, 5, 2, 8, 0},
      {80, 5, 3, 9, 12}, {80, 5, 3, 10, 0}, {54, 9, 3, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.schema << " " << c.min_fl << " " << c.acl << " " << c.client_fl);
    auto& d = model::st().dbs["/db/r"];
    d.schema = c.schema;
    d.min_fl = c.min_fl;
    d.acl = c.acl;
    db_handle_t* x = reinterpret_cast<db_handle_t*>(1);
    EXPECT_EQ(db_open_db_skip_host_check("c", "/db/r", 2, c.client_fl, &x), c.status);
    EXPECT_EQ(x == nullptr, c.status != 0);
    if (x) {
      EXPECT_EQ(db_close_db(x), 0);
    }
  }
  for (int32_t i = 0; i < db_num_known_dbs; i++) EXPECT_EQ(db_known_dbs[i], nullptr);
  db_handle_t* x = nullptr;
  EXPECT_EQ(db_open_db_skip_host_check("c", "/db/none", 2, 10, &x), 1);
  EXPECT_EQ(db_open_db_skip_host_check("c", "/db/r", 3, 10, &x), 1);
  EXPECT_EQ(x, nullptr);
}

TEST_F(DbApiTest, HostCheckedOpenWithoutRegistryEntryWarnsAndValidatesTheStorage) {
  auto dir = (home / "store" / "db").string();
  std::filesystem::create_directories(home / "store" / "db");
  model::st().dbs[dir];
  db_handle_t* x = nullptr;
  EXPECT_EQ(db_open_db("cmd", dir.c_str(), 2, 10, &x), 0);
  EXPECT_TRUE(saw("Database not found in local registry for cmd: \"cmd\""));
  EXPECT_STREQ(x->db_dir, dir.c_str());
  EXPECT_EQ(db_close_db(x), 0);
  // Storage that does not exist on this host is refused.
  msgs.clear();
  auto gone = (home / "gone" / "db").string();
  model::st().dbs[gone];
  EXPECT_EQ(db_open_db("cmd", gone.c_str(), 2, 10, &x), 1);
  EXPECT_EQ(x, nullptr);
  EXPECT_TRUE(saw("Process not running on registry specified hostname"));
}

// ---- transactions ----

TEST_F(DbApiTest, TransactionKindsAndLockLetters) {
  h = open();
  auto& L = model::st().locks;
  struct Case {
    int32_t kind, area;
    const char* letters;  // requests of start and end
    int32_t stored;
  } cases[] = {{2, 1, "1i1w", 2}, {2, 2, "2w", 2}, {3, 1, "1i1w", 2},
               {1, 1, "1r", 1},   {1, 2, "2r", 1}, {1, 3, "3r", 1}};
  for (const auto& c : cases) {
    L.clear();
    ASSERT_EQ(db_start_trans(h, c.kind, c.area), 0);
    EXPECT_EQ(h->trans_kind, c.stored);
    EXPECT_EQ(h->trans_area, c.area);
    EXPECT_EQ(h->trans_id != 0, c.stored == 2);
    EXPECT_EQ(db_end_trans(h), 0);
    std::string got;
    for (auto& l : L) got += l;
    EXPECT_EQ(got, c.letters) << c.kind << " " << c.area;
    EXPECT_EQ(h->trans_kind, 0);
  }
  EXPECT_EQ(db_end_trans(h), 0);
  EXPECT_EQ(db_abort_trans(h), 0);
  // Both areas at once (3) are only ever read.
  for (auto bad : {std::pair{0, 1}, {4, 1}, {1, 0}, {1, 4}, {2, 3}, {3, 3}}) {
    EXPECT_EQ(db_start_trans(h, bad.first, bad.second), 1);
    EXPECT_EQ(h->trans_kind, 0);
  }
  ASSERT_EQ(db_start_trans(h, 1, 1), 0);
  EXPECT_EQ(db_start_trans(h, 1, 1), 1);  // already open: refused, abandoned
  EXPECT_EQ(h->trans_kind, 0);
  EXPECT_EQ(model::st().stats_depth, 0);
}

TEST_F(DbApiTest, RefusedLocksUndoTheStart) {
  h = open();
  model::st().refuse_locks = 1;
  EXPECT_EQ(db_start_trans(h, 2, 1), 4);
  EXPECT_EQ(h->trans_kind, 0);
  EXPECT_EQ(model::st().kernel_aborts, 1);
  EXPECT_TRUE(saw("Timeout getting lock"));
  // A refused promotion keeps the write open and the deadman armed.
  db_deadman_timeout = 5;
  ASSERT_EQ(db_start_trans(h, 2, 1), 0);
  model::st().refuse_locks = 1;
  EXPECT_EQ(db_end_trans(h), 4);
  EXPECT_EQ(h->trans_kind, 2);
  EXPECT_EQ(h->lock_mode, 'i');
  EXPECT_NE(h->deadman_timer, nullptr);
  EXPECT_EQ(db_end_trans(h), 0);
  EXPECT_EQ(model::st().kernel_commits, 1);
  EXPECT_EQ(h->deadman_timer, nullptr);
}

TEST_F(DbApiTest, KernelBeginFailureIsReported) {
  h = open();
  model::st().fail_begin = true;
  EXPECT_EQ(db_start_trans(h, 2, 1), 1);
  EXPECT_TRUE(saw("DBMS error in \"lib/db/db4\" line"));
  EXPECT_EQ(h->trans_kind, 0);
  EXPECT_EQ(rt_pending(), 0);
  model::st().fail_begin = false;
  EXPECT_EQ(db_start_trans(h, 2, 1), 0);
  EXPECT_EQ(db_end_trans(h), 0);
}

TEST_F(DbApiTest, UnknownFamilyLevelRefusesTheStart) {
  h = open();
  model::st().dbs["/db/a"].family_fl = DB_FAMILY_FL_UNREAD;
  EXPECT_EQ(db_start_trans(h, 2, 1), 1);
  EXPECT_EQ(h->trans_kind, 0);
  EXPECT_EQ(model::st().kernel_aborts, 1);
  EXPECT_EQ(db_start_trans(h, 2, 2), 0);  // area 2 reads no level
  EXPECT_EQ(db_abort_trans(h), 0);
}

TEST_F(DbApiTest, StartGetInfoTerminatesTheDescription) {
  h = open();
  std::string big(1500, 'x');
  db_req_desc_t d = {1, big.c_str()};
  db_dbid_t id = 9, type = 9;
  uint32_t flags = 9;
  tbs_oid_t oid;
  memset(&oid, 0xff, sizeof oid);
  int32_t mt = 9, fl = 9;
  EXPECT_EQ(db_start_trans_get_info(h, 1, 2, &d, &id, &flags, &oid, &mt, &type, &fl), 0);
  EXPECT_EQ(strlen(db_debug_string), 1023u);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(flags, 0u);
  EXPECT_TRUE(tbs_oid_is_null(&oid));
  EXPECT_EQ(fl, 0);
  EXPECT_EQ(db_end_trans(h), 0);
  // No repository object: 0 with the transaction open.
  EXPECT_EQ(db_start_trans_get_info(h, 2, 1, nullptr, &id, &flags, &oid, &mt, &type, &fl), 0);
  EXPECT_EQ(h->trans_kind, 2);
  EXPECT_EQ(db_abort_trans(h), 0);
}

TEST_F(DbApiTest, CommitFailureEndsTheProcess) {
  EXPECT_EXIT(
      {
        imsg_set_sink(nullptr, nullptr);
        h = open();
        db_start_trans(h, 2, 1);
        model::st().fail_commit = true;
        db_end_trans(h);
      },
      testing::ExitedWithCode(1), "Trouble committing tvdbk transaction, exiting");
}

// ---- deadman ----

TEST_F(DbApiTest, DeadmanFiresAfterIdleSeconds) {
  db_deadman_timeout = 3;
  h = open();
  ASSERT_EQ(db_start_trans(h, 2, 1), 0);
  // A call in the second second keeps it alive.
  rt_clock_advance(1000000);
  rt_dispatch();
  EXPECT_EQ(t_update(h), 0);
  for (int i = 0; i < 3; i++) {
    rt_clock_advance(1000000);
    rt_dispatch();
    EXPECT_EQ(h->trans_kind, 2) << i;
  }
  rt_clock_advance(1000000);
  rt_dispatch();
  EXPECT_TRUE(saw("Deadman lock timeout.  Client \"test client\" idle while holding locks."));
  EXPECT_EQ(h->trans_kind, 0);
  EXPECT_EQ(h->deadman_count, -1);
  EXPECT_EQ(model::st().kernel_aborts, 1);
  EXPECT_EQ(t_update(h), 1);
  EXPECT_EQ(t_read(h), 1);
  EXPECT_EQ(t_free(h), 0);
  EXPECT_EQ(db_end_trans(h), 0);
  EXPECT_EQ(h->deadman_count, 0);
  EXPECT_EQ(t_read(h), 0);
  EXPECT_EQ(db_abort_trans(h), 0);
  EXPECT_EQ(rt_pending(), 0);
}

TEST_F(DbApiTest, DeadmanOffSchedulesNothing) {
  db_deadman_timeout = DB_NO_TIMEOUT;
  h = open();
  ASSERT_EQ(db_start_trans(h, 2, 1), 0);
  EXPECT_EQ(rt_pending(), 0);
  EXPECT_EQ(db_end_trans(h), 0);
}

// ---- area locks ----

TEST_F(DbApiTest, AreaLocks) {
  h = open();
  ASSERT_EQ(db_start_trans(h, 2, 1), 0);
  EXPECT_EQ(db_area_unlock(h), 2);
  EXPECT_EQ(db_area_lock(h), 0);
  EXPECT_EQ(db_area_lock(h), 11);
  EXPECT_EQ(db_abort_trans(h), 0);  // never committed
  ASSERT_EQ(db_start_trans(h, 2, 1), 0);
  EXPECT_EQ(db_area_lock(h), 0);
  model::st().locks.clear();
  EXPECT_EQ(db_end_trans(h), 0);
  // The commit waited for the checkpoint with a read of area 2.
  EXPECT_EQ(model::st().locks, (std::vector<std::string>{"1w", "2r"}));
  EXPECT_EQ(db_start_trans(h, 2, 1), 11);
  EXPECT_EQ(h->trans_kind, 0);
  EXPECT_EQ(db_start_trans(h, 1, 1), 0);  // reads are never refused
  int32_t flag = 0;
  EXPECT_EQ(db_area_get_lock(h, 1, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(db_end_trans(h), 0);
  ASSERT_EQ(db_start_trans(h, 3, 1), 0);
  EXPECT_EQ(db_area_unlock(h), 0);
  EXPECT_EQ(db_end_trans(h), 0);
  EXPECT_EQ(db_area_get_lock(h, 2, &flag), 0);     // piggyback in area 2
  EXPECT_STREQ(db_this_call, "db_area_get_lock");  // its spec, built per call, named it for good
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(h->trans_area, 2);
  EXPECT_EQ(db_area_lock(h), 1);  // a read transaction cannot lock
  model::st().fail_checkpoint = true;
  ASSERT_EQ(db_start_trans(h, 2, 2), 0);
  EXPECT_EQ(db_area_lock(h), 0);
  EXPECT_TRUE(saw("Cannot request database checkpoint"));
  EXPECT_EQ(h->ckpt_pending, 0);
  EXPECT_EQ(db_abort_trans(h), 0);
}

TEST_F(DbApiTest, LockTimeoutSettingReachesTheKernelOnChange) {
  h = open();
  ASSERT_EQ(db_start_trans(h, 1, 1), 0);
  EXPECT_EQ(model::st().last_timeout, 240);
  int sets = model::st().timeouts_set;
  EXPECT_EQ(db_end_trans(h), 0);
  ASSERT_EQ(db_start_trans(h, 1, 1), 0);
  EXPECT_EQ(model::st().timeouts_set, sets);
  EXPECT_EQ(db_end_trans(h), 0);
  write_conf("-timeout 300\n");
  db__conf_force_next_read();
  ASSERT_EQ(db_start_trans(h, 1, 1), 0);
  EXPECT_EQ(model::st().last_timeout, 300);
  EXPECT_EQ(db_end_trans(h), 0);
}

// ---- repository settings on both schemas ----

TEST_F(DbApiTest, RepositorySettingsRefusedOnSchema54) {
  h = open("/db/old", 54);
  int32_t v = -1;
  EXPECT_EQ(db_vob_get_acl_enforcement(h, &v), 1);
  EXPECT_TRUE(saw("Invalid RPC sent for current schema"));
  EXPECT_EQ(db_end_trans(h), 0);
  db_handle_t* n = open("/db/new", 80);
  EXPECT_EQ(db_vob_get_min_client_fl(n, &v), 0);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(db_vob_set_min_client_fl(n, 7), 1);  // update outside a write
  ASSERT_EQ(db_start_trans(n, 2, 1), 0);
  EXPECT_EQ(db_vob_set_min_client_fl(n, 7), 0);
  pvob_info_t w;
  EXPECT_EQ(db_vob_get_wkf_pvob_info(n, &w), 0);
  EXPECT_EQ(db_end_trans(n), 0);
  EXPECT_EQ(db_vob_get_min_client_fl(n, &v), 0);
  EXPECT_EQ(v, 7);
}

// ---- databases ----

TEST_F(DbApiTest, CreateAndSchemaVersions) {
  struct Case {
    int32_t version, status;
  } cases[] = {{0x7fffffff, 0}, {80, 0}, {54, 0}, {53, 5}, {81, 6}};
  for (const auto& c : cases) EXPECT_EQ(db_create_db_schema(0, "/db/c", 0, c.version), c.status);
  EXPECT_TRUE(saw("Database schema version (53) is not supported on this host"));
  EXPECT_EQ(db_create_db(0, "/db/c54"), 0);
  int32_t v = -1, cur = -1;
  EXPECT_EQ(db_get_schema_version(0, "/db/c54", &v, &cur), 0);
  EXPECT_EQ(v, 54);
  EXPECT_EQ(cur, 80);
  EXPECT_EQ(db_get_schema_version(0, "/db/nothing", &v, &cur), 1);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(db_get_schema_version(0, nullptr, &v, &cur), 0);
  int32_t sup = -1, list[2] = {0, 0}, n = -1, total = -1;
  EXPECT_EQ(db_get_schema_versions(0, 54, &sup, 1, list, &n, &total), 0);
  EXPECT_EQ(sup, 1);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(list[0], 54);
  EXPECT_EQ(total, 2);
  EXPECT_EQ(db_get_schema_versions(0, 0, &sup, 2, list, &n, &total), 0);
  EXPECT_EQ(sup, 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(db_delete_db_log(0, "/db/c", "tester"), 0);
  EXPECT_TRUE(saw("VOB database \"/db/c\" removed by tester"));
  EXPECT_STREQ(db_this_call, "db_delete_db");
}

TEST_F(DbApiTest, ShutAllClosesEveryHandle) {
  EXPECT_EQ(db_shut_all_dbs(), 0);
  EXPECT_STREQ(db_this_call, "No Call");
  db_handle_t* a = open("/db/1");
  db_handle_t* b = open("/db/2");
  ASSERT_EQ(db_start_trans(a, 2, 1), 0);
  ASSERT_EQ(db_start_trans(b, 1, 1), 0);
  EXPECT_EQ(db_shut_all_dbs(), 0);
  for (int32_t i = 0; i < db_num_known_dbs; i++) EXPECT_EQ(db_known_dbs[i], nullptr);
  EXPECT_EQ(model::st().kernel_aborts, 1);
  // Without a registry entry no handle is taken for the repository's.
  db_handle_t* c = open("/db/3");
  EXPECT_EQ(db_detach_from_vob(0, "/db"), 0);
  EXPECT_EQ(c->magic, DB_HANDLE_MAGIC);
  EXPECT_STREQ(db_this_call, "No Call");
}

// ---- the call driver ----

TEST_F(DbApiTest, CallDriverRunsAScript) {
  const char* script =
      "# a round trip\n"
      "create 80\n"
      "open\n"
      "start 2 1\n"
      "area_lock\n"
      "area_lock\n"
      "abort\n"
      "area_get_lock 1\n"
      "end\n"
      "get_min_fl\n"
      "close\n"
      "end\n"
      "bogus 1\n"
      "start x 1\n"
      "close\n"
      "close\n";
  FILE* in = fmemopen(const_cast<char*>(script), strlen(script), "r");
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  EXPECT_EQ(db_call_driver("/db/drv", in, out), 1);
  fclose(in);
  fclose(out);
  EXPECT_EQ(std::string(buf),
            "create 0\n"
            "open 0\n"
            "start 0\n"
            "area_lock 0\n"
            "area_lock 11\n"
            "abort 0\n"
            "area_get_lock 0 flag=0\n"
            "end 0\n"
            "get_min_fl 0 level=5\n"
            "close 1\n"
            "end 0\n"
            "bogus: unknown call (line 13)\n"
            "start: arguments must be integers (line 14)\n"
            "close 0\n"
            "close: no handle (line 16)\n");
  free(buf);
}
