// Kill loop over the real lock manager: several shared-mode writers commit
// transactions of two records with unique keys and are killed at random
// moments, the lock manager now and then too; the databases are named by an
// absolute path, a relative one and through a symbolic link to their parent.
// Afterwards every transaction a writer reported as committed is present,
// none is present by half, and the consistency check finds nothing.
//
// The suite runs a few rounds; TVANE_KILL_ROUNDS asks for more (scripts/dev
// fuzz runs a long loop).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "../dbk_testutil.h"
#include "dbk_int.h"
#include "lm_test_client.h"
#include "testing/support.h"

namespace {

const char* kSchema =
    "database kil page 1024\n"
    "file 0 kil.d01 data\n"
    "file 1 kil.d02 data\n"
    "file 2 kil.k01 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 a_rec file 1\n"
    "  field 0 a_id long key unique\n"
    "  field 1 a_big char[600]\n";

constexpr int kWriters = 4;
constexpr int32_t kPerWriter = 100000000;  // ids of writer w: w*kPerWriter + 2n (+1)
constexpr int kPerRound = 10000;           // transaction numbers a writer may use in one round

class KillLoop : public DbkFixture {
 protected:
  std::string top, lm_name;  // top holds db/ (the database), link -> top, reports/
  std::unique_ptr<LmDaemon> daemon;

  void SetUp() override {
    top = dbk_test_tmpdir();
    dir = top + "db/";
    std::filesystem::create_directories(dir);
    Open(kSchema);
    Close();
    mkdir((dir + "logs").c_str(), 0700);
    mkdir((top + "reports").c_str(), 0700);
    std::filesystem::create_directory_symlink(top, top + "link");
    lm_name = LmDaemon::unique_name("kill");
  }
  void TearDown() override {
    if (daemon && daemon->pid() > 0) daemon->stop(SIGKILL);
    DbkFixture::TearDown();
    dbk_test_rmtree(top);
  }
  void StartDaemon() {
    daemon = std::make_unique<LmDaemon>(std::vector<std::string>{}, lm_name);
    ASSERT_TRUE(daemon->started());
  }

  // The database directory as writer w names it: absolute, relative (from
  // its parent as working directory) or through the link to its parent.
  std::string DirFor(int w) {
    switch (w % 3) {
      case 0:
        return dir;
      case 1:
        return "db/";
      default:
        return top + "link/db/";
    }
  }

  int OpenShared(dbk_task_t** t, const std::string& db_dir, const std::string& user) {
    return dbk_test_open_shared(t, db_dir, "kil", user, lm_name);
  }

