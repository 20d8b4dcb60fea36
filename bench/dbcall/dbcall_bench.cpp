// dbcall_bench - per-call cost of the database session layer against
// SQLite, like with like, on one machine in one run.
//
//   dbcall_bench [ITERATIONS] [SCHEMA_DIR] [ROUNDS]
//
// Our side is measured twice: opened in shared mode through a private
// tvlockmgr (as a repository client opens it; the daemon comes from
// $TOLVANE_BIN and is named by LOCKMGR), and in the one-user mode.  SQLite
// runs in WAL mode with synchronous=FULL and prepared statements, taking its
// write lock at the start of an update (BEGIN IMMEDIATE) as we do.  Cases,
// in microseconds per repetition:
//   update         start an update and end it on an open handle; ours
//                  advances the area's stored transaction id, so SQLite
//                  updates one row
//   read           start a read, read one stored value, end it
//   cycle update   open, update as above, close
//   cycle read     open, read as above, close
// and, so that no set-up flatters us, two fair rows beside them: the
// one-user read against SQLite holding its lock for the connection's life
// (locking_mode=EXCLUSIVE, as our one-user open holds the database), and
// the shared cycles against SQLite closing without its WAL checkpoint (the
// connection is not the last: another stays open for the whole row, as our
// lock manager keeps the database known; our close writes nothing back).
// The engines alternate over ROUNDS rounds (default 3) of ITERATIONS
// (default 2000) repetitions; each round checks every call's status, that
// every read saw the stored value, and that SQLite's counter holds the
// number of updates.  The end prints the ratios ours/SQLite with min,
// median and max, and the syncs (fsync and fdatasync calls, counted as
// either engine makes them) per call; rounds go to $BENCH_RESULTS when set.  SCHEMA_DIR holds
// the schema templates (vob_db_80.dbd); the program makes a private product
// home around them.
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support.h"
#include "db/db_api.h"
#include "lockmgr/lm_net.h"
#include "lockmgr/lm_proto.h"

namespace fs = std::filesystem;

// Every sync of this process: the program's own definitions come first in
// the symbol search, so both engines' libraries call these, which count and
// go on to the C library's.
std::atomic<long> bench_syncs{0};

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  bench_syncs++;
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  bench_syncs++;
  return real(fd);
}

