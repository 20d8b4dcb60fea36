// Shared opens across processes through the real tvlockmgr: a writer holds
// its lock while a reader waits and is refused after its time-out, the
// reader sees the committed change (its cache dropped by the file's change
// time), a writer killed inside its commit is finished or discarded by the
// next process that asks for the files, a checkpoint empties the journal,
// and a power loss is repaired by roll-forward at the next first open.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "../dbk_testutil.h"
#include "dbk_int.h"
#include "page_records_schema.h"
#include "lm_test_client.h"

namespace {

// Page reads by file, counted through the kernel's I/O callback from the
// call on until the callback is taken away.
std::map<int, int>& CountPageReads() {
  static std::map<int, int> reads;
  reads.clear();
  dbk_stats_set_io_callback(
      [](void*, int kind, int file, uint32_t, uint32_t) {
        if (kind == 0) reads[file]++;
        return 0;
      },
      nullptr);
  return reads;
}

// One byte each way between the test and a forked process.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(0, pipe(fd)); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void put(char c) { EXPECT_EQ(1, write(fd[1], &c, 1)); }
  char get() {
    char c = 0;
    return read(fd[0], &c, 1) == 1 ? c : 0;
  }
};

class LockDaemon : public DbkFixture {
 protected:
  std::unique_ptr<LmDaemon> daemon;

  void SetUp() override {
    Open(kPageRecordsSchema);
    mkdir((dir + "logs").c_str(), 0700);
    ASSERT_NO_FATAL_FAILURE(CreateIdText("a_rec", 1, "before"));
    Close();
    StartDaemon();
  }
  void StartDaemon() {
    daemon = std::make_unique<LmDaemon>();
    ASSERT_TRUE(daemon->started());
  }

