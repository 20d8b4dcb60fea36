// The lock-manager client on the wire: a scripted fake manager published in
// shared memory records every frame the kernel sends; the tests check the
// bytes and the kernel's reaction to each reply status, and the lock tables'
// rules (merging, undo of a refused group, promotion, end of transaction,
// cache invalidation by file change times).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "../dbk_testutil.h"
#include "dbk_durable.h"
#include "dbk_int.h"
#include "dbk_lock.h"
#include "lockmgr/lm_proto.h"
#include "testing/lm_fake.h"
#include "testing/support.h"

namespace {

const char* kSchema =
    "database lkw page 512\n"
    "file 0 lkw.d01 data\n"
    "file 1 lkw.d02 data\n"
    "file 2 lkw.k01 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 a_rec file 1\n"
    "  field 0 a_id long key unique\n"
    "  field 1 a_pad char[20]\n"
    "record 2 b_rec file 1\n"
    "  field 0 b_id long\n"
    "set 0 sys_a_set last owner sys_rec\n"
    "  member a_rec\n";

// Little-endian frame builder independent of the codec under test.
struct Bytes {
  std::vector<uint8_t> b;
  explicit Bytes(size_t n) : b(n, 0) {}
  Bytes& u16(size_t off, uint16_t v) {
    b[off] = (uint8_t)v;
    b[off + 1] = (uint8_t)(v >> 8);
    return *this;
  }
  Bytes& u32(size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = (uint8_t)(v >> (8 * i));
    return *this;
  }
  Bytes& text(size_t off, const std::string& s) {
    memcpy(&b[off], s.data(), s.size());
    return *this;
  }
};

std::vector<uint8_t> request(size_t size, uint32_t type, uint32_t slot) {
  return Bytes(size).u32(0, (uint32_t)size - 4).u32(8, type).u32(12, slot).b;
}

std::vector<uint8_t> hello_reply(int16_t status, int16_t slot) {
  return Bytes(12).u32(0, 8).u32(4, 9).u16(8, (uint16_t)status).u16(10, (uint16_t)slot).b;
}

std::vector<uint8_t> open_reply(int16_t status, int16_t duty, const std::vector<int16_t>& ids) {
  Bytes r(1040 + 2 * ids.size());
  r.u32(0, (uint32_t)r.b.size() - 4).u32(4, 1).u16(8, (uint16_t)status).u16(1036, (uint16_t)duty);
  for (size_t i = 0; i < ids.size(); i++) r.u16(1040 + 2 * i, (uint16_t)ids[i]);
  return r.b;
}

std::vector<uint8_t> lock_reply(int16_t status, uint32_t clock,
                                const std::vector<std::pair<int16_t, uint32_t>>& files = {}) {
  Bytes r(20 + 8 * files.size());
  r.u32(0, (uint32_t)r.b.size() - 4).u32(4, 3).u16(8, (uint16_t)status).u32(12, clock);
  r.u16(16, (uint16_t)files.size());
  for (size_t i = 0; i < files.size(); i++)
    r.u16(20 + 8 * i, (uint16_t)files[i].first).u32(24 + 8 * i, files[i].second);
  return r.b;
}

std::vector<uint8_t> lock_request(int slot, const std::vector<std::pair<int16_t, char>>& pairs) {
  std::vector<uint8_t> f = request(20 + 4 * pairs.size(), 3, (uint32_t)slot);
  Bytes b(0);
  b.b = f;
  b.u16(16, (uint16_t)pairs.size());
  for (size_t i = 0; i < pairs.size(); i++)
    b.u16(18 + 4 * i, (uint16_t)pairs[i].first).u16(20 + 4 * i, (uint16_t)pairs[i].second);
  return b.b;
}

std::vector<uint8_t> id_list(uint32_t type, int slot, const std::vector<int16_t>& ids) {
  Bytes b(18 + 2 * ids.size());
  b.b = request(18 + 2 * ids.size(), type, (uint32_t)slot);
  b.u16(16, (uint16_t)ids.size());
  for (size_t i = 0; i < ids.size(); i++) b.u16(18 + 2 * i, (uint16_t)ids[i]);
  return b.b;
}

int open_fds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) n++;
  closedir(d);
  return n;
}

