// method_bench - the change method's objects against SQLite.
//
//   method_bench SCHEMA_DIR [PROJECTS] [STREAMS] [ACTIVITIES] [CSET] [BASELINES] [INCREMENTS]
//
// Defaults: 20 projects, 2,000 streams (a 4-level tree under each
// project's root stream), 50,000 activities with change sets of 20
// entries, 500 baselines, and a folder tree of 611 folders holding the
// projects.  Timed: the recursive stream listing of every project, the
// recursive activity listing of every project's root stream, the
// post-order listing of the folder tree, 10,000 change-set reads, and
// INCREMENTS change-set count increments, one write transaction each.
// SQLite runs the same steps on equivalent tables with recursive CTEs for
// the trees, WAL and synchronous=FULL.  Prints wall seconds per phase and
// appends each to $BENCH_RESULTS when set.
// Ours runs twice: in shared mode through the lock manager LOCKMGR names
// (as a repository client opens it; the script starts a private tvlockmgr)
// and in the one-user mode.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "db/db_wkf_api.h"
#include "bench/db.h"
#include "bench/sqlite.h"

namespace fs = std::filesystem;

namespace {

using bench::now;
using bench::prep;
using bench::sql;

struct Sizes {
  int projects = 20, streams = 2000, activities = 50000, cset = 20, baselines = 500,
      increments = 10000;
};

// The shape both sides build: parent indexes of folders and streams.
struct Shape {
  std::vector<int> folder_parent;  // -1 for the root
  std::vector<int> project_folder;
  std::vector<int> stream_project, stream_parent;  // parent -1: the project's root stream
  std::vector<int> activity_stream;
  explicit Shape(const Sizes& z) {
    folder_parent.push_back(-1);
    for (int a = 0; a < 10; a++) {
      int fa = (int)folder_parent.size();
      folder_parent.push_back(0);
      for (int b = 0; b < 10; b++) {
        int fb = (int)folder_parent.size();
        folder_parent.push_back(fa);
        for (int c = 0; c < 5; c++) folder_parent.push_back(fb);
      }
    }
    for (int p = 0; p < z.projects; p++) project_folder.push_back(1 + (p % 600));
    int per = z.streams / z.projects;
    for (int p = 0; p < z.projects; p++)
      for (int i = 0; i < per; i++) {
        stream_project.push_back(p);
        // A 5-ary tree: 1 + 5 + 25 + 69 streams make four levels.
        stream_parent.push_back(i == 0 ? -1 : p * per + (i - 1) / 5);
      }
    for (int a = 0; a < z.activities; a++)
      activity_stream.push_back(a % (int)stream_project.size());
  }
};

struct Phase {
  double streams = 0, activities = 0, folders = 0, csets = 0, increments = 0;
  long listed_streams = 0, listed_activities = 0, listed_folders = 0;
};

db_dbid_t create(db_handle_t* h, int32_t mtype) {
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t d = 0;
  CHECK(db_obj_create(h, &oid, mtype, nullptr, 0, 0, nullptr, &d));
  return d;
}

void start(db_handle_t* h, int kind) {
  if (h->trans_kind) CHECK(db_end_trans(h));
  CHECK(db_start_trans(h, kind, 1));
}

Phase ours(const std::string& dir, const Sizes& z, const Shape& sh, bool shared) {
  Phase p;
  CHECK(db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG));
  db_handle_t* h = nullptr;
  CHECK(bench::db_open("method_bench", dir, shared, &h));
  h->client_fl = h->family_fl = 9;
  std::vector<db_dbid_t> folders, projects, streams, activities;
  start(h, 2);
  for (size_t i = 0; i < sh.folder_parent.size(); i++) {
    folders.push_back(create(h, VOB_MTYPE_WKF_FOLDER));
    if (sh.folder_parent[i] >= 0)
      CHECK(db_wkf_folder_set_info(h, folders.back(), &folders[(size_t)sh.folder_parent[i]]));
  }
  for (int f : sh.project_folder) {
    projects.push_back(create(h, VOB_MTYPE_WKF_PROJECT));
    wkf_project_info_t pi{folders[(size_t)f], 0, 0};
    CHECK(db_wkf_project_set_info(h, projects.back(), &pi));
  }
  for (size_t i = 0; i < sh.stream_project.size(); i++) {
    streams.push_back(create(h, VOB_MTYPE_WKF_STREAM));
    int parent = sh.stream_parent[i];
    wkf_stream_info_t si{
        nullptr, parent < 0 ? projects[(size_t)sh.stream_project[i]] : streams[(size_t)parent], 0,
        0};
    CHECK(db_wkf_stream_set_info(h, streams.back(), &si));
  }
  CHECK(db_end_trans(h));
  std::vector<wkf_cset_entry_t> cs((size_t)z.cset);
  for (size_t a = 0; a < sh.activity_stream.size(); a++) {
    if (a % 1000 == 0) start(h, 2);
    activities.push_back(create(h, VOB_MTYPE_WKF_ACTIVITY));
    wkf_activity_info_t ai{nullptr, streams[(size_t)sh.activity_stream[a]], 0, 0};
    CHECK(db_wkf_activity_set_info(h, activities.back(), &ai));
    for (int k = 0; k < z.cset; k++)
      cs[(size_t)k] = {(uint64_t)a * 100 + (uint64_t)k, 3, (db_dbid_t)(a + (size_t)k)};
    CHECK(db_wkf_activity_set_changeset(h, activities.back(), z.cset, cs.data()));
  }
  start(h, 2);
  std::vector<db_dbid_t> comps;
  for (int b = 0; b < z.baselines; b++) {
    if (b % 20 == 0) comps.push_back(create(h, VOB_MTYPE_WKF_COMPONENT));
    db_dbid_t bl = create(h, VOB_MTYPE_WKF_BASELINE);
    wkf_baseline_info_t bi{comps.back(), 0, nullptr, nullptr};
    CHECK(db_wkf_baseline_set_info(h, bl, &bi));
  }
  CHECK(db_end_trans(h));