  // A task of this process (or of a forked one) opened 's' with the journal.
  int OpenShared(dbk_task_t** t, const char* user) {
    return dbk_test_open_shared(t, dir, "lkd", user, daemon->name());
  }
  // Creates an a_rec of id, its pad starting with pad (zeros after), as the
  // task's current record.
  int CreateRec(dbk_task_t* t, int32_t id, const char* pad = "") {
    const dbk__rec& r = t->recs[1];
    std::vector<uint8_t> img(r.length - r.data_off, 0);
    memcpy(&img[t->fields[r.first_field].offset - r.data_off], &id, 4);
    memcpy(&img[t->fields[r.first_field + 1].offset - r.data_off], pad, strlen(pad));
    return dbk_rec_create(Rec("a_rec"), img.data(), t, 0);
  }
  // Commits n a_recs of a page each (ids 2..n + 1, pads empty), their
  // addresses in *addrs.
  void CreatePageRecs(dbk_task_t* t, int n, std::vector<dbk_addr_t>* addrs) {
    ASSERT_EQ(0, dbk_trans_begin("tid", t));
    ASSERT_EQ(0, Lock(t, Rec("a_rec"), 'w'));
    for (int32_t id = 2; id < 2 + n; id++) {
      std::vector<uint8_t> img(924, 0);
      memcpy(img.data(), &id, 4);
      ASSERT_EQ(0, dbk_rec_create(Rec("a_rec"), img.data(), t, 0));
      dbk_addr_t a;
      ASSERT_EQ(0, dbk_cur_get_addr(&a, t, 0));
      addrs->push_back(a);
    }
    ASSERT_EQ(0, dbk_trans_end(t));
  }
  // Read-locks a_rec: the records at addrs read back as ids 2.. in order,
  // each with pad `want`.
  void ExpectPageRecs(dbk_task_t* t, const std::vector<dbk_addr_t>& addrs, const char* want) {
    ASSERT_EQ(0, Lock(t, Rec("a_rec"), 'r'));
    for (size_t i = 0; i < addrs.size(); i++) {
      char pad[21] = {0};
      int32_t id = 0;
      ASSERT_EQ(0, dbk_cur_set_addr(&addrs[i], t, 0));
      ASSERT_EQ(0, dbk_field_read(Fld("a_id"), &id, t, 0));
      ASSERT_EQ(0, dbk_field_read(Fld("a_pad"), pad, t, 0));
      EXPECT_EQ((int32_t)i + 2, id);
      EXPECT_STREQ(want, pad);
    }
  }
  static int Lock(dbk_task_t* t, int rec, char letter) {
    dbk_lock_item_t it{rec, letter};
    return dbk_lock_group(1, &it, t, 0);
  }
  int ReadPad(dbk_task_t* t, std::string* out) {
    int32_t id = 1;
    char pad[21] = {0};
    int rc = dbk_key_find(Fld("a_id"), &id, t, 0);
    if (!rc) rc = dbk_field_read(Fld("a_pad"), pad, t, 0);
    *out = pad;
    return rc;
  }
  // Begins, write-locks and changes a_pad (and a_big to fill when given).
  int Write(dbk_task_t* t, const char* pad, char fill = 0) {
    int rc;
    if ((rc = dbk_trans_begin("tid", t)) || (rc = Lock(t, Rec("a_rec"), 'w'))) return rc;
    int32_t id = 1;
    char v[20] = {0};
    strncpy(v, pad, sizeof v - 1);
    if ((rc = dbk_key_find(Fld("a_id"), &id, t, 0)) ||
        (rc = dbk_field_write(Fld("a_pad"), v, t, 0)))
      return rc;
    if (fill) {
      std::string b(900, fill);
      rc = dbk_field_write(Fld("a_big"), b.data(), t, 0);
    }
    return rc;
  }
  // Runs fn in a forked process; its status is fn's result (0 -> exit 0).
  pid_t Fork(std::function<int()> fn) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      int rc = fn();
      fflush(stdout);
      fflush(stderr);
      _exit(rc == 0 ? 0 : 100);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

TEST_F(LockDaemon, WriterBlocksReaderThenReaderSeesCommit) {
  dbk_task_t* b = nullptr;
  ASSERT_EQ(0, OpenShared(&b, "proc_b"));
  ASSERT_EQ(0, dbk_lock_set_timeout(1, b));
  std::string pad;
  ASSERT_EQ(0, Lock(b, Rec("a_rec"), 'r'));
  ASSERT_EQ(0, ReadPad(b, &pad));
  EXPECT_EQ("before", pad);
  ASSERT_EQ(0, dbk_lock_free_all(b));

  Pipe to_a, from_a;
  pid_t a = Fork([&] {
    dbk_task_t* t = nullptr;
    int rc = OpenShared(&t, "proc_a");
    if (!rc) rc = Write(t, "after!");
    from_a.put(rc ? 'E' : 'L');
    if (rc || to_a.get() != 'c') return 1;
    rc = dbk_trans_end(t);
    from_a.put(rc ? 'E' : 'C');
    if (rc || to_a.get() != 'q') return 1;
    return dbk_close(t);
  });
  ASSERT_EQ('L', from_a.get());
  // A holds the write lock: B waits its one second and is refused.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(DBK_UNAVAILABLE, Lock(b, Rec("a_rec"), 'r'));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  to_a.put('c');
  ASSERT_EQ('C', from_a.get());
  // The commit changed the file after B last looked: B reads it again.
  ASSERT_EQ(0, Lock(b, Rec("a_rec"), 'r'));
  ASSERT_EQ(0, ReadPad(b, &pad));
  EXPECT_EQ("after!", pad);
  ASSERT_EQ(0, dbk_lock_free_all(b));
  to_a.put('q');
  EXPECT_EQ(0, Wait(a));
  ASSERT_EQ(0, dbk_close(b));
  dbk_task_close(&b);
}

// A reader whose file another writer changed drops only the pages the
// writer's journaled transactions changed; a record the writer added (a new
// page, page zero's next slot, key nodes) is still found, and a checkpoint
// that empties the journal in between makes the reader drop everything.
TEST_F(LockDaemon, GrantDropsOnlyPagesOtherWritersChanged) {
  dbk_task_t *a = nullptr, *b = nullptr;
  ASSERT_EQ(0, OpenShared(&a, "proc_a"));
  ASSERT_EQ(0, OpenShared(&b, "proc_b"));
  auto create = [&](int32_t id) { return CreateRec(a, id, "new"); };
  auto update = [&](int32_t id, const char* pad) {
    char v[20] = {0};
    strncpy(v, pad, sizeof v - 1);
    int rc;
    if ((rc = dbk_trans_begin("tid", a)) || (rc = Lock(a, Rec("a_rec"), 'w')) ||
        (rc = dbk_key_find(Fld("a_id"), &id, a, 0)) ||
        (rc = dbk_field_write(Fld("a_pad"), v, a, 0)))
      return rc;
    return dbk_trans_end(a);
  };
  ASSERT_EQ(0, dbk_trans_begin("tid", a));
  ASSERT_EQ(0, Lock(a, Rec("a_rec"), 'w'));
  for (int32_t id = 2; id <= 8; id++) ASSERT_EQ(0, create(id));
  ASSERT_EQ(0, dbk_trans_end(a));

  // Page reads of the reader while it reads every record, by file.
  std::map<int, int>& reads = CountPageReads();
  auto read_all = [&](int32_t last, std::map<int32_t, std::string>* pads) {
    reads.clear();
    int rc = Lock(b, Rec("a_rec"), 'r');
    for (int32_t id = 1; !rc && id <= last; id++) {
      char pad[21] = {0};
      rc = dbk_key_find(Fld("a_id"), &id, b, 0);
      if (!rc) rc = dbk_field_read(Fld("a_pad"), pad, b, 0);
      (*pads)[id] = pad;
    }
    int r2 = dbk_lock_free_all(b);
    return rc ? rc : r2;
  };
  std::map<int32_t, std::string> pads;
  ASSERT_EQ(0, read_all(8, &pads));
  ASSERT_EQ(0, read_all(8, &pads));
  EXPECT_TRUE(reads.empty()) << "nothing changed: every page stays cached";

  ASSERT_EQ(0, update(3, "three"));
  ASSERT_EQ(0, update(3, "three again"));
  ASSERT_EQ(0, read_all(8, &pads));
  EXPECT_EQ("three again", pads[3]);
  EXPECT_EQ("new", pads[4]);
  int data_file = a->recs[1].file;
  EXPECT_EQ(1, reads[data_file]) << "only the changed record's page is read again";
  EXPECT_EQ(1u, reads.size()) << "the key file is unchanged";

  // A record added on a new page, with its key and page zero's next slot.
  ASSERT_EQ(0, dbk_trans_begin("tid", a));
  ASSERT_EQ(0, Lock(a, Rec("a_rec"), 'w'));
  ASSERT_EQ(0, create(9));
  ASSERT_EQ(0, dbk_trans_end(a));
  ASSERT_EQ(0, read_all(9, &pads));
  EXPECT_EQ("new", pads[9]);
  EXPECT_EQ("three again", pads[3]);

  // The journal emptied by a checkpoint: the reader cannot know what the
  // transactions before it changed and reads everything again.
  ASSERT_EQ(0, update(5, "five"));
  ASSERT_EQ(0, dbk_checkpoint_request(a));
  ASSERT_EQ(0, Lock(a, Rec("a_rec"), 'r'));  // the request that performs it
  ASSERT_EQ(0, dbk_lock_free_all(a));
  ASSERT_EQ(0, update(6, "six"));
  ASSERT_EQ(0, read_all(9, &pads));
  EXPECT_EQ("five", pads[5]);
  EXPECT_EQ("six", pads[6]);
  EXPECT_EQ(9, reads[data_file]);
  dbk_stats_set_io_callback(nullptr, nullptr);

  ASSERT_EQ(0, dbk_close(a));
  ASSERT_EQ(0, dbk_close(b));
  dbk_task_close(&a);
  dbk_task_close(&b);
}

// A reader's find asked again after another process committed between the
// two gives what that process left: a value it stored is found, a value it
// deleted is not, whatever the reader's own position said before.
TEST_F(LockDaemon, AFindAskedAgainSeesAnotherProcessesCommit) {
  dbk_task_t* b = nullptr;
  ASSERT_EQ(0, OpenShared(&b, "proc_b"));
  auto find = [&](int32_t id) {
    int rc = Lock(b, Rec("a_rec"), 'r');
    if (!rc) rc = dbk_key_find(Fld("a_id"), &id, b, 0);
    int again = rc == 0 || rc == DBK_NOT_FOUND ? dbk_key_find(Fld("a_id"), &id, b, 0) : rc;
    int freed = dbk_lock_free_all(b);
    EXPECT_EQ(rc, again) << id;
    return freed ? freed : rc;
  };
  // In a forked process: stores the record of id 2 (create) or deletes that
  // of id 1, and commits.
  auto change = [&](bool create) {
    return Wait(Fork([&] {
      dbk_task_t* t = nullptr;
      int rc = OpenShared(&t, "proc_a");
      if (!rc) rc = dbk_trans_begin("tid", t);
      if (!rc) rc = Lock(t, Rec("a_rec"), 'w');
      if (!rc && create) {
        rc = CreateRec(t, 2);
      } else if (!rc) {
        int32_t id = 1;
        rc = dbk_key_find(Fld("a_id"), &id, t, 0);
        if (!rc) rc = dbk_rec_disconnect_delete(t, 0);
      }
      if (!rc) rc = dbk_trans_end(t);
      if (!rc) rc = dbk_close(t);
      dbk_task_close(&t);
      return rc;
    }));
  };
  EXPECT_EQ(0, find(1));
  EXPECT_EQ(DBK_NOT_FOUND, find(2));
  ASSERT_EQ(0, change(true));
  EXPECT_EQ(0, find(2));
  EXPECT_EQ(0, find(1));
  ASSERT_EQ(0, change(false));
  EXPECT_EQ(DBK_NOT_FOUND, find(1));
  EXPECT_EQ(0, find(2));
  ASSERT_EQ(0, dbk_close(b));
  dbk_task_close(&b);
}

// Two writers take turns on one record: each write grant starts the journal
// transaction and learns from the same header what the other committed, so
// the writer reads the other's value and re-reads only the page it changed.
TEST_F(LockDaemon, WriterGrantSeesTheOtherWritersCommitAndDropsOnlyItsPage) {
  dbk_task_t *a = nullptr, *b = nullptr;
  ASSERT_EQ(0, OpenShared(&a, "proc_a"));
  ASSERT_EQ(0, OpenShared(&b, "proc_b"));
  std::map<int, int>& reads = CountPageReads();
  std::string pad;
  ASSERT_EQ(0, Write(a, "a0"));
  ASSERT_EQ(0, dbk_trans_end(a));
  ASSERT_EQ(0, Write(b, "b0"));  // b's first grant reads what it needs
  ASSERT_EQ(0, dbk_trans_end(b));
  for (int round = 1; round <= 3; round++) {
    for (dbk_task_t* t : {a, b}) {
      std::string want =
          std::string(t == a ? "b" : "a") + std::to_string(t == a ? round - 1 : round);
      reads.clear();
      ASSERT_EQ(0, dbk_trans_begin("tid", t));
      ASSERT_EQ(0, Lock(t, Rec("a_rec"), 'w'));
      ASSERT_EQ(0, ReadPad(t, &pad));
      EXPECT_EQ(want, pad) << "round " << round;
      EXPECT_EQ(1u, reads.size()) << "round " << round << ": only the data file is read again";
      EXPECT_EQ(1, reads[t->recs[1].file]) << "round " << round;
      char v[20] = {0};
      snprintf(v, sizeof v, "%s%d", t == a ? "a" : "b", round);
      ASSERT_EQ(0, dbk_field_write(Fld("a_pad"), v, t, 0));
      ASSERT_EQ(0, dbk_trans_end(t));
    }
  }
  dbk_stats_set_io_callback(nullptr, nullptr);
  ASSERT_EQ(0, dbk_close(a));
  ASSERT_EQ(0, dbk_close(b));
  dbk_task_close(&a);
  dbk_task_close(&b);
}

// A writer whose transaction first looked at a file while holding no lock
// (a read of its current record) and only then write-locked it, after
// another process had grown the file by more than a log block of pages: its
// change of a record on one of those new pages goes through the log, so
// that neither its abort (the page spilled from a small cache) nor its kill
// before the commit is durable leaves its bytes over the other's record.
class LockDaemonGrowth : public LockDaemon, public testing::WithParamInterface<const char*> {};

TEST_P(LockDaemonGrowth, ChangeOfAnotherWritersNewPageAfterUnlockedReadIsUndone) {
  constexpr int32_t kLast = 200;  // a_rec n lies on page n: past the first block of 128
  // More of them than the cache holds, so that they spill before the end.
  std::vector<int32_t> changed;
  for (int32_t id = 129; id <= kLast; id++) changed.push_back(id);
  const char* how = GetParam();
  dbk_task_t* b = nullptr;
  ASSERT_EQ(0, OpenShared(&b, "proc_b"));
  Pipe to_a, from_a;
  pid_t a = Fork([&] {
    dbk_task_t* t = nullptr;
    std::string pad;
    int rc = OpenShared(&t, "proc_a");
    // Page zero of the record file cached under a read lock, then unlocked.
    if (!rc) rc = Lock(t, Rec("a_rec"), 'r');
    if (!rc) rc = ReadPad(t, &pad);
    if (!rc) rc = dbk_lock_free_all(t);
    from_a.put(rc ? 'E' : 'R');
    if (rc || to_a.get() != 'g') return 1;
    char v[21] = {0};
    if ((rc = dbk_trans_begin("tid", t)) || (rc = dbk_field_read(Fld("a_pad"), v, t, 0)) ||
        (rc = Lock(t, Rec("a_rec"), 'w')))
      return rc;
    for (int32_t id : changed) {
      char mine[20] = "uncommitted";
      if ((rc = dbk_key_find(Fld("a_id"), &id, t, 0)) ||
          (rc = dbk_field_write(Fld("a_pad"), mine, t, 0)))
        return rc;
    }
    if (strcmp(how, "abort") == 0) {
      rc = dbk_trans_abort(t);
      if (!rc) rc = dbk_close(t);
      return rc;
    }
    setenv("TVANE_FAULT_POINT", "commit.before_taf_add", 1);
    return dbk_trans_end(t);
  });
  ASSERT_EQ('R', from_a.get());
  ASSERT_EQ(0, dbk_trans_begin("tid", b));
  ASSERT_EQ(0, Lock(b, Rec("a_rec"), 'w'));
  for (int32_t id = 2; id <= kLast; id++) ASSERT_EQ(0, CreateRec(b, id, "theirs")) << id;
  ASSERT_EQ(0, dbk_trans_end(b));
  ASSERT_EQ(0, dbk_close(b));
  dbk_task_close(&b);
  to_a.put('g');
  EXPECT_EQ(strcmp(how, "abort") == 0 ? 0 : 128 + SIGKILL, Wait(a));

  // A fresh process reads the files (recovering A's log after the kill;
  // a recovery that fails ends it).  Each record changed reads "theirs".
  Pipe wrong;
  int read_back = Wait(Fork([&] {
    dbk_task_t* c = nullptr;
    int rc = OpenShared(&c, "proc_c");
    if (!rc) rc = Lock(c, Rec("a_rec"), 'r');
    int32_t bad = 0;
    for (int32_t id : changed) {
      char pad[21] = {0};
      if (!rc) rc = dbk_key_find(Fld("a_id"), &id, c, 0);
      if (!rc) rc = dbk_field_read(Fld("a_pad"), pad, c, 0);
      if (!rc && !bad && strcmp(pad, "theirs") != 0) bad = id;
    }
    if (write(wrong.fd[1], &bad, sizeof bad) != (ssize_t)sizeof bad) return 1;
    if (!rc) rc = dbk_lock_free_all(c);
    if (!rc) rc = dbk_close(c);
    return rc;
  }));
  close(wrong.fd[1]);  // a reader that died reads as no report
  wrong.fd[1] = -1;
  int32_t bad = -1;
  ASSERT_EQ((ssize_t)sizeof bad, read(wrong.fd[0], &bad, sizeof bad)) << "status " << read_back;
  EXPECT_EQ(0, read_back);
  EXPECT_EQ(0, bad) << "the first record whose value is not the one its writer committed";
  daemon->stop();
  std::string out = dir + "check.out";
  std::string cmd = std::string(getenv("TOLVANE_BIN") ? getenv("TOLVANE_BIN") : TOLVANE_BIN) +
                    "/tvdb check " + dir + "lkd.dbd " + dir + " > " + out + " 2>&1";
  int st = std::system(cmd.c_str());
  std::vector<uint8_t> text = dbk_test_read(out);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << std::string(text.begin(), text.end());
}
INSTANTIATE_TEST_SUITE_P(AbortOrKill, LockDaemonGrowth, testing::Values("abort", "kill"));

// A writer killed past its commit point, whose log's last area belongs to a
// file it only read after its changed pages had all gone to the log: the
// next opener finishes the commit from that log.
TEST_F(LockDaemon, CommitKilledPastItsPointWithAReadFileLastIsFinished) {
  constexpr int32_t kLast = 40;
  dbk_task_t* b = nullptr;
  ASSERT_EQ(0, OpenShared(&b, "proc_b"));
  ASSERT_EQ(0, dbk_trans_begin("tid", b));
  ASSERT_EQ(0, Lock(b, Rec("a_rec"), 'w'));
  for (int32_t id = 2; id <= kLast; id++) ASSERT_EQ(0, CreateRec(b, id)) << id;
  ASSERT_EQ(0, dbk_trans_end(b));
  ASSERT_EQ(0, dbk_close(b));
  dbk_task_close(&b);

  EXPECT_EQ(128 + SIGKILL, Wait(Fork([&] {
              dbk_task_t* t = nullptr;
              int rc = OpenShared(&t, "proc_a");
              if (!rc) rc = dbk_trans_begin("tid", t);
              if (!rc) rc = Lock(t, Rec("a_rec"), 'w');
              // Changed pages first, then more pages read than the cache holds.
              for (int32_t id = 2; !rc && id <= kLast; id++) {
                char v[20] = "kept";
                rc = dbk_key_find(Fld("a_id"), &id, t, 0);
                if (!rc)
                  rc = id <= 21 ? dbk_field_write(Fld("a_pad"), v, t, 0)
                                : dbk_field_read(Fld("a_pad"), v, t, 0);
              }
              // The system record's file, first read now.
              dbk_addr_t sys = DBK_ADDR_MAKE(0, 1);
              int rec = -1;
              std::vector<uint8_t> img(1024);
              if (!rc) rc = dbk_rec_read_at(&sys, &rec, img.data(), t, 0);
              if (rc) return rc;
              setenv("TVANE_FAULT_POINT", "commit.after_tjf_commit", 1);
              return dbk_trans_end(t);
            })));
  // A fresh process finishes the commit (a recovery that fails ends it).
  EXPECT_EQ(0, Wait(Fork([&] {
              dbk_task_t* c = nullptr;
              int rc = OpenShared(&c, "proc_c");
              if (!rc) rc = Lock(c, Rec("a_rec"), 'r');
              for (int32_t id = 2; !rc && id <= 21; id++) {
                char pad[21] = {0};
                rc = dbk_key_find(Fld("a_id"), &id, c, 0);
                if (!rc) rc = dbk_field_read(Fld("a_pad"), pad, c, 0);
                if (!rc && strcmp(pad, "kept") != 0) rc = 200 + id;
              }
              if (!rc) rc = dbk_lock_free_all(c);
              if (!rc) rc = dbk_close(c);
              return rc;
            })));
}

// Processes that register a fresh database at the same moment agree on each
// file's identity, so that the manager's locks exclude them from each other.
// (The race is between reading a fresh page zero and writing the new id.)
TEST_F(LockDaemon, ConcurrentFirstOpensAgreeOnFileIds) {
  constexpr int kProcs = 4, kRounds = 20;
  const char* files[] = {"lkd.d01", "lkd.d02", "lkd.k01"};
  for (int round = 0; round < kRounds; round++) {
    for (const char* f : files) {  // a fresh id: second word 0
      std::vector<uint8_t> b = dbk_test_read(Path(f));
      memset(&b[24], 0, 4);
      dbk_test_write(Path(f), b);
    }
    Pipe go, ids;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; p++) {
      kids.push_back(Fork([&] {
        dbk_task_t* t = nullptr;
        int rc;
        if ((rc = dbk_task_open(&t)) || (rc = dbk_set_db_dir(dir.c_str(), t)) ||
            (rc = dbk_open("lkd", "c", t)))
          return rc;
        if (go.get() != 'g') return 1;
        uint32_t id[3][2];  // one write, so that the processes' reports do not interleave
        for (int f = 0; f < 3; f++)
          if ((rc = dio_file_id(f, id[f]))) return rc;
        if (write(ids.fd[1], id, sizeof id) != (ssize_t)sizeof id) return 1;
        return dbk_close(t);
      }));
    }
    for (int p = 0; p < kProcs; p++) go.put('g');
    for (pid_t k : kids) EXPECT_EQ(0, Wait(k));
    for (int p = 0; p < kProcs; p++) {
      uint32_t id[3][2];
      ASSERT_EQ((ssize_t)sizeof id, read(ids.fd[0], id, sizeof id));
      for (int f = 0; f < 3; f++) {
        std::vector<uint8_t> pz = dbk_test_read(Path(files[f]));
        EXPECT_EQ(dbk__get32(&pz[20]), id[f][0]) << files[f] << " round " << round;
        EXPECT_EQ(dbk__get32(&pz[24]), id[f][1]) << files[f] << " round " << round;
        EXPECT_NE(0u, id[f][1]);
      }
    }
  }
}

