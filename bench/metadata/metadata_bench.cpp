// metadata_bench - labels, attribute values and the event history of the
// repository database against SQLite.
//
//   metadata_bench SCHEMA_DIR [ELEMENTS] [VERSIONS] [SEARCHES]
//
// Defaults: 5,000 file elements with a main branch and 5 versions each, as
// the objects benchmark builds them, one write transaction per element;
// one label on each element's latest version, one integer attribute and
// one event on every version.  Then timed: label lookups over all
// elements in batches of 100, the whole history newest first, and
// SEARCHES attribute searches by value.  SQLite runs the same steps on
// equivalent tables and indexes, with WAL and synchronous=FULL.  Prints
// wall seconds per phase for each side and their ratio.
// Ours runs twice: in shared mode through the lock manager LOCKMGR names
// (as a repository client opens it; the script starts a private tvlockmgr)
// and in the one-user mode.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "bench/db.h"
#include "bench/sqlite.h"

namespace fs = std::filesystem;

namespace {

using bench::now;
using bench::prep;
using bench::sql;

struct Sizes {
  int elems = 5000, vers = 5, searches = 200;
};

struct Phase {
  double lookups = 0, history = 0, search = 0;
};

db_dbid_t create(db_handle_t* h, int32_t mtype, const char* name, db_dbid_t type) {
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t d = 0;
  CHECK(db_obj_create(h, &oid, mtype, name, type, 0, nullptr, &d));
  return d;
}

Phase ours(const std::string& dir, const Sizes& z, bool shared) {
  Phase p;
  CHECK(db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG));
  db_handle_t* h = nullptr;
  CHECK(bench::db_open("metadata_bench", dir, shared, &h));
  CHECK(db_start_trans(h, 2, 1));
  db_dbid_t etype = create(h, VOB_MTYPE_ELEM_TYPE, "file", 0),
            btype = create(h, VOB_MTYPE_BRANCH_TYPE, "main", 0);
  db_dbid_t rel = create(h, VOB_MTYPE_LABEL_TYPE, "REL", 0),
            bug = create(h, VOB_MTYPE_ATTR_TYPE, "Bug", 0);
  CHECK(db_attr_type_set_info(h, bug, DB_ATTR_INT, 0));
  CHECK(db_end_trans(h));
  std::vector<db_dbid_t> elems;
  for (int i = 0; i < z.elems; i++) {
    CHECK(db_start_trans(h, 2, 1));
    db_dbid_t e = create(h, VOB_MTYPE_FILE_ELEM, nullptr, etype),
              b = create(h, VOB_MTYPE_BRANCH, nullptr, btype);
    CHECK(db_elem_sprout_main_branch(h, e, b));
    db_dbid_t ver = 0;
    for (int v = 0; v < z.vers; v++) {
      ver = create(h, VOB_MTYPE_VERSION, nullptr, 0);
      db_ctime_t t{1000000 + i, v};
      CHECK(db_branch_add_ver(h, b, ver, &t));
      db_attr_value_t val{};
      val.av_int = (i * z.vers + v) % 1000;
      CHECK(db_obj_set_attr(h, ver, bug, &val));
      db_event_info_t ev{};
      ev.ei_kind = 2;
      ev.ei_time = 1000000 + i * z.vers + v;
      ev.ei_login = (char*)"bench";
      db_dbid_t id = 0;
      CHECK(db_event_create(h, ver, e, &ev, &id));
    }
    CHECK(db_label_apply(h, rel, ver));
    CHECK(db_end_trans(h));
    elems.push_back(e);
  }
  double t0 = now();
  std::vector<db_dbid_t> out(100);
  std::vector<int32_t> several(100);
  for (size_t i = 0; i < elems.size(); i += 100) {
    int32_t n = (int32_t)std::min<size_t>(100, elems.size() - i), any = 0, done = 0;
    CHECK(
        db_label_lookups(h, rel, elems.data() + i, n, 0, out.data(), &any, several.data(), &done));
  }
  CHECK(db_end_trans(h));
  p.lookups = now() - t0;
  t0 = now();
  std::vector<db_event_long_info_t> page(256);
  int32_t cursor = 0, count = 0;
  long events = 0;
  do {
    CHECK(db_next_lh_events(h, &cursor, 256, page.data(), &count));
    events += count;
  } while (cursor);
  CHECK(db_end_trans(h));
  p.history = now() - t0;
  if (events != (long)z.elems * z.vers) fprintf(stderr, "metadata_bench: %ld events\n", events);
  t0 = now();
  std::vector<db_dbid_t> objs(256);
  for (int s = 0; s < z.searches; s++) {
    db_attr_value_t val{};
    val.av_int = s % 1000;
    cursor = 0;
    do CHECK(db_next_attr_value_objs(h, bug, &val, 0, 0, &cursor, 256, objs.data(), &count));
    while (cursor);
  }
  CHECK(db_end_trans(h));
  p.search = now() - t0;
  CHECK(db_close_db(h));
  return p;
}