  std::vector<db_dbid_t> out(256);
  int32_t n = 0;
  double t0 = now();
  start(h, 1);
  for (db_dbid_t pr : projects) {
    int32_t cid = 0;
    do {
      CHECK(db_wkf_project_get_child_streams_rec(h, pr, &cid, 256, out.data(), &n));
      p.listed_streams += n;
    } while (cid);
  }
  CHECK(db_end_trans(h));
  p.streams = now() - t0;
  t0 = now();
  start(h, 1);
  int per = z.streams / z.projects;
  for (int pr = 0; pr < z.projects; pr++) {
    int32_t cid = 0;
    do {
      CHECK(db_wkf_stream_get_child_activities_rec(h, streams[(size_t)(pr * per)], &cid, 256,
                                                   out.data(), &n));
      p.listed_activities += n;
    } while (cid);
  }
  CHECK(db_end_trans(h));
  p.activities = now() - t0;
  t0 = now();
  start(h, 1);
  for (int round = 0; round < 20; round++) {
    int32_t cid = 0;
    do {
      CHECK(db_wkf_folder_get_child_folders_rec(h, folders[0], &cid, 256, out.data(), &n));
      p.listed_folders += n;
    } while (cid);
  }
  CHECK(db_end_trans(h));
  p.folders = now() - t0;
  t0 = now();
  start(h, 1);
  for (int i = 0; i < 10000; i++) {
    db_dbid_t a = activities[(size_t)((i * 7919) % (int)activities.size())];
    int32_t count = 0;
    wkf_cset_entry_t* e = nullptr;
    CHECK(db_wkf_activity_get_changeset(h, a, &count, &e));
    if (count != z.cset) exit(1);
    CHECK(db_wkf_activity_free_changeset(h, count, e));
  }
  CHECK(db_end_trans(h));
  p.csets = now() - t0;
  t0 = now();
  for (int i = 0; i < z.increments; i++) {
    start(h, 2);
    uint32_t count = 0;
    CHECK(db_wkf_activity_increment_cset_count(h, activities[(size_t)(i % (int)activities.size())],
                                               &count));
    CHECK(db_end_trans(h));
  }
  p.increments = now() - t0;
  CHECK(db_close_db(h));
  return p;
}

void run(sqlite3_stmt* st, std::initializer_list<int64_t> args, long* rows = nullptr) {
  int i = 1;
  for (int64_t v : args) sqlite3_bind_int64(st, i++, v);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    if (rows) ++*rows;
  if (rc != SQLITE_DONE) exit(1);
  sqlite3_reset(st);
}