// A writer killed after telling the manager its commit began: the next
// process that asks for the files (a lock request, or a registration) recovers
// the writer's log.  Before the journal's commit entry the transaction is
// discarded, after it kept.
TEST_F(LockDaemon, WriterKilledInCommitIsRecoveredByNextRequest) {
  struct Case {
    const char* point;
    const char* pad;
    const char* want;
  };
  const Case cases[] = {
      {"commit.before_taf_add", "lost_1", "before"},
      {"commit.after_tjf_commit", "kept_2", "kept_2"},
  };
  dbk_task_t* b = nullptr;
  ASSERT_EQ(0, OpenShared(&b, "proc_b"));
  std::string last = "before";
  for (const Case& c : cases) {
    Pipe from_a;
    pid_t a = Fork([&] {
      dbk_task_t* t = nullptr;
      int rc = OpenShared(&t, "proc_a");
      if (!rc) rc = Write(t, c.pad);
      from_a.put(rc ? 'E' : 'W');
      if (rc) return rc;
      setenv("TVANE_FAULT_POINT", c.point, 1);
      return dbk_trans_end(t);
    });
    ASSERT_EQ('W', from_a.get()) << c.point;
    EXPECT_EQ(128 + SIGKILL, Wait(a)) << c.point;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, Lock(b, Rec("a_rec"), 'r')) << c.point;
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, err.find("Auto-recovery of")) << c.point << err;
    std::string pad;
    ASSERT_EQ(0, ReadPad(b, &pad));
    EXPECT_EQ(c.want, pad) << c.point;
    ASSERT_EQ(0, dbk_lock_free_all(b));
  }
  ASSERT_EQ(0, dbk_close(b));
  // With nobody else registered, the registration reply names the log.
  Pipe from_a;
  pid_t a = Fork([&] {
    dbk_task_t* t = nullptr;
    int rc = OpenShared(&t, "proc_a");
    if (!rc) rc = Write(t, "open_3");
    from_a.put(rc ? 'E' : 'W');
    if (rc) return rc;
    setenv("TVANE_FAULT_POINT", "commit.after_tjf_commit", 1);
    return dbk_trans_end(t);
  });
  ASSERT_EQ('W', from_a.get());
  EXPECT_EQ(128 + SIGKILL, Wait(a));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, dbk_open("lkd", "s", b));
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, err.find("Auto-recovery of")) << err;
  std::string pad;
  ASSERT_EQ(0, Lock(b, Rec("a_rec"), 'r'));
  ASSERT_EQ(0, ReadPad(b, &pad));
  EXPECT_EQ("open_3", pad);
  ASSERT_EQ(0, dbk_lock_free_all(b));
  ASSERT_EQ(0, dbk_close(b));
  dbk_task_close(&b);
}

