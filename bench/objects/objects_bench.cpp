// objects_bench - the repository database's object workload against SQLite.
//
//   objects_bench SCHEMA_DIR [ELEMENTS] [DIRS] [VERSIONS] [BIG] [LOOKUPS]
//
// Defaults: 20,000 file elements in 200 directories, each with a main
// branch and 5 versions, one write transaction per element as a command
// would; then one directory of 5,000 entries listed, every version tree
// walked, and 100,000 names resolved.  SQLite runs the same steps on an
// equivalent schema with its indexes, WAL, synchronous=FULL and one BEGIN
// IMMEDIATE ... COMMIT per element.  Ours runs twice: in shared mode through
// the lock manager LOCKMGR names, as a repository client opens it, and in
// the one-user mode.  Prints wall seconds per phase and the on-disk bytes of
// each store.  Run under objects.sh, which adds a private lock manager and
// counts syncs.  Built twice: objects_bench on the current schema's engine,
// objects53_bench (OBJECTS_BENCH_53) on the schema-53 engine.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "bench/db.h"
#include "bench/sqlite.h"
#include "bench/syncs.h"

namespace fs = std::filesystem;

namespace {

using bench::now;
using bench::prep;
using bench::sql;

db_dbid_t create(db_handle_t* h, int32_t mtype, const char* name, db_dbid_t type) {
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t d = 0;
  CHECK(db_obj_create(h, &oid, mtype, name, type, 0, nullptr, &d));
  return d;
}

struct Sizes {
  int elems = 20000, dirs = 200, vers = 5, big = 5000, lookups = 100000;
};

struct Phase {
  double build = 0, list = 0, walk = 0, resolve = 0;
  double syncs = 0;  // per element, while building
};

Phase ours(const std::string& dir, const Sizes& z, bool shared) {
  Phase p;
  CHECK(db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG));
  db_handle_t* h = nullptr;
  CHECK(bench::db_open("objects_bench", dir, shared, &h));
  double t0 = now();
  CHECK(db_start_trans(h, 2, 1));
  db_dbid_t etype = create(h, VOB_MTYPE_ELEM_TYPE, "file", 0),
            btype = create(h, VOB_MTYPE_BRANCH_TYPE, "main", 0);
  std::vector<db_dbid_t> dirvers;
  for (int d = 0; d <= z.dirs; d++) {  // the last one is the big directory
    db_dbid_t de = create(h, VOB_MTYPE_NSDIR_ELEM, nullptr, etype),
              b = create(h, VOB_MTYPE_BRANCH, nullptr, btype);
    db_dbid_t dv = create(h, VOB_MTYPE_NSDIR_VERSION, nullptr, 0);
    CHECK(db_elem_sprout_main_branch(h, de, b));
    CHECK(db_branch_add_ver(h, b, dv, nullptr));
    dirvers.push_back(dv);
  }
  CHECK(db_end_trans(h));
  std::vector<db_dbid_t> elems;
  char name[32];
  const long syncs0 = bench::syncs;
  for (int i = 0; i < z.elems; i++) {
    CHECK(db_start_trans(h, 2, 1));
    db_dbid_t e = create(h, VOB_MTYPE_FILE_ELEM, nullptr, etype),
              b = create(h, VOB_MTYPE_BRANCH, nullptr, btype);
    CHECK(db_elem_sprout_main_branch(h, e, b));
    for (int v = 0; v < z.vers; v++) {
      db_dbid_t ver = create(h, VOB_MTYPE_VERSION, nullptr, 0);
      db_ctime_t t{1000000 + i, v};
      CHECK(db_branch_add_ver(h, b, ver, &t));
    }
    snprintf(name, sizeof name, "f%06d.c", i);
    CHECK(db_nsdir_ver_catalog_obj(h, dirvers[(size_t)(i % z.dirs)], name, e));
    if (i < z.big) {
      snprintf(name, sizeof name, "big%06d.c", i);
      CHECK(db_nsdir_ver_catalog_obj(h, dirvers.back(), name, e));
    }
    CHECK(db_end_trans(h));
    elems.push_back(e);
  }
  p.syncs = double(bench::syncs - syncs0) / z.elems;
  p.build = now() - t0;
  t0 = now();
  std::vector<char> text(65536);
  std::vector<db_nsent_t> ents(1024);
  int32_t last = 0, used = 0, count = 0, done = 0, listed = 0;
  do {
    CHECK(db_nsdir_ver_next_entries(h, dirvers.back(), 0, last, text.data(), (int32_t)text.size(),
                                    &used, ents.data(), (int32_t)ents.size(), &count, &done));
    listed += count;
    if (count) last = ents[(size_t)count - 1].number;
  } while (!done);
  CHECK(db_end_trans(h));
  p.list = now() - t0;
  if (listed != (z.big < z.elems ? z.big : z.elems))
    fprintf(stderr, "objects_bench: listed %d\n", listed);
  t0 = now();
  std::vector<db_dbid_t> vers(64);
  for (size_t i = 0; i < elems.size(); i++) {
    db_dbid_t b = 0;
    CHECK(db_elem_get_main_branch(h, elems[i], &b));
    int32_t cursor = 0;
    do CHECK(db_branch_next_vers(h, b, &cursor, 64, vers.data(), &count));
    while (cursor);
    if (i % 1000 == 999) CHECK(db_end_trans(h));
  }
  CHECK(db_end_trans(h));
  p.walk = now() - t0;
  t0 = now();
  unsigned seed = 1;
  for (int i = 0; i < z.lookups; i++) {
    seed = seed * 1103515245u + 12345u;
    int k = (int)((seed >> 8) % (unsigned)z.elems);
    snprintf(name, sizeof name, "f%06d.c", k);
    db_dbid_t o = 0;
    CHECK(db_nsdir_ver_lookup_entry(h, dirvers[(size_t)(k % z.dirs)], name, &o));
    if (i % 1000 == 999) CHECK(db_end_trans(h));
  }
  CHECK(db_end_trans(h));
  p.resolve = now() - t0;
  CHECK(db_close_db(h));
  return p;
}