Phase theirs(const std::string& path, const Sizes& z) {
  Phase p;
  sqlite3* db = bench::sqlite_open(path);
  sql(db,
      "CREATE TABLE ver(id INTEGER PRIMARY KEY, elem INT, bra INT, gen INT);"
      "CREATE TABLE label(type INT, elem INT, bra INT, ver INT, ord INT);"
      "CREATE INDEX label_type ON label(type, elem, bra);"
      "CREATE INDEX label_ver ON label(elem, ver, ord);"
      "CREATE TABLE attr(id INTEGER PRIMARY KEY, atype INT, obj INT, elem INT, bra INT, ord INT, "
      "hash INT,"
      " value BLOB);"
      "CREATE INDEX attr_obj ON attr(obj, atype);"
      "CREATE INDEX attr_value ON attr(atype, hash, elem, bra, ord DESC);"
      "CREATE TABLE event(id INTEGER PRIMARY KEY, obj INT, sec INT, time INT, kind INT, names "
      "TEXT);"
      "CREATE INDEX event_time ON event(time DESC, id DESC);"
      "CREATE INDEX event_obj ON event(obj, time DESC, id DESC);");
  sqlite3_stmt *ins_ver, *ins_label, *ins_attr, *ins_event;
  ins_ver = prep(db, "INSERT INTO ver(elem, bra, gen) VALUES(?1, ?2, ?3)");
  ins_label = prep(db, "INSERT INTO label VALUES(1, ?1, ?2, ?3, -1)");
  ins_attr = prep(db,
                  "INSERT INTO attr(atype, obj, elem, bra, ord, hash, value) VALUES(1, ?1, ?2, ?3, "
                  "?4, ?5, ?5)");
  ins_event =
      prep(db, "INSERT INTO event(obj, sec, time, kind, names) VALUES(?1, ?2, ?3, 2, 'bench')");
  for (int i = 0; i < z.elems; i++) {
    sql(db, "BEGIN IMMEDIATE");
    int64_t elem = 1000000 + i, bra = 2000000 + i, ver = 0;
    for (int v = 0; v < z.vers; v++) {
      sqlite3_bind_int64(ins_ver, 1, elem), sqlite3_bind_int64(ins_ver, 2, bra),
          sqlite3_bind_int(ins_ver, 3, v);
      sqlite3_step(ins_ver), sqlite3_reset(ins_ver);
      ver = sqlite3_last_insert_rowid(db);
      sqlite3_bind_int64(ins_attr, 1, ver), sqlite3_bind_int64(ins_attr, 2, elem),
          sqlite3_bind_int64(ins_attr, 3, bra);
      sqlite3_bind_int(ins_attr, 4, v), sqlite3_bind_int(ins_attr, 5, (i * z.vers + v) % 1000);
      sqlite3_step(ins_attr), sqlite3_reset(ins_attr);
      sqlite3_bind_int64(ins_event, 1, ver), sqlite3_bind_int64(ins_event, 2, elem);
      sqlite3_bind_int(ins_event, 3, 1000000 + i * z.vers + v);
      sqlite3_step(ins_event), sqlite3_reset(ins_event);
    }
    sqlite3_bind_int64(ins_label, 1, elem), sqlite3_bind_int64(ins_label, 2, bra),
        sqlite3_bind_int64(ins_label, 3, ver);
    sqlite3_step(ins_label), sqlite3_reset(ins_label);
    sql(db, "COMMIT");
  }
  sqlite3_stmt* look;
  look = prep(db, "SELECT ver FROM label WHERE type = 1 AND elem = ?1 LIMIT 2");
  double t0 = now();
  for (int i = 0; i < z.elems; i += 100) {
    sql(db, "BEGIN");
    for (int j = i; j < i + 100 && j < z.elems; j++) {
      sqlite3_bind_int64(look, 1, 1000000 + j);
      while (sqlite3_step(look) == SQLITE_ROW) {
      }
      sqlite3_reset(look);
    }
    sql(db, "COMMIT");
  }
  p.lookups = now() - t0;
  sqlite3_stmt* hist;
  hist =
      prep(db,
           "SELECT e.id, e.obj, e.time, e.kind, v.elem FROM event e LEFT JOIN ver v ON v.id = e.obj"
           " ORDER BY e.time DESC, e.id DESC");
  t0 = now();
  long events = 0;
  while (sqlite3_step(hist) == SQLITE_ROW) events++;
  sqlite3_reset(hist);
  p.history = now() - t0;
  sqlite3_stmt* search;
  search = prep(db, "SELECT obj FROM attr WHERE atype = 1 AND hash = ?1 AND value = ?1");
  t0 = now();
  for (int s = 0; s < z.searches; s++) {
    sqlite3_bind_int(search, 1, s % 1000);
    while (sqlite3_step(search) == SQLITE_ROW) {
    }
    sqlite3_reset(search);
  }
  p.search = now() - t0;
  for (auto* st : {ins_ver, ins_label, ins_attr, ins_event, look, hist, search})
    sqlite3_finalize(st);
  sqlite3_close(db);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: metadata_bench SCHEMA_DIR [ELEMENTS] [VERSIONS] [SEARCHES]\n");
    return 2;
  }
  Sizes z;
  if (argc > 2) z.elems = atoi(argv[2]);
  if (argc > 3) z.vers = atoi(argv[3]);
  if (argc > 4) z.searches = atoi(argv[4]);
  bench::TempHome home("metadata_bench", argv[1]);
  fs::create_directories(home / "db");
  fs::create_directories(home / "db1");
  // METADATA_BENCH_ONLY: "db", "db1" or "sqlite", one side.
  const bench::Sides run("METADATA_BENCH_ONLY");
  Phase a, a1, b;
  if (run.shared) a = ours((home / "db").string(), z, true);
  if (run.single) a1 = ours((home / "db1").string(), z, false);
  if (run.sqlite) b = theirs((home / "sqlite.db").string(), z);
  bench::PhaseTable table("metadata");
  table.add("label lookups (100 a batch)", a.lookups, a1.lookups, b.lookups);
  table.add("history, newest first", a.history, a1.history, b.history);
  table.add("attribute search by value", a.search, a1.search, b.search);
  table.print();
  home.remove();
  return 0;
}
