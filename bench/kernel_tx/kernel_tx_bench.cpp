// kernel_tx_bench - kernel commits against SQLite, and recovery after a kill.
//
//   kernel_tx_bench commit [-e both|kernel|sqlite] [-n RECORDS] [-b PER_TXN] [-c CACHE] [-R ROUNDS]
//   [-d DIR]
//       N records of 120 bytes with a unique and a duplicate key, B per
//       transaction: the kernel with its journal on (open mode 'c', the
//       commit is durable at the synced journal entry), SQLite with
//       journal_mode=WAL and synchronous=FULL.  With both engines the
//       rounds alternate (kernel first in odd rounds, SQLite first in even
//       ones), so that disk noise falls on both; each round checks that
//       every committed record is there (-k 0: no check, for counting system
//       calls) and prints the time ratio, and the
//       end prints min, median and max of the ratios.  Rounds go to
//       $BENCH_RESULTS when set.  Syncs and system calls per commit come
//       from running one engine under strace (kernel_tx.sh).
//   kernel_tx_bench recover [-m MEGABYTES] [-o MODE] [-d DIR]
//       grows a database to the given size in transactions of 1000 records,
//       kills a child committing more of them with SIGKILL, and times the
//       next open (which finishes or discards the interrupted commit).
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/kernel.h"
#include "bench/sqlite.h"

