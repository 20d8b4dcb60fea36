// kernel_bench - the database kernel against SQLite: load N records of 120
// bytes with a unique and a duplicate key; F random finds through each key,
// reading the record found; F/100 range scans of 100 records in unique-key
// order from a random key; deletes of N/10 records by key followed by as
// many new records (which reuse the freed space: the files must not grow by
// more than a tenth); then a cold start: the files are closed, dropped from
// the operating system's cache, and reopened with a page cache of 64 pages
// (far smaller than the database) for F/10 random unique-key finds, the
// open included.
//
// Both engines get the same page size and page cache; SQLite runs without a
// journal and without syncs (the kernel has no transaction here either).
// SQLite runs with two schemas: the unique key as a separate unique index,
// and the unique key as its usual INTEGER PRIMARY KEY (the rowid).  The
// kernel copies the records of a walk that keeps coming back to a file's
// pages from a mapping of the file, so the rowid schema's range scans run a
// second time with SQLite's memory-mapped reads on (mmap_size), the same
// scans, as a row of their own.  Every
// find checks that it read the record it asked for.  The pages each engine
// read from its files per unique-key find are printed beside the times (the
// kernel reads a key node and a record page where the rowid table holds the
// record in its leaf).  Rounds alternate the engines; times are reported as
// min/median/max over the rounds, and each round is appended to
// $BENCH_RESULTS (CSV) when that is set.
//
//   kernel_bench [-n RECORDS] [-f FINDS] [-c CACHE_PAGES] [-r ROUNDS] [-d DIR]
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/kernel.h"
#include "bench/sqlite.h"