constexpr int kSlot = 7;

class LmWire : public DbkFixture {
 protected:
  std::unique_ptr<LmFake> fake;
  std::string lm_name;

  void SetUp() override {
    Open(kSchema);
    // One record for the invalidation test: a_id 1, a_pad "before".
    ASSERT_NO_FATAL_FAILURE(CreateIdText("a_rec", 1, "before"));
    Close();
    lm_name = "twire_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    fake = std::make_unique<LmFake>(lm_name);
    ASSERT_EQ(LM_OK, fake->start());
    ASSERT_EQ(0, dbk_task_open(&task));
    ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
    ASSERT_EQ(0, dbk_set_user_id("wire_user", task));
    ASSERT_EQ(0, dbk_set_lockmgr_name(lm_name.c_str(), task));
  }

  void TearDown() override {
    DbkFixture::TearDown();
    if (fake) fake->stop();
  }

  // Opens 's' with the manager giving no recovery duty and ids 1, 2, 3.
  void OpenShared() {
    fake->reply(hello_reply(0, kSlot));
    fake->reply(open_reply(0, LM_DUTY_NONE, {1, 2, 3}));
    ASSERT_EQ(0, dbk_open("lkw", "s", task));
  }

  std::vector<uint8_t> Frame(size_t i) {
    EXPECT_TRUE(fake->wait_for(i + 1, 5000));
    auto r = fake->received();
    return i < r.size() ? r[i].bytes : std::vector<uint8_t>();
  }
  size_t Count() { return fake->received().size(); }
  // Frames sent so far are flushed by a round trip (the socket is ordered).
  void Sync() {
    fake->reply(lock_reply(0, 1));
    dbk_lock_item_t it{Rec("sys_rec"), 'x'};
    ASSERT_EQ(0, dbk_lock_group(1, &it, task, 0));
  }
  int KeyItem(const char* field) {
    int abs =
        task->recs[Fld(field) / 1000 + task->dbs[0].recs.start].first_field + Fld(field) % 1000;
    return DBK_KEY_BASE + abs - task->dbs[0].fields.start;
  }
  std::string ReadPad() {
    int32_t id = 1;
    EXPECT_EQ(0, dbk_key_find(Fld("a_id"), &id, task, 0));
    char pad[21] = {0};
    EXPECT_EQ(0, dbk_field_read(Fld("a_pad"), pad, task, 0));
    return pad;
  }
  static int counter;
};
int LmWire::counter = 0;

TEST_F(LmWire, HelloOpenLockSettimeAndFreeBytes) {
  OpenShared();
  std::vector<uint8_t> hello = Frame(0);
  std::vector<uint8_t> want = request(108, 9, (uint32_t)getpid());
  Bytes w(0);
  w.b = want;
  w.text(16, "wire_user");
  ASSERT_EQ(108u, hello.size());
  // The activity file the open made or found names the task's journal.
  EXPECT_NE(0u, task->dur->taf_time);
  w.u32(96, task->dur->taf_ident[0])
      .u32(100, task->dur->taf_ident[1])
      .u32(104, task->dur->taf_time);
  EXPECT_EQ(w.b, hello);

  // OPEN: three new files with the identifiers of their page zero.
  std::vector<uint8_t> open = Frame(1);
  Bytes o(0);
  o.b = request(20 + 8 * 3, 1, kSlot);
  o.u16(16, 3).u16(18, 's');
  const char* files[] = {"lkw.d01", "lkw.d02", "lkw.k01"};
  for (int i = 0; i < 3; i++) {
    std::vector<uint8_t> pz = dbk_test_read(Path(files[i]));
    ASSERT_GE(pz.size(), 28u);
    memcpy(&o.b[20 + 8 * i], &pz[20], 8);
    EXPECT_NE(0u, dbk__get32(&pz[24])) << "file id made unique before it is announced";
  }
  EXPECT_EQ(o.b, open);

  // A record type covers its data file and its key file.
  fake->reply(lock_reply(0, 9, {{2, 5}, {3, 5}}));
  dbk_lock_item_t a{Rec("a_rec"), 'r'};
  ASSERT_EQ(0, dbk_lock_group(1, &a, task, 0));
  EXPECT_EQ(lock_request(kSlot, {{2, 'r'}, {3, 'r'}}), Frame(2));

  // A read lock on a file another item already read-locks sends nothing.
  dbk_lock_item_t b{Rec("b_rec"), 'r'};
  ASSERT_EQ(0, dbk_lock_group(1, &b, task, 0));

  // SETTIME: the low 16 bits would turn a year into 13184 seconds; the
  // clamp keeps "no limit" as the manager's 32767.  The settings wait for
  // the next message and arrive ahead of it, in order.
  ASSERT_EQ(0, dbk_lock_set_timeout(31536000, task));
  ASSERT_EQ(0, dbk_lock_set_timeout(25, task));
  ASSERT_EQ(0, dbk_lock_set_timeout(-3, task));
  auto settime = [](uint16_t v) {
    Bytes s(20);
    s.b = request(20, 7, kSlot);
    return s.u16(16, v).b;
  };

  ASSERT_EQ(0, dbk_lock_free_all(task));
  EXPECT_EQ(settime(32767), Frame(3));
  EXPECT_EQ(settime(25), Frame(4));
  EXPECT_EQ(settime(0), Frame(5));
  EXPECT_EQ(id_list(4, kSlot, {2, 3}), Frame(6));
  ASSERT_EQ(0, dbk_checkpoint_request(task));
  EXPECT_EQ(request(16, 13, kSlot), Frame(7));
  ASSERT_EQ(0, dbk_close(task));
  EXPECT_EQ(id_list(2, kSlot, {1, 2, 3}), Frame(8));
}

