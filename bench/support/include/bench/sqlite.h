// bench/sqlite.h - the SQLite side's set-up the benchmark programs share: a
// database in WAL mode with synchronous=FULL (so that both sides pay for a
// durable commit), statements run or prepared with any failure ending the
// run, and the row that prints a figure of ours against SQLite's.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support.h"

namespace bench {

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

// A new connection to PATH, ending the run when it cannot be opened.
inline sqlite3* sqlite_connect(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) sqlite_fail(db, path.c_str(), nullptr);
  return db;
}

// A new connection to PATH in WAL mode with durable commits.
inline sqlite3* sqlite_open(const std::string& path) {
  sqlite3* db = sqlite_connect(path);
  sql(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
  return db;
}

// One figure of ours against SQLite's, in seconds, with their ratio.
inline void ours_against_sqlite(const char* name, double ours, double theirs) {
  printf("%-28s ours %8.3f s  sqlite %8.3f s  ratio %6.2f\n", name, ours, theirs,
         theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace bench
