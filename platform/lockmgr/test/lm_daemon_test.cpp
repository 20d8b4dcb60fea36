// tvlockmgr end to end: a real daemon on loopback, real clients.
#include "lm_test_client.h"

#include "lockmgr/lm_net.h"
#include "testing/support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

bool shm_exists(const std::string& name) {
  uint8_t a[LM_ADDR_SIZE];
  return lm_shm_lookup(name, a) != LM_E_NOENT;
}

// A client greeted and registered with the given files in shared mode.
struct Task {
  LmClient c;
  lm_open_reply opened;
  int16_t id(size_t i) const { return opened.ids.at(i); }
};

// Greets each task under its user name.
void greet(const LmDaemon& d, std::initializer_list<std::pair<Task*, const char*>> tasks) {
  for (const auto& [t, user] : tasks) ASSERT_EQ(t->c.hello(d.name(), user), LM_ST_OK) << user;
}

// Registers `first` for the files in shared mode and ends the recovery duty
// the first opener gets, then registers `second` for the same files.
void share(Task& first, Task& second, const std::vector<uint64_t>& files) {
  ASSERT_EQ(first.c.open('s', files, first.opened), LM_OK);
  ASSERT_EQ(first.c.simple(LM_RECDONE), LM_OK);
  ASSERT_EQ(second.c.open('s', files, second.opened), LM_OK);
}

TEST(LmDaemon, StartsPublishesAndRemovesItsAddressOnTerm) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  EXPECT_TRUE(shm_exists(d.name()));
  LmClient a;
  EXPECT_EQ(a.hello(d.name(), "user_a"), LM_ST_OK);
  EXPECT_GT(a.slot(), 0);
  EXPECT_EQ(d.stop(), 0);
  EXPECT_FALSE(shm_exists(d.name()));

  LmDaemon e;
  ASSERT_TRUE(e.started());
  EXPECT_EQ(e.stop(SIGINT), 0);
  EXPECT_FALSE(shm_exists(e.name()));
}

TEST(LmDaemon, SecondDaemonOfOneNameFailsAndOthersCoexist) {
  LmDaemon one, two;
  ASSERT_TRUE(one.started());
  ASSERT_TRUE(two.started());
  EXPECT_NE(one.name(), two.name());
  EXPECT_EQ(LmDaemon::run_to_end({"-name", one.name()}, 10000), 1);
  LmClient a, b;
  EXPECT_EQ(a.hello(one.name(), "u"), LM_ST_OK);  // the first still serves, under its name
  EXPECT_EQ(b.hello(two.name(), "u"), LM_ST_OK);  // one user id per manager
  EXPECT_EQ(LmDaemon::run_to_end({"-name", "bad/name"}, 10000), 2);
  EXPECT_EQ(LmDaemon::run_to_end({"-name", "-x"}, 10000), 2);
  EXPECT_EQ(LmDaemon::run_to_end({"-name", "x", "-f", "0"}, 10000), 2);
  EXPECT_EQ(LmDaemon::run_to_end({"-name", "x", "--"}, 10000), 2);  // every item is an option
  EXPECT_EQ(LmDaemon::run_to_end({"-name", "x", "-f"}, 10000), 2);
}

// Only the daemon that owns its name writes the pid file: a second one of
// the name fails without touching it, and the file goes with its owner.
TEST(LmDaemon, PidFileNamesOnlyTheOwnerOfTheName) {
  tv_testing::TempDir dir("lmpid");
  const std::string pidf = (dir / "lm.pid").string();
  auto pid_in_file = [&] {
    std::ifstream in(pidf);
    long pid = 0;
    in >> pid;
    return pid;
  };
  LmDaemon d({"-pidfile", pidf});
  ASSERT_TRUE(d.started());
  ASSERT_TRUE(tv_testing::wait_until([&] { return pid_in_file() == d.pid(); }));
  EXPECT_EQ(lm_pid_serves(d.name(), d.pid()), 1);
  EXPECT_EQ(lm_pid_serves(d.name(), getpid()), 0);
  EXPECT_EQ(LmDaemon::run_to_end({"-name", d.name(), "-pidfile", pidf}, 10000), 1);
  EXPECT_EQ(pid_in_file(), d.pid());
  EXPECT_EQ(LmDaemon::run_to_end({"-name", "x", "-pidfile"}, 10000), 2);
  // A pid file that cannot be written: the daemon gives its name up and ends.
  std::string name = LmDaemon::unique_name("nopid");
  EXPECT_EQ(
      LmDaemon::run_to_end({"-name", name, "-pidfile", (dir / "none/lm.pid").string()}, 10000), 1);
  EXPECT_FALSE(shm_exists(name));
  EXPECT_EQ(d.stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(pidf));
  EXPECT_EQ(lm_pid_serves(d.name(), d.pid()), LM_E_NOENT);
}

