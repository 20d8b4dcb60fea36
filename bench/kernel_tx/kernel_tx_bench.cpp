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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dbk/dbk.h"
#include "tvddl/ddl.h"

namespace {

constexpr int kDupGroups = 1000;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void die(const char* what, int rc) {
  fprintf(stderr, "kernel_tx_bench: %s: status %d\n", what, rc);
  exit(1);
}

void fill(uint8_t* rec, uint32_t id, uint32_t grp) {
  memcpy(rec, &id, 4);  // both engines get the same bytes; x86 is little-endian
  memcpy(rec + 4, &grp, 4);
  for (int i = 8; i < 120; i++) rec[i] = (uint8_t)('a' + (id + i) % 26);
}

std::vector<uint32_t> shuffled(int n, uint32_t seed) {
  std::vector<uint32_t> v(n);
  for (int i = 0; i < n; i++) v[i] = (uint32_t)i * 7 + 1;
  std::shuffle(v.begin(), v.end(), std::mt19937(seed));
  return v;
}

void write_dict(const std::string& dir) {
  const char* schema =
      "database bench page 4096\n"
      "file 0 bench.d01 data\n"
      "file 1 bench.k01 key\n"
      "record 0 item_rec file 0\n"
      "  field 0 item_id   long key unique\n"
      "  field 1 item_grp  long key duplicate\n"
      "  field 2 item_data char[112]\n";
  ddl_schema s;
  std::string err;
  if (!ddl_compile(schema, &s, &err)) die(err.c_str(), 0);
  std::vector<uint8_t> dict = ddl_emit(s);
  std::ofstream(dir + "/bench.dbd", std::ios::binary)
      .write((const char*)dict.data(), (std::streamsize)dict.size());
}

dbk_task_t* kopen(const std::string& dir, char mode, bool create) {
  dbk_task_t* t;
  int rc;
  char m[2] = {mode, 0};
  if ((rc = dbk_task_open(&t)) || (rc = dbk_set_db_dir(dir.c_str(), t)) ||
      (rc = dbk_options_on(mode == 'o' ? DBK_OPT_FORCE_WRITE : DBK_OPT_JOURNAL, t)) ||
      (rc = dbk_open("bench", m, t)))
    die("open", rc);
  if (create && (rc = dbk_init_files(t, 0))) die("init", rc);
  return t;
}

void kclose(dbk_task_t* t) {
  int rc = dbk_close(t);
  if (rc) die("close", rc);
  dbk_task_close(&t);
}

// Commits records [from, to) of ids in transactions of `per`.
void kernel_load(dbk_task_t* t, const std::vector<uint32_t>& ids, size_t from, size_t to, int per) {
  uint8_t rec[120];
  int rc;
  for (size_t i = from; i < to;) {
    if ((rc = dbk_trans_begin("bench", t))) die("begin", rc);
    for (int j = 0; j < per && i < to; j++, i++) {
      fill(rec, ids[i], ids[i] % kDupGroups);
      if ((rc = dbk_rec_create(10000, rec, t, 0))) die("create", rc);
    }
    if ((rc = dbk_trans_end(t))) die("commit", rc);
  }
}

// Every record committed, each found through its unique key with its bytes.
bool kernel_check(const std::string& dir, const std::vector<uint32_t>& ids) {
  dbk_task_t* t = kopen(dir, 'c', false);
  uint8_t want[120], got[120];
  bool ok = true;
  for (size_t i = 0; ok && i < ids.size(); i++) {
    fill(want, ids[i], ids[i] % kDupGroups);
    int32_t key = (int32_t)ids[i];
    ok = dbk_key_find(0, &key, t, 0) == 0 && dbk_rec_read(got, t, 0) == 0 &&
         memcmp(want, got, 120) == 0;
  }
  int64_t count = 0;
  for (int rc = dbk_key_first(0, t, 0); rc == 0; rc = dbk_key_next(0, t, 0)) count++;
  kclose(t);
  return ok && count == (int64_t)ids.size();
}

double run_kernel(const std::string& dir, int n, int per, int cache, bool* checked) {
  write_dict(dir);
  dbk_set_page_buffers(cache, 4);
  dbk_task_t* t = kopen(dir, 'c', true);
  std::vector<uint32_t> ids = shuffled(n, 1);
  double t0 = now();
  kernel_load(t, ids, 0, ids.size(), per);
  double el = now() - t0;
  kclose(t);
  if (checked) *checked = kernel_check(dir, ids);
  return el;
}

void sq(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    fprintf(stderr, "kernel_tx_bench: sqlite: %s: %s\n", sql, msg ? msg : "?");
    exit(1);
  }
}