// A pool shrunk inside a transaction keeps the copies of the pages its
// changes began from: pages read back from the transaction's log and changed
// again are journaled as the bytes that changed, not whole, and every record
// reads back as last written.
TEST_F(LockDaemon, PoolShrinkInATransactionJournalsOnlyTheChangedBytes) {
  constexpr int kPages = 40;  // a record a page, more than the larger pool holds
  dbk_task_t* t = nullptr;
  ASSERT_EQ(0, OpenShared(&t, "proc_s"));
  std::vector<dbk_addr_t> addrs;
  ASSERT_NO_FATAL_FAILURE(CreatePageRecs(t, kPages, &addrs));
  auto rewrite = [&](char mark) {
    for (dbk_addr_t a : addrs) {
      char pad[20] = {mark};
      ASSERT_EQ(0, dbk_cur_set_addr(&a, t, 0));
      ASSERT_EQ(0, dbk_field_write(Fld("a_pad"), pad, t, 0));
    }
  };
  const std::string tjf = dir + "tvdbk.tjf";
  ASSERT_EQ(0, dbk_resize_live_page_buffers(24));
  ASSERT_EQ(0, dbk_trans_begin("tid", t));
  ASSERT_EQ(0, Lock(t, Rec("a_rec"), 'w'));
  ASSERT_NO_FATAL_FAILURE(rewrite('a'));  // spilled to the log as the clock turns
  ASSERT_NO_FATAL_FAILURE(rewrite('b'));  // read back from the log, copied, changed
  ASSERT_EQ(0, dbk_resize_live_page_buffers(0));
  const uint32_t before = dbk__get32(&dbk_test_read(tjf)[8]);
  ASSERT_NO_FATAL_FAILURE(rewrite('c'));
  ASSERT_EQ(0, dbk_trans_end(t));
  const uint32_t grown = dbk__get32(&dbk_test_read(tjf)[8]) - before;
  EXPECT_LT(grown, kPages * 200u) << "pages journaled whole";
  ASSERT_NO_FATAL_FAILURE(ExpectPageRecs(t, addrs, "c"));
  ASSERT_EQ(0, dbk_lock_free_all(t));
  ASSERT_EQ(0, dbk_close(t));
  dbk_task_close(&t);
}

