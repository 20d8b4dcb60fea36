// bench/db.h - what the repository database benchmarks share: opening the
// database as a repository client does (shared, through the lock manager
// LOCKMGR names) or in the one-user mode, the choice of the sides a run
// measures, and the table of phases with both of our rows against SQLite's.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support.h"
#include "db/db_api.h"

namespace bench {

// Opens the repository database in DIR for update: shared mode through the
// lock manager (a private tvlockmgr the script started), or one-user.
inline int32_t db_open(const char* client, const std::string& dir, bool shared, db_handle_t** h) {
  return shared ? db_open_db_skip_host_check(client, dir.c_str(), 2, 9, h)
                : db_open_db_no_trans(client, dir.c_str(), 2, 0, 0, h);
}

// The sides of a run: all of them, or the one ENV names ("db" shared, "db1"
// one-user, "sqlite"), so that a script can count one side's syncs.
struct Sides {
  bool shared = true, single = true, sqlite = true;
  explicit Sides(const char* env) {
    const char* only = getenv(env);
    if (!only || !*only) return;
    const std::string w = only;
    shared = w == "db";
    single = w == "db1";
    sqlite = w == "sqlite";
  }
};

// Phases in seconds: ours shared, ours one-user and SQLite's, printed as one
// table and reported as two rounds (shared and one-user against SQLite).
class PhaseTable {
 public:
  PhaseTable(const char* benchmark, bool checked = true)
      : m_results(benchmark), m_checked(checked) {}

  void add(const char* phase, double shared, double single, double sqlite) {
    m_rows.push_back({phase, shared, single, sqlite});
  }

  void print(int width = 28) {
    printf("%-*s %10s %10s %10s %8s %8s\n", width, "seconds", "shared", "one-user", "SQLite",
           "sh/SQL", "1u/SQL");
    for (const Row& r : m_rows) {
      printf("%-*s %10.3f %10.3f %10.3f %8.2f %8.2f\n", width, r.phase, r.shared, r.single,
             r.sqlite, r.sqlite > 0 ? r.shared / r.sqlite : 0,
             r.sqlite > 0 ? r.single / r.sqlite : 0);
      if (r.sqlite > 0 && r.shared > 0)
        m_results.add(std::string(r.phase) + " shared", "SQLite WAL FULL", 1, r.shared, r.sqlite,
                      "s", m_checked);
      if (r.sqlite > 0 && r.single > 0)
        m_results.add(std::string(r.phase) + " one-user", "SQLite WAL FULL", 1, r.single, r.sqlite,
                      "s", m_checked);
    }
  }

 private:
  struct Row {
    const char* phase;
    double shared, single, sqlite;
  };
  Results m_results;
  bool m_checked;
  std::vector<Row> m_rows;
};

}  // namespace bench