TEST(LmDaemon, StaleAddressObjectIsReplaced) {
  std::string name = LmDaemon::unique_name("stale");
  {
    LmDaemon gone({}, name);
    ASSERT_TRUE(gone.started());
    gone.stop(SIGKILL);  // leaves its object behind
  }
  EXPECT_TRUE(shm_exists(name));
  LmDaemon d({}, name);
  ASSERT_TRUE(d.started());
  LmClient a;
  EXPECT_EQ(a.hello(name, "u"), LM_ST_OK);
}

TEST(LmDaemon, HelloRefusesAUserIdInUse) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  LmClient a, b, c;
  EXPECT_EQ(a.hello(d.name(), "same"), LM_ST_OK);
  EXPECT_EQ(b.hello(d.name(), "same"), LM_ST_USER_IN_USE);
  EXPECT_TRUE(b.closed_by_peer(2000));
  ASSERT_TRUE(a.drop_and_wait());
  EXPECT_EQ(c.hello(d.name(), "same"), LM_ST_OK);
}

TEST(LmDaemon, FirstOpenerRecoversWhileOthersWait) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  Task a, b, c;
  greet(d, {{&a, "a"}, {&b, "b"}, {&c, "c"}});
  ASSERT_EQ(a.c.open('s', {100, 200}, a.opened), LM_OK);
  EXPECT_EQ(a.opened.status, LM_ST_OK);
  EXPECT_EQ(a.opened.duty, LM_DUTY_FIRST_OPEN);
  ASSERT_EQ(a.opened.ids.size(), 2u);

  // B's registration waits for A's recovery to end.
  EXPECT_EQ(b.c.open('s', {200, 100}, b.opened, 300), LM_E_TIMEOUT);
  ASSERT_EQ(a.c.simple(LM_RECDONE), LM_OK);
  ASSERT_EQ(b.c.open_wait(b.opened, 2000), LM_OK);
  EXPECT_EQ(b.opened.status, LM_ST_OK);
  EXPECT_EQ(b.opened.duty, LM_DUTY_NONE);
  EXPECT_EQ(b.opened.ids, (std::vector<int16_t>{a.id(1), a.id(0)}));  // shared ids, request order

  // Once nobody has the files open, the next opener checks the activity file.
  a.c.close_files(a.opened.ids);
  b.c.close_files(b.opened.ids);
  ASSERT_EQ(c.c.open('s', {100, 200}, c.opened), LM_OK);
  EXPECT_EQ(c.opened.duty, LM_DUTY_CHECK_TAF);
}

TEST(LmDaemon, FailedFirstRecoveryPassesTheDutyOn) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  Task a, b;
  greet(d, {{&a, "a"}, {&b, "b"}});
  ASSERT_EQ(a.c.open('s', {7}, a.opened), LM_OK);
  EXPECT_EQ(a.opened.duty, LM_DUTY_FIRST_OPEN);
  b.c.open('s', {7}, b.opened, 200);  // held
  ASSERT_EQ(a.c.simple(LM_RECFAIL), LM_OK);
  ASSERT_EQ(b.c.open_wait(b.opened, 2000), LM_OK);
  EXPECT_EQ(b.opened.duty, LM_DUTY_FIRST_OPEN);
}

