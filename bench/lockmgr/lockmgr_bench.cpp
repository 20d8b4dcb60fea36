// lockmgr_bench - small update transactions from several processes on one
// database: the kernel in shared mode through tvlockmgr against SQLite in
// WAL mode with a busy time-out, on the same machine in the same run.
//
//   lockmgr_bench [-p PROCS] [-t TRANS] [-r ROWS] [-d DIR] [-only kernel|sqlite]
//
// Each process runs TRANS transactions; each reads one random row through its
// unique key and rewrites a 32-bit counter in it.  The kernel journals every
// commit (as the database layer's shared opens do) and SQLite syncs its WAL
// at every commit (synchronous=FULL): both make each commit durable with one
// journal sync.  Throughput is all transactions over the wall time from the
// first start to the last end; latency is one transaction, begin to commit.
// tvlockmgr is started from $TOLVANE_BIN under a name of its own.
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dbk/dbk.h"
#include "ddl.h"
#include "lockmgr/lm_net.h"
#include "lockmgr/lm_proto.h"

extern char** environ;

namespace {

struct Result {
  double seconds = 0;
  std::vector<double> lat_ms;
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void die(const char* what, int rc) {
  fprintf(stderr, "lockmgr_bench: %s: status %d\n", what, rc);
  exit(1);
}

// Runs setup(index) and then, once every process is set up, work(latencies)
// in procs forked processes; collects their latencies through one pipe
// each.  The wall time runs from the common start to the last end.
using Work = std::function<void(std::vector<double>&)>;
Result run_procs(int procs, const std::function<Work(int)>& setup) {
  std::vector<int> fds;
  std::vector<pid_t> pids;
  int go[2];
  if (pipe(go) != 0) die("pipe", errno);
  fflush(stdout);
  for (int p = 0; p < procs; p++) {
    int fd[2];
    if (pipe(fd) != 0) die("pipe", errno);
    pid_t pid = fork();
    if (pid == 0) {
      close(fd[0]);
      close(go[1]);
      Work work = setup(p);
      char c = 'r';
      if (write(fd[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
      std::vector<double> lat;
      work(lat);
      size_t n = lat.size();
      if (write(fd[1], &n, sizeof n) != (ssize_t)sizeof n ||
          write(fd[1], lat.data(), n * sizeof(double)) != (ssize_t)(n * sizeof(double)))
        _exit(2);
      _exit(0);
    }
    close(fd[1]);
    fds.push_back(fd[0]);
    pids.push_back(pid);
  }
  close(go[0]);
  for (int fd : fds) {
    char c;
    if (read(fd, &c, 1) != 1) die("worker set-up", -1);
  }
  double t0 = now();
  std::string all((size_t)procs, 'g');
  if (write(go[1], all.data(), all.size()) != (ssize_t)all.size()) die("start", errno);
  close(go[1]);
  Result r;
  for (int fd : fds) {
    size_t n = 0;
    if (read(fd, &n, sizeof n) != (ssize_t)sizeof n) die("worker result", -1);
    std::vector<double> lat(n);
    size_t got = 0;
    while (got < n * sizeof(double)) {
      ssize_t k = read(fd, (char*)lat.data() + got, n * sizeof(double) - got);
      if (k <= 0) die("worker result", -1);
      got += (size_t)k;
    }
    r.lat_ms.insert(r.lat_ms.end(), lat.begin(), lat.end());
    close(fd);
  }
  for (pid_t pid : pids) {
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) die("worker", st);
  }
  r.seconds = now() - t0;
  return r;
}

void report(const char* name, const Result& r) {
  std::vector<double> v = r.lat_ms;
  std::sort(v.begin(), v.end());
  auto pct = [&](double q) { return v.empty() ? 0 : v[std::min(v.size() - 1, (size_t)(q * v.size()))]; };
  printf("%-22s %6zu transactions in %7.3f s  %9.1f tx/s  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n",
         name, v.size(), r.seconds, v.size() / r.seconds, pct(0.50), pct(0.99), v.empty() ? 0 : v.back());
}

// ---- the kernel through tvlockmgr ----

const char* kSchema =
    "database lmb page 4096\n"
    "file 0 lmb.d01 data\n"
    "file 1 lmb.k01 key\n"
    "record 0 row_rec file 0\n"
    "  field 0 row_id long key unique\n"
    "  field 1 row_count long\n"
    "  field 2 row_pad char[56]\n";

pid_t start_daemon(const std::string& name) {
  const char* bin = getenv("TOLVANE_BIN");
  if (!bin || !*bin) die("TOLVANE_BIN is not set", -1);
  std::string path = std::string(bin) + "/tvlockmgr";
  std::vector<std::string> args = {path, "-name", name};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) die("spawn tvlockmgr", errno);
  uint8_t addr[LM_ADDR_SIZE];
  for (int i = 0; i < 500; i++) {
    if (lm_shm_lookup(name, addr) == LM_OK) return pid;
    usleep(10000);
  }
  die("tvlockmgr did not publish its address", -1);
}

Result run_kernel(const std::string& dir, int procs, int trans, int rows) {
  ddl_schema schema;
  std::string err;
  if (!ddl_compile(kSchema, &schema, &err)) die(err.c_str(), -1);
  {
    std::ofstream f(dir + "lmb.dbd", std::ios::binary);
    std::vector<uint8_t> b = ddl_emit(schema);
    f.write((const char*)b.data(), (std::streamsize)b.size());
  }
  std::filesystem::create_directories(dir + "logs");
  dbk_task_t* t = nullptr;
  int rc;
  if ((rc = dbk_task_open(&t)) || (rc = dbk_set_db_dir(dir.c_str(), t)) || (rc = dbk_open("lmb", "c", t)) ||
      (rc = dbk_init_files(t, 0)))
    die("create", rc);
  uint8_t img[64] = {0};
  for (int32_t id = 1; id <= rows; id++) {
    memcpy(img, &id, 4);
    if ((rc = dbk_rec_create(10000, img, t, 0))) die("load", rc);
  }
  dbk_close(t);
  dbk_task_close(&t);

  std::string name = "lmbench_" + std::to_string(getpid());
  pid_t daemon = start_daemon(name);
  Result r = run_procs(procs, [&](int p) -> Work {
    dbk_task_t* task = nullptr;
    std::string user = "bench_" + std::to_string(p);
    int rc;
    if ((rc = dbk_task_open(&task)) || (rc = dbk_set_db_dir(dir.c_str(), task)) ||
        (rc = dbk_set_user_id(user.c_str(), task)) || (rc = dbk_set_lockmgr_name(name.c_str(), task)) ||
        (rc = dbk_options_on(DBK_OPT_JOURNAL, task)) || (rc = dbk_open("lmb", "s", task)) ||
        (rc = dbk_lock_set_timeout(600, task)))
      die("open shared", rc);
    return [=](std::vector<double>& lat) {
      dbk_task_t* t = task;
      std::mt19937 rng((unsigned)(p * 7919 + 1));
      dbk_lock_item_t w{10000, 'w'};
      lat.reserve((size_t)trans);
      for (int i = 0; i < trans; i++) {
        int32_t id = (int32_t)(rng() % (unsigned)rows) + 1, count = 0;
        double s = now();
        int rc;
        if ((rc = dbk_trans_begin("tid", t)) || (rc = dbk_lock_group(1, &w, t, 0)) ||
            (rc = dbk_key_find(0, &id, t, 0)) || (rc = dbk_field_read(1, &count, t, 0)))
          die("update", rc);
        count++;
        if ((rc = dbk_field_write(1, &count, t, 0)) || (rc = dbk_trans_end(t))) die("commit", rc);
        lat.push_back((now() - s) * 1000);
      }
      dbk_close(t);
      dbk_task_close(&t);
    };
  });
  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);
  return r;
}

// ---- SQLite, WAL ----

void sq_exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    fprintf(stderr, "lockmgr_bench: sqlite: %s: %s\n", sql, msg ? msg : "");
    exit(1);
  }
}