namespace {

using bench::die;
using bench::kDupGroups;
using bench::now;
using bench::sql;

constexpr int kPage = 4096;

struct Times {
  double load = 0, unique = 0, dup = 0, range = 0, del = 0, cold = 0;
  double range_mapped = 0;  // SQLite only: the range scans again with mmap_size set
  double unique_reads = 0;  // pages read from the files per unique-key find
};

constexpr int kScanLen = 100;   // records per range scan
constexpr int kColdCache = 64;  // page cache of the cold start, in pages

// Drops a closed file's pages from the operating system's cache.
void evict(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

uint64_t size_of(const std::string& path) {
  std::error_code ec;
  uint64_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

Times run_kernel(const std::string& dir, int n, int finds, int cache) {
  bench::item_write_dict(dir);
  dbk_set_page_buffers(cache, 4);
  dbk_task_t* t;
  int rc;
  if ((rc = bench::kernel_open(dir, "bench", "c", 0, &t)) || (rc = dbk_init_files(t, 0)))
    die("open", rc);
  Times tm;
  std::vector<uint32_t> ids = bench::item_ids(n, 1);
  uint8_t rec[bench::kItemSize], buf[bench::kItemSize];
  double t0 = now();
  for (int i = 0; i < n; i++) {
    bench::item_fill(rec, ids[i], ids[i] % kDupGroups);
    if ((rc = dbk_rec_create(10000, rec, t, 0))) die("create", rc);
  }
  tm.load = now() - t0;
  std::mt19937 rng(2);
  uint32_t sum = 0;
  dbk_stats_zero();
  t0 = now();
  for (int i = 0; i < finds; i++) {
    uint32_t id = ids[rng() % n];
    if ((rc = dbk_key_find(0, &id, t, 0)) || (rc = dbk_rec_read(buf, t, 0))) die("find", rc);
    if (!bench::item_same(buf, id)) die("find read the wrong record", 0);
    sum += buf[8];
  }
  tm.unique = now() - t0;
  int64_t requests, hits, reads;
  dbk_stats_get(&requests, &hits, &reads);
  tm.unique_reads = finds ? (double)reads / finds : 0;
  t0 = now();
  for (int i = 0; i < finds; i++) {
    uint32_t grp = (uint32_t)(rng() % kDupGroups);
    if ((rc = dbk_key_find(1, &grp, t, 0)) || (rc = dbk_rec_read(buf, t, 0)))
      die("find duplicate", rc);
    uint32_t got_id, got_grp;
    memcpy(&got_id, buf, 4);
    memcpy(&got_grp, buf + 4, 4);
    if (got_grp != grp || !bench::item_same(buf, got_id))
      die("duplicate find read the wrong record", 0);
    sum += buf[8];
  }
  tm.dup = now() - t0;

  // Range scans: kScanLen records in key order from a random existing key.
  t0 = now();
  for (int i = 0; i < finds / 100; i++) {
    uint32_t id = ids[rng() % n], prev = 0;
    if ((rc = dbk_key_find(0, &id, t, 0))) die("range find", rc);
    for (int j = 0; j < kScanLen && rc == 0; j++, rc = dbk_key_next(0, t, 0)) {
      if ((rc = dbk_rec_read(buf, t, 0))) die("range read", rc);
      uint32_t got;
      memcpy(&got, buf, 4);
      if ((j == 0 ? got != id : got <= prev) || !bench::item_same(buf, got))
        die("range scan out of order", 0);
      prev = got;
    }
    if (rc != 0 && rc != DBK_NOT_FOUND) die("range next", rc);
  }
  tm.range = now() - t0;

  // Deletes, then as many new records in the space they freed.
  uint64_t before = size_of(dir + "/bench.d01") + size_of(dir + "/bench.k01");
  int del = n / 10;
  t0 = now();
  for (int i = 0; i < del; i++) {
    uint32_t id = ids[(size_t)i];
    if ((rc = dbk_key_find(0, &id, t, 0)) || (rc = dbk_rec_disconnect_delete(t, 0)))
      die("delete", rc);
  }
  for (int i = 0; i < del; i++) {
    uint32_t id = (uint32_t)(n + i) * 7 + 1;
    bench::item_fill(rec, id, id % kDupGroups);
    if ((rc = dbk_rec_create(10000, rec, t, 0))) die("create after delete", rc);
  }
  tm.del = now() - t0;
  bench::kernel_close(t);
  uint64_t after = size_of(dir + "/bench.d01") + size_of(dir + "/bench.k01");
  if (after > before + before / 10)
    die("deleted space was not reused", (int)((after - before) / 4096));

  // Cold start: files out of every cache, a small page cache.
  evict(dir + "/bench.d01");
  evict(dir + "/bench.k01");
  dbk_set_page_buffers(kColdCache, 4);
  t0 = now();
  if ((rc = bench::kernel_open(dir, "bench", "c", 0, &t))) die("cold open", rc);
  for (int i = 0; i < finds / 10; i++) {
    uint32_t id = ids[(size_t)del + rng() % (uint32_t)(n - del)];
    if ((rc = dbk_key_find(0, &id, t, 0)) || (rc = dbk_rec_read(buf, t, 0))) die("cold find", rc);
    if (!bench::item_same(buf, id)) die("cold find read the wrong record", 0);
  }
  tm.cold = now() - t0;
  uint32_t gone = ids[0];
  if (dbk_key_find(0, &gone, t, 0) != DBK_NOT_FOUND) die("a deleted record is still found", 0);
  bench::kernel_close(t);
  if (sum == 1) printf(" ");
  return tm;
}

// True when the row of stmt (id, grp, data) is the one loaded for id.
bool sqlite_same(sqlite3_stmt* stmt, uint32_t id) {
  uint8_t want[bench::kItemSize];
  bench::item_fill(want, id, id % kDupGroups);
  return sqlite3_column_int64(stmt, 0) == id && sqlite3_column_int64(stmt, 1) == id % kDupGroups &&
         sqlite3_column_bytes(stmt, 2) == 112 &&
         memcmp(sqlite3_column_blob(stmt, 2), want + 8, 112) == 0;
}

// rowid_key: the unique key is the table's INTEGER PRIMARY KEY rather than
// a separate unique index.
Times run_sqlite(const std::string& dir, int n, int finds, int cache, bool rowid_key) {
  sqlite3* db;
  const std::string file = dir + (rowid_key ? "/bench_ipk.sqlite" : "/bench.sqlite");
  std::filesystem::remove(file);
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open", 0);
  sql(db, "PRAGMA page_size=4096");
  sql(db, ("PRAGMA cache_size=" + std::to_string(cache)).c_str());
  sql(db, "PRAGMA journal_mode=OFF");
  sql(db, "PRAGMA synchronous=OFF");
  sql(db, "PRAGMA mmap_size=0");
  sql(db, "PRAGMA locking_mode=EXCLUSIVE");  // the kernel holds its files alone too
  if (rowid_key) {
    sql(db, "CREATE TABLE item(id INTEGER PRIMARY KEY, grp INTEGER NOT NULL, data BLOB NOT NULL)");
  } else {
    sql(db, "CREATE TABLE item(id INTEGER NOT NULL, grp INTEGER NOT NULL, data BLOB NOT NULL)");
    sql(db, "CREATE UNIQUE INDEX item_id ON item(id)");
  }
  sql(db, "CREATE INDEX item_grp ON item(grp)");
  Times tm;
  std::vector<uint32_t> ids = bench::item_ids(n, 1);
  sqlite3_stmt* ins = bench::prep(db, "INSERT INTO item VALUES(?,?,?)");
  sqlite3_stmt* by_id = bench::prep(db, "SELECT id, grp, data FROM item WHERE id=?");
  sqlite3_stmt* by_grp = bench::prep(db, "SELECT id, grp, data FROM item WHERE grp=? LIMIT 1");
  double t0 = now();
  sql(db, "BEGIN");
  for (int i = 0; i < n; i++) bench::item_insert(ins, ids[i], "sqlite insert");
  sql(db, "COMMIT");
  tm.load = now() - t0;
  std::mt19937 rng(2);
  uint64_t sum = 0;
  int cur, hi;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &cur, &hi, 1);
  t0 = now();
  for (int i = 0; i < finds; i++) {
    uint32_t id = ids[rng() % n];
    sqlite3_bind_int64(by_id, 1, id);
    if (sqlite3_step(by_id) != SQLITE_ROW) die("sqlite find", 0);
    if (!sqlite_same(by_id, id)) die("sqlite find read the wrong record", 0);
    sum += ((const uint8_t*)sqlite3_column_blob(by_id, 2))[0];
    sqlite3_reset(by_id);
  }
  tm.unique = now() - t0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &cur, &hi, 0);
  tm.unique_reads = finds ? (double)cur / finds : 0;
  t0 = now();
  for (int i = 0; i < finds; i++) {
    uint32_t grp = (uint32_t)(rng() % kDupGroups);
    sqlite3_bind_int64(by_grp, 1, grp);
    if (sqlite3_step(by_grp) != SQLITE_ROW) die("sqlite find duplicate", 0);
    if (sqlite3_column_int64(by_grp, 1) != grp ||
        !sqlite_same(by_grp, (uint32_t)sqlite3_column_int64(by_grp, 0)))
      die("sqlite duplicate find read the wrong record", 0);
    sum += ((const uint8_t*)sqlite3_column_blob(by_grp, 2))[0];
    sqlite3_reset(by_grp);
  }
  tm.dup = now() - t0;

  sqlite3_stmt* scan =
      bench::prep(db, "SELECT id, grp, data FROM item WHERE id >= ? ORDER BY id LIMIT 100");
  sqlite3_stmt* del_id = bench::prep(db, "DELETE FROM item WHERE id=?");
  auto scans = [&](std::mt19937& g) {
    double start = now();
    for (int i = 0; i < finds / 100; i++) {
      uint32_t id = ids[g() % n], prev = 0;
      sqlite3_bind_int64(scan, 1, id);
      int j = 0;
      for (; sqlite3_step(scan) == SQLITE_ROW; j++) {
        uint32_t got = (uint32_t)sqlite3_column_int64(scan, 0);
        if ((j == 0 ? got != id : got <= prev) || !sqlite_same(scan, got))
          die("sqlite range scan out of order", 0);
        prev = got;
      }
      if (j == 0) die("sqlite range scan empty", 0);
      sqlite3_reset(scan);
    }
    return now() - start;
  };
  std::mt19937 again = rng;  // the same scans for the mapped run
  tm.range = scans(rng);
  if (rowid_key) {
    sql(db, "PRAGMA mmap_size=1073741824");
    tm.range_mapped = scans(again);
    sql(db, "PRAGMA mmap_size=0");
  }

  uint64_t before = size_of(file);
  int del = n / 10;
  t0 = now();
  sql(db, "BEGIN");
  for (int i = 0; i < del; i++) {
    sqlite3_bind_int64(del_id, 1, ids[(size_t)i]);
    if (sqlite3_step(del_id) != SQLITE_DONE || sqlite3_changes(db) != 1) die("sqlite delete", 0);
    sqlite3_reset(del_id);
  }
  for (int i = 0; i < del; i++)
    bench::item_insert(ins, (uint32_t)(n + i) * 7 + 1, "sqlite insert after delete");
  sql(db, "COMMIT");
  tm.del = now() - t0;
  sqlite3_finalize(scan);
  sqlite3_finalize(del_id);
  sqlite3_finalize(ins);
  sqlite3_finalize(by_id);
  sqlite3_finalize(by_grp);
  sqlite3_close(db);
  uint64_t after = size_of(file);
  if (after > before + before / 10) die("sqlite did not reuse deleted space", 0);

  evict(file);
  t0 = now();
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite cold open", 0);
  sql(db, ("PRAGMA cache_size=" + std::to_string(kColdCache)).c_str());
  sql(db, "PRAGMA mmap_size=0");
  sql(db, "PRAGMA locking_mode=EXCLUSIVE");
  by_id = bench::prep(db, "SELECT id, grp, data FROM item WHERE id=?");
  for (int i = 0; i < finds / 10; i++) {
    uint32_t id = ids[(size_t)del + rng() % (uint32_t)(n - del)];
    sqlite3_bind_int64(by_id, 1, id);
    if (sqlite3_step(by_id) != SQLITE_ROW || !sqlite_same(by_id, id)) die("sqlite cold find", 0);
    sqlite3_reset(by_id);
  }
  tm.cold = now() - t0;
  sqlite3_bind_int64(by_id, 1, ids[0]);
  if (sqlite3_step(by_id) != SQLITE_DONE) die("sqlite: a deleted record is still found", 0);
  sqlite3_finalize(by_id);
  sqlite3_close(db);
  if (sum == 1) printf(" ");
  return tm;
}

}  // namespace