Phase theirs(const std::string& path, const Sizes& z, const Shape& sh) {
  Phase p;
  sqlite3* s = bench::sqlite_open(path);
  sql(s,
      "CREATE TABLE folder (id INTEGER PRIMARY KEY, parent INTEGER);"
      "CREATE INDEX folder_parent ON folder(parent);"
      "CREATE TABLE project (id INTEGER PRIMARY KEY, folder INTEGER, template INTEGER);"
      "CREATE INDEX project_folder ON project(folder);"
      "CREATE TABLE stream (id INTEGER PRIMARY KEY, project INTEGER, parent INTEGER, text TEXT);"
      "CREATE INDEX stream_parent ON stream(parent);"
      "CREATE INDEX stream_project ON stream(project, parent);"
      "CREATE TABLE activity (id INTEGER PRIMARY KEY, stream INTEGER, text TEXT, cset_count "
      "INTEGER, cset BLOB,"
      " state INTEGER);"
      "CREATE INDEX activity_stream ON activity(stream);"
      "CREATE TABLE component (id INTEGER PRIMARY KEY, baselines BLOB);"
      "CREATE TABLE baseline (id INTEGER PRIMARY KEY, component INTEGER, timeline INTEGER, cset "
      "BLOB,"
      " text_a TEXT, text_b TEXT);"
      "CREATE INDEX baseline_component ON baseline(component);");
  sqlite3_stmt* ins_f = prep(s, "INSERT INTO folder VALUES (?, ?)");
  sqlite3_stmt* ins_p = prep(s, "INSERT INTO project VALUES (?, ?, 0)");
  sqlite3_stmt* ins_s = prep(s, "INSERT INTO stream VALUES (?, ?, ?, NULL)");
  sqlite3_stmt* ins_a = prep(s, "INSERT INTO activity VALUES (?, ?, NULL, 0, ?, 0)");
  sqlite3_stmt* ins_c = prep(s, "INSERT INTO component VALUES (?, NULL)");
  sqlite3_stmt* ins_b = prep(s, "INSERT INTO baseline VALUES (?, ?, NULL, NULL, NULL, NULL)");
  const int64_t F0 = 1, P0 = 100000, S0 = 200000, A0 = 1000000, C0 = 3000000, B0 = 4000000;
  sql(s, "BEGIN");
  for (size_t i = 0; i < sh.folder_parent.size(); i++)
    if (sh.folder_parent[i] < 0) {
      sqlite3_bind_int64(ins_f, 1, F0);
      sqlite3_bind_null(ins_f, 2);
      run(ins_f, {});
    } else {
      run(ins_f, {F0 + (int64_t)i, F0 + sh.folder_parent[i]});
    }
  for (size_t i = 0; i < sh.project_folder.size(); i++)
    run(ins_p, {P0 + (int64_t)i, F0 + sh.project_folder[i]});
  for (size_t i = 0; i < sh.stream_project.size(); i++) {
    int parent = sh.stream_parent[i];
    sqlite3_bind_int64(ins_s, 1, S0 + (int64_t)i);
    sqlite3_bind_int64(ins_s, 2, P0 + sh.stream_project[i]);
    if (parent < 0)
      sqlite3_bind_null(ins_s, 3);
    else
      sqlite3_bind_int64(ins_s, 3, S0 + parent);
    run(ins_s, {});
  }
  sql(s, "COMMIT");
  std::vector<unsigned char> blob((size_t)z.cset * 16);
  for (size_t a = 0; a < sh.activity_stream.size(); a++) {
    if (a % 1000 == 0) sql(s, "BEGIN");
    for (int k = 0; k < z.cset; k++) {
      uint64_t num = (uint64_t)a * 100 + (uint64_t)k;
      uint32_t kind = 3, obj = (uint32_t)(a + (size_t)k);
      memcpy(&blob[(size_t)k * 16], &num, 8), memcpy(&blob[(size_t)k * 16 + 8], &kind, 4),
          memcpy(&blob[(size_t)k * 16 + 12], &obj, 4);
    }
    sqlite3_bind_int64(ins_a, 1, A0 + (int64_t)a);
    sqlite3_bind_int64(ins_a, 2, S0 + sh.activity_stream[a]);
    sqlite3_bind_blob(ins_a, 3, blob.data(), (int)blob.size(), SQLITE_STATIC);
    run(ins_a, {});
    if (a % 1000 == 999 || a + 1 == sh.activity_stream.size()) sql(s, "COMMIT");
  }
  sql(s, "BEGIN");
  for (int b = 0; b < z.baselines; b++) {
    if (b % 20 == 0) run(ins_c, {C0 + b / 20});
    run(ins_b, {B0 + b, C0 + b / 20});
  }
  sql(s, "COMMIT");

  sqlite3_stmt* rec_streams =
      prep(s,
           "WITH RECURSIVE t(id) AS (SELECT id FROM stream WHERE project = ? AND parent IS NULL"
           " UNION ALL SELECT s.id FROM stream s JOIN t ON s.parent = t.id) SELECT id FROM t");
  sqlite3_stmt* rec_acts = prep(s,
                                "WITH RECURSIVE t(id) AS (SELECT ? UNION ALL SELECT s.id FROM "
                                "stream s JOIN t ON s.parent = t.id)"
                                " SELECT a.id FROM t JOIN activity a ON a.stream = t.id");
  sqlite3_stmt* rec_folders =
      prep(s,
           "WITH RECURSIVE t(id) AS (SELECT id FROM folder WHERE parent = ?"
           " UNION ALL SELECT f.id FROM folder f JOIN t ON f.parent = t.id) SELECT id FROM t");
  sqlite3_stmt* get_cset = prep(s, "SELECT cset FROM activity WHERE id = ?");
  sqlite3_stmt* inc = prep(s, "UPDATE activity SET cset_count = cset_count + 1 WHERE id = ?");
  sqlite3_stmt* get_count = prep(s, "SELECT cset_count FROM activity WHERE id = ?");

  double t0 = now();
  sql(s, "BEGIN");
  for (int pr = 0; pr < z.projects; pr++) run(rec_streams, {P0 + pr}, &p.listed_streams);
  sql(s, "COMMIT");
  p.streams = now() - t0;
  t0 = now();
  sql(s, "BEGIN");
  int per = z.streams / z.projects;
  for (int pr = 0; pr < z.projects; pr++) run(rec_acts, {S0 + pr * per}, &p.listed_activities);
  sql(s, "COMMIT");
  p.activities = now() - t0;
  t0 = now();
  sql(s, "BEGIN");
  for (int round = 0; round < 20; round++) run(rec_folders, {F0}, &p.listed_folders);
  sql(s, "COMMIT");
  p.folders = now() - t0;
  t0 = now();
  sql(s, "BEGIN");
  std::vector<unsigned char> copy;
  for (int i = 0; i < 10000; i++) {
    sqlite3_bind_int64(get_cset, 1, A0 + (i * 7919) % (int)sh.activity_stream.size());
    if (sqlite3_step(get_cset) != SQLITE_ROW) exit(1);
    const unsigned char* b = (const unsigned char*)sqlite3_column_blob(get_cset, 0);
    copy.assign(b, b + sqlite3_column_bytes(get_cset, 0));
    if (copy.size() != (size_t)z.cset * 16) exit(1);
    sqlite3_reset(get_cset);
  }
  sql(s, "COMMIT");
  p.csets = now() - t0;
  t0 = now();
  for (int i = 0; i < z.increments; i++) {
    int64_t a = A0 + i % (int)sh.activity_stream.size();
    sql(s, "BEGIN IMMEDIATE");
    run(get_count, {a});
    run(inc, {a});
    sql(s, "COMMIT");
  }
  p.increments = now() - t0;
  for (sqlite3_stmt* st : {ins_f, ins_p, ins_s, ins_a, ins_c, ins_b, rec_streams, rec_acts,
                           rec_folders, get_cset, inc, get_count})
    sqlite3_finalize(st);
  sqlite3_close(s);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr,
            "usage: method_bench SCHEMA_DIR [PROJECTS] [STREAMS] [ACTIVITIES] [CSET] [BASELINES] "
            "[INCREMENTS]\n");
    return 2;
  }
  Sizes z;
  int* fields[] = {&z.projects, &z.streams, &z.activities, &z.cset, &z.baselines, &z.increments};
  for (int i = 2; i < argc && i < 8; i++)
    *fields[i - 2] = atoi(argv[i]) > 0 ? atoi(argv[i]) : *fields[i - 2];
  if (z.streams < z.projects) z.streams = z.projects;
  Shape sh(z);
  bench::TempHome home("method-bench", argv[1]);
  fs::create_directories(home / "db");
  fs::create_directories(home / "db1");
  fs::create_directories(home / "sqlite");
  Phase a = ours((home / "db").string(), z, sh, true);
  Phase a1 = ours((home / "db1").string(), z, sh, false);
  Phase b = theirs((home / "sqlite" / "method.sqlite").string(), z, sh);
  home.remove();
  bool same = true;
  for (const Phase* p : {&a, &a1})
    if (p->listed_streams != b.listed_streams || p->listed_activities != b.listed_activities ||
        p->listed_folders != b.listed_folders) {
      same = false;
      fprintf(stderr,
              "method_bench: listings differ: streams %ld/%ld activities %ld/%ld folders "
              "%ld/%ld\n",
              p->listed_streams, b.listed_streams, p->listed_activities, b.listed_activities,
              p->listed_folders, b.listed_folders);
    }
  printf(
      "%d projects, %zu streams, %zu activities with %d-entry change sets, %d baselines, %zu "
      "folders\n",
      z.projects, sh.stream_project.size(), sh.activity_stream.size(), z.cset, z.baselines,
      sh.folder_parent.size());
  bench::PhaseTable table("method", same);
  table.add("recursive stream listing", a.streams, a1.streams, b.streams);
  table.add("recursive activity listing", a.activities, a1.activities, b.activities);
  table.add("post-order folder listing", a.folders, a1.folders, b.folders);
  table.add("10000 change-set reads", a.csets, a1.csets, b.csets);
  table.add("count increments, 1 tx each", a.increments, a1.increments, b.increments);
  table.print();
  return same ? 0 : 1;
}
