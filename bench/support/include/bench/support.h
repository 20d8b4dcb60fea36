// bench/support.h - what the benchmark programs share: a wall clock, a check
// that ends the run at the first failed call, and the SQLite side's set-up
// (a database in WAL mode with synchronous=FULL, so both sides pay for a
// durable commit).
//
// Messages name the program as it was started ("dos_bench: ..."), so a run
// of several benchmarks shows which one stopped.
#pragma once

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// Seconds on a monotonic clock.
inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] inline void fail(const char* what, int line) {
  fprintf(stderr, "%s: %s failed at line %d\n", program_invocation_short_name, what, line);
  exit(1);
}

[[noreturn]] inline void sqlite_fail(sqlite3* db, const char* what, const char* err) {
  fprintf(stderr, "%s: sqlite: %s: %s\n", program_invocation_short_name, what,
          err  ? err
          : db ? sqlite3_errmsg(db)
               : "?");
  exit(1);
}

// Runs one or more statements, ending the run on failure.
inline void sql(sqlite3* db, const char* text) {
  char* err = nullptr;
  if (sqlite3_exec(db, text, nullptr, nullptr, &err) != SQLITE_OK) sqlite_fail(db, text, err);
}

inline sqlite3_stmt* prep(sqlite3* db, const char* text) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, text, -1, &st, nullptr) != SQLITE_OK) sqlite_fail(db, text, nullptr);
  return st;
}

// A new connection to PATH in WAL mode with durable commits.
inline sqlite3* sqlite_open(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) sqlite_fail(db, path.c_str(), nullptr);
  sql(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
  return db;
}

}  // namespace bench

// A call that answers 0 on success; anything else ends the run.
#define CHECK(x)                             \
  do {                                       \
    if ((x) != 0) bench::fail(#x, __LINE__); \
  } while (0)
