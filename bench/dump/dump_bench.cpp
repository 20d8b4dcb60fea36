// dump_bench - dump and reload of a repository database against SQLite.
//
//   dump_bench SCHEMA_DIR [ELEMENTS] [DIRS] [VERSIONS]
//   dump_bench SCHEMA_DIR --dump-only REPO_DIR DUMP_DIR
//   dump_bench SCHEMA_DIR --load-only DUMP_DIR NEW_REPO_DIR
//
// The second form only dumps an existing repository (one kept with
// DUMP_BENCH_KEEP=1), for profiling the dump and comparing its output; the
// third only reloads a kept dump into a new repository.
//
// Builds the objects benchmark's repository (file elements cataloged in
// directories, each with a main branch and its versions) and the
// equivalent SQLite database, then times: our dump (db_dump_*) and reload
// into a fresh database (db_load_*), and `sqlite3 DB .dump` and its reload
// with the sqlite3 program.  Prints wall seconds, dump bytes, peak RSS and
// the longest single db_dump_more / db_load_more call, which must stay
// about flat when the repository grows tenfold.  The dump and the reload
// go to $BENCH_RESULTS as rounds of their own per size ("dump 20000
// elements", ...), as does the longest reload step per element (against
// SQLite's reload per element, so that growth shows as a rising ratio).
//
// dump53_bench (DUMP_BENCH_53) is the same program on the schema-53 engine:
// it builds the repository in schema 53, dumps it in the process, and moves
// it to schema 80 with `tvdb load DUMP DIR 80` (the step a reformat runs),
// against the same sqlite3 dump and reload.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/sqlite.h"
#include "db/db_api.h"
#include "db/db_api_dump.h"
#include "dbk/dbk.h"

namespace fs = std::filesystem;

namespace {

using bench::disk_bytes;
using bench::now;
using bench::sql;

long peak_rss_kb(int who) {
  struct rusage ru;
  getrusage(who, &ru);
  return ru.ru_maxrss;
}

int32_t pages() {
  const char* p = getenv("PAGES");
  return p ? atoi(p) : 0;
}

db_dbid_t create(db_handle_t* h, int32_t mtype, const char* name, db_dbid_t type) {
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t d = 0;
  CHECK(db_obj_create(h, &oid, mtype, name, type, 0, nullptr, &d));
  return d;
}

void build_ours(const std::string& dir, int elems, int dirs, int vers) {
  CHECK(db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG));
  db_handle_t* h = nullptr;
  CHECK(db_open_db_no_trans("dump_bench", dir.c_str(), 2, pages(), 0, &h));
  CHECK(db_start_trans(h, 2, 1));
  db_dbid_t etype = create(h, VOB_MTYPE_ELEM_TYPE, "file", 0),
            btype = create(h, VOB_MTYPE_BRANCH_TYPE, "main", 0);
  std::vector<db_dbid_t> dirvers;
  for (int d = 0; d < dirs; d++) {
    db_dbid_t de = create(h, VOB_MTYPE_NSDIR_ELEM, nullptr, etype),
              b = create(h, VOB_MTYPE_BRANCH, nullptr, btype);
    db_dbid_t dv = create(h, VOB_MTYPE_NSDIR_VERSION, nullptr, 0);
    CHECK(db_elem_sprout_main_branch(h, de, b));
    CHECK(db_branch_add_ver(h, b, dv, nullptr));
    dirvers.push_back(dv);
  }
  for (int i = 0; i < elems; i++) {
    if (i % 500 == 499) {
      CHECK(db_end_trans(h));
      CHECK(db_start_trans(h, 2, 1));
    }
    char name[32];
    snprintf(name, sizeof name, "e%06d.c", i);
    db_dbid_t e = create(h, VOB_MTYPE_FILE_ELEM, nullptr, etype),
              b = create(h, VOB_MTYPE_BRANCH, nullptr, btype);
    CHECK(db_elem_sprout_main_branch(h, e, b));
    for (int v = 0; v < vers; v++) {
      db_ctime_t t{1000000 + i, v};
      CHECK(db_branch_add_ver(h, b, create(h, VOB_MTYPE_VERSION, nullptr, 0), &t));
    }
    CHECK(db_nsdir_ver_catalog_obj(h, dirvers[(size_t)i % dirvers.size()], name, e));
  }
  CHECK(db_end_trans(h));
  CHECK(db_close_db(h));
}