int main(int argc, char** argv) {
  int n = 200000, finds = 1000000, cache = 2000, rounds = 3;
  std::string dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "-n"))
      n = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-f"))
      finds = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-c"))
      cache = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-r"))
      rounds = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-d"))
      dir = argv[i + 1];
    else
      return fprintf(stderr,
                     "usage: kernel_bench [-n RECORDS] [-f FINDS] [-c CACHE_PAGES] [-r ROUNDS] [-d "
                     "DIR]\n"),
             2;
  }
  if (n <= 0 || finds < 0 || cache < 8 || rounds < 1)
    return fprintf(stderr, "kernel_bench: bad arguments\n"), 2;
  bool own = dir.empty();
  if (own) {
    char tmpl[] = "/tmp/kernel_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
  }
  // Per round: the kernel, SQLite with a unique index, SQLite with the key as rowid.
  std::vector<Times> k, q, p;
  for (int r = 0; r < rounds; r++) {
    for (const char* f : {"/bench.d01", "/bench.k01"}) std::filesystem::remove(dir + f);
    if (r % 2 == 0) k.push_back(run_kernel(dir, n, finds, cache));
    q.push_back(run_sqlite(dir, n, finds, cache, false));
    p.push_back(run_sqlite(dir, n, finds, cache, true));
    if (r % 2 == 1) k.push_back(run_kernel(dir, n, finds, cache));
  }
  printf(
      "kernel bench: %d records of 120 bytes (unique and duplicate key), %d random finds per key,\n"
      "              page cache %d pages of %d bytes, record read and checked after each find,\n"
      "              %d range scans of %d, %d deletes then as many inserts, %d finds from a cold "
      "start\n"
      "              with %d cache pages; %d rounds alternating the engines; seconds "
      "min/median/max\n",
      n, finds, cache, kPage, finds / 100, kScanLen, n / 10, finds / 10, kColdCache, rounds);
  printf("%-22s %-26s %-26s %s\n", "", "tvdbk", "sqlite", "ratio min/med/max");
  bench::Results results("kernel");
  auto row = [&](const char* what, const char* peer, double Times::*field,
                 const std::vector<Times>& peer_t) {
    std::vector<double> a, b, ratio;
    for (int r = 0; r < rounds; r++) {
      a.push_back(k[r].*field);
      b.push_back(peer_t[r].*field);
      ratio.push_back(a.back() / b.back());
      results.add(what, peer, r + 1, a.back(), b.back(), "s", true);
    }
    bench::Spread sa = bench::spread(a), sb = bench::spread(b), sr = bench::spread(ratio);
    printf("%-22s %7.3f/%7.3f/%7.3f    %7.3f/%7.3f/%7.3f    %5.2f/%5.2f/%5.2f  (%s)\n", what,
           sa.min, sa.mid, sa.max, sb.min, sb.mid, sb.max, sr.min, sr.mid, sr.max, peer);
  };
  row("load", "sqlite unique index", &Times::load, q);
  row("load", "sqlite integer primary key", &Times::load, p);
  row("unique-key finds", "sqlite unique index", &Times::unique, q);
  row("unique-key finds", "sqlite integer primary key", &Times::unique, p);
  row("duplicate-key finds", "sqlite unique index", &Times::dup, q);
  row("duplicate-key finds", "sqlite integer primary key", &Times::dup, p);
  row("range scans", "sqlite unique index", &Times::range, q);
  row("range scans", "sqlite integer primary key", &Times::range, p);
  std::vector<Times> mapped = p;
  for (Times& m : mapped) m.range = m.range_mapped;
  row("range scans", "sqlite integer primary key, mmap", &Times::range, mapped);
  row("deletes and reuse", "sqlite unique index", &Times::del, q);
  row("deletes and reuse", "sqlite integer primary key", &Times::del, p);
  row("cold-start finds", "sqlite unique index", &Times::cold, q);
  row("cold-start finds", "sqlite integer primary key", &Times::cold, p);
  auto reads = [&](const std::vector<Times>& v) {
    std::vector<double> x;
    for (const Times& r : v) x.push_back(r.unique_reads);
    return bench::spread(x).mid;
  };
  printf(
      "pages read per unique-key find (median): tvdbk %.2f, sqlite unique index %.2f, "
      "sqlite integer primary key %.2f\n",
      reads(k), reads(q), reads(p));
  if (own) std::filesystem::remove_all(dir);
  return 0;
}