  // Writer w (a forked process): commits transactions n = first, first+1, ...
  // each creating records w*kPerWriter + 2n and + 2n+1, and appends n to its
  // report once the commit returned.
  [[noreturn]] void Writer(int w, int first) {
    if (w % 3 == 1 && chdir(top.c_str()) != 0) _exit(90);
    int rep =
        open((top + "reports/w" + std::to_string(w)).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    dbk_task_t* t = nullptr;
    if (rep < 0 || OpenShared(&t, DirFor(w), "w" + std::to_string(w)) != 0) _exit(91);
    dbk_lock_set_timeout(5, t);
    const dbk__rec& r = t->recs[1];
    std::vector<uint8_t> img(r.length - r.data_off, 0);
    const int id_off = t->fields[r.first_field].offset - r.data_off;
    const int big_off = t->fields[r.first_field + 1].offset - r.data_off;
    for (int n = first;; n++) {
      dbk_lock_item_t it{Rec("a_rec"), 'w'};
      int rc = dbk_trans_begin("kill", t);
      if (!rc) rc = dbk_lock_group(1, &it, t, 0);
      for (int part = 0; part < 2 && !rc; part++) {
        int32_t id = w * kPerWriter + 2 * n + part;
        memcpy(&img[id_off], &id, 4);
        memset(&img[big_off], 'a' + (n + part) % 26, 600);
        rc = dbk_rec_create(Rec("a_rec"), img.data(), t, 0);
      }
      if (!rc)
        rc = dbk_trans_end(t);
      else
        dbk_trans_abort(t);
      dbk_lock_free_all(t);
      if (rc) _exit(92);  // the manager went away, or a lock was refused
      if (n - first >= kPerRound - 1) pause();
      std::string line = std::to_string(n) + "\n";
      if (write(rep, line.data(), line.size()) != ssize_t(line.size())) _exit(93);
    }
  }

  // The transactions writer w reported, each a whole line.
  std::set<int> Reported(int w) {
    std::ifstream in(top + "reports/w" + std::to_string(w));
    std::stringstream ss;
    ss << in.rdbuf();
    std::string all = ss.str();
    std::set<int> out;
    size_t at = 0;
    for (size_t nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
      out.insert(std::stoi(all.substr(at, nl - at)));
    return out;
  }
};

TEST_F(KillLoop, CommittedTransactionsSurviveKilledWritersAndManager) {
  const char* env = getenv("TVANE_KILL_ROUNDS");
  const int rounds = env && atoi(env) > 0 ? atoi(env) : 3;
  std::mt19937 rng{static_cast<unsigned>(getpid())};
  StartDaemon();
  for (int round = 0; round < rounds; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t pids[kWriters];
    size_t before[kWriters];
    for (int w = 0; w < kWriters; w++) before[w] = Reported(w).size();
    for (int w = 0; w < kWriters; w++) {
      // A writer starts past every number it may have used: a transaction
      // killed after its commit is present without being reported.
      const int first = round * kPerRound + 1;
      fflush(stdout);
      fflush(stderr);
      pids[w] = fork();
      ASSERT_NE(-1, pids[w]);
      if (pids[w] == 0) Writer(w, first);
    }
    // The kills fall at random moments of the writers' commits: the random
    // delays below are what this test varies, not a wait for something.
    // They count from the round's first commit of every writer, however
    // slowly the writers start.
    EXPECT_TRUE(tv_testing::wait_until(
        [&] {
          for (int w = 0; w < kWriters; w++) {
            siginfo_t info{};
            bool ended = waitid(P_PID, pids[w], &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                         info.si_pid == pids[w];
            if (!ended && Reported(w).size() <= before[w]) return false;
          }
          return true;
        },
        std::chrono::seconds(60)));
    usleep(useconds_t(std::uniform_int_distribution<int>(0, 500)(rng)) * 1000);
    bool kill_manager = round % 3 == 2;
    std::vector<int> order = {0, 1, 2, 3};
    std::shuffle(order.begin(), order.end(), rng);
    for (int w : order) {
      if (kill_manager && w == order[1]) daemon->stop(SIGKILL);
      kill(pids[w], SIGKILL);
      usleep(useconds_t(std::uniform_int_distribution<int>(0, 30)(rng)) * 1000);
    }
    for (int w = 0; w < kWriters; w++) {
      int st = 0;
      waitpid(pids[w], &st, 0);
      // Writers end by the kill, or because their manager went away (before
      // or after they opened).
      EXPECT_TRUE(WIFSIGNALED(st) || (kill_manager && WIFEXITED(st) &&
                                      (WEXITSTATUS(st) == 91 || WEXITSTATUS(st) == 92)))
          << "writer " << w << " status " << st;
    }
    if (kill_manager) StartDaemon();
  }

  // The next opener recovers what the killed writers left.
  dbk_task_t* t = nullptr;
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, OpenShared(&t, dir, "checker"));
  dbk_lock_item_t it{Rec("a_rec"), 'r'};
  ASSERT_EQ(0, dbk_lock_group(1, &it, t, 0));
  std::set<int32_t> ids;
  for (int rc = dbk_key_first(Fld("a_id"), t, 0); rc == 0; rc = dbk_key_next(Fld("a_id"), t, 0)) {
    int32_t id = 0;
    ASSERT_EQ(0, dbk_field_read(Fld("a_id"), &id, t, 0));
    ids.insert(id);
  }
  size_t reported = 0;
  for (int w = 0; w < kWriters; w++) {
    for (int n : Reported(w)) {
      reported++;
      int32_t id = w * kPerWriter + 2 * n;
      EXPECT_TRUE(ids.count(id) && ids.count(id + 1))
          << "writer " << w << " transaction " << n << " lost";
    }
  }
  for (int32_t id : ids)
    EXPECT_TRUE(ids.count(id ^ 1)) << "record " << id << " without its partner";
  EXPECT_GT(reported, 0u);
  ASSERT_EQ(0, dbk_lock_free_all(t));
  ASSERT_EQ(0, dbk_close(t));
  dbk_task_close(&t);
  testing::internal::GetCapturedStdout();
  daemon->stop();

  std::string cmd = std::string(getenv("TOLVANE_BIN") ? getenv("TOLVANE_BIN") : TOLVANE_BIN) +
                    "/tvdb check " + dir + "kil.dbd " + dir + " > " + top + "check.out 2>&1";
  int st = std::system(cmd.c_str());
  std::ifstream out(top + "check.out");
  std::stringstream ss;
  ss << out.rdbuf();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << ss.str();
  printf("%zu reported transactions, %zu records\n", reported, ids.size());
}

}  // namespace