struct Run {
  double secs = 0, longest = 0, cpu = 0;
  int64_t page_requests = 0, page_reads = 0;  // of the page cache, a measure free of machine load
};

void page_stats_start() {
  dbk_stats_zero();
}
void page_stats_end(Run& r) {
  int64_t hits = 0;
  dbk_stats_get(&r.page_requests, &hits, &r.page_reads);
}

double cpu_secs() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec / 1e6 +
         (double)ru.ru_stime.tv_sec + (double)ru.ru_stime.tv_usec / 1e6;
}

Run dump(const std::string& dir, const std::string& out) {
  Run r;
  db_handle_t* h = nullptr;
  CHECK(db_open_db_no_trans("dump_bench", dir.c_str(), 1, pages(), 0, &h));
  fs::create_directories(out);
  double t0 = now(), c0 = cpu_secs();
  page_stats_start();
  int32_t id = 0, sw = 0, done = 0;
  CHECK(db_dump_open(h, out.c_str(), 0, &id));
  long steps = 0;
  while (!done) {
    char buf[512];
    double t = now();
    CHECK(db_dump_more(h, id, sizeof buf, buf, &sw, &done));
    r.longest = std::max(r.longest, now() - t);
    if (getenv("DUMP_BENCH_STEPS") && now() - t > 0.01)
      fprintf(stderr, "step %ld %.4f s: %s\n", steps, now() - t, buf);
    steps++;
    if (getenv("DUMP_BENCH_STOP") && steps >= atol(getenv("DUMP_BENCH_STOP"))) exit(0);
    if (sw) CHECK(db_end_trans(h));
  }
  CHECK(db_dump_close(h, &id));
  if (h->trans_kind) CHECK(db_end_trans(h));
  page_stats_end(r);
  r.secs = now() - t0;
  r.cpu = cpu_secs() - c0;
  CHECK(db_close_db(h));
  return r;
}

#ifndef DUMP_BENCH_53
Run load(const std::string& in, const std::string& dir) {
  Run r;
  fs::create_directories(dir);
  CHECK(db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG));
  db_handle_t* h = nullptr;
  CHECK(db_open_db_no_trans("dump_bench", dir.c_str(), 2, pages(), 0, &h));
  double t0 = now(), c0 = cpu_secs();
  page_stats_start();
  int32_t id = 0, done = 0, dumped = 0;
  CHECK(db_load_open(h, in.c_str(), 80, &dumped, &id));
  while (!done) {
    char buf[512];
    double t = now();
    CHECK(db_load_more(h, id, sizeof buf, buf, &done));
    r.longest = std::max(r.longest, now() - t);
    if (getenv("DUMP_BENCH_STEPS") && now() - t > 0.01)
      fprintf(stderr, "load step %.4f s: %s\n", now() - t, buf);
  }
  CHECK(db_load_close(h, &id));
  page_stats_end(r);
  r.secs = now() - t0;
  r.cpu = cpu_secs() - c0;
  CHECK(db_close_db(h));
  return r;
}
#endif

