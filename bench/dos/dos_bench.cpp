// dos_bench - what the make engine stores in a repository, against SQLite.
//
//   dos_bench SCHEMA_DIR [DOS] [VIEWS] [UPDATES] [NAMES]
//
// Defaults: 100,000 derived objects in 2,000 views, each with its own
// configuration record, one write transaction per derived object; then
// 200,000 link-count updates, one area-2 write transaction each; a reuse
// search by name for each of 1,000 names, every candidate walked; and the
// deletion of the stranded configuration records by age, after every
// derived object was deleted (that step untimed), 1,000 per transaction.
// SQLite runs the same steps on equivalent tables and indexes, WAL,
// synchronous=FULL and one BEGIN IMMEDIATE ... COMMIT per step.  Ours runs
// twice: in shared mode through the lock manager LOCKMGR names, as a
// repository client opens it, and in the one-user mode.  Prints wall seconds
// per phase.  Run under dos.sh, which adds a private lock manager and counts
// fsyncs.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

struct Sizes {
  int dos = 100000, views = 2000, updates = 200000, names = 1000;
};

struct Phase {
  double build = 0, counts = 0, search = 0, strands = 0;
  double syncs = 0;  // per write transaction, building and counting
};

// Derived object i: its name, view and matching words.
void name_of(int i, const Sizes& z, char* buf, size_t n) {
  snprintf(buf, n, "obj%05d.o", i % z.names);
}
uint32_t shop1_of(int i) {
  return 100 + (uint32_t)(i % 7);
}

Phase ours(const std::string& dir, const Sizes& z, bool shared) {
  Phase p;
  CHECK(db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG));
  db_handle_t* h = nullptr;
  CHECK(bench::db_open("dos_bench", dir, shared, &h));
  CHECK(db_start_trans(h, 2, 1));
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t dir_elem = 0;
  CHECK(db_obj_create(h, &oid, VOB_MTYPE_NSDIR_ELEM, nullptr, 0, 0, nullptr, &dir_elem));
  std::vector<db_dbid_t> views;
  std::vector<tbs_uuid_t> uuids((size_t)z.views);
  for (int v = 0; v < z.views; v++) {
    tbs_uuid_create(&uuids[(size_t)v]);
    db_dbid_t view = 0;
    int32_t created = 0;
    CHECK(db_view_create(h, &uuids[(size_t)v], "host", "/views/v", &view, &created));
    views.push_back(view);
  }
  CHECK(db_end_trans(h));
  std::vector<db_dbid_t> dos;
  std::vector<tbs_oid_t> oids((size_t)z.dos);
  char name[32], body[64];
  double t0 = now();
  const long syncs0 = bench::syncs;
  for (int i = 0; i < z.dos; i++) {
    CHECK(db_start_trans(h, 2, 1));
    tbs_oid_create(&oids[(size_t)i]);
    db_dbid_t d = 0, cr = 0;
    CHECK(db_obj_create(h, &oids[(size_t)i], VOB_MTYPE_DO, nullptr, 0, 0, nullptr, &d));
    int len = snprintf(body, sizeof body, "build of %d with rules and inputs", i);
    db_cr_data_t data{1, (uint32_t)len, body};
    CHECK(db_cr_create2(h, 0, &data, &oids[(size_t)i], 1, nullptr, 0, shop1_of(i), 0, nullptr, 0,
                        (int64_t)time(nullptr) - 7200, &cr));
    name_of(i, z, name, sizeof name);
    const char* nm = name;
    CHECK(db_do_set_info(h, d, &dir_elem, &nm, 1, 0, views[(size_t)(i % z.views)], 0, cr));
    CHECK(db_end_trans(h));
    dos.push_back(d);
  }
  p.build = now() - t0;
  t0 = now();
  unsigned seed = 1;
  for (int i = 0; i < z.updates; i++) {
    seed = seed * 1103515245u + 12345u;
    size_t k = (seed >> 8) % (unsigned)z.dos;
    CHECK(db_start_trans(h, 2, 2));
    int32_t st = db_do_lc_update(h, &oids[k], &uuids[k % (size_t)z.views], i % 4 == 3 ? -1 : 1);
    if (st != 0 && st != 2) CHECK(st);
    CHECK(db_end_trans(h));
  }
  p.counts = now() - t0;
  p.syncs = double(bench::syncs - syncs0) / (z.dos + z.updates);
  t0 = now();
  long found = 0;
  for (int n = 0; n < z.names; n++) {
    name_of(n, z, name, sizeof name);
    int32_t cur = 0;
    do {
      db_dbid_t one = 0;
      CHECK(db_next_shopping_dos(h, dir_elem, name, shop1_of(n), 0, &cur, nullptr, 0, &one));
      if (cur) found++;
    } while (cur);
    if (n % 100 == 99) CHECK(db_end_trans(h));
  }
  CHECK(db_end_trans(h));
  p.search = now() - t0;
  for (size_t i = 0; i < dos.size(); i++) {
    if (i % 1000 == 0) CHECK(db_start_trans(h, 2, 1));
    CHECK(db_obj_delete(h, dos[i]));
    if (i % 1000 == 999 || i + 1 == dos.size()) CHECK(db_end_trans(h));
  }
  t0 = now();
  int32_t deleted = 0, left = 1;
  while (left > 0) {
    CHECK(db_start_trans(h, 2, 1));
    CHECK(db_cr_delete_strands(h, 0, 3600, 1000, &deleted, &left));
    CHECK(db_end_trans(h));
    if (deleted == 0) break;
  }
  p.strands = now() - t0;
  if (found < z.dos / z.names / 7) fprintf(stderr, "dos_bench: only %ld candidates\n", found);
  CHECK(db_close_db(h));
  return p;
}

