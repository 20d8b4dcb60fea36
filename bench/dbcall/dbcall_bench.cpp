// dbcall_bench - per-call cost of the database session layer against
// SQLite, on one machine in one run.
//
//   dbcall_bench [ITERATIONS] [SCHEMA_DIR]
//
// Cases, each the best of 5 runs of ITERATIONS (default 2000) repetitions,
// in microseconds per repetition:
//   cycle update   open, start an update, end it, close
//   cycle read     open, start a read, end it, close
//   update         start an update and end it on an open handle
//   read           start a read and end it on an open handle
// SQLite: sqlite3_open_v2 / BEGIN IMMEDIATE (update) or BEGIN (read) /
// COMMIT / sqlite3_close, and the same without the open and close, on a
// database file with one table; "update+count" compares our update, which
// advances the area's stored transaction id, with a SQLite transaction
// that updates one row.  SCHEMA_DIR holds the schema templates
// (vob_db_80.dbd); the program makes a private product home around them.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "db/db_api.h"

namespace fs = std::filesystem;

// Best of 5 runs, microseconds per repetition; -1 when a call failed.
static double best_us(int iterations, const std::function<bool()>& once) {
  double best = 1e300;
  for (int run = 0; run < 5; run++) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; i++)
      if (!once()) return -1;
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                    .count() / iterations;
    if (us < best) best = us;
  }
  return best;
}

static bool sql(sqlite3* db, const char* text) {
  return sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int main(int argc, char** argv) {
  int iterations = argc > 1 ? atoi(argv[1]) : 2000;
  if (iterations < 1) iterations = 1;
  char tmpl[] = "/tmp/dbcall-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path home = tmpl;
  fs::create_directories(home / "etc");
  fs::create_directories(home / "lib");
  if (argc > 2)
    for (const char* t : {"vob_db_80.dbd", "vob_db_54.dbd"})
      if (fs::exists(fs::path(argv[2]) / t))
        fs::copy_file(fs::path(argv[2]) / t, home / "lib" / t);
  setenv("TOLVANE_HOME", home.c_str(), 1);
  std::string dir = (home / "db").string();
  fs::create_directories(dir);
  if (db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG) != 0) {
    fprintf(stderr, "dbcall_bench: cannot create a database in %s\n", dir.c_str());
    return 1;
  }

  auto open = [&](db_handle_t** h) {
    return db_open_db_no_trans("bench", dir.c_str(), 2, 0, 0, h) == 0;
  };
  auto cycle = [&](int kind) {
    return [&, kind] {
      db_handle_t* h = nullptr;
      if (!open(&h)) return false;
      bool ok = db_start_trans(h, kind, 1) == 0 && db_end_trans(h) == 0;
      if (!ok) db_abort_trans(h);
      return db_close_db(h) == 0 && ok;
    };
  };
  double our_cycle_upd = best_us(iterations, cycle(2));
  double our_cycle_read = best_us(iterations, cycle(1));
  db_handle_t* h = nullptr;
  if (!open(&h)) return 1;
  auto trans = [&](int kind) {
    return [&, kind] {
      bool ok = db_start_trans(h, kind, 1) == 0 && db_end_trans(h) == 0;
      if (!ok) db_abort_trans(h);
      return ok;
    };
  };
  double our_upd = best_us(iterations, trans(2));
  double our_read = best_us(iterations, trans(1));
  db_close_db(h);

  std::string sfile = (home / "bench.sqlite").string();
  sqlite3* s = nullptr;
  if (sqlite3_open(sfile.c_str(), &s) != SQLITE_OK ||
      !sql(s, "CREATE TABLE t(x INTEGER); INSERT INTO t VALUES(0)"))
    return 1;
  sqlite3_close(s);
  auto scycle = [&](const char* begin) {
    return [&, begin] {
      sqlite3* c = nullptr;
      bool ok = sqlite3_open_v2(sfile.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sql(c, begin) && sql(c, "COMMIT");
      sqlite3_close(c);
      return ok;
    };
  };
  double sq_cycle_upd = best_us(iterations, scycle("BEGIN IMMEDIATE"));
  double sq_cycle_read = best_us(iterations, scycle("BEGIN; SELECT count(*) FROM t"));
  sqlite3_open(sfile.c_str(), &s);
  double sq_upd = best_us(iterations, [&] { return sql(s, "BEGIN IMMEDIATE") && sql(s, "COMMIT"); });
  // An update transaction here also advances a stored counter (its
  // transaction id): SQLite's like-for-like is a one-row update.
  double sq_counter = best_us(iterations, [&] {
    return sql(s, "BEGIN IMMEDIATE; UPDATE t SET x = x + 1") && sql(s, "COMMIT");
  });
  double sq_read = best_us(iterations, [&] {
    return sql(s, "BEGIN; SELECT count(*) FROM t") && sql(s, "COMMIT");
  });
  sqlite3_close(s);

  auto row = [](const char* name, double ours, double theirs) {
    char a[32], b[32];
    snprintf(a, sizeof a, ours < 0 ? "failed" : "%.2f", ours);
    snprintf(b, sizeof b, theirs < 0 ? "failed" : "%.2f", theirs);
    printf("%-14s %12s %12s\n", name, a, b);
  };
  printf("%-14s %12s %12s\n", "us per call", "db_*", "SQLite");
  row("cycle update", our_cycle_upd, sq_cycle_upd);
  row("cycle read", our_cycle_read, sq_cycle_read);
  row("update", our_upd, sq_upd);
  row("update+count", our_upd, sq_counter);
  row("read", our_read, sq_read);
  fs::remove_all(home);
  return 0;
}