void build_sqlite(const std::string& path, int elems, int dirs, int vers) {
  sqlite3* db = bench::sqlite_open(path);
  sql(db,
      "CREATE TABLE obj(id INTEGER PRIMARY KEY, oid BLOB UNIQUE, mtype INT, name TEXT, type INT);"
      "CREATE TABLE branch(id INTEGER PRIMARY KEY, elem INT, next INT);"
      "CREATE TABLE version(id INTEGER PRIMARY KEY, branch INT, num INT, sec INT, usec INT);"
      "CREATE TABLE dirent(dirver INT, name TEXT, obj INT, PRIMARY KEY(dirver, name));"
      "CREATE INDEX version_branch ON version(branch, num);");
  sql(db, "BEGIN");
  long id = 0;
  auto obj = [&](int mtype, int type) {
    char text[160];
    snprintf(text, sizeof text, "INSERT INTO obj VALUES(%ld, randomblob(16), %d, NULL, %d)", ++id,
             mtype, type);
    sql(db, text);
    return id;
  };
  std::vector<long> dirvers;
  for (int d = 0; d < dirs; d++) {
    obj(2, 1);
    obj(11, 2);
    dirvers.push_back(obj(3, 0));
  }
  for (int i = 0; i < elems; i++) {
    if (i % 500 == 499) sql(db, "COMMIT; BEGIN");
    long e = obj(5, 1), b = obj(11, 2);
    char text[200];
    snprintf(text, sizeof text, "INSERT INTO branch VALUES(%ld, %ld, %d)", b, e, vers);
    sql(db, text);
    for (int v = 0; v < vers; v++) {
      snprintf(text, sizeof text, "INSERT INTO version VALUES(%ld, %ld, %d, %d, %d)", obj(8, 0), b,
               v, 1000000 + i, v);
      sql(db, text);
    }
    snprintf(text, sizeof text, "INSERT INTO dirent VALUES(%ld, 'e%06d.c', %ld)",
             dirvers[(size_t)i % dirvers.size()], i, e);
    sql(db, text);
  }
  sql(db, "COMMIT");
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return fprintf(stderr, "usage: dump_bench SCHEMA_DIR [ELEMENTS] [DIRS] [VERSIONS]\n"), 2;
  const bool dump_only = argc > 2 && strcmp(argv[2], "--dump-only") == 0;
  const bool load_only = argc > 2 && strcmp(argv[2], "--load-only") == 0;
  if ((dump_only || load_only) && argc < 5)
    return fprintf(stderr,
                   "usage: dump_bench SCHEMA_DIR --dump-only REPO_DIR DUMP_DIR\n"
                   "       dump_bench SCHEMA_DIR --load-only DUMP_DIR NEW_REPO_DIR\n"),
           2;
  int elems = dump_only || load_only ? 0
              : argc > 2             ? atoi(argv[2])
                                     : 20000,
      dirs = argc > 3 ? atoi(argv[3]) : 200, vers = argc > 4 ? atoi(argv[4]) : 5;
  bench::TempHome root("dump_bench", argv[1]);
  if (dump_only) {
    Run d = dump(argv[3], argv[4]);
    printf(
        "dump: %.3f s (cpu %.3f s, %ju bytes, longest step %.4f s), peak RSS %ld kB, page cache "
        "%lld requests, "
        "%lld reads\n",
        d.secs, d.cpu, disk_bytes(argv[4]), d.longest, peak_rss_kb(RUSAGE_SELF),
        (long long)d.page_requests, (long long)d.page_reads);
    root.remove();
    return 0;
  }
#ifndef DUMP_BENCH_53
  if (load_only) {
    Run l = load(argv[3], argv[4]);
    printf(
        "reload: %.3f s (cpu %.3f s, longest step %.4f s), peak RSS %ld kB, page cache %lld "
        "requests, %lld reads\n",
        l.secs, l.cpu, l.longest, peak_rss_kb(RUSAGE_SELF), (long long)l.page_requests,
        (long long)l.page_reads);
    root.remove();
    return 0;
  }
#endif
  fs::create_directories(root / "a");
  build_ours((root / "a").string(), elems, dirs, vers);
  build_sqlite((root / "s.db").string(), elems, dirs, vers);

  Run d = dump((root / "a").string(), (root / "dump").string());
#ifdef DUMP_BENCH_53
  // The schema-80 engine never loads beside this one: the move to 80 is the
  // reformat's own program, timed as a child like the sqlite3 side.
  Run l;
  {
    const std::string tvdb = (fs::path(argv[1]) / ".." / "bin" / "tvdb").string();
    const std::string rss = access("/usr/bin/time", X_OK) == 0
                                ? "/usr/bin/time -f %M -o " + (root / "rss0").string() + " "
                                : std::string();
    double t = now();
    if (bench::run_shell(rss + tvdb + " load " + (root / "dump").string() + " " +
                         (root / "b").string() + " 80 > /dev/null") != 0)
      return fprintf(stderr, "dump53_bench: tvdb load failed\n"), 1;
    l.secs = now() - t;
  }
#else
  Run l = load((root / "dump").string(), (root / "b").string());
#endif
  long ours_rss = peak_rss_kb(RUSAGE_SELF);
#ifdef DUMP_BENCH_53
  if (FILE* f = fopen((root / "rss0").c_str(), "r")) {
    long kb = 0;
    if (fscanf(f, "%ld", &kb) == 1) ours_rss = std::max(ours_rss, kb);
    fclose(f);
  }
#endif

  std::string s = (root / "s.db").string(), sd = (root / "s.sql").string(),
              s2 = (root / "s2.db").string();
  double t0 = now();
  // A spawned child starts from its parent's peak RSS, so the sqlite3
  // program's own peak comes from time(1), whose child starts small.
  const bool timed = access("/usr/bin/time", X_OK) == 0;
  auto sqlite3 = [&](const char* tag) {
    return timed ? "/usr/bin/time -f %M -o " + (root / tag).string() + " sqlite3 "
                 : std::string("sqlite3 ");
  };
  if (bench::run_shell(sqlite3("rss1") + s + " .dump > " + sd) != 0) return 1;
  double sdump = now() - t0;
  t0 = now();
  if (bench::run_shell(sqlite3("rss2") + s2 + " < " + sd) != 0) return 1;
  double sload = now() - t0;
  long sqlite_rss = timed ? 0 : peak_rss_kb(RUSAGE_CHILDREN);
  for (const char* tag : {"rss1", "rss2"}) {
    FILE* f = timed ? fopen((root / tag).c_str(), "r") : nullptr;
    long kb = 0;
    if (f && fscanf(f, "%ld", &kb) == 1) sqlite_rss = std::max(sqlite_rss, kb);
    if (f) fclose(f);
  }

  printf("elements %d, dirs %d, versions %d\n", elems, dirs, vers);
  printf(
      "dump:   ours %.3f s (cpu %.3f s, %ju bytes, longest step %.4f s)  sqlite %.3f s (%ju bytes) "
      " ratio %.2f\n",
      d.secs, d.cpu, disk_bytes(root / "dump"), d.longest, sdump, (uintmax_t)fs::file_size(sd),
      sdump > 0 ? d.secs / sdump : 0.0);
  printf("reload: ours %.3f s (cpu %.3f s, longest step %.4f s)  sqlite %.3f s  ratio %.2f\n",
         l.secs, l.cpu, l.longest, sload, sload > 0 ? l.secs / sload : 0.0);
  printf("peak RSS: ours %ld kB, sqlite3 %ld kB\n", ours_rss, sqlite_rss);
#ifdef DUMP_BENCH_53
  printf("schema 53, reloaded into schema 80 by tvdb\n");
  bench::Results results("dump53");
  const std::string n = std::to_string(elems) + " elements 53 to 80";
#else
  bench::Results results("dump");
  const std::string n = std::to_string(elems) + " elements";
#endif
  results.add("dump " + n, "sqlite3 .dump", 1, d.secs, sdump, "s", true, 3);
  results.add("reload " + n, "sqlite3 reload", 1, l.secs, sload, "s", true, 3);
  results.add("reload per element " + n, "sqlite3 reload", 1, l.secs / elems * 1e6,
              sload / elems * 1e6, "us", true, 3);
  printf("page cache: dump %lld requests, %lld reads; reload %lld requests, %lld reads\n",
         (long long)d.page_requests, (long long)d.page_reads, (long long)l.page_requests,
         (long long)l.page_reads);
  if (getenv("DUMP_BENCH_KEEP"))
    printf("kept %s\n", root.path().c_str());
  else
    root.remove();
  return 0;
}