TEST(LmDaemon, ConflictingLockWaitsUntilFreedOrRefusedAtItsTimeout) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  Task a, b;
  greet(d, {{&a, "a"}, {&b, "b"}});
  ASSERT_NO_FATAL_FAILURE(share(a, b, {1, 2}));
  lm_lock_reply r;
  ASSERT_EQ(a.c.lock({{a.id(0), 'w'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].file_id, a.id(0));

  // Readers of another file are not held back.
  ASSERT_EQ(b.c.lock({{b.id(1), 'r'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);

  // All or nothing: the request naming the write-locked file waits, then is refused.
  b.c.settime(1);
  auto t0 = Clock::now();
  ASSERT_EQ(b.c.lock({{b.id(1), 'w'}, {b.id(0), 'r'}}, r, 5000), LM_OK);
  EXPECT_EQ(r.status, LM_ST_REFUSED);
  EXPECT_GE(ms_since(t0), 900);

  b.c.settime(0);
  ASSERT_EQ(b.c.lock({{b.id(0), 'r'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_REFUSED);

  // Freed while waiting: granted at once, and the file's change stamp moved.
  uint32_t before = r.clock;
  b.c.settime(10);
  ASSERT_EQ(b.c.lock_send({{b.id(0), 'r'}}), LM_OK);
  ASSERT_TRUE(b.c.wait_read_by_peer());
  t0 = Clock::now();
  a.c.free_files({a.id(0)});
  ASSERT_EQ(b.c.lock_wait(r, 5000), LM_OK);
  EXPECT_LT(ms_since(t0), 1000);
  EXPECT_EQ(r.status, LM_ST_OK);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_GT(r.files[0].change_time, before);

  // Readers share; an intent admits readers but not a second intent.
  ASSERT_EQ(a.c.lock({{a.id(0), 'i'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
  b.c.settime(0);
  ASSERT_EQ(b.c.lock({{b.id(1), 'i'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
  b.c.free_files({b.id(0), b.id(1)});
  ASSERT_EQ(b.c.lock({{b.id(0), 'i'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_REFUSED);

  // A file the task never opened, or an unknown letter, is an error reply.
  ASSERT_EQ(b.c.lock({{999, 'r'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_ERROR);
  ASSERT_EQ(b.c.lock({{b.id(0), 'k'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_ERROR);
}

// Frames sent behind a waiting request are handled once it is answered.
// A lock reply stamps a file with its last change, except when that change
// was the requester's own: its cache already holds what it wrote.
TEST(LmDaemon, OwnChangeIsListedWithStampZero) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  Task a, b;
  greet(d, {{&a, "a"}, {&b, "b"}});
  ASSERT_NO_FATAL_FAILURE(share(a, b, {300}));
  lm_lock_reply r;
  ASSERT_EQ(a.c.lock({{a.id(0), 'w'}}, r), LM_OK);
  ASSERT_EQ(r.status, LM_ST_OK);
  ASSERT_EQ(a.c.free_files({a.id(0)}), LM_OK);
  ASSERT_EQ(a.c.lock({{a.id(0), 'r'}}, r), LM_OK);  // a's own write: 0
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].change_time, 0u);
  ASSERT_EQ(b.c.lock({{b.id(0), 'r'}}, r), LM_OK);  // someone else's: its stamp
  ASSERT_EQ(r.files.size(), 1u);
  uint32_t stamp = r.files[0].change_time;
  EXPECT_GT(stamp, 0u);
  // A read lock released changes nothing; a's write stays a's.
  ASSERT_EQ(a.c.free_files({a.id(0)}), LM_OK);
  ASSERT_EQ(b.c.free_files({b.id(0)}), LM_OK);
  ASSERT_EQ(a.c.lock({{a.id(0), 'r'}}, r), LM_OK);
  EXPECT_EQ(r.files.at(0).change_time, 0u);
  ASSERT_EQ(a.c.free_files({a.id(0)}), LM_OK);
  // b writes: now a is told.
  ASSERT_EQ(b.c.lock({{b.id(0), 'w'}}, r), LM_OK);
  ASSERT_EQ(b.c.free_files({b.id(0)}), LM_OK);
  ASSERT_EQ(a.c.lock({{a.id(0), 'r'}}, r), LM_OK);
  EXPECT_GT(r.files.at(0).change_time, stamp);
}

TEST(LmDaemon, FramesQueuedBehindAWaitingRequestAreServedInOrder) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  Task a, b;
  greet(d, {{&a, "a"}, {&b, "b"}});
  ASSERT_NO_FATAL_FAILURE(share(a, b, {81, 82}));
  lm_lock_reply r;
  ASSERT_EQ(a.c.lock({{a.id(0), 'w'}}, r), LM_OK);
  std::vector<uint8_t> l1, l2, both;
  const lm_lock_pair p1[] = {{b.id(0), 'r'}}, p2[] = {{b.id(1), 'w'}};
  lm_encode_lock(uint32_t(b.c.slot()), p1, 1, l1);
  lm_encode_lock(uint32_t(b.c.slot()), p2, 1, l2);
  both = l1;
  both.insert(both.end(), l2.begin(), l2.end());
  ASSERT_EQ(b.c.send_raw(both), LM_OK);
  EXPECT_EQ(b.c.lock_wait(r, 300), LM_E_TIMEOUT);
  a.c.free_files({a.id(0)});
  ASSERT_EQ(b.c.lock_wait(r, 2000), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].file_id, b.id(0));
  ASSERT_EQ(b.c.lock_wait(r, 2000), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].file_id, b.id(1));
}

TEST(LmDaemon, CommitCutShortKeepsItsLocksUntilItsLogIsRecovered) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  Task a, b, c, e;
  greet(d, {{&a, "a"}, {&b, "b"}, {&c, "c"}, {&e, "e"}});
  ASSERT_NO_FATAL_FAILURE(share(a, b, {11, 12}));
  lm_lock_reply r;
  ASSERT_EQ(a.c.lock({{a.id(0), 'w'}}, r), LM_OK);
  ASSERT_EQ(r.status, LM_ST_OK);
  ASSERT_EQ(a.c.trcommit("logs/a123.log"), LM_OK);
  ASSERT_TRUE(a.c.wait_read_by_peer());
  ASSERT_TRUE(a.c.drop_and_wait());  // dies before TREND

  // The next opener of those files is told to recover A's log first.
  ASSERT_EQ(c.c.open('s', {11, 12}, c.opened), LM_OK);
  EXPECT_EQ(c.opened.status, LM_ST_RECOVER);
  EXPECT_EQ(c.opened.recover_path, "logs/a123.log");

  // Others touching the files wait meanwhile, whatever they ask.
  b.c.settime(10);
  ASSERT_EQ(b.c.lock_send({{b.id(0), 'r'}}), LM_OK);
  EXPECT_EQ(e.c.open('s', {11, 12}, e.opened, 300), LM_E_TIMEOUT);

  ASSERT_EQ(c.c.simple(LM_RECDONE), LM_OK);
  ASSERT_EQ(b.c.lock_wait(r, 2000), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
  ASSERT_EQ(e.c.open_wait(e.opened, 2000), LM_OK);
  EXPECT_EQ(e.opened.status, LM_ST_OK);
  ASSERT_EQ(c.c.open('s', {11, 12}, c.opened), LM_OK);
  EXPECT_EQ(c.opened.status, LM_ST_OK);
  EXPECT_EQ(c.opened.duty, LM_DUTY_NONE);
}

TEST(LmDaemon, LockerOfADeadCommitsFileRecoversIt) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  Task a, b, c;
  greet(d, {{&a, "a"}, {&b, "b"}, {&c, "c"}});
  ASSERT_NO_FATAL_FAILURE(share(a, b, {21}));
  ASSERT_EQ(c.c.open('s', {21}, c.opened), LM_OK);
  lm_lock_reply r;
  ASSERT_EQ(a.c.lock({{a.id(0), 'w'}}, r), LM_OK);
  a.c.trcommit("logs/dead.log");
  ASSERT_TRUE(a.c.drop_and_wait());
  ASSERT_EQ(b.c.lock({{b.id(0), 'r'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_RECOVER);
  EXPECT_EQ(r.recover_path, "logs/dead.log");

  // If the recoverer dies too, the duty goes to the next locker.
  ASSERT_TRUE(b.c.drop_and_wait());
  ASSERT_EQ(c.c.lock({{c.id(0), 'r'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_RECOVER);
  c.c.simple(LM_RECDONE);
  ASSERT_EQ(c.c.lock({{c.id(0), 'w'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
}

TEST(LmDaemon, CommitThatEndsNormallyLeavesNothingBehind) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  Task a, b;
  greet(d, {{&a, "a"}, {&b, "b"}});
  ASSERT_NO_FATAL_FAILURE(share(a, b, {31}));
  lm_lock_reply r;
  ASSERT_EQ(a.c.lock({{a.id(0), 'w'}}, r), LM_OK);
  a.c.trcommit("logs/ok.log");
  a.c.simple(LM_TREND);
  ASSERT_TRUE(a.c.drop_and_wait());
  ASSERT_EQ(b.c.lock({{b.id(0), 'w'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
}

TEST(LmDaemon, CheckpointWaitsForAnIdleDatabaseThenGoesToALockFreeTask) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  Task a, b, other;
  greet(d, {{&a, "a"}, {&b, "b"}, {&other, "o"}});
  ASSERT_NO_FATAL_FAILURE(share(a, b, {41, 42}));
  ASSERT_EQ(other.c.open('s', {50}, other.opened), LM_OK);
  other.c.simple(LM_RECDONE);
  lm_lock_reply r;
  ASSERT_EQ(b.c.lock({{b.id(0), 'r'}}, r), LM_OK);
  ASSERT_EQ(a.c.simple(LM_CHECKPOINT), LM_OK);

  // A holds nothing: its request waits while B still holds a lock.
  ASSERT_EQ(a.c.lock_send({{a.id(1), 'w'}}), LM_OK);
  ASSERT_TRUE(a.c.wait_read_by_peer());
  // Other databases are not held back.
  ASSERT_EQ(other.c.lock({{other.id(0), 'w'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
  b.c.free_files({b.id(0)});
  ASSERT_EQ(a.c.lock_wait(r, 2000), LM_OK);
  EXPECT_EQ(r.status, LM_ST_CHECKPOINT);

  // While A checkpoints, lockers of the database wait.
  ASSERT_EQ(b.c.lock_send({{b.id(0), 'r'}}), LM_OK);
  ASSERT_TRUE(b.c.wait_read_by_peer());
  ASSERT_EQ(a.c.simple(LM_RECDONE), LM_OK);
  ASSERT_EQ(b.c.lock_wait(r, 2000), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
  ASSERT_EQ(a.c.lock({{a.id(1), 'w'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
}

// A dead commit in the way of a checkpoint is recovered first by the task
// that would perform it.
TEST(LmDaemon, CheckpointBlockedByADeadCommitRecoversItFirst) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  Task a, b;
  greet(d, {{&a, "a"}, {&b, "b"}});
  ASSERT_NO_FATAL_FAILURE(share(a, b, {91, 92}));
  lm_lock_reply r;
  ASSERT_EQ(a.c.lock({{a.id(0), 'w'}}, r), LM_OK);
  a.c.trcommit("logs/a.log");
  ASSERT_TRUE(a.c.drop_and_wait());
  b.c.simple(LM_CHECKPOINT);
  ASSERT_EQ(b.c.lock({{b.id(1), 'r'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_RECOVER);
  EXPECT_EQ(r.recover_path, "logs/a.log");
  b.c.simple(LM_RECDONE);
  ASSERT_EQ(b.c.lock({{b.id(1), 'r'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_CHECKPOINT);
  b.c.simple(LM_RECDONE);
  ASSERT_EQ(b.c.lock({{b.id(1), 'r'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
}

TEST(LmDaemon, ExclusiveOpenAndTheFileLimitRefuse) {
  LmDaemon d({"-f", "2"});
  ASSERT_TRUE(d.started());
  Task a, b;
  greet(d, {{&a, "a"}, {&b, "b"}});
  ASSERT_EQ(a.c.open('x', {61}, a.opened), LM_OK);
  EXPECT_EQ(a.opened.status, LM_ST_OK);
  a.c.simple(LM_RECDONE);
  ASSERT_EQ(b.c.open('s', {61}, b.opened), LM_OK);
  EXPECT_EQ(b.opened.status, LM_ST_REFUSED);
  ASSERT_EQ(b.c.open('s', {62, 63}, b.opened), LM_OK);
  EXPECT_EQ(b.opened.status, LM_ST_NO_ROOM);  // three files, room for two
  ASSERT_EQ(b.c.open('s', {62}, b.opened), LM_OK);
  EXPECT_EQ(b.opened.status, LM_ST_OK);
}

TEST(LmDaemon, MalformedFrameClosesOnlyThatConnection) {
  LmDaemon d;
  ASSERT_TRUE(d.started());
  Task good;
  greet(d, {{&good, "good"}});
  ASSERT_EQ(good.c.open('s', {70}, good.opened), LM_OK);
  good.c.simple(LM_RECDONE);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool greet_first;
  };
  std::vector<uint8_t> huge = {0xF0, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
  std::vector<uint8_t> unknown, wrong_slot, before_hello;
  lm_encode_simple(LM_TREND, 1, unknown);
  unknown[8] = 12;
  lm_encode_simple(LM_TREND, 999, wrong_slot);
  lm_encode_simple(LM_RECDONE, 0, before_hello);
  std::vector<uint8_t> short_lock = {6, 0, 0, 0, 0, 0, 0, 0, 3, 0};
  Case cases[] = {{"length beyond any frame", huge, true},
                  {"unknown type", unknown, true},
                  {"another task's slot", wrong_slot, true},
                  {"message before hello", before_hello, false},
                  {"frame shorter than a header", short_lock, true}};
  for (auto& c : cases) {
    LmClient bad;
    if (c.greet_first) {
      ASSERT_EQ(bad.hello(d.name(), "bad"), LM_ST_OK) << c.what;
    } else {
      ASSERT_EQ(bad.connect_only(d.name()), LM_OK);
    }
    ASSERT_EQ(bad.send_raw(c.bytes), LM_OK) << c.what;
    EXPECT_TRUE(bad.closed_by_peer(2000)) << c.what;
  }
  lm_lock_reply r;
  ASSERT_EQ(good.c.lock({{good.opened.ids[0], 'w'}}, r), LM_OK);
  EXPECT_EQ(r.status, LM_ST_OK);
}

// Connections from another user are refused (needs root to act as one).
TEST(LmDaemon, OtherUsersAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  LmDaemon d;
  ASSERT_TRUE(d.started());
  uint8_t addr[LM_ADDR_SIZE];
  ASSERT_EQ(lm_shm_lookup(d.name(), addr), LM_OK);
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int fd = lm_connect(addr, nullptr);
    if (fd < 0) _exit(11);
    std::vector<uint8_t> hello, frame;
    lm_encode_hello(1, "nobody", 0, 0, 0, hello);
    lm_send_all(fd, hello.data(), hello.size());
    int rc = lm_recv_frame(fd, frame, 64, 3000);
    _exit(rc == LM_E_CLOSED || rc == LM_E_IO ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  LmClient me;
  EXPECT_EQ(me.hello(d.name(), "me"), LM_ST_OK);
}

TEST(LmDaemon, ServesOverIpv4WhenAskedTo) {
  setenv("TVANE_IP_VERSION", "4", 1);
  LmDaemon d;
  unsetenv("TVANE_IP_VERSION");
  ASSERT_TRUE(d.started());
  uint8_t addr[LM_ADDR_SIZE];
  ASSERT_EQ(lm_shm_lookup(d.name(), addr), LM_OK);
  EXPECT_EQ(lm_get_u16(addr), LM_FAMILY_IPV4);
  LmClient a;
  EXPECT_EQ(a.hello(d.name(), "a"), LM_ST_OK);
}

}  // namespace