// The ids of files unchanged since this process last read them are announced
// without opening the files; a file rewritten in place with another id is
// read again.
TEST_F(LmWire, FileIdsOfUnchangedFilesAreAnnouncedWithoutOpeningThem) {
  const int saved = dbk__known_id_settle_seconds;
  dbk__known_id_settle_seconds = 0;  // the files were made a moment ago
  const char* files[] = {"lkw.d01", "lkw.d02", "lkw.k01"};
  auto open_frame = [&](size_t index) {
    Bytes o(0);
    o.b = request(20 + 8 * 3, 1, kSlot);
    o.u16(16, 3).u16(18, 's');
    for (int i = 0; i < 3; i++) {
      std::vector<uint8_t> pz = dbk_test_read(Path(files[i]));
      memcpy(&o.b[20 + 8 * i], &pz[20], 8);
    }
    EXPECT_EQ(o.b, Frame(index));
  };
  // The first open gives the new files their ids; the next reads them.
  // Each open sends HELLO and OPEN, each close CLOSE.
  OpenShared();
  open_frame(1);
  ASSERT_EQ(0, dbk_close(task));
  OpenShared();
  open_frame(4);
  ASSERT_EQ(0, dbk_close(task));
  OpenShared();
  open_frame(7);
  for (size_t f = 0; f < task->files.size(); f++) EXPECT_LT(task->files[f].fd, 0) << f;
  dbk_lock_item_t a{Rec("a_rec"), 'r'};
  fake->reply(lock_reply(0, 9, {{2, 5}, {3, 5}}));
  ASSERT_EQ(0, dbk_lock_group(1, &a, task, 0));
  EXPECT_EQ("before", ReadPad());  // opened when a page is wanted
  ASSERT_EQ(0, dbk_lock_free_all(task));
  ASSERT_EQ(0, dbk_close(task));

  // Another id written in place (the file keeps its size; its time moves).
  int fd = open(Path("lkw.d02").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(8, pwrite(fd, id, 8, 20));
  struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_EQ(0, futimens(fd, later));
  close(fd);
  OpenShared();
  open_frame(12);  // after LOCK, FREE and CLOSE
  dbk__known_id_settle_seconds = saved;
}

// A held "recovery done" reaches the manager ahead of the task's next
// message, or when the holder flushes it.
TEST_F(LmWire, HeldRecoveryDoneGoesAheadOfTheNextMessage) {
  for (bool by_lock : {true, false}) {
    SCOPED_TRACE(by_lock ? "next lock request" : "flush");
    size_t at = by_lock ? 0 : 6;  // HELLO OPEN RECDONE LOCK FREE CLOSE before the second
    fake->reply(hello_reply(0, kSlot));
    fake->reply(open_reply(0, LM_DUTY_FIRST_OPEN, {1, 2, 3}));
    ASSERT_EQ(0, dbk_set_lm_hold(1, task));
    ASSERT_EQ(0, dbk_open("lkw", "s", task));
    if (by_lock) {
      fake->reply(lock_reply(0, 9, {{2, 5}, {3, 5}}));
      dbk_lock_item_t a{Rec("a_rec"), 'r'};
      ASSERT_EQ(0, dbk_lock_group(1, &a, task, 0));
      EXPECT_EQ(request(16, 8, kSlot), Frame(at + 2));
      EXPECT_EQ(lock_request(kSlot, {{2, 'r'}, {3, 'r'}}), Frame(at + 3));
      ASSERT_EQ(0, dbk_lock_free_all(task));
    } else {
      ASSERT_EQ(0, dbk_lock_flush(task));
      EXPECT_EQ(request(16, 8, kSlot), Frame(at + 2));
    }
    ASSERT_EQ(0, dbk_close(task));
  }
}

TEST_F(LmWire, ReplyStatuses) {
  OpenShared();
  dbk_lock_item_t a{Rec("a_rec"), 'r'};
  // Refused: status 5 and the item is free again.
  fake->reply(lock_reply(-2, 3));
  EXPECT_EQ(DBK_UNAVAILABLE, dbk_lock_group(1, &a, task, 0));
  EXPECT_EQ('f', task->lk->recs[1].state);
  EXPECT_EQ(0, task->lk->files[1].count);
  // Wait: asked again after the pause, then granted.
  fake->reply(lock_reply(-4, 3));
  fake->reply(lock_reply(0, 4, {{2, 1}, {3, 1}}));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0, dbk_lock_group(1, &a, task, 0));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  EXPECT_EQ(5u, Count());  // HELLO, OPEN, three LOCKs
  EXPECT_EQ(Frame(3), Frame(4));
  EXPECT_EQ(1, task->lk->files[1].count);
  ASSERT_EQ(0, dbk_lock_free_all(task));
  // Checkpoint duty: performed, reported done, then the request again.
  fake->reply(lock_reply(-7, 5));
  fake->reply(lock_reply(0, 5, {{2, 1}, {3, 1}}));
  EXPECT_EQ(0, dbk_lock_group(1, &a, task, 0));
  auto got = fake->received();
  ASSERT_EQ(9u, got.size());  // ... FREE, LOCK, RECDONE, LOCK
  EXPECT_EQ(request(16, 8, kSlot), got[7].bytes);
  EXPECT_EQ(got[6].bytes, got[8].bytes);
  ASSERT_EQ(0, dbk_lock_free_all(task));
  // A reply of the wrong type is a synchronisation error.
  testing::internal::CaptureStderr();
  fake->reply(hello_reply(0, 1));
  EXPECT_EQ(DBK_ERR_SYNC, dbk_lock_group(1, &a, task, 0));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("-915"));
  // An unknown status is a system error; a reply naming an unknown file too.
  testing::internal::CaptureStderr();
  fake->reply(lock_reply(-6, 6));
  EXPECT_EQ(DBK_ERR_SYSERR, dbk_lock_group(1, &a, task, 0));
  fake->reply(lock_reply(0, 6, {{44, 1}}));
  EXPECT_EQ(DBK_ERR_SYSERR, dbk_lock_group(1, &a, task, 0));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ('f', task->lk->recs[1].state);
  // The manager going away: the next request is a network error.
  fake->close_connection();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(DBK_ERR_NETERR, dbk_lock_group(1, &a, task, 0));
  EXPECT_EQ(DBK_ERR_NETERR, dbk_lock_group(1, &a, task, 0));
  testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("-917"));
}