namespace {

double last_syncs = 0;  // syncs per repetition of the last time_us

// Microseconds per repetition of `once`; -1 when a call failed.
double time_us(int iterations, const std::function<bool()>& once) {
  long s0 = bench_syncs;
  const double t0 = bench::now();
  for (int i = 0; i < iterations; i++)
    if (!once()) return -1;
  double us = (bench::now() - t0) * 1e6 / iterations;
  last_syncs = double(bench_syncs - s0) / iterations;
  return us;
}

// tvlockmgr from $TOLVANE_BIN under the name, once it has published its
// address; -1 when it cannot be started.
pid_t start_daemon(const std::string& name) {
  return bench::start_program("tvlockmgr", {"-name", name}, [&] {
    uint8_t addr[LM_ADDR_SIZE];
    return lm_shm_lookup(name, addr) == LM_OK;
  });
}

using bench::median;

// Our session layer over one database directory, in one open mode.
struct Ours {
  std::string dir;
  bool shared;
  int32_t stored = -1;  // the value every read must see
  bool open(db_handle_t** h) const {
    return (shared ? db_open_db_skip_host_check("bench", dir.c_str(), 2, 9, h)
                   : db_open_db_no_trans("bench", dir.c_str(), 2, 0, 0, h)) == 0;
  }
  bool update(db_handle_t* h) const {
    bool ok = db_start_trans(h, 2, 1) == 0 && db_end_trans(h) == 0;
    if (!ok) db_abort_trans(h);
    return ok;
  }
  bool read(db_handle_t* h) const {
    int32_t level = -2;
    bool ok =
        db_start_trans(h, 1, 1) == 0 && db_vob_get_min_client_fl(h, &level) == 0 && level == stored;
    return db_end_trans(h) == 0 && ok;
  }
  bool cycle(bool upd) const {
    db_handle_t* h = nullptr;
    if (!open(&h)) return false;
    bool ok = upd ? update(h) : read(h);
    return db_close_db(h) == 0 && ok;
  }
};

// SQLite: WAL, synchronous=FULL, prepared statements, one table of one row.
struct Sqlite {
  std::string file;
  bool exclusive = false;  // locking_mode=EXCLUSIVE: the lock held from the first read on
  sqlite3* db = nullptr;
  sqlite3_stmt *begin_w = nullptr, *begin_r = nullptr, *commit = nullptr, *upd = nullptr,
               *sel = nullptr;
  int64_t updates = 0;
  static bool step(sqlite3_stmt* s, int want = SQLITE_DONE) {
    bool ok = sqlite3_step(s) == want;
    sqlite3_reset(s);
    return ok;
  }
  bool open() {
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      return false;
    bool ok = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (exclusive)
      ok = ok && sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr) ==
                     SQLITE_OK;
    ok = ok && sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin_w, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_prepare_v2(db, "BEGIN", -1, &begin_r, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_prepare_v2(db, "UPDATE t SET x = x + 1", -1, &upd, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_prepare_v2(db, "SELECT y FROM t", -1, &sel, nullptr) == SQLITE_OK;
    return ok;
  }
  void close() {
    for (sqlite3_stmt* s : {begin_w, begin_r, commit, upd, sel}) sqlite3_finalize(s);
    begin_w = begin_r = commit = upd = sel = nullptr;
    sqlite3_close(db);
    db = nullptr;
  }
  bool update() {
    updates++;
    return step(begin_w) && step(upd) && step(commit);
  }
  bool read() {
    if (!step(begin_r)) return false;
    bool ok = sqlite3_step(sel) == SQLITE_ROW && sqlite3_column_int(sel, 0) == 42;
    sqlite3_reset(sel);
    return step(commit) && ok;
  }
  bool cycle(bool u) {
    bool ok = open() && (u ? update() : read());
    close();
    return ok;
  }
  int64_t counter() {
    sqlite3* c = nullptr;
    int64_t x = -1;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_open_v2(file.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(c, "SELECT x FROM t", -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
      x = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    sqlite3_close(c);
    return x;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int iterations = argc > 1 ? atoi(argv[1]) : 2000;
  int rounds = argc > 3 ? atoi(argv[3]) : 3;
  if (iterations < 1) iterations = 1;
  if (rounds < 1) rounds = 1;
  bench::TempHome home("dbcall-bench", argc > 2 ? argv[2] : nullptr);
  std::string lm_name = "dbcall_" + std::to_string(getpid());
  pid_t daemon = start_daemon(lm_name);
  if (daemon < 0) {
    fprintf(stderr, "dbcall_bench: cannot start tvlockmgr from $TOLVANE_BIN\n");
    home.remove();
    return 1;
  }
  setenv("LOCKMGR", lm_name.c_str(), 1);
  int status = 0;
  std::string dir = (home / "db").string();
  fs::create_directories(dir);
  Ours shared{dir, true}, single{dir, false};
  Sqlite sq;
  sq.file = (home / "bench.sqlite").string();
  {
    db_handle_t* h = nullptr;
    sqlite3* s = nullptr;
    if (db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG) != 0 || !single.open(&h) ||
        db_start_trans(h, 1, 1) != 0 || db_vob_get_min_client_fl(h, &shared.stored) != 0 ||
        db_end_trans(h) != 0 || db_close_db(h) != 0 ||
        sqlite3_open(sq.file.c_str(), &s) != SQLITE_OK ||
        sqlite3_exec(s,
                     "PRAGMA journal_mode=WAL; CREATE TABLE t(x INTEGER, y INTEGER); INSERT INTO t "
                     "VALUES(0, 42)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      fprintf(stderr, "dbcall_bench: cannot create the databases in %s\n", home.path().c_str());
      status = 1;
    }
    single.stored = shared.stored;
    sqlite3_close(s);
  }

  // One round: each case of each engine, engines alternating per round.
  struct Row {
    const char* name;
    std::vector<double> ours_s, ours_1, peer;
    double syncs[3] = {0, 0, 0};  // per call, last round: shared, one-user, SQLite
  };
  std::vector<Row> rows = {{"update", {}, {}, {}},
                           {"read", {}, {}, {}},
                           {"cycle update", {}, {}, {}},
                           {"cycle read", {}, {}, {}}};
  // The fair rows: ours (one-user read; shared cycles) against the SQLite
  // set-ups described above.
  struct Fair {
    const char* name;
    int row;      // of rows: whose figures of ours
    bool shared;  // which of ours
    std::vector<double> peer;
    double syncs = 0;
  };
  std::vector<Fair> fair = {{"read one-user; SQLite exclusive lock", 1, false, {}},
                            {"cycle update; SQLite no checkpoint", 2, true, {}},
                            {"cycle read; SQLite no checkpoint", 3, true, {}}};
  Sqlite sq_excl = sq, sq_nock = sq;
  sq_excl.exclusive = true;
  bool checked = status == 0;
  for (int r = 1; status == 0 && r <= rounds; r++) {
    auto run_ours = [&](const Ours& o, int which) {
      db_handle_t* h = nullptr;
      if (!o.open(&h)) {
        fprintf(stderr, "dbcall_bench: open (%s) failed\n", o.shared ? "shared" : "one-user");
        checked = false;
        return;
      }
      double sy[4];
      double u = time_us(iterations, [&] { return o.update(h); });
      sy[0] = last_syncs;
      double rd = time_us(iterations, [&] { return o.read(h); });
      sy[1] = last_syncs;
      db_close_db(h);
      double cu = time_us(iterations, [&] { return o.cycle(true); });
      sy[2] = last_syncs;
      double cr = time_us(iterations, [&] { return o.cycle(false); });
      sy[3] = last_syncs;
      double v[4] = {u, rd, cu, cr};
      for (int i = 0; i < 4; i++) {
        rows[i].syncs[which] = sy[i];
        if (v[i] < 0)
          checked = false, fprintf(stderr, "dbcall_bench: %s failed (%s)\n", rows[i].name,
                                   o.shared ? "shared" : "one-user");
        (which ? rows[i].ours_1 : rows[i].ours_s).push_back(v[i]);
      }
    };
    auto run_peer = [&] {
      if (!sq.open()) {
        fprintf(stderr, "dbcall_bench: SQLite open failed\n");
        checked = false;
        return;
      }
      double sy[4];
      double u = time_us(iterations, [&] { return sq.update(); });
      sy[0] = last_syncs;
      double rd = time_us(iterations, [&] { return sq.read(); });
      sy[1] = last_syncs;
      sq.close();
      double cu = time_us(iterations, [&] { return sq.cycle(true); });
      sy[2] = last_syncs;
      double cr = time_us(iterations, [&] { return sq.cycle(false); });
      sy[3] = last_syncs;
      double v[4] = {u, rd, cu, cr};
      for (int i = 0; i < 4; i++) {
        rows[i].syncs[2] = sy[i];
        if (v[i] < 0)
          checked = false, fprintf(stderr, "dbcall_bench: %s failed (SQLite)\n", rows[i].name);
        rows[i].peer.push_back(v[i]);
      }
      double f[3];
      if (!sq_excl.open()) {
        fprintf(stderr, "dbcall_bench: SQLite open (exclusive) failed\n");
        checked = false;
        return;
      }
      f[0] = time_us(iterations, [&] { return sq_excl.read(); });
      fair[0].syncs = last_syncs;
      sq_excl.close();
      Sqlite holder = sq;  // keeps the database open, so no close is the last
      if (!holder.open() || !holder.read()) {
        fprintf(stderr, "dbcall_bench: SQLite open (holder) failed\n");
        checked = false;
        return;
      }
      sq_nock.updates = 0;
      f[1] = time_us(iterations, [&] { return sq_nock.cycle(true); });
      fair[1].syncs = last_syncs;
      sq.updates += sq_nock.updates;
      f[2] = time_us(iterations, [&] { return sq_nock.cycle(false); });
      fair[2].syncs = last_syncs;
      holder.close();
      for (int i = 0; i < 3; i++) {
        if (f[i] < 0) checked = false, fprintf(stderr, "dbcall_bench: %s failed\n", fair[i].name);
        fair[i].peer.push_back(f[i]);
      }
    };
    if (r % 2) {
      run_ours(shared, 0);
      run_peer();
      run_ours(single, 1);
    } else {
      run_ours(single, 1);
      run_peer();
      run_ours(shared, 0);
    }
  }
  if (status == 0 && sq.counter() != sq.updates) checked = false;
  bench::stop_program(daemon);

  bench::Results results("dbcall");
  printf("us per call, median of %d rounds of %d   %12s %12s %12s   %s\n", rounds, iterations,
         "db_* shared", "db_* 1-user", "SQLite",
         "ratio shared/SQLite (min med max), 1-user/SQLite median");
  for (const Row& row : rows) {
    if (row.peer.empty() || row.ours_s.size() != row.peer.size() ||
        row.ours_1.size() != row.peer.size())
      continue;
    std::vector<double> ratio_s, ratio_1;
    for (size_t i = 0; i < row.peer.size(); i++) {
      ratio_s.push_back(row.ours_s[i] / row.peer[i]);
      ratio_1.push_back(row.ours_1[i] / row.peer[i]);
      results.add(std::string(row.name) + " shared", "SQLite WAL FULL", (long)i + 1, row.ours_s[i],
                  row.peer[i], "us", checked, 3);
      results.add(std::string(row.name) + " one-user", "SQLite WAL FULL", (long)i + 1,
                  row.ours_1[i], row.peer[i], "us", checked, 3);
    }
    printf("%-40s %12.2f %12.2f %12.2f   %.2f %.2f %.2f, %.2f\n", row.name, median(row.ours_s),
           median(row.ours_1), median(row.peer), *std::min_element(ratio_s.begin(), ratio_s.end()),
           median(ratio_s), *std::max_element(ratio_s.begin(), ratio_s.end()), median(ratio_1));
  }
  for (const Fair& f : fair) {
    const Row& row = rows[(size_t)f.row];
    const std::vector<double>& mine = f.shared ? row.ours_s : row.ours_1;
    if (f.peer.empty() || mine.size() != f.peer.size()) continue;
    std::vector<double> ratio;
    for (size_t i = 0; i < f.peer.size(); i++) {
      ratio.push_back(mine[i] / f.peer[i]);
      results.add(f.name,
                  f.row == 1 ? "SQLite WAL FULL exclusive" : "SQLite WAL FULL no checkpoint",
                  (long)i + 1, mine[i], f.peer[i], "us", checked, 3);
    }
    printf("%-40s %12.2f %12.2f %12.2f   %.2f %.2f %.2f (%s)\n", f.name,
           f.shared ? median(mine) : 0.0, f.shared ? 0.0 : median(mine), median(f.peer),
           *std::min_element(ratio.begin(), ratio.end()), median(ratio),
           *std::max_element(ratio.begin(), ratio.end()), f.shared ? "shared" : "1-user");
  }
  printf("syncs per call (last round)               %12s %12s %12s\n", "db_* shared", "db_* 1-user",
         "SQLite");
  for (const Row& row : rows)
    printf("%-40s %12.2f %12.2f %12.2f\n", row.name, row.syncs[0], row.syncs[1], row.syncs[2]);
  for (const Fair& f : fair) printf("%-40s %12s %12s %12.2f\n", f.name, "", "", f.syncs);
  printf("results checked: %s\n",
         checked ? "yes (every call, every read's value, SQLite's update count)" : "NO");
  home.remove();
  return status != 0 || !checked ? 1 : 0;
}