double run_sqlite(const std::string& dir, int n, int per, int cache, bool* checked) {
  sqlite3* db;
  if (sqlite3_open((dir + "/bench.sqlite").c_str(), &db) != SQLITE_OK) die("sqlite open", 0);
  sq(db, "PRAGMA page_size=4096");
  sq(db, ("PRAGMA cache_size=" + std::to_string(cache)).c_str());
  sq(db, "PRAGMA journal_mode=WAL");
  sq(db, "PRAGMA synchronous=FULL");
  sq(db, "CREATE TABLE item(id INTEGER NOT NULL, grp INTEGER NOT NULL, data BLOB NOT NULL)");
  sq(db, "CREATE UNIQUE INDEX item_id ON item(id)");
  sq(db, "CREATE INDEX item_grp ON item(grp)");
  std::vector<uint32_t> ids = shuffled(n, 1);
  uint8_t rec[120];
  sqlite3_stmt* ins;
  sqlite3_prepare_v2(db, "INSERT INTO item VALUES(?,?,?)", -1, &ins, nullptr);
  double t0 = now();
  for (int i = 0; i < n;) {
    sq(db, "BEGIN");
    for (int j = 0; j < per && i < n; j++, i++) {
      fill(rec, ids[i], ids[i] % kDupGroups);
      sqlite3_bind_int64(ins, 1, ids[i]);
      sqlite3_bind_int64(ins, 2, ids[i] % kDupGroups);
      sqlite3_bind_blob(ins, 3, rec + 8, 112, SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) die("sqlite insert", 0);
      sqlite3_reset(ins);
    }
    sq(db, "COMMIT");
  }
  double el = now() - t0;
  sqlite3_finalize(ins);
  if (checked) {
    sqlite3_stmt* q;
    sqlite3_prepare_v2(db, "SELECT count(*), sum(id), sum(grp) FROM item", -1, &q, nullptr);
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
  FILE* csv = nullptr;
  if (const char* out = getenv("BENCH_RESULTS")) csv = kernel && sqlite ? fopen(out, "a") : nullptr;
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
      if (csv)
        fprintf(csv, "kernel_tx,commit %d x %d,SQLite WAL FULL,%d,%.6f,%.6f,s,%s\n", commits, per,
                r, k, q, check && kc && qc ? "yes" : "no");
    }
    printf("\n");
  }
  if (csv) fclose(csv);
  if (!ratios.empty())
    printf("  time ratio tvdbk/sqlite: min %.2f median %.2f max %.2f over %zu rounds\n",
           *std::min_element(ratios.begin(), ratios.end()), median(ratios),
           *std::max_element(ratios.begin(), ratios.end()), ratios.size());
  if (check)
    printf("  results checked: %s\n",
           all_checked ? "yes, every record of every round" : "NO: a check failed");
  return all_checked ? 0 : 1;
}

int recover_main(int megabytes, char mode, const std::string& dir) {
  write_dict(dir);
  dbk_set_page_buffers(2000, 4);
  // About 170 bytes a record with its keys.
  int n = (int)((int64_t)megabytes * 1024 * 1024 / 170);
  std::vector<uint32_t> ids = shuffled(n + 400000, 3);
  dbk_task_t* t = kopen(dir, mode, true);
  double t0 = now();
  kernel_load(t, ids, 0, (size_t)n, 1000);
  kclose(t);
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
  kclose(t);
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
