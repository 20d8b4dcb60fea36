// lockmgr_bench - small update transactions from several processes on one
// database: the kernel in shared mode through tvlockmgr against SQLite in
// WAL mode with a busy time-out, on the same machine in the same run.
//
//   lockmgr_bench [-p WRITERS] [-q READERS] [-t TRANS] [-r ROWS] [-R ROUNDS] [-k 0|1] [-d DIR]
//   [-only kernel|sqlite]
//                 [-L 0|1] [-floor 1]
//
// Each writer process runs TRANS transactions; each reads one random row
// through its unique key and rewrites a 32-bit counter in it.  Each reader
// process (none by default) runs TRANS read transactions of one random row
// alongside them; "-p 0 -q 1" times an uncontended lock round trip with a
// read.  The two engines alternate over ROUNDS rounds (default 3), each on
// a fresh database, and every round checks that the counters add up to the
// number of committed updates.  The end prints the ratios (ours over
// SQLite: time per transaction and p99) with min, median and max; rounds go
// to $BENCH_RESULTS when set.  "-k 0" skips the checks (lockmgr.sh counts
// system calls per transaction with strace, where the check's reopen and
// roll-forward would count too).  The kernel journals every
// commit (as the database layer's shared opens do) and SQLite syncs its WAL
// at every commit (synchronous=FULL): both make each commit durable with one
// journal sync.  Throughput is all transactions over the wall time from the
// first start to the last end; latency is one transaction, begin to commit.
// tvlockmgr is started from $TOLVANE_BIN under a name of its own.  "-L 1"
// keeps each writer's write lock and read but drops its change and commit
// (ours: begin, lock, read, abort; SQLite: BEGIN IMMEDIATE, read, COMMIT of nothing):
// the cost of handing the write lock from writer to writer, which a
// committing transaction pays on top of its commit.  "-floor 1" times the
// machine's loopback TCP round trip between two sleeping processes (a LOCK
// request's and a grant's sizes, no lock manager): the least any handoff
// through the lock manager can cost here, as every grant wakes the daemon
// and then the next holder.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/kernel.h"
#include "bench/sqlite.h"
#include "lockmgr/lm_net.h"
#include "lockmgr/lm_proto.h"

namespace {

using bench::now;
using bench::prep;
using bench::sql;

struct Result {
  double seconds = 0;
  std::vector<double> lat_ms;   // writers' transactions
  std::vector<double> read_ms;  // readers' transactions
  bool checked = false;         // counters add up to the committed updates
};

pid_t g_daemon = 0;  // the running tvlockmgr, stopped by a failing run (it holds our output open)

[[noreturn]] void die(const char* what, int rc) {
  if (g_daemon > 0) kill(g_daemon, SIGTERM);
  bench::die(what, rc);
}

// Runs setup(index) and then, once every process is set up, work(latencies)
// in procs forked processes; collects their latencies through one pipe
// each.  The wall time runs from the common start to the last end.
using Work = std::function<void(std::vector<double>&)>;
// Processes [0, writers) are writers, the rest readers.
Result run_procs(int procs, int writers, const std::function<Work(int)>& setup) {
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
  int index = 0;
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
    std::vector<double>& into = index++ < writers ? r.lat_ms : r.read_ms;
    into.insert(into.end(), lat.begin(), lat.end());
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

bool g_check = true;       // -k: check every round's counters
bool g_lock_only = false;  // -L: writers lock and read, change and commit nothing

double pct(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, (size_t)(q * (double)v.size()))];
}

// Wall time per transaction (writers' when there are any), milliseconds.
double per_tx_ms(const Result& r) {
  size_t n = r.lat_ms.empty() ? r.read_ms.size() : r.lat_ms.size() + r.read_ms.size();
  return n ? r.seconds * 1000 / (double)n : 0;
}