// Pages that go to the log and come back again and again, within one
// transaction and into the next, are copied afresh each time they come back
// and changed: each change is journaled as the bytes that changed, and every
// record reads back as last written.
TEST_F(LockDaemon, PagesBackFromTheLogAgainJournalOnlyTheChangedBytes) {
  constexpr int kPages = 40, kRounds = 4;  // a record a page, more than the pool holds
  dbk_task_t* t = nullptr;
  ASSERT_EQ(0, OpenShared(&t, "proc_r"));
  std::vector<dbk_addr_t> addrs;
  ASSERT_NO_FATAL_FAILURE(CreatePageRecs(t, kPages, &addrs));
  ASSERT_EQ(0, dbk_resize_live_page_buffers(24));
  const std::string tjf = dir + "tvdbk.tjf";
  std::string last;
  for (const char* marks : {"abcd", "efgh"}) {
    const uint32_t before = dbk__get32(&dbk_test_read(tjf)[8]);
    ASSERT_EQ(0, dbk_trans_begin("tid", t));
    ASSERT_EQ(0, Lock(t, Rec("a_rec"), 'w'));
    for (int r = 0; r < kRounds; r++)
      for (dbk_addr_t a : addrs) {
        char pad[20] = {marks[r]};
        ASSERT_EQ(0, dbk_cur_set_addr(&a, t, 0));
        ASSERT_EQ(0, dbk_field_write(Fld("a_pad"), pad, t, 0));
      }
    ASSERT_EQ(0, dbk_trans_end(t));
    const uint32_t grown = dbk__get32(&dbk_test_read(tjf)[8]) - before;
    EXPECT_LT(grown, kRounds * kPages * 200u) << marks << ": pages journaled whole";
    last = std::string(1, marks[kRounds - 1]);
  }
  ASSERT_EQ(0, dbk_resize_live_page_buffers(0));
  ASSERT_NO_FATAL_FAILURE(ExpectPageRecs(t, addrs, last.c_str()));
  ASSERT_EQ(0, dbk_lock_free_all(t));
  ASSERT_EQ(0, dbk_close(t));
  dbk_task_close(&t);
}