Phase theirs(const std::string& file, const Sizes& z) {
  Phase p;
  sqlite3* s = bench::sqlite_open(file);
  sql(s,
      "CREATE TABLE obj(dbid INTEGER PRIMARY KEY, oid BLOB NOT NULL, mtype INTEGER, name TEXT, "
      "type INTEGER,"
      " flags INTEGER, master INTEGER);"
      "CREATE INDEX obj_oid ON obj(oid); CREATE INDEX obj_name ON obj(name) WHERE name IS NOT NULL;"
      "CREATE TABLE bra(dbid INTEGER PRIMARY KEY, type INTEGER, elem INTEGER, parent INTEGER, "
      "sprout INTEGER,"
      " next_gen INTEGER);"
      "CREATE INDEX bra_sub ON bra(parent, type, dbid); CREATE INDEX bra_named ON bra(type, elem, "
      "dbid);"
      "CREATE TABLE ver(dbid INTEGER PRIMARY KEY, elem INTEGER, bra INTEGER, gen INTEGER, sec "
      "INTEGER,"
      " usec INTEGER, ckout INTEGER);"
      "CREATE INDEX ver_bra_gen ON ver(bra, gen, dbid);"
      "CREATE TABLE nsent(dirver INTEGER, number INTEGER, name TEXT, obj INTEGER, PRIMARY "
      "KEY(dirver, number));"
      "CREATE INDEX nsent_name ON nsent(dirver, name); CREATE INDEX nsent_obj ON nsent(obj, "
      "dirver);");
  sqlite3_stmt *obj, *bra, *ver, *gen, *ent;
  obj = prep(s,
             "INSERT INTO obj(oid, mtype, name, type, flags, master) "
             "VALUES(randomblob(16), ?, NULL, ?, 0, 0)");
  bra = prep(s, "INSERT INTO bra VALUES(?, ?, ?, ?, 0, 0)");
  ver = prep(s, "INSERT INTO ver VALUES(?, ?, ?, ?, ?, ?, 0)");
  gen = prep(s, "UPDATE bra SET next_gen = next_gen + 1 WHERE dbid = ?");
  ent = prep(s,
             "INSERT INTO nsent VALUES(?1, (SELECT coalesce(max(number), 2) + 1 FROM nsent "
             "WHERE dirver = ?1), ?2, ?3)");
  auto mk = [&](int mtype, int64_t type) {
    sqlite3_bind_int(obj, 1, mtype);
    sqlite3_bind_int64(obj, 2, type);
    sqlite3_step(obj);
    sqlite3_reset(obj);
    return sqlite3_last_insert_rowid(s);
  };
  auto branch = [&](int64_t b, int64_t type, int64_t elem) {
    sqlite3_bind_int64(bra, 1, b);
    sqlite3_bind_int64(bra, 2, type);
    sqlite3_bind_int64(bra, 3, elem);
    sqlite3_bind_int64(bra, 4, elem);
    sqlite3_step(bra);
    sqlite3_reset(bra);
  };
  auto version = [&](int64_t v, int64_t elem, int64_t b, int g, int sec, int usec) {
    sqlite3_bind_int64(ver, 1, v);
    sqlite3_bind_int64(ver, 2, elem);
    sqlite3_bind_int64(ver, 3, b);
    sqlite3_bind_int(ver, 4, g);
    sqlite3_bind_int(ver, 5, sec);
    sqlite3_bind_int(ver, 6, usec);
    sqlite3_step(ver);
    sqlite3_reset(ver);
    sqlite3_bind_int64(gen, 1, b);
    sqlite3_step(gen);
    sqlite3_reset(gen);
  };
  auto entry = [&](int64_t dv, const char* name, int64_t o) {
    sqlite3_bind_int64(ent, 1, dv);
    sqlite3_bind_text(ent, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ent, 3, o);
    if (sqlite3_step(ent) != SQLITE_DONE) {
      fprintf(stderr, "objects_bench: sqlite: %s\n", sqlite3_errmsg(s));
      exit(1);
    }
    sqlite3_reset(ent);
  };
  double t0 = now();
  sql(s, "BEGIN IMMEDIATE");
  int64_t etype = mk(13, 0), btype = mk(14, 0);
  std::vector<int64_t> dirvers, elems, bras;
  for (int d = 0; d <= z.dirs; d++) {
    int64_t de = mk(2, etype), b = mk(11, btype), dv = mk(3, 0);
    branch(b, btype, de);
    version(dv, de, b, 0, 0, 0);
    dirvers.push_back(dv);
  }
  sql(s, "COMMIT");
  char name[32];
  const long syncs0 = bench::syncs;
  for (int i = 0; i < z.elems; i++) {
    sql(s, "BEGIN IMMEDIATE");
    int64_t e = mk(5, etype), b = mk(11, btype);
    branch(b, btype, e);
    for (int v = 0; v < z.vers; v++) version(mk(8, 0), e, b, v, 1000000 + i, v);
    snprintf(name, sizeof name, "f%06d.c", i);
    entry(dirvers[(size_t)(i % z.dirs)], name, e);
    if (i < z.big) {
      snprintf(name, sizeof name, "big%06d.c", i);
      entry(dirvers.back(), name, e);
    }
    sql(s, "COMMIT");
    elems.push_back(e);
    bras.push_back(b);
  }
  p.syncs = double(bench::syncs - syncs0) / z.elems;
  p.build = now() - t0;
  t0 = now();
  sqlite3_stmt* list;
  list = prep(s, "SELECT number, obj, name FROM nsent WHERE dirver = ? ORDER BY number");
  sql(s, "BEGIN");
  sqlite3_bind_int64(list, 1, dirvers.back());
  int listed = 0;
  while (sqlite3_step(list) == SQLITE_ROW) listed++;
  sqlite3_finalize(list);
  sql(s, "COMMIT");
  p.list = now() - t0;
  (void)listed;
  t0 = now();
  sqlite3_stmt *mainb, *vers;
  mainb = prep(s, "SELECT dbid FROM bra WHERE parent = ? ORDER BY type, dbid LIMIT 1");
  vers = prep(s, "SELECT dbid FROM ver WHERE bra = ? AND gen >= 0 ORDER BY gen");
  sql(s, "BEGIN");
  for (size_t i = 0; i < elems.size(); i++) {
    sqlite3_bind_int64(mainb, 1, elems[i]);
    int64_t b = sqlite3_step(mainb) == SQLITE_ROW ? sqlite3_column_int64(mainb, 0) : 0;
    sqlite3_reset(mainb);
    sqlite3_bind_int64(vers, 1, b);
    while (sqlite3_step(vers) == SQLITE_ROW) {
    }
    sqlite3_reset(vers);
  }
  sql(s, "COMMIT");
  p.walk = now() - t0;
  t0 = now();
  sqlite3_stmt* look;
  look = prep(s, "SELECT obj FROM nsent WHERE dirver = ? AND name = ?");
  unsigned seed = 1;
  sql(s, "BEGIN");
  for (int i = 0; i < z.lookups; i++) {
    seed = seed * 1103515245u + 12345u;
    int k = (int)((seed >> 8) % (unsigned)z.elems);
    snprintf(name, sizeof name, "f%06d.c", k);
    sqlite3_bind_int64(look, 1, dirvers[(size_t)(k % z.dirs)]);
    sqlite3_bind_text(look, 2, name, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(look) != SQLITE_ROW) exit(1);
    sqlite3_reset(look);
  }
  sql(s, "COMMIT");
  p.resolve = now() - t0;
  for (sqlite3_stmt* st : {obj, bra, ver, gen, ent, mainb, vers, look}) sqlite3_finalize(st);
  sqlite3_close(s);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr,
            "usage: objects_bench SCHEMA_DIR [ELEMENTS] [DIRS] [VERSIONS] [BIG] [LOOKUPS]\n");
    return 2;
  }
  Sizes z;
  int* fields[] = {&z.elems, &z.dirs, &z.vers, &z.big, &z.lookups};
  for (int i = 2; i < argc && i < 7; i++)
    *fields[i - 2] = atoi(argv[i]) > 0 ? atoi(argv[i]) : *fields[i - 2];
  bench::TempHome home("objects-bench", argv[1]);
  fs::create_directories(home / "db");
  fs::create_directories(home / "db1");
  fs::create_directories(home / "sqlite");
  // OBJECTS_BENCH_ONLY: "db", "db1" or "sqlite", one side (for fsync counts).
  const bench::Sides run("OBJECTS_BENCH_ONLY");
  Phase a{}, a1{}, b{};
  if (run.shared) a = ours((home / "db").string(), z, true);
  if (run.single) a1 = ours((home / "db1").string(), z, false);
  if (run.sqlite) b = theirs((home / "sqlite" / "objects.sqlite").string(), z);
  printf("%d elements in %d directories, %d versions each; %d-entry listing; %d lookups\n", z.elems,
         z.dirs, z.vers, z.big, z.lookups);
#ifdef OBJECTS_BENCH_53
  printf("schema 53\n");
  bench::PhaseTable table("objects53");
#else
  bench::PhaseTable table("objects");
#endif
  table.add("build (1 tx/element)", a.build, a1.build, b.build);
  table.add("list big directory", a.list, a1.list, b.list);
  table.add("walk version trees", a.walk, a1.walk, b.walk);
  table.add("resolve names", a.resolve, a1.resolve, b.resolve);
  table.print(22);
  printf("%-22s %10ju %10ju %10ju\n", "bytes on disk",
         run.shared ? bench::disk_bytes(home / "db") : 0,
         run.single ? bench::disk_bytes(home / "db1") : 0,
         run.sqlite ? bench::disk_bytes(home / "sqlite") : 0);
  printf("%-22s %10.2f %10.2f %10.2f\n", "syncs per element", a.syncs, a1.syncs, b.syncs);
  home.remove();
  return 0;
}