void report(const char* name, const Result& r) {
  auto line = [&](const char* what, const std::vector<double>& v) {
    if (v.empty()) return;
    printf("  %-20s %-7s %6zu tx %9.1f tx/s  p50 %7.3f  p99 %7.3f  p99.9 %7.3f  max %8.3f ms\n",
           name, what, v.size(), (double)v.size() / r.seconds, pct(v, 0.50), pct(v, 0.99),
           pct(v, 0.999), pct(v, 1.0));
  };
  line("writes", r.lat_ms);
  line("reads", r.read_ms);
  printf("  %-20s %.3f s wall, results %s\n", name, r.seconds,
         !g_check    ? "not checked"
         : r.checked ? "checked"
                     : "WRONG");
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

// Runs fn(id) trans times on random rows (the sequence of process p), each
// call timed into lat in milliseconds.
template <class Fn>
void timed_rows(int p, int trans, int rows, std::vector<double>& lat, Fn&& fn) {
  std::mt19937 rng((unsigned)(p * 7919 + 1));
  lat.reserve((size_t)trans);
  for (int i = 0; i < trans; i++) {
    int32_t id = (int32_t)(rng() % (unsigned)rows) + 1;
    double s = now();
    fn(id);
    lat.push_back((now() - s) * 1000);
  }
}

// tvlockmgr from $TOLVANE_BIN under the name, once it has published its address.
pid_t start_daemon(const std::string& name) {
  pid_t pid = bench::start_program("tvlockmgr", {"-name", name}, [&] {
    uint8_t addr[LM_ADDR_SIZE];
    return lm_shm_lookup(name, addr) == LM_OK;
  });
  if (pid < 0) die("start tvlockmgr from $TOLVANE_BIN", -1);
  return pid;
}

Result run_kernel(const std::string& dir, int procs, int readers, int trans, int rows) {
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
  if ((rc = bench::kernel_open(dir, "lmb", "c", 0, &t)) || (rc = dbk_init_files(t, 0)))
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
  g_daemon = daemon;
  Result r = run_procs(procs + readers, procs, [&](int p) -> Work {
    dbk_task_t* task = nullptr;
    std::string user = "bench_" + std::to_string(p);
    int rc;
    if ((rc = dbk_task_open(&task)) || (rc = dbk_set_db_dir(dir.c_str(), task)) ||
        (rc = dbk_set_user_id(user.c_str(), task)) ||
        (rc = dbk_set_lockmgr_name(name.c_str(), task)) ||
        (rc = dbk_options_on(DBK_OPT_JOURNAL, task)) || (rc = dbk_open("lmb", "s", task)) ||
        (rc = dbk_lock_set_timeout(600, task)))
      die("open shared", rc);
    if (p >= procs)
      return [=](std::vector<double>& lat) {
        dbk_task_t* t = task;
        dbk_lock_item_t rd{10000, 'r'};
        timed_rows(p, trans, rows, lat, [&](int32_t id) {
          int32_t count = 0;
          int rc;
          if ((rc = dbk_lock_group(1, &rd, t, 0)) || (rc = dbk_key_find(0, &id, t, 0)) ||
              (rc = dbk_field_read(1, &count, t, 0)) || (rc = dbk_lock_free_all(t)))
            die("read", rc);
        });
        dbk_close(t);
        dbk_task_close(&t);
      };
    return [=](std::vector<double>& lat) {
      dbk_task_t* t = task;
      dbk_lock_item_t w{10000, 'w'};
      timed_rows(p, trans, rows, lat, [&](int32_t id) {
        int32_t count = 0;
        int rc;
        if (g_lock_only) {
          if ((rc = dbk_trans_begin("tid", t)) || (rc = dbk_lock_group(1, &w, t, 0)) ||
              (rc = dbk_key_find(0, &id, t, 0)) || (rc = dbk_field_read(1, &count, t, 0)) ||
              (rc = dbk_trans_abort(t)))
            die("lock and read", rc);
          return;
        }
        if ((rc = dbk_trans_begin("tid", t)) || (rc = dbk_lock_group(1, &w, t, 0)) ||
            (rc = dbk_key_find(0, &id, t, 0)) || (rc = dbk_field_read(1, &count, t, 0)))
          die("update", rc);
        count++;
        if ((rc = dbk_field_write(1, &count, t, 0)) || (rc = dbk_trans_end(t))) die("commit", rc);
      });
      dbk_close(t);
      dbk_task_close(&t);
    };
  });
  bench::stop_program(daemon);
  g_daemon = 0;
  // Every committed update is in its counter.
  if (!g_check) return r;
  int64_t sum = 0, seen = 0;
  if ((rc = bench::kernel_open(dir, "lmb", "c", 0, &t))) die("check open", rc);
  for (rc = dbk_key_first(0, t, 0); rc == 0; rc = dbk_key_next(0, t, 0)) {
    int32_t count = 0;
    if (dbk_field_read(1, &count, t, 0)) die("check read", -1);
    sum += count;
    seen++;
  }
  dbk_close(t);
  dbk_task_close(&t);
  r.checked = seen == rows && sum == (g_lock_only ? 0 : (int64_t)procs * trans);
  return r;
}

// ---- SQLite, WAL ----

Result run_sqlite(const std::string& dir, int procs, int readers, int trans, int rows) {
  std::string path = dir + "bench.sqlite";
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open", -1);
  sql(db,
      "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
      "CREATE TABLE row(id INTEGER PRIMARY KEY, count INTEGER, pad BLOB);");
  sql(db, "BEGIN");
  sqlite3_stmt* ins = prep(db, "INSERT INTO row VALUES(?, 0, zeroblob(56))");
  for (int id = 1; id <= rows; id++) {
    sqlite3_bind_int(ins, 1, id);
    if (sqlite3_step(ins) != SQLITE_DONE) die("sqlite load", -1);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sql(db, "COMMIT");
  sqlite3_close(db);

  Result r = run_procs(procs + readers, procs, [&](int p) -> Work {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open", -1);
    sqlite3_busy_timeout(db, 600000);
    sql(db, "PRAGMA synchronous=FULL");
    sqlite3_stmt* sel = prep(db, "SELECT count FROM row WHERE id=?");
    sqlite3_stmt* upd = prep(db, "UPDATE row SET count=? WHERE id=?");
    if (p >= procs)
      return [=](std::vector<double>& lat) {
        timed_rows(p, trans, rows, lat, [&](int32_t id) {
          sql(db, "BEGIN");
          sqlite3_bind_int(sel, 1, id);
          if (sqlite3_step(sel) != SQLITE_ROW) die("sqlite select", -1);
          (void)sqlite3_column_int(sel, 0);
          sqlite3_reset(sel);
          sql(db, "COMMIT");
        });
        sqlite3_finalize(sel);
        sqlite3_finalize(upd);
        sqlite3_close(db);
      };
    return [=](std::vector<double>& lat) {
      timed_rows(p, trans, rows, lat, [&](int32_t id) {
        sql(db, "BEGIN IMMEDIATE");
        sqlite3_bind_int(sel, 1, id);
        if (sqlite3_step(sel) != SQLITE_ROW) die("sqlite select", -1);
        int count = sqlite3_column_int(sel, 0) + 1;
        sqlite3_reset(sel);
        if (!g_lock_only) {
          sqlite3_bind_int(upd, 1, count);
          sqlite3_bind_int(upd, 2, id);
          if (sqlite3_step(upd) != SQLITE_DONE) die("sqlite update", -1);
          sqlite3_reset(upd);
        }
        sql(db, "COMMIT");
      });
      sqlite3_finalize(sel);
      sqlite3_finalize(upd);
      sqlite3_close(db);
    };
  });
  if (!g_check) return r;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open", -1);
  sqlite3_stmt* q = prep(db, "SELECT count(*), sum(count) FROM row");
  r.checked = sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int64(q, 0) == rows &&
              sqlite3_column_int64(q, 1) == (g_lock_only ? 0 : (int64_t)procs * trans);
  sqlite3_finalize(q);
  sqlite3_close(db);
  return r;
}

// Loopback round trips of a 28-byte request and a 36-byte reply between
// this process and a forked echo process, both sleeping in the kernel
// between messages; microseconds per round trip, median of three runs.
double loopback_round_trip_us(int trips) {
  int ls = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  socklen_t len = sizeof a;
  if (ls < 0 || bind(ls, (sockaddr*)&a, sizeof a) != 0 || listen(ls, 1) != 0 ||
      getsockname(ls, (sockaddr*)&a, &len) != 0)
    die("loopback listen", errno);
  auto exact = [](int fd, char* b, size_t n) {
    for (size_t got = 0; got < n;) {
      ssize_t k = recv(fd, b + got, n - got, 0);
      if (k <= 0) return false;
      got += (size_t)k;
    }
    return true;
  };
  pid_t echo = fork();
  if (echo == 0) {
    int c = accept(ls, nullptr, nullptr), one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char b[64] = {0};
    while (exact(c, b, 28))
      if (send(c, b, 36, MSG_NOSIGNAL) != 36) break;
    _exit(0);
  }
  close(ls);
  int c = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0), one = 1;
  if (c < 0 || connect(c, (sockaddr*)&a, sizeof a) != 0) die("loopback connect", errno);
  setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char b[64] = {0};
  std::vector<double> runs;
  for (int run = 0; run < 3; run++) {
    double s = now();
    for (int i = 0; i < trips; i++)
      if (send(c, b, 28, MSG_NOSIGNAL) != 28 || !exact(c, b, 36)) die("loopback round trip", errno);
    runs.push_back((now() - s) * 1e6 / trips);
  }
  close(c);
  waitpid(echo, nullptr, 0);
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

}  // namespace

int main(int argc, char** argv) {
  int procs = 4, readers = 0, trans = 2000, rows = 1000, rounds = 3;
  std::string base, only;
  bool rtt_only = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "-p"))
      procs = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-q"))
      readers = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-t"))
      trans = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-r"))
      rows = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-R"))
      rounds = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-k"))
      g_check = atoi(argv[i + 1]) != 0;
    else if (!strcmp(argv[i], "-d"))
      base = argv[i + 1];
    else if (!strcmp(argv[i], "-only"))
      only = argv[i + 1];
    else if (!strcmp(argv[i], "-L"))
      g_lock_only = atoi(argv[i + 1]) != 0;
    else if (!strcmp(argv[i], "-floor"))
      rtt_only = atoi(argv[i + 1]) != 0;
    else {
      fprintf(stderr,
              "usage: lockmgr_bench [-p WRITERS] [-q READERS] [-t TRANS] [-r ROWS] [-R ROUNDS] [-k "
              "0|1] [-d DIR] "
              "[-only kernel|sqlite] [-L 0|1] [-floor 1]\n");
      return 2;
    }
  }
  if (rtt_only) {
    printf("loopback TCP round trip between two sleeping processes: %.1f us\n",
           loopback_round_trip_us(trans));
    return 0;
  }
  if (procs < 0 || readers < 0 || procs + readers < 1 || trans < 1 || rows < 1 || rounds < 1)
    die("bad arguments", -1);
  if (base.empty()) base = std::filesystem::temp_directory_path().string();
  std::string dir = base + "/lockmgr_bench_" + std::to_string(getpid()) + "/";
  bool kernel = only.empty() || only == "kernel", sqlite = only.empty() || only == "sqlite";
  char workload[96];
  snprintf(workload, sizeof workload, "%d writers %d readers x %d%s", procs, readers, trans,
           g_lock_only ? " lock+read only" : "");
  printf("%s transactions, %d rows, %d rounds\n", workload, rows, rounds);
  bench::Results results("lockmgr", kernel && sqlite);
  std::vector<double> tx_ratio, p99_ratio;
  bool ok = true;
  for (int round = 1; round <= rounds; round++) {
    Result k, q;
    auto run_k = [&] {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir + "kernel");
      k = run_kernel(dir + "kernel/", procs, readers, trans, rows);
    };
    auto run_q = [&] {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir + "sqlite");
      q = run_sqlite(dir + "sqlite/", procs, readers, trans, rows);
    };
    if (round % 2) {
      if (kernel) run_k();
      if (sqlite) run_q();
    } else {
      if (sqlite) run_q();
      if (kernel) run_k();
    }
    printf("round %d\n", round);
    if (kernel) report("kernel + tvlockmgr", k), ok = ok && k.checked;
    if (sqlite) report("sqlite WAL", q), ok = ok && q.checked;
    if (kernel && sqlite) {
      const std::vector<double>& kl = k.lat_ms.empty() ? k.read_ms : k.lat_ms;
      const std::vector<double>& ql = q.lat_ms.empty() ? q.read_ms : q.lat_ms;
      tx_ratio.push_back(per_tx_ms(k) / per_tx_ms(q));
      p99_ratio.push_back(pct(kl, 0.99) / pct(ql, 0.99));
      printf("  ratio ours/sqlite: time per transaction %.2f, p99 %.2f, max %.2f\n",
             tx_ratio.back(), p99_ratio.back(), pct(kl, 1.0) / pct(ql, 1.0));
      const bool chk = g_check && k.checked && q.checked;
      results.add(std::string(workload) + " per tx", "SQLite WAL", round, per_tx_ms(k),
                  per_tx_ms(q), "ms", chk);
      results.add(std::string(workload) + " p99", "SQLite WAL", round, pct(kl, 0.99), pct(ql, 0.99),
                  "ms", chk);
    }
  }
  auto triple = [](const char* what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    printf("%s: min %.2f median %.2f max %.2f\n", what, v.front(), bench::median(v), v.back());
  };
  triple("time per transaction, ours/sqlite", tx_ratio);
  triple("p99 latency, ours/sqlite", p99_ratio);
  if (g_check) printf("results checked: %s\n", ok ? "yes, every round" : "NO: a check failed");
  std::filesystem::remove_all(dir);
  return ok || !g_check ? 0 : 1;
}