Result run_sqlite(const std::string& dir, int procs, int trans, int rows) {
  std::string path = dir + "bench.sqlite";
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open", -1);
  sq_exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
              "CREATE TABLE row(id INTEGER PRIMARY KEY, count INTEGER, pad BLOB);");
  sq_exec(db, "BEGIN");
  sqlite3_stmt* ins;
  sqlite3_prepare_v2(db, "INSERT INTO row VALUES(?, 0, zeroblob(56))", -1, &ins, nullptr);
  for (int id = 1; id <= rows; id++) {
    sqlite3_bind_int(ins, 1, id);
    if (sqlite3_step(ins) != SQLITE_DONE) die("sqlite load", -1);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sq_exec(db, "COMMIT");
  sqlite3_close(db);

  return run_procs(procs, [&](int p) -> Work {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open", -1);
    sqlite3_busy_timeout(db, 600000);
    sq_exec(db, "PRAGMA synchronous=FULL");
    sqlite3_stmt *sel, *upd;
    sqlite3_prepare_v2(db, "SELECT count FROM row WHERE id=?", -1, &sel, nullptr);
    sqlite3_prepare_v2(db, "UPDATE row SET count=? WHERE id=?", -1, &upd, nullptr);
    return [=](std::vector<double>& lat) {
      std::mt19937 rng((unsigned)(p * 7919 + 1));
      lat.reserve((size_t)trans);
      for (int i = 0; i < trans; i++) {
        int id = (int)(rng() % (unsigned)rows) + 1;
        double s = now();
        sq_exec(db, "BEGIN IMMEDIATE");
        sqlite3_bind_int(sel, 1, id);
        if (sqlite3_step(sel) != SQLITE_ROW) die("sqlite select", -1);
        int count = sqlite3_column_int(sel, 0) + 1;
        sqlite3_reset(sel);
        sqlite3_bind_int(upd, 1, count);
        sqlite3_bind_int(upd, 2, id);
        if (sqlite3_step(upd) != SQLITE_DONE) die("sqlite update", -1);
        sqlite3_reset(upd);
        sq_exec(db, "COMMIT");
        lat.push_back((now() - s) * 1000);
      }
      sqlite3_finalize(sel);
      sqlite3_finalize(upd);
      sqlite3_close(db);
    };
  });
}

}  // namespace

int main(int argc, char** argv) {
  int procs = 4, trans = 2000, rows = 1000;
  std::string base, only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "-p")) procs = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-t")) trans = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-r")) rows = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-d")) base = argv[i + 1];
    else if (!strcmp(argv[i], "-only")) only = argv[i + 1];
    else {
      fprintf(stderr, "usage: lockmgr_bench [-p PROCS] [-t TRANS] [-r ROWS] [-d DIR] [-only kernel|sqlite]\n");
      return 2;
    }
  }
  if (procs < 1 || trans < 1 || rows < 1) die("bad arguments", -1);
  if (base.empty()) base = std::filesystem::temp_directory_path().string();
  std::string dir = base + "/lockmgr_bench_" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(dir + "kernel");
  std::filesystem::create_directories(dir + "sqlite");
  printf("%d processes x %d update transactions, %d rows\n", procs, trans, rows);
  if (only.empty() || only == "kernel") report("kernel + tvlockmgr", run_kernel(dir + "kernel/", procs, trans, rows));
  if (only.empty() || only == "sqlite") report("sqlite WAL", run_sqlite(dir + "sqlite/", procs, trans, rows));
  std::filesystem::remove_all(dir);
  return 0;
}