// Past the journal limit the next commit asks for a checkpoint; the manager
// hands it to a task that holds no lock, which syncs the files and empties
// the journal.
TEST_F(LockDaemon, CheckpointAfterJournalLimitEmptiesJournal) {
  dbk_task_t* t = nullptr;
  ASSERT_EQ(0, OpenShared(&t, "proc_c"));
  ASSERT_EQ(0, dbk_set_tjf_limit(1, t));  // the smallest limit the kernel takes
  struct stat st;
  std::string tjf = dir + "tvdbk.tjf";
  int n = 0;
  for (; n < 2000; n++) {
    std::string v = "v" + std::to_string(n);
    ASSERT_EQ(0, Write(t, v.c_str(), (char)('A' + n % 26))) << n;
    ASSERT_EQ(0, dbk_trans_end(t)) << n;
    ASSERT_EQ(0, stat(tjf.c_str(), &st));
    if (st.st_size >= 0x100000) break;
  }
  ASSERT_LT(n, 2000);
  // The commit that passed the limit sends LM_CHECKPOINT with the next
  // commit or abort; the next lock request performs it.
  ASSERT_EQ(0, Write(t, "last", 'z'));
  ASSERT_EQ(0, dbk_trans_end(t));
  ASSERT_EQ(0, Lock(t, Rec("a_rec"), 'r'));
  ASSERT_EQ(0, dbk_lock_free_all(t));
  ASSERT_EQ(0, stat(tjf.c_str(), &st));
  // Emptied in place: one block that holds the 28-byte header.
  EXPECT_EQ(4096, st.st_size);
  std::vector<uint8_t> hdr = dbk_test_read(tjf);
  ASSERT_GE(hdr.size(), 28u);
  EXPECT_EQ(28u, dbk__get32(&hdr[8])) << "journal length back to its header";
  std::string pad;
  ASSERT_EQ(0, Lock(t, Rec("a_rec"), 'r'));
  ASSERT_EQ(0, ReadPad(t, &pad));
  EXPECT_EQ("last", pad);
  ASSERT_EQ(0, dbk_lock_free_all(t));
  ASSERT_EQ(0, dbk_close(t));
  dbk_task_close(&t);
}