// The client waits awake only briefly for a lock reply: one that comes late,
// or in pieces with a pause inside the length field or the body, is still
// taken whole, and so is a prompt one after a late one.
TEST_F(LmWire, LockRepliesThatComeLateOrInPieces) {
  OpenShared();
  dbk_lock_item_t a{Rec("a_rec"), 'r'};
  struct Case {
    size_t first;
    int pause_ms;
  } cases[] = {{0, 0}, {0, 30}, {2, 30}, {4, 30}, {18, 30}, {0, 0}, {24, 5}, {0, 0}};
  uint32_t clock = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << ", pause " << c.pause_ms);
    fake->reply_split(lock_reply(0, clock, {{2, clock}, {3, clock}}), c.first, c.pause_ms);
    ASSERT_EQ(0, dbk_lock_group(1, &a, task, 0));
    EXPECT_EQ('r', task->lk->recs[1].state);
    EXPECT_EQ(clock, task->lk->reply.clock);
    EXPECT_EQ(2u, task->lk->reply.files.size());
    ASSERT_EQ(0, dbk_lock_free_all(task));
    clock++;
  }
  // Nothing arrives but the end of the connection, after the spin time.
  fake->silence();
  dbk_lock_item_t b{Rec("b_rec"), 'r'};
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    fake->stop();
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(DBK_ERR_NETERR, dbk_lock_group(1, &b, task, 0));
  testing::internal::GetCapturedStderr();
  closer.join();
}

