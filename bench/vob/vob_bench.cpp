// vob_bench - time per call of the repository client library against the
// same work on SQLite.
//
//   vob_bench SCHEMA_DIR [OBJECTS] [READS] [LINKS]
//
// Our side: a repository created in a private product home (schema
// templates from SCHEMA_DIR), OBJECTS named types, then READS calls of
// vob_obj_get_name over them and LINKS hyperlink creations, each one
// transaction with its event.  SQLite: the same names read with a prepared
// select, and each hyperlink with its event inserted in one BEGIN IMMEDIATE
// ... COMMIT, with WAL and synchronous=FULL.  Prints microseconds per call
// on each side and their ratio.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vob/vob.h"
#include "bench/sqlite.h"

namespace fs = std::filesystem;

namespace {

using bench::now;
using bench::prep;
using bench::sql;

struct Result {
  double read = 0, link = 0;  // seconds per call
};

Result ours(const fs::path& home, int objects, int reads, int links) {
  vob_vob_h_t_struct* v = nullptr;
  CHECK(vob_ob_create_fl_schema((home / "var/bench.vbs").c_str(), "/vobs/bench", "", 0, 0, &v));
  vob_event_info_t ev;
  CHECK(vob_event_info_get_curr(v, nullptr, &ev));
  ev.comment = const_cast<char*>("bench");
  std::vector<uint32_t> ids(static_cast<size_t>(objects));
  for (int i = 0; i < objects; i++) {
    std::string n = "T" + std::to_string(i);
    CHECK(vob_hltype_create(v, n.c_str(), 0, 0, 0, 0, 1, 0, 0, nullptr, &ev,
                            &ids[static_cast<size_t>(i)]));
  }
  Result r;
  char buf[256];
  double t0 = now();
  for (int i = 0; i < reads; i++)
    CHECK(vob_obj_get_name(v, ids[static_cast<size_t>(i % objects)], sizeof buf, buf));
  r.read = (now() - t0) / reads;
  t0 = now();
  for (int i = 0; i < links; i++) {
    uint32_t made = 0;
    CHECK(vob_hlink_create(v, ids[static_cast<size_t>(i % objects)], ids[0], 0, 0, v,
                           ids[static_cast<size_t>((i + 1) % objects)], ids[0], 0, 0, 0, 0, "", "",
                           &ev, &made));
  }
  r.link = (now() - t0) / links;
  vob_ob_close_all();
  return r;
}

Result theirs(const fs::path& file, int objects, int reads, int links) {
  sqlite3* db = bench::sqlite_open(file);
  sql(db,
      "CREATE TABLE objs(id INTEGER PRIMARY KEY, oid BLOB, mtype INT, name TEXT, type INT, master "
      "INT);"
      "CREATE TABLE hlinks(id INTEGER PRIMARY KEY, oid BLOB, type INT, from_vob BLOB, from_oid "
      "BLOB,"
      " to_vob BLOB, to_oid BLOB);"
      "CREATE INDEX hl_from ON hlinks(from_oid, type); CREATE INDEX hl_to ON hlinks(to_oid, type);"
      "CREATE TABLE events(id INTEGER PRIMARY KEY, obj INT, kind INT, time INT, login TEXT, grp "
      "TEXT,"
      " host TEXT, comment TEXT, op INT);"
      "CREATE INDEX ev_obj ON events(obj);");
  sqlite3_stmt* ins = prep(
      db, "INSERT INTO objs(oid, mtype, name, type, master) VALUES(randomblob(16), 16, ?, 0, 1)");
  sql(db, "BEGIN");
  for (int i = 0; i < objects; i++) {
    std::string n = "T" + std::to_string(i);
    sqlite3_bind_text(ins, 1, n.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) exit(1);
    sqlite3_reset(ins);
  }
  sql(db, "COMMIT");
  sqlite3_finalize(ins);
  Result r;
  sqlite3_stmt* sel = prep(db, "SELECT name FROM objs WHERE id = ?");
  char buf[256];
  double t0 = now();
  for (int i = 0; i < reads; i++) {
    sqlite3_bind_int(sel, 1, i % objects + 1);
    if (sqlite3_step(sel) != SQLITE_ROW) exit(1);
    snprintf(buf, sizeof buf, "%s", reinterpret_cast<const char*>(sqlite3_column_text(sel, 0)));
    sqlite3_reset(sel);
  }
  r.read = (now() - t0) / reads;
  sqlite3_finalize(sel);
  sqlite3_stmt* hl = prep(
      db,
      "INSERT INTO hlinks(oid, type, from_vob, from_oid, to_vob, to_oid)"
      " VALUES(randomblob(16), 1, randomblob(16), randomblob(16), randomblob(16), randomblob(16))");
  sqlite3_stmt* evs =
      prep(db,
           "INSERT INTO events(obj, kind, time, login, grp, host, comment, op)"
           " VALUES(?, 1, strftime('%s','now'), 'user', 'group', 'host', 'bench', 4)");
  t0 = now();
  for (int i = 0; i < links; i++) {
    sql(db, "BEGIN IMMEDIATE");
    if (sqlite3_step(hl) != SQLITE_DONE) exit(1);
    sqlite3_reset(hl);
    sqlite3_bind_int64(evs, 1, sqlite3_last_insert_rowid(db));
    if (sqlite3_step(evs) != SQLITE_DONE) exit(1);
    sqlite3_reset(evs);
    sql(db, "COMMIT");
  }
  r.link = (now() - t0) / links;
  sqlite3_finalize(hl);
  sqlite3_finalize(evs);
  sqlite3_close(db);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: vob_bench SCHEMA_DIR [OBJECTS] [READS] [LINKS]\n");
    return 2;
  }
  int objects = argc > 2 ? atoi(argv[2]) : 1000, reads = argc > 3 ? atoi(argv[3]) : 20000,
      links = argc > 4 ? atoi(argv[4]) : 500;
  if (objects < 2 || reads < 1 || links < 1) return 2;
  bench::TempHome home("vob_bench", argv[1]);
  for (const char* d : {"log", "var"}) fs::create_directories(home / d);
  Result a = ours(home.path(), objects, reads, links);
  Result b = theirs(home / "sqlite.db", objects, reads, links);
  home.remove();
  printf("%-36s ours %9.2f us  sqlite %9.2f us  ratio %6.2f\n", "vob_obj_get_name per call",
         a.read * 1e6, b.read * 1e6, b.read > 0 ? a.read / b.read : 0.0);
  printf("%-36s ours %9.2f us  sqlite %9.2f us  ratio %6.2f\n", "hyperlink with its event per call",
         a.link * 1e6, b.link * 1e6, b.link > 0 ? a.link / b.link : 0.0);
  return 0;
}