// Power loss: the data files lose every write since the commit, the manager
// restarts, and the first opener rolls the journal forward.
TEST_F(LockDaemon, PowerLossRepairedByRollForward) {
  std::vector<uint8_t> d02 = dbk_test_read(Path("lkd.d02"));
  std::vector<uint8_t> k01 = dbk_test_read(Path("lkd.k01"));
  dbk_task_t* t = nullptr;
  ASSERT_EQ(0, OpenShared(&t, "proc_p"));
  ASSERT_EQ(0, Write(t, "durable"));
  ASSERT_EQ(0, dbk_trans_end(t));
  ASSERT_EQ(0, dbk_close(t));
  dbk_task_close(&t);
  daemon->stop();
  dbk_test_write(Path("lkd.d02"), d02);
  dbk_test_write(Path("lkd.k01"), k01);
  StartDaemon();
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, OpenShared(&t, "proc_p"));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Rollforward recovery"));
  std::string pad;
  ASSERT_EQ(0, Lock(t, Rec("a_rec"), 'r'));
  ASSERT_EQ(0, ReadPad(t, &pad));
  EXPECT_EQ("durable", pad);
  ASSERT_EQ(0, dbk_lock_free_all(t));
  ASSERT_EQ(0, dbk_close(t));
  dbk_task_close(&t);
}

}  // namespace