TEST_F(LmWire, GreetingAndRegistrationRefusals) {
  int fds = open_fds();
  testing::internal::CaptureStderr();
  fake->reply(hello_reply(LM_ST_USER_IN_USE, 0));
  EXPECT_EQ(DBK_ERR_DUPUSERID, dbk_open("lkw", "s", task));
  fake->reply(hello_reply(LM_ST_REFUSED, 0));
  EXPECT_EQ(DBK_ERR_LMBUSY, dbk_open("lkw", "s", task));
  // A refused registration is status 5 and drops the connection.
  fake->reply(hello_reply(0, kSlot));
  fake->reply(open_reply(LM_ST_REFUSED, LM_DUTY_NONE, {}));
  EXPECT_EQ(DBK_UNAVAILABLE, dbk_open("lkw", "s", task));
  // The same file announced twice in one task.
  fake->reply(hello_reply(0, kSlot));
  fake->reply(open_reply(0, LM_DUTY_NONE, {1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(DBK_ERR_DBNOTCLOSED, dbk_open("lkw;lkw", "s", task));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(task->dbs.empty());
  // The fake closes its end of a dropped connection on its own thread.
  tv_testing::wait_until([&] { return open_fds() == fds; });
  EXPECT_EQ(fds, open_fds()) << "no socket or file left open";
  // With the manager gone from shared memory: -920, no connection tried.
  fake->stop();
  int conns = fake->connections();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(DBK_ERR_NOLOCKMGR, dbk_open("lkw", "s", task));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("PXDBK0540E"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(conns, fake->connections());
  // A user id that does not fit the greeting is refused before connecting.
  ASSERT_EQ(0, dbk_set_user_id(std::string(80, 'u').c_str(), task));
  testing::internal::CaptureStderr();
  EXPECT_EQ(DBK_ERR_USERID, dbk_open("lkw", "s", task));
  testing::internal::GetCapturedStderr();
}

// TVANE_IP_VERSION narrows the socket families: "4" cannot reach a manager
// that listens on IPv6 (-920, log line 670); any other value tries both.
TEST_F(LmWire, IpVersionNarrowsTheFamilies) {
  fake->stop();
  fake = std::make_unique<LmFake>(lm_name, AF_INET6);
  if (fake->start() != LM_OK) GTEST_SKIP() << "no IPv6 loopback";
  const char* old = getenv("TVANE_IP_VERSION");
  std::string saved = old ? old : "";
  setenv("TVANE_IP_VERSION", "4", 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(DBK_ERR_NOLOCKMGR, dbk_open("lkw", "s", task));
  testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("PXDBK0670E"));
  EXPECT_EQ(0, fake->connections());
  setenv("TVANE_IP_VERSION", "5", 1);
  OpenShared();
  EXPECT_EQ(1, fake->connections());
  if (old)
    setenv("TVANE_IP_VERSION", saved.c_str(), 1);
  else
    unsetenv("TVANE_IP_VERSION");
}

// Lock-table rules inside and outside a transaction.
TEST_F(LmWire, LockTableRules) {
  OpenShared();
  testing::internal::CaptureStderr();
  size_t sent = Count();
  dbk_lock_item_t bad[] = {{DBK_RECORD_BASE + 3, 'r'}, {DBK_SET_BASE + 1, 'r'},
                           {DBK_KEY_BASE + 3, 'r'},    {9999, 'r'},
                           {Rec("a_rec"), 'q'},        {Rec("a_rec"), 'i'},
                           {Rec("a_rec"), 'w'},        {Rec("a_rec"), 'k'}};
  const int want[] = {DBK_ERR_RECORD,  DBK_ERR_SET,     DBK_ERR_FIELD,   DBK_ERR_INVNUM,
                      DBK_ERR_LOCKVAL, DBK_ERR_NOTRANS, DBK_ERR_NOTRANS, DBK_ERR_NOTRANS};
  for (size_t i = 0; i < sizeof want / sizeof want[0]; i++) {
    dbk_lock_item_t g[2] = {{Rec("b_rec"), 'r'}, bad[i]};
    EXPECT_EQ(want[i], dbk_lock_group(2, g, task, 0)) << i;
    EXPECT_EQ('f', task->lk->recs[2].state) << "group undone " << i;
  }
  EXPECT_EQ(sent, Count()) << "refused groups send nothing";

  // Inside a transaction (the flag alone; the lock tables need no more).
  strcpy(task->trans_id, "t1");
  // A long group refused by its last item is undone whole, keeps too.
  std::vector<dbk_lock_item_t> many(1, {Rec("a_rec"), 'w'});
  many.insert(many.end(), 20, {Rec("a_rec"), 'k'});
  many.push_back({9999, 'r'});
  EXPECT_EQ(DBK_ERR_INVNUM, dbk_lock_group((int)many.size(), many.data(), task, 0));
  EXPECT_EQ('f', task->lk->recs[1].state);
  EXPECT_EQ(0, task->lk->files[1].keep);
  EXPECT_EQ(sent, Count());
  // Two record types of one data file: the file goes once, as 'w'.
  fake->reply(lock_reply(0, 2, {{2, 1}, {3, 1}}));
  dbk_lock_item_t g1[] = {{Rec("b_rec"), 'r'}, {Rec("a_rec"), 'w'}};
  // (tjf_start is the journal's; without the journal option it does nothing.)
  ASSERT_EQ(0, dbk_lock_group(2, g1, task, 0));
  EXPECT_EQ(lock_request(kSlot, {{2, 'w'}, {3, 'w'}}), Frame(sent));
  EXPECT_EQ(-1, task->lk->files[1].count);
  // 'r' on an item already 'w': refused, the group's other item undone.
  dbk_lock_item_t g2[] = {{KeyItem("a_id"), 'r'}, {Rec("a_rec"), 'r'}};
  EXPECT_EQ(DBK_ERR_NOTFREE, dbk_lock_group(2, g2, task, 0));
  EXPECT_EQ('f', task->lk->keys[task->recs[1].first_field].state);
  EXPECT_EQ(DBK_ERR_TRFREE, dbk_lock_free_all(task));
  // Keep b_rec: at the end the data file becomes a read lock, the key file
  // (not kept) is freed.
  dbk_lock_item_t k{Rec("b_rec"), 'k'};
  ASSERT_EQ(0, dbk_lock_group(1, &k, task, 0));
  EXPECT_EQ(1, task->lk->files[1].keep);
  task->trans_id[0] = 0;
  fake->reply(lock_reply(0, 3, {{2, 3}}));
  ASSERT_EQ(0, dbk_lock_end_trans());
  EXPECT_EQ(lock_request(kSlot, {{2, 'r'}}), Frame(sent + 1));
  EXPECT_EQ(id_list(4, kSlot, {3}), Frame(sent + 2));
  EXPECT_EQ('r', task->lk->recs[2].state);
  EXPECT_EQ('f', task->lk->recs[1].state);
  EXPECT_EQ(1, task->lk->files[1].count);
  EXPECT_EQ(0, task->lk->files[2].count);
  ASSERT_EQ(0, dbk_lock_free_all(task));
  EXPECT_EQ(id_list(4, kSlot, {2}), Frame(sent + 3));
  EXPECT_EQ('f', task->lk->recs[2].state) << "a kept item is freed with the rest";

  // Intent locks become write locks at commit.
  strcpy(task->trans_id, "t2");
  fake->reply(lock_reply(0, 4, {{2, 3}, {3, 3}}));
  dbk_lock_item_t i1{Rec("a_rec"), 'i'};
  ASSERT_EQ(0, dbk_lock_group(1, &i1, task, 0));
  EXPECT_EQ(lock_request(kSlot, {{2, 'i'}, {3, 'i'}}), Frame(sent + 4));
  EXPECT_EQ(-2, task->lk->files[1].count);
  fake->reply(lock_reply(0, 5, {{2, 3}, {3, 3}}));
  ASSERT_EQ(0, dbk_lock_promote());
  EXPECT_EQ(lock_request(kSlot, {{2, 'w'}, {3, 'w'}}), Frame(sent + 5));
  EXPECT_EQ(-1, task->lk->files[1].count);
  EXPECT_EQ('w', task->lk->recs[1].state);
  // An abort forgets keeps; freeing then releases both files.
  ASSERT_EQ(0, dbk_lock_abort_keep());
  task->trans_id[0] = 0;
  ASSERT_EQ(0, dbk_lock_free_all(task));
  EXPECT_EQ(id_list(4, kSlot, {2, 3}), Frame(sent + 6));
  testing::internal::GetCapturedStderr();
}

// Pages cached while a file was unlocked are dropped when a lock reply says
// the file changed since the client last looked, and kept otherwise.
TEST_F(LmWire, CacheDroppedByFileChangeTime) {
  OpenShared();
  dbk_lock_item_t a{Rec("a_rec"), 'r'};
  fake->reply(lock_reply(0, 9, {{2, 5}, {3, 5}}));
  ASSERT_EQ(0, dbk_lock_group(1, &a, task, 0));
  EXPECT_EQ("before", ReadPad());
  ASSERT_EQ(0, dbk_lock_free_all(task));

  // "Another process" rewrites the record on disk.
  std::vector<uint8_t> d = dbk_test_read(Path("lkw.d02"));
  auto at = std::search(d.begin(), d.end(), std::begin("before"), std::end("before") - 1);
  ASSERT_NE(d.end(), at);
  memcpy(&*at, "after!", 6);
  dbk_test_write(Path("lkw.d02"), d);

  // Unchanged since clock 9: the cached page stands.
  fake->reply(lock_reply(0, 10, {{2, 8}, {3, 8}}));
  ASSERT_EQ(0, dbk_lock_group(1, &a, task, 0));
  EXPECT_EQ("before", ReadPad());
  ASSERT_EQ(0, dbk_lock_free_all(task));
  // Changed at 12, after the client last looked (10): read from disk.
  fake->reply(lock_reply(0, 13, {{2, 12}, {3, 12}}));
  ASSERT_EQ(0, dbk_lock_group(1, &a, task, 0));
  EXPECT_EQ("after!", ReadPad());
  ASSERT_EQ(0, dbk_lock_free_all(task));
}

// In shared mode a change needs a write lock inside a transaction.
TEST_F(LmWire, ChangesNeedWriteLocks) {
  OpenShared();
  testing::internal::CaptureStderr();
  std::vector<uint8_t> img(task->recs[2].length - task->recs[2].data_off, 0);
  EXPECT_EQ(DBK_ERR_NOTRANS, dbk_rec_create(Rec("b_rec"), img.data(), task, 0));
  strcpy(task->trans_id, "t3");
  EXPECT_EQ(DBK_ERR_NOTLOCKED, dbk_rec_create(Rec("b_rec"), img.data(), task, 0));
  fake->reply(lock_reply(0, 2, {{2, 1}, {3, 1}}));
  dbk_lock_item_t r{Rec("b_rec"), 'r'};
  ASSERT_EQ(0, dbk_lock_group(1, &r, task, 0));
  EXPECT_EQ(DBK_ERR_NOTLOCKED, dbk_rec_create(Rec("b_rec"), img.data(), task, 0));
  testing::internal::GetCapturedStderr();
  task->trans_id[0] = 0;
  ASSERT_EQ(0, dbk_lock_free_all(task));
}

}  // namespace