void run(sqlite3* s, sqlite3_stmt* st) {
  int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "dos_bench: sqlite: %s\n", sqlite3_errmsg(s));
    exit(1);
  }
  sqlite3_reset(st);
}

Phase theirs(const std::string& file, const Sizes& z) {
  Phase p;
  sqlite3* s = bench::sqlite_open(file);
  sql(s,
      "CREATE TABLE obj(dbid INTEGER PRIMARY KEY, oid BLOB NOT NULL, mtype INTEGER);"
      "CREATE INDEX obj_oid ON obj(oid);"
      "CREATE TABLE view(dbid INTEGER PRIMARY KEY, uuid BLOB, refs INTEGER);"
      "CREATE TABLE dobj(dbid INTEGER PRIMARY KEY, in_container INTEGER, holder INTEGER, pool "
      "INTEGER,"
      " storage INTEGER, cr INTEGER);"
      "CREATE INDEX dobj_storage ON dobj(storage, dbid);"
      "CREATE TABLE do_name(do INTEGER, dir INTEGER, shop1 INTEGER, shop2 INTEGER, pairs BLOB, "
      "name TEXT,"
      " in_container INTEGER);"
      "CREATE INDEX do_name_key ON do_name(dir, name, shop1, shop2, in_container DESC, do DESC);"
      "CREATE INDEX do_name_do ON do_name(do);"
      "CREATE TABLE lc(oid BLOB PRIMARY KEY, total INTEGER) WITHOUT ROWID;"
      "CREATE TABLE view_lc(oid BLOB, view BLOB, count INTEGER, PRIMARY KEY(oid, view)) WITHOUT "
      "ROWID;"
      "CREATE INDEX view_lc_view ON view_lc(view, oid);"
      "CREATE TABLE cr(dbid INTEGER PRIMARY KEY, view INTEGER, refs INTEGER, body BLOB, shop1 "
      "INTEGER,"
      " shop2 INTEGER, pairs BLOB, subs BLOB, ctime INTEGER);"
      "CREATE INDEX cr_stranded ON cr(dbid) WHERE refs = 0;"
      "CREATE TABLE cr_do(oid BLOB PRIMARY KEY, cr INTEGER) WITHOUT ROWID;"
      "CREATE INDEX cr_do_cr ON cr_do(cr);");
  sqlite3_stmt* obj = prep(s, "INSERT INTO obj(oid, mtype) VALUES(?, 9)");
  sqlite3_stmt* crn =
      prep(s, "INSERT INTO cr(view, refs, body, shop1, shop2, ctime) VALUES(0, 0, ?, ?, 0, ?)");
  sqlite3_stmt* crdo = prep(s, "INSERT INTO cr_do VALUES(?, ?)");
  sqlite3_stmt* dobj = prep(s, "INSERT INTO dobj VALUES(?, 0, ?, 0, ?, ?)");
  sqlite3_stmt* dname = prep(s, "INSERT INTO do_name VALUES(?, ?, ?, 0, NULL, ?, 0)");
  sqlite3_stmt* crref = prep(s, "UPDATE cr SET refs = refs + 1 WHERE dbid = ?");
  sqlite3_stmt* vref = prep(s, "UPDATE view SET refs = refs + 1 WHERE dbid = ?");
  sql(s, "BEGIN IMMEDIATE");
  for (int v = 1; v <= z.views; v++)
    sql(s, ("INSERT INTO view VALUES(" + std::to_string(v) + ", randomblob(16), 0)").c_str());
  sql(s, "COMMIT");
  std::vector<std::vector<uint8_t>> oids((size_t)z.dos, std::vector<uint8_t>(16));
  std::vector<std::vector<uint8_t>> uuids((size_t)z.views, std::vector<uint8_t>(16));
  for (auto& u : uuids) {
    tbs_uuid_t x;
    tbs_uuid_create(&x);
    memcpy(u.data(), x.bytes, 16);
  }
  char name[32], body[64];
  double t0 = now();
  const long syncs0 = bench::syncs;
  for (int i = 0; i < z.dos; i++) {
    tbs_oid_t o;
    tbs_oid_create(&o);
    memcpy(oids[(size_t)i].data(), o.bytes, 16);
    sql(s, "BEGIN IMMEDIATE");
    sqlite3_bind_blob(obj, 1, o.bytes, 16, SQLITE_STATIC);
    run(s, obj);
    int64_t d = sqlite3_last_insert_rowid(s);
    int len = snprintf(body, sizeof body, "build of %d with rules and inputs", i);
    sqlite3_bind_blob(crn, 1, body, len, SQLITE_STATIC);
    sqlite3_bind_int(crn, 2, (int)shop1_of(i));
    sqlite3_bind_int64(crn, 3, (int64_t)time(nullptr) - 7200);
    run(s, crn);
    int64_t cr = sqlite3_last_insert_rowid(s);
    sqlite3_bind_blob(crdo, 1, o.bytes, 16, SQLITE_STATIC);
    sqlite3_bind_int64(crdo, 2, cr);
    run(s, crdo);
    int64_t view = 1 + i % z.views;
    sqlite3_bind_int64(dobj, 1, d);
    sqlite3_bind_int64(dobj, 2, view);
    sqlite3_bind_int64(dobj, 3, view);
    sqlite3_bind_int64(dobj, 4, cr);
    run(s, dobj);
    name_of(i, z, name, sizeof name);
    sqlite3_bind_int64(dname, 1, d);
    sqlite3_bind_int64(dname, 2, 1);
    sqlite3_bind_int(dname, 3, (int)shop1_of(i));
    sqlite3_bind_text(dname, 4, name, -1, SQLITE_STATIC);
    run(s, dname);
    sqlite3_bind_int64(crref, 1, cr);
    run(s, crref);
    sqlite3_bind_int64(vref, 1, view);
    run(s, vref);
    sql(s, "COMMIT");
  }
  p.build = now() - t0;
  sqlite3_stmt* lcget = prep(s, "SELECT total FROM lc WHERE oid = ?");
  sqlite3_stmt* lcnew = prep(s, "INSERT INTO lc VALUES(?, 0)");
  sqlite3_stmt* vget = prep(s, "SELECT count FROM view_lc WHERE oid = ? AND view = ?");
  sqlite3_stmt* vset = prep(s, "INSERT OR REPLACE INTO view_lc VALUES(?, ?, ?)");
  sqlite3_stmt* vdel = prep(s, "DELETE FROM view_lc WHERE oid = ? AND view = ?");
  sqlite3_stmt* lcset = prep(s, "UPDATE lc SET total = ? WHERE oid = ?");
  t0 = now();
  unsigned seed = 1;
  for (int i = 0; i < z.updates; i++) {
    seed = seed * 1103515245u + 12345u;
    size_t k = (seed >> 8) % (unsigned)z.dos;
    const int delta = i % 4 == 3 ? -1 : 1;
    const uint8_t* o = oids[k].data();
    const uint8_t* u = uuids[k % (size_t)z.views].data();
    sql(s, "BEGIN IMMEDIATE");
    sqlite3_bind_blob(lcget, 1, o, 16, SQLITE_STATIC);
    bool have = sqlite3_step(lcget) == SQLITE_ROW;
    int total = have ? sqlite3_column_int(lcget, 0) : 0;
    sqlite3_reset(lcget);
    if (have || delta > 0) {
      if (!have) {
        sqlite3_bind_blob(lcnew, 1, o, 16, SQLITE_STATIC);
        run(s, lcnew);
      }
      sqlite3_bind_blob(vget, 1, o, 16, SQLITE_STATIC);
      sqlite3_bind_blob(vget, 2, u, 16, SQLITE_STATIC);
      bool vhave = sqlite3_step(vget) == SQLITE_ROW;
      int count = vhave ? sqlite3_column_int(vget, 0) : 0;
      sqlite3_reset(vget);
      if (vhave || delta > 0) {
        count += delta;
        if (count == 0) {
          sqlite3_bind_blob(vdel, 1, o, 16, SQLITE_STATIC);
          sqlite3_bind_blob(vdel, 2, u, 16, SQLITE_STATIC);
          run(s, vdel);
        } else {
          sqlite3_bind_blob(vset, 1, o, 16, SQLITE_STATIC);
          sqlite3_bind_blob(vset, 2, u, 16, SQLITE_STATIC);
          sqlite3_bind_int(vset, 3, count);
          run(s, vset);
        }
        sqlite3_bind_int(lcset, 1, total + delta);
        sqlite3_bind_blob(lcset, 2, o, 16, SQLITE_STATIC);
        run(s, lcset);
      }
    }
    sql(s, "COMMIT");
  }
  p.counts = now() - t0;
  p.syncs = double(bench::syncs - syncs0) / (z.dos + z.updates);
  sqlite3_stmt* shop = prep(s,
                            "SELECT do FROM do_name WHERE dir = 1 AND name = ? AND shop1 = ? ORDER "
                            "BY shop2, in_container DESC, do DESC");
  t0 = now();
  sql(s, "BEGIN");
  for (int n = 0; n < z.names; n++) {
    name_of(n, z, name, sizeof name);
    sqlite3_bind_text(shop, 1, name, -1, SQLITE_STATIC);
    sqlite3_bind_int(shop, 2, (int)shop1_of(n));
    while (sqlite3_step(shop) == SQLITE_ROW) {
    }
    sqlite3_reset(shop);
  }
  sql(s, "COMMIT");
  p.search = now() - t0;
  // Every derived object deleted: its names and records go, its
  // configuration record is stranded with its time cleared.
  sqlite3_stmt* ddel = prep(s, "DELETE FROM dobj WHERE dbid = ?");
  sqlite3_stmt* ndel = prep(s, "DELETE FROM do_name WHERE do = ?");
  sqlite3_stmt* odel = prep(s, "DELETE FROM obj WHERE dbid = ?");
  sqlite3_stmt* crdrop = prep(s,
                              "UPDATE cr SET refs = 0, shop1 = 0, ctime = 0 WHERE dbid = (SELECT "
                              "cr FROM dobj WHERE dbid = ?)");
  sqlite3_stmt* crdodel =
      prep(s, "DELETE FROM cr_do WHERE cr = (SELECT cr FROM dobj WHERE dbid = ?)");
  for (int i = 0; i < z.dos; i++) {
    if (i % 1000 == 0) sql(s, "BEGIN IMMEDIATE");
    for (sqlite3_stmt* st : {crdodel, crdrop, ndel, ddel, odel}) {
      sqlite3_bind_int64(st, 1, i + 1);
      run(s, st);
    }
    if (i % 1000 == 999 || i + 1 == z.dos) sql(s, "COMMIT");
  }
  sqlite3_stmt* pick =
      prep(s, "SELECT dbid FROM cr WHERE refs = 0 AND (ctime = 0 OR ctime <= ?) LIMIT 1000");
  sqlite3_stmt* crdel = prep(s, "DELETE FROM cr WHERE dbid = ?");
  sqlite3_stmt* crdodel2 = prep(s, "DELETE FROM cr_do WHERE cr = ?");
  t0 = now();
  for (;;) {
    sql(s, "BEGIN IMMEDIATE");
    std::vector<int64_t> ids;
    sqlite3_bind_int64(pick, 1, (int64_t)time(nullptr) - 3600);
    while (sqlite3_step(pick) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(pick, 0));
    sqlite3_reset(pick);
    for (int64_t id : ids) {
      sqlite3_bind_int64(crdodel2, 1, id);
      run(s, crdodel2);
      sqlite3_bind_int64(crdel, 1, id);
      run(s, crdel);
    }
    sql(s, "COMMIT");
    if (ids.empty()) break;
  }
  p.strands = now() - t0;
  for (sqlite3_stmt* st :
       {obj,  crn,   crdo, dobj, dname, crref, vref,   lcget,   lcnew, vget,  vset,
        vdel, lcset, shop, ddel, ndel,  odel,  crdrop, crdodel, pick,  crdel, crdodel2})
    sqlite3_finalize(st);
  sqlite3_close(s);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: dos_bench SCHEMA_DIR [DOS] [VIEWS] [UPDATES] [NAMES]\n");
    return 2;
  }
  Sizes z;
  int* fields[] = {&z.dos, &z.views, &z.updates, &z.names};
  for (int i = 2; i < argc && i < 6; i++)
    *fields[i - 2] = atoi(argv[i]) > 0 ? atoi(argv[i]) : *fields[i - 2];
  bench::TempHome home("dos-bench", argv[1]);
  fs::create_directories(home / "db");
  fs::create_directories(home / "db1");
  fs::create_directories(home / "sqlite");
  // DOS_BENCH_ONLY: "db", "db1" or "sqlite", one side (for fsync counts).
  const bench::Sides run("DOS_BENCH_ONLY");
  Phase a{}, a1{}, b{};
  if (run.shared) a = ours((home / "db").string(), z, true);
  if (run.single) a1 = ours((home / "db1").string(), z, false);
  if (run.sqlite) b = theirs((home / "sqlite" / "dos.sqlite").string(), z);
  printf(
      "%d derived objects in %d views, each with a configuration record; %d link-count updates; %d "
      "names\n",
      z.dos, z.views, z.updates, z.names);
  bench::PhaseTable table("dos");
  table.add("build (1 tx/DO)", a.build, a1.build, b.build);
  table.add("link counts (1 tx/update)", a.counts, a1.counts, b.counts);
  table.add("reuse searches by name", a.search, a1.search, b.search);
  table.add("delete stranded by age", a.strands, a1.strands, b.strands);
  table.print(26);
  printf("%-26s %10.2f %10.2f %10.2f\n", "syncs per write tx", a.syncs, a1.syncs, b.syncs);
  home.remove();
  return 0;
}