namespace {

using bench::die;
using bench::kDupGroups;
using bench::now;
using bench::sql;

// The items' database opened with the journal on ('o': forced writes
// instead), made empty first when create.
dbk_task_t* kopen(const std::string& dir, char mode, bool create) {
  dbk_task_t* t;
  int rc;
  char m[2] = {mode, 0};
  if ((rc = bench::kernel_open(dir, "bench", m, mode == 'o' ? DBK_OPT_FORCE_WRITE : DBK_OPT_JOURNAL,
                               &t)))
    die("open", rc);
  if (create && (rc = dbk_init_files(t, 0))) die("init", rc);
  return t;
}

// Commits records [from, to) of ids in transactions of `per`.
void kernel_load(dbk_task_t* t, const std::vector<uint32_t>& ids, size_t from, size_t to, int per) {
  uint8_t rec[bench::kItemSize];
  int rc;
  for (size_t i = from; i < to;) {
    if ((rc = dbk_trans_begin("bench", t))) die("begin", rc);
    for (int j = 0; j < per && i < to; j++, i++) {
      bench::item_fill(rec, ids[i], ids[i] % kDupGroups);
      if ((rc = dbk_rec_create(10000, rec, t, 0))) die("create", rc);
    }
    if ((rc = dbk_trans_end(t))) die("commit", rc);
  }
}

// Every record committed, each found through its unique key with its bytes.
bool kernel_check(const std::string& dir, const std::vector<uint32_t>& ids) {
  dbk_task_t* t = kopen(dir, 'c', false);
  uint8_t got[bench::kItemSize];
  bool ok = true;
  for (size_t i = 0; ok && i < ids.size(); i++) {
    int32_t key = (int32_t)ids[i];
    ok = dbk_key_find(0, &key, t, 0) == 0 && dbk_rec_read(got, t, 0) == 0 &&
         bench::item_same(got, ids[i]);
  }
  int64_t count = 0;
  for (int rc = dbk_key_first(0, t, 0); rc == 0; rc = dbk_key_next(0, t, 0)) count++;
  bench::kernel_close(t);
  return ok && count == (int64_t)ids.size();
}

double run_kernel(const std::string& dir, int n, int per, int cache, bool* checked) {
  bench::item_write_dict(dir);
  dbk_set_page_buffers(cache, 4);
  dbk_task_t* t = kopen(dir, 'c', true);
  std::vector<uint32_t> ids = bench::item_ids(n, 1);
  double t0 = now();
  kernel_load(t, ids, 0, ids.size(), per);
  double el = now() - t0;
  bench::kernel_close(t);
  if (checked) *checked = kernel_check(dir, ids);
  return el;
}

double run_sqlite(const std::string& dir, int n, int per, int cache, bool* checked) {
  sqlite3* db;
  if (sqlite3_open((dir + "/bench.sqlite").c_str(), &db) != SQLITE_OK) die("sqlite open", 0);
  sql(db, "PRAGMA page_size=4096");
  sql(db, ("PRAGMA cache_size=" + std::to_string(cache)).c_str());
  sql(db, "PRAGMA journal_mode=WAL");
  sql(db, "PRAGMA synchronous=FULL");
  sql(db, "CREATE TABLE item(id INTEGER NOT NULL, grp INTEGER NOT NULL, data BLOB NOT NULL)");
  sql(db, "CREATE UNIQUE INDEX item_id ON item(id)");
  sql(db, "CREATE INDEX item_grp ON item(grp)");
  std::vector<uint32_t> ids = bench::item_ids(n, 1);
  sqlite3_stmt* ins = bench::prep(db, "INSERT INTO item VALUES(?,?,?)");
  double t0 = now();
  for (int i = 0; i < n;) {
    sql(db, "BEGIN");
    for (int j = 0; j < per && i < n; j++, i++) bench::item_insert(ins, ids[i], "sqlite insert");
    sql(db, "COMMIT");
  }
  double el = now() - t0;
  sqlite3_finalize(ins);
  if (checked) {
    sqlite3_stmt* q = bench::prep(db, "SELECT count(*), sum(id), sum(grp) FROM item");
    int64_t sid = 0, sgrp = 0;
    for (uint32_t id : ids) sid += id, sgrp += id % kDupGroups;
    *checked = sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int64(q, 0) == n &&
               sqlite3_column_int64(q, 1) == sid && sqlite3_column_int64(q, 2) == sgrp;
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  return el;
}

// A fresh directory of its own for each run of an engine.
std::string fresh_dir(const std::string& base, const char* engine, int round) {
  std::string d = base + "/" + engine + "_" + std::to_string(round);
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

int commit_main(const std::string& engine, int n, int per, int cache, int rounds, bool check,
                const std::string& dir) {
  int commits = (n + per - 1) / per;
  printf(
      "commit bench: %d records of 120 bytes (unique and duplicate key), %d per transaction, %d "
      "commits, "
      "%d rounds\n",
      n, per, commits, rounds);
  bool kernel = engine == "both" || engine == "kernel",
       sqlite = engine == "both" || engine == "sqlite";
  bench::Results results("kernel_tx", kernel && sqlite);
  std::vector<double> ratios;
  bool all_checked = true;
  for (int r = 1; r <= rounds; r++) {
    double k = 0, q = 0;
    bool kc = true, qc = true;
    auto run_k = [&] {
      std::string d = fresh_dir(dir, "kernel", r);
      k = run_kernel(d, n, per, cache, check ? &kc : nullptr);
      std::filesystem::remove_all(d);
    };
    auto run_q = [&] {
      std::string d = fresh_dir(dir, "sqlite", r);
      q = run_sqlite(d, n, per, cache, check ? &qc : nullptr);
      std::filesystem::remove_all(d);
    };
    if (r % 2) {
      if (kernel) run_k();
      if (sqlite) run_q();
    } else {
      if (sqlite) run_q();
      if (kernel) run_k();
    }
    all_checked = all_checked && kc && qc;
    printf("  round %d:", r);
    if (kernel)
      printf("  tvdbk (journal, 'c') %7.3fs %7.0f commits/s%s", k, commits / k,
             kc ? "" : " CHECK FAILED");
    if (sqlite)
      printf("  sqlite (WAL, FULL) %7.3fs %7.0f commits/s%s", q, commits / q,
             qc ? "" : " CHECK FAILED");
    if (kernel && sqlite) {
      printf("  ratio %.2f", k / q);
      ratios.push_back(k / q);
      results.add("commit " + std::to_string(commits) + " x " + std::to_string(per),
                  "SQLite WAL FULL", r, k, q, "s", check && kc && qc);
    }
    printf("\n");
  }
  if (!ratios.empty())
    printf("  time ratio tvdbk/sqlite: min %.2f median %.2f max %.2f over %zu rounds\n",
           *std::min_element(ratios.begin(), ratios.end()), bench::median(ratios),
           *std::max_element(ratios.begin(), ratios.end()), ratios.size());
  if (check)
    printf("  results checked: %s\n",
           all_checked ? "yes, every record of every round" : "NO: a check failed");
  return all_checked ? 0 : 1;
}

int recover_main(int megabytes, char mode, const std::string& dir) {
  bench::item_write_dict(dir);
  dbk_set_page_buffers(2000, 4);
  // About 170 bytes a record with its keys.
  int n = (int)((int64_t)megabytes * 1024 * 1024 / 170);
  std::vector<uint32_t> ids = bench::item_ids(n + 400000, 3);
  dbk_task_t* t = kopen(dir, mode, true);
  double t0 = now();
  kernel_load(t, ids, 0, (size_t)n, 1000);
  bench::kernel_close(t);
  double grow = now() - t0;
  uint64_t bytes = std::filesystem::file_size(dir + "/bench.d01") +
                   std::filesystem::file_size(dir + "/bench.k01");
  pid_t pid = fork();
  if (pid == 0) {
    dbk_task_t* c = kopen(dir, mode, false);
    kernel_load(c, ids, (size_t)n, ids.size(), 1000);
    _exit(0);
  }
  usleep(700000);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  t0 = now();
  t = kopen(dir, mode, false);
  double reopen = now() - t0;
  int64_t count = 0;
  int rc = dbk_key_first(0, t, 0);
  while (rc == 0) count++, rc = dbk_key_next(0, t, 0);
  bench::kernel_close(t);
  printf("recover bench: mode '%c', database %.1f MB (grown in %.1fs), child %s\n", mode,
         bytes / 1048576.0, grow,
         WIFSIGNALED(status) ? "killed mid-load" : "finished before the kill");
  printf("  reopen plus recovery: %.3fs; %lld records present afterwards\n", reopen,
         (long long)count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fprintf(stderr, "usage: kernel_tx_bench commit|recover [options]\n"), 2;
  std::string what = argv[1], engine = "both", dir;
  int n = 200000, per = 100, cache = 2000, mb = 100, rounds = 5, check = 1;
  char mode = 'c';
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "-n"))
      n = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-b"))
      per = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-c"))
      cache = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-e"))
      engine = argv[i + 1];
    else if (!strcmp(argv[i], "-m"))
      mb = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-R"))
      rounds = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-k"))
      check = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-o"))
      mode = argv[i + 1][0];
    else if (!strcmp(argv[i], "-d"))
      dir = argv[i + 1];
    else
      return fprintf(stderr, "kernel_tx_bench: unknown option %s\n", argv[i]), 2;
  }
  if (n <= 0 || per <= 0 || cache < 8 || mb <= 0 || rounds < 1)
    return fprintf(stderr, "kernel_tx_bench: bad arguments\n"), 2;
  bool own = dir.empty();
  if (own) {
    char tmpl[] = "/tmp/kernel_tx_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
  }
  int rc = what == "commit"    ? commit_main(engine, n, per, cache, rounds, check != 0, dir)
           : what == "recover" ? recover_main(mb, mode, dir)
                               : (fprintf(stderr, "kernel_tx_bench: commit or recover\n"), 2);
  if (own) std::filesystem::remove_all(dir);
  return rc;
}
