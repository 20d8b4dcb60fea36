// db_call_wkf.cpp - the tvdb call rows of the change method's objects, the
// views' stream and activity associations, the work table and tasks.
// Scans take a cursor slot first and print "cursor=... count=... id=...".
#include <cstring>
#include <string>
#include <vector>

#include "db/db_wkf_api.h"
#include "db/db_wkf_project_api.h"
#include "db/db_wkf_text_api.h"
#include "db_call_kinds.h"
#include "db_call_rows.h"

namespace {

const char* text_arg(db_call_ctx& c, int i) {
  return (size_t)i < c.w.size() && c.w[(size_t)i] != "-" ? c.w[(size_t)i].c_str() : nullptr;
}

// NAME SLOT OWNER MAX
template <int32_t (*F)(db_handle_t*, db_dbid_t, int32_t*, int32_t, db_dbid_t*, int32_t*)>
int32_t owner_scan(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = F(c.h, (db_dbid_t)a[1], cur, a[2], out, &n);
  return scan_out(st, cur, out, n, o);
}

// NAME SLOT MAX
template <int32_t (*F)(db_handle_t*, int32_t*, int32_t, db_dbid_t*, int32_t*)>
int32_t kind_scan(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[1] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = F(c.h, cur, a[1], out, &n);
  return scan_out(st, cur, out, n, o);
}

// NAME OBJ: a flag of the object
template <int32_t (*F)(db_handle_t*, db_dbid_t, uint32_t*)>
int32_t flag_of(db_call_ctx& c, const int32_t* a, std::string& o) {
  uint32_t flag = 0;
  int32_t st = F(c.h, (db_dbid_t)a[0], &flag);
  put(o, "flag", flag);
  return st;
}

// NAME OBJ: a dbid the object names
template <int32_t (*F)(db_handle_t*, db_dbid_t, db_dbid_t*)>
int32_t id_of(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t d = 0;
  int32_t st = F(c.h, (db_dbid_t)a[0], &d);
  put(o, "id", d);
  return st;
}

// NAME OBJ: an update naming one object
template <int32_t (*F)(db_handle_t*, db_dbid_t)>
int32_t update1(db_call_ctx& c, const int32_t* a, std::string&) {
  return F(c.h, (db_dbid_t)a[0]);
}

// NAME OBJ OTHER
template <int32_t (*F)(db_handle_t*, db_dbid_t, db_dbid_t)>
int32_t update2(db_call_ctx& c, const int32_t* a, std::string&) {
  return F(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1]);
}

int32_t folder_set(db_handle_t* h, db_dbid_t f, db_dbid_t p) {
  return db_wkf_folder_set_info(h, f, &p);
}
int32_t timeline_set(db_handle_t* h, db_dbid_t t, db_dbid_t s) {
  return db_wkf_timeline_set_info(h, t, &s);
}
int32_t project_set(db_handle_t* h, db_dbid_t p, db_dbid_t f) {
  wkf_project_info_t i{f, 0, 0};
  return db_wkf_project_set_info(h, p, &i);
}
int32_t project_template_set(db_handle_t* h, db_dbid_t p, db_dbid_t f) {
  wkf_project_info_t i{f, 0, 0};
  return db_wkf_project_template_set_info(h, p, &i);
}
int32_t stream_template_set(db_handle_t* h, db_dbid_t s, db_dbid_t p) {
  wkf_stream_info_t i{nullptr, p, 0, 0};
  return db_wkf_stream_template_set_info(h, s, &i);
}
int32_t wkobj_type(db_handle_t* h, db_dbid_t obj, db_dbid_t* out) {
  int32_t k = 0;
  int32_t st = db_obj_get_wkobj_type(h, obj, &k);
  *out = (db_dbid_t)k;
  return st;
}

int32_t c_project_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  wkf_project_info_t i{};
  int32_t st = db_wkf_project_get_info(c.h, (db_dbid_t)a[0], &i);
  if (st == 0)
    put(o, "folder", i.folder), put(o, "template", i.is_template), put(o, "streams", i.has_streams);
  return st;
}

int32_t c_stream_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // wkf_stream_set S PARENT [TEXT|-]
  wkf_stream_info_t i{(char*)text_arg(c, 2), (db_dbid_t)a[1], 0, 0};
  return db_wkf_stream_set_info(c.h, (db_dbid_t)a[0], &i);
}
int32_t c_stream_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  wkf_stream_info_t i{};
  int32_t st = db_wkf_stream_get_info(c.h, (db_dbid_t)a[0], &i);
  if (st == 0) {
    put(o, "parent", i.parent), put(o, "kind", i.parent_kind), put(o, "template", i.is_template);
    o += std::string(" text=") + (i.text ? i.text : "");
    db_wkf_stream_free_info(c.h, &i);
  }
  return st;
}
int32_t c_stream_set_words(db_call_ctx& c, const int32_t* a, std::string&) {
  // wkf_stream_set_words S B C A
  return db_wkf_stream_set_legacy_info(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], (db_dbid_t)a[2],
                                       (db_dbid_t)a[3]);
}
int32_t c_stream_words(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t x = 0, y = 0, z = 0;
  int32_t st = db_wkf_stream_get_legacy_info(c.h, (db_dbid_t)a[0], &x, &y, &z);
  if (st == 0) put(o, "a", x), put(o, "b", y), put(o, "c", z);
  return st;
}
int32_t c_activities_with_count(db_call_ctx& c, const int32_t* a, std::string& o) {
  // wkf_stream_activities_count SLOT S MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  wkf_activity_pair_t out[256];
  int32_t n = 0;
  int32_t st =
      db_wkf_stream_get_child_activities_with_modcount(c.h, (db_dbid_t)a[1], cur, a[2], out, &n);
  if (st) return st;
  put(o, "cursor", *cur);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) put(o, "id", out[i].activity), put(o, "csets", out[i].cset_count);
  return 0;
}

int32_t c_activity_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // wkf_activity_set A STREAM [TEXT|-] [STATE]
  wkf_activity_info_t i{(char*)text_arg(c, 2), (db_dbid_t)a[1], 0, (db_dbid_t)a[3]};
  return db_wkf_activity_set_info(c.h, (db_dbid_t)a[0], &i);
}
int32_t c_activity_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  wkf_activity_info_t i{};
  int32_t st = db_wkf_activity_get_info(c.h, (db_dbid_t)a[0], &i);
  if (st == 0) {
    put(o, "stream", i.stream), put(o, "csets", i.cset_count), put(o, "state", i.state);
    o += std::string(" text=") + (i.text ? i.text : "");
    db_wkf_activity_free_info(c.h, &i);
  }
  return st;
}
int32_t c_activities_texts(db_call_ctx& c, const int32_t* a, std::string& o) {
  // wkf_activities_texts A...: done=, then each read activity's text
  const int32_t n = static_cast<int32_t>(c.w.size());
  std::vector<db_dbid_t> ids(a, a + n);
  std::vector<char*> texts(static_cast<size_t>(n), nullptr);
  stg_area_t area = stg_create_area(0);
  if (!area) return DB_ST_FAIL;
  int32_t done = 0;
  int32_t st = db_wkf_activities_get_texts(c.h, n, ids.data(), area, texts.data(), &done);
  put(o, "done", done);
  for (int32_t i = 0; i < done; i++) o += std::string(" text=") + texts[static_cast<size_t>(i)];
  stg_free_area(area);
  return st;
}
int32_t c_streams_projects(db_call_ctx& c, const int32_t* a, std::string& o) {
  // wkf_streams_projects S...: done=, then each read stream's project
  const int32_t n = static_cast<int32_t>(c.w.size());
  std::vector<db_dbid_t> ids(a, a + n), projects(static_cast<size_t>(n));
  int32_t done = 0;
  int32_t st = db_wkf_streams_get_projects(c.h, n, ids.data(), projects.data(), &done);
  put(o, "done", done);
  for (int32_t i = 0; i < done; i++) put(o, "project", projects[static_cast<size_t>(i)]);
  return st;
}
int32_t c_activity_set_count(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_wkf_activity_cset_set_count(c.h, (db_dbid_t)a[0], (uint32_t)a[1]);
}
int32_t c_activity_increment(db_call_ctx& c, const int32_t* a, std::string& o) {
  uint32_t n = 0;
  int32_t st = db_wkf_activity_increment_cset_count(c.h, (db_dbid_t)a[0], &n);
  put(o, "csets", n);
  return st;
}
int32_t c_activity_set_cset(db_call_ctx& c, const int32_t* a, std::string&) {
  // wkf_activity_set_cset A [NUMBER KIND OBJ] [NUMBER KIND OBJ]
  int n = ((int)c.w.size() - 1) / 3;
  if ((int)c.w.size() != 1 + 3 * n) return DB_ST_FAIL;
  wkf_cset_entry_t e[2];
  for (int i = 0; i < n; i++)
    e[i] = {(uint64_t)(uint32_t)a[1 + 3 * i], (uint32_t)a[2 + 3 * i], (db_dbid_t)a[3 + 3 * i]};
  return db_wkf_activity_set_changeset(c.h, (db_dbid_t)a[0], n, e);
}
int32_t c_activity_fill_cset(db_call_ctx& c, const int32_t* a, std::string&) {
  // wkf_activity_fill_cset A COUNT KIND OBJ: COUNT entries numbered 1 to
  // COUNT, each naming OBJ, for change sets too long to write out
  if (a[1] < 0 || a[1] > 1000000) return DB_ST_FAIL;
  std::vector<wkf_cset_entry_t> e((size_t)a[1]);
  for (int32_t i = 0; i < a[1]; i++)
    e[(size_t)i] = {(uint64_t)i + 1, (uint32_t)a[2], (db_dbid_t)a[3]};
  return db_wkf_activity_set_changeset(c.h, (db_dbid_t)a[0], a[1], e.data());
}
int32_t c_activity_cset(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t n = 0;
  wkf_cset_entry_t* e = nullptr;
  int32_t st = db_wkf_activity_get_changeset(c.h, (db_dbid_t)a[0], &n, &e);
  if (st) return st;
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++)
    put(o, "number", (long long)e[i].number), put(o, "kind", e[i].kind), put(o, "obj", e[i].obj);
  db_wkf_activity_free_changeset(c.h, n, e);
  return 0;
}
int32_t c_activity_cset_count(db_call_ctx& c, const int32_t* a, std::string& o) {
  // wkf_activity_cset_count A KIND: the change set and counter when A is of KIND
  int32_t m = 0, n = 0;
  wkf_cset_entry_t* e = nullptr;
  uint32_t count = 0;
  int32_t st = db_wkf_activity_get_cset_count(c.h, (db_dbid_t)a[0], a[1], &m, &n, &e, &count);
  if (st) return st;
  put(o, "mtype", m), put(o, "csets", count), put(o, "count", n);
  for (int32_t i = 0; i < n; i++)
    put(o, "number", (long long)e[i].number), put(o, "kind", e[i].kind), put(o, "obj", e[i].obj);
  if (e) db_wkf_activity_free_changeset(c.h, n, e);
  return 0;
}
int32_t c_activities_cset_counts(db_call_ctx& c, const int32_t* a, std::string& o) {
  // wkf_activities_cset_counts KIND MAX A...: done=, then each answered
  // activity's kind, counter and change set (room for MAX entries in all)
  const int32_t n = static_cast<int32_t>(c.w.size()) - 2;
  // The room is bounded: the argument comes from outside.
  const int32_t max = a[1] < 0 ? 0 : a[1] > 4096 ? 4096 : a[1];
  std::vector<db_dbid_t> ids(a + 2, a + 2 + n);
  std::vector<int32_t> m(static_cast<size_t>(n)), ns(static_cast<size_t>(n));
  std::vector<uint32_t> counts(static_cast<size_t>(n));
  std::vector<wkf_cset_entry_t> e(static_cast<size_t>(max));
  int32_t done = 0;
  int32_t st = db_wkf_activities_get_cset_counts(c.h, ids.data(), n, a[0], m.data(), counts.data(),
                                                 ns.data(), e.data(), max, &done);
  if (st) return st;
  put(o, "done", done);
  for (int32_t i = 0, at = 0; i < done; i++) {
    put(o, "mtype", m[i]), put(o, "csets", counts[i]), put(o, "count", ns[i]);
    for (int32_t k = 0; k < ns[i]; k++, at++)
      put(o, "number", (long long)e[at].number), put(o, "kind", e[at].kind),
          put(o, "obj", e[at].obj);
  }
  return 0;
}

int32_t c_baseline_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // wkf_baseline_set B OWNER [TEXT_A|-] [TEXT_B|-]
  wkf_baseline_info_t i{(db_dbid_t)a[1], 0, (char*)text_arg(c, 2), (char*)text_arg(c, 3)};
  return db_wkf_baseline_set_info(c.h, (db_dbid_t)a[0], &i);
}
int32_t c_baseline_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  wkf_baseline_info_t i{};
  int32_t st = db_wkf_baseline_get_info(c.h, (db_dbid_t)a[0], &i);
  if (st == 0) {
    put(o, "owner", i.owner), put(o, "kind", i.owner_kind);
    o += std::string(" a=") + (i.text_a ? i.text_a : "") + " b=" + (i.text_b ? i.text_b : "");
    db_wkf_baseline_free_info(c.h, &i);
  }
  return st;
}

int32_t c_baseline_text(db_call_ctx& c, const int32_t* a, std::string& o) {
  wkf_baseline_info_t i{};
  int32_t st = db_wkf_baseline_get_text(c.h, (db_dbid_t)a[0], &i);
  if (st == 0) {
    o += std::string(" a=") + (i.text_a ? i.text_a : "");
    db_wkf_baseline_free_info(c.h, &i);
  }
  return st;
}

int32_t c_work_create(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t e = 0;
  int32_t st = db_work_create_entry(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], (db_dbid_t)a[2], &e);
  put(o, "entry", e);
  return st;
}
int32_t c_work_get(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t t = 0, u = 0, v = 0;
  int32_t st = db_work_get_entry(c.h, (db_dbid_t)a[0], &t, &u, &v);
  if (st == 0) put(o, "obj", t), put(o, "user", u), put(o, "view", v);
  return st;
}
int32_t c_work_entries(db_call_ctx& c, const int32_t* a, std::string& o) {
  // work_entries SLOT OBJ USER VIEW MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[4] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_work_next_entries(c.h, (db_dbid_t)a[1], (db_dbid_t)a[2], (db_dbid_t)a[3], cur,
                                    a[4], out, &n);
  return scan_out(st, cur, out, n, o);
}

int32_t c_task_associate(db_call_ctx& c, const int32_t* a, std::string& o) {
  // task_associate OBJ REPLACE KIND NAME
  task_info_t t{0, (uint32_t)a[2], (char*)text_arg(c, 3)};
  if (!t.name) return DB_ST_FAIL;
  int32_t st = db_obj_tasks_associate(c.h, (db_dbid_t)a[0], a[1], 1, &t);
  put(o, "task", t.dbid);
  return st;
}
int32_t c_task_remove(db_call_ctx& c, const int32_t* a, std::string&) {
  // task_remove OBJ ALL [KIND NAME]
  task_info_t t{0, (uint32_t)a[2], (char*)text_arg(c, 3)};
  if (!a[1] && !t.name) return DB_ST_FAIL;
  return db_obj_task_remove(c.h, (db_dbid_t)a[0], a[1], &t);
}
// Prints a batch of tasks and hands their names to the release entry point
// of the listing that filled them.
int32_t task_scan_out(db_call_ctx& c, int32_t st, int32_t* cur, task_info_t* out, int32_t n,
                      std::string& o, int32_t (*release)(db_handle_t*, int32_t, task_info_t*)) {
  if (st) return st;
  put(o, "cursor", *cur);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++)
    put(o, "task", out[i].dbid), put(o, "kind", out[i].kind),
        o += std::string(" name=") + out[i].name;
  release(c.h, n, out);
  return 0;
}
int32_t c_obj_tasks(db_call_ctx& c, const int32_t* a, std::string& o) {
  // obj_tasks SLOT OBJ KIND MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[3] > 64) return DB_ST_FAIL;
  task_info_t out[64] = {};
  int32_t n = 0;
  int32_t st = db_obj_get_tasks(c.h, (db_dbid_t)a[1], (uint32_t)a[2], cur, a[3], out, &n);
  return task_scan_out(c, st, cur, out, n, o, db_obj_free_tasks);
}
int32_t c_tasks(db_call_ctx& c, const int32_t* a, std::string& o) {
  // tasks SLOT KIND PATTERN|- MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[3] > 64) return DB_ST_FAIL;
  task_info_t out[64] = {};
  int32_t n = 0;
  int32_t st = db_task_next_tasks(c.h, (uint32_t)a[1], text_arg(c, 2), cur, a[3], out, &n);
  return task_scan_out(c, st, cur, out, n, o, db_task_free_tasks);
}

// wkf_baseline_texts SLOT MAX: each baseline with its text, "a=-" for one
// whose text read refuses it.
int32_t c_baseline_texts(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[1] > 64) return DB_ST_FAIL;
  db_dbid_t out[64];
  wkf_baseline_info_t infos[64] = {};
  int32_t n = 0;
  int32_t st = db_wkf_baseline_next_texts(c.h, cur, a[1], out, infos, &n);
  if (st) return st;
  put(o, "cursor", *cur);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) {
    put(o, "id", out[i]);
    o += std::string(" a=") + (infos[i].owner_kind < 0 ? "-"
                               : infos[i].text_a       ? infos[i].text_a
                                                       : "");
    db_wkf_baseline_free_info(c.h, &infos[i]);
  }
  return 0;
}

// wkf_baseline_text_oids SLOT MAX: the same with each baseline's OID,
// "oid=-" for the null one.
int32_t c_baseline_text_oids(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[1] > 64) return DB_ST_FAIL;
  db_dbid_t out[64];
  tbs_oid_t oids[64];
  wkf_baseline_info_t infos[64] = {};
  int32_t n = 0;
  int32_t st = db_wkf_baseline_next_text_oids(c.h, cur, a[1], out, oids, infos, &n);
  if (st) return st;
  put(o, "cursor", *cur);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) {
    char text[TBS_OID_STR_SIZE] = "-";
    if (!tbs_oid_is_null(&oids[i])) tbs_oid_to_str(&oids[i], text, sizeof text);
    put(o, "id", out[i]);
    o += std::string(" oid=") + text;
    o += std::string(" a=") + (infos[i].owner_kind < 0 ? "-"
                               : infos[i].text_a       ? infos[i].text_a
                                                       : "");
    db_wkf_baseline_free_info(c.h, &infos[i]);
  }
  return 0;
}

const db_call_row wkf_rows[] = {
    {"wkf_folder_set", "db_wkf_folder_set_info", 2, 2, true, update2<folder_set>},
    {"wkf_folder_parent", "db_wkf_folder_get_info", 1, 1, true, id_of<db_wkf_folder_get_info>},
    {"wkf_folder_has_children", "db_wkf_folder_has_child_objs", 1, 1, true,
     flag_of<db_wkf_folder_has_child_objs>},
    {"wkf_folders", "db_wkf_folder_get_all_folders", 2, 2, true,
     kind_scan<db_wkf_folder_get_all_folders>},
    {"wkf_folder_folders", "db_wkf_folder_get_child_folders", 3, 3, true,
     owner_scan<db_wkf_folder_get_child_folders>},
    {"wkf_folder_folders_rec", "db_wkf_folder_get_child_folders_rec", 3, 3, true,
     owner_scan<db_wkf_folder_get_child_folders_rec>},
    {"wkf_folder_projects", "db_wkf_folder_get_child_projects", 3, 3, true,
     owner_scan<db_wkf_folder_get_child_projects>},
    {"wkf_folder_projects_rec", "db_wkf_folder_get_child_projects_rec", 3, 3, true,
     owner_scan<db_wkf_folder_get_child_projects_rec>},
    {"wkf_folder_templates", "db_wkf_folder_get_project_templates", 3, 3, true,
     owner_scan<db_wkf_folder_get_project_templates>},
    {"wkf_project_set", "db_wkf_project_set_info", 2, 2, true, update2<project_set>},
    {"wkf_project_template_set", "db_wkf_project_template_set_info", 2, 2, true,
     update2<project_template_set>},
    {"wkf_project_info", "db_wkf_project_get_info", 1, 1, true, c_project_info},
    {"wkf_projects", "db_wkf_project_get_all_projects", 2, 2, true,
     kind_scan<db_wkf_project_get_all_projects>},
    {"wkf_project_streams", "db_wkf_project_get_child_streams", 3, 3, true,
     owner_scan<db_wkf_project_get_child_streams>},
    {"wkf_project_streams_rec", "db_wkf_project_get_child_streams_rec", 3, 3, true,
     owner_scan<db_wkf_project_get_child_streams_rec>},
    {"wkf_project_stream_templates", "db_wkf_project_get_stream_templates", 3, 3, true,
     owner_scan<db_wkf_project_get_stream_templates>},
    {"wkf_stream_set", "db_wkf_stream_set_info", 2, 3, true, c_stream_set, true},
    {"wkf_stream_template_set", "db_wkf_stream_template_set_info", 2, 2, true,
     update2<stream_template_set>},
    {"wkf_stream_info", "db_wkf_stream_free_info db_wkf_stream_get_info", 1, 1, true,
     c_stream_info},
    {"wkf_stream_set_words", "db_wkf_stream_set_legacy_info", 4, 4, true, c_stream_set_words},
    {"wkf_stream_words", "db_wkf_stream_get_legacy_info", 1, 1, true, c_stream_words},
    {"wkf_stream_project", "db_wkf_stream_get_project", 1, 1, true,
     id_of<db_wkf_stream_get_project>},
    {"wkf_stream_has_children", "db_wkf_stream_has_child_objs", 1, 1, true,
     flag_of<db_wkf_stream_has_child_objs>},
    {"wkf_stream_has_baselines", "db_wkf_stream_has_child_baselines", 1, 1, true,
     flag_of<db_wkf_stream_has_child_baselines>},
    {"wkf_streams", "db_wkf_stream_get_all_streams", 2, 2, true,
     kind_scan<db_wkf_stream_get_all_streams>},
    {"wkf_stream_streams", "db_wkf_stream_get_child_streams", 3, 3, true,
     owner_scan<db_wkf_stream_get_child_streams>},
    {"wkf_stream_streams_rec", "db_wkf_stream_get_child_streams_rec", 3, 3, true,
     owner_scan<db_wkf_stream_get_child_streams_rec>},
    {"wkf_stream_activities", "db_wkf_stream_get_child_activities", 3, 3, true,
     owner_scan<db_wkf_stream_get_child_activities>},
    {"wkf_stream_activities_rec", "db_wkf_stream_get_child_activities_rec", 3, 3, true,
     owner_scan<db_wkf_stream_get_child_activities_rec>},
    {"wkf_stream_activities_count", "db_wkf_stream_get_child_activities_with_modcount", 3, 3, true,
     c_activities_with_count},
    {"wkf_stream_timelines", "db_wkf_stream_get_child_timelines", 3, 3, true,
     owner_scan<db_wkf_stream_get_child_timelines>},
    {"wkf_stream_views", "db_wkf_stream_get_views", 3, 3, true,
     owner_scan<db_wkf_stream_get_views>},
    {"wkf_activity_set", "db_wkf_activity_set_info", 2, 4, true, c_activity_set, true},
    {"wkf_activity_info", "db_wkf_activity_free_info db_wkf_activity_get_info", 1, 1, true,
     c_activity_info},
    {"wkf_activities_texts", "db_wkf_activities_get_texts", 1, DB_CALL_MAX_ARGS, true,
     c_activities_texts},
    {"wkf_streams_projects", "db_wkf_streams_get_projects", 1, DB_CALL_MAX_ARGS, true,
     c_streams_projects},
    {"wkf_activity_set_count", "db_wkf_activity_cset_set_count", 2, 2, true, c_activity_set_count},
    {"wkf_activity_increment", "db_wkf_activity_increment_cset_count", 1, 1, true,
     c_activity_increment},
    {"wkf_activity_set_cset", "db_wkf_activity_set_changeset", 1, 7, true, c_activity_set_cset},
    {"wkf_activity_fill_cset", "db_wkf_activity_set_changeset", 4, 4, true, c_activity_fill_cset},
    {"wkf_activity_cset", "db_wkf_activity_free_changeset db_wkf_activity_get_changeset", 1, 1,
     true, c_activity_cset},
    {"wkf_activity_cset_count", "db_wkf_activity_free_changeset db_wkf_activity_get_cset_count", 2,
     2, true, c_activity_cset_count},
    {"wkf_activities_cset_counts", "db_wkf_activities_get_cset_counts", 2, DB_CALL_MAX_ARGS, true,
     c_activities_cset_counts},
    {"wkf_activity_view", "db_wkf_activity_get_view", 1, 1, true, id_of<db_wkf_activity_get_view>},
    {"wkf_activities", "db_wkf_activity_get_all_activities", 2, 2, true,
     kind_scan<db_wkf_activity_get_all_activities>},
    {"wkf_timeline_set", "db_wkf_timeline_set_info", 2, 2, true, update2<timeline_set>},
    {"wkf_timeline_stream", "db_wkf_timeline_get_info", 1, 1, true,
     id_of<db_wkf_timeline_get_info>},
    {"wkf_baseline_set", "db_wkf_baseline_set_info", 2, 4, true, c_baseline_set, true},
    {"wkf_baseline_info", "db_wkf_baseline_free_info db_wkf_baseline_get_info", 1, 1, true,
     c_baseline_info},
    {"wkf_baseline_text", "db_wkf_baseline_get_text", 1, 1, true, c_baseline_text},
    {"wkobj_type", "db_obj_get_wkobj_type", 1, 1, true, id_of<wkobj_type>},
    {"wkf_view_set_stream", "db_wkf_view_set_stream", 2, 2, true, update2<db_wkf_view_set_stream>},
    {"wkf_view_set_activity", "db_wkf_view_set_activity", 2, 2, true,
     update2<db_wkf_view_set_activity>},
    {"wkf_view_stream", "db_wkf_view_get_stream", 1, 1, true, id_of<db_wkf_view_get_stream>},
    {"wkf_view_activity", "db_wkf_view_get_activity", 1, 1, true, id_of<db_wkf_view_get_activity>},
    {"wkf_view_remove_stream", "db_wkf_view_remove_stream", 1, 1, true,
     update1<db_wkf_view_remove_stream>},
    {"wkf_view_remove_activity", "db_wkf_view_remove_activity", 1, 1, true,
     update1<db_wkf_view_remove_activity>},
    {"work_create", "db_work_create_entry", 3, 3, true, c_work_create},
    {"work_delete", "db_work_delete_entry", 1, 1, true, update1<db_work_delete_entry>},
    {"work_get", "db_work_get_entry", 1, 1, true, c_work_get},
    {"work_entries", "db_work_next_entries", 5, 5, true, c_work_entries},
    {"task_associate", "db_obj_tasks_associate", 4, 4, true, c_task_associate, true},
    {"task_remove", "db_obj_task_remove", 2, 4, true, c_task_remove, true},
    {"obj_tasks", "db_obj_get_tasks db_obj_free_tasks", 4, 4, true, c_obj_tasks},
    {"tasks", "db_task_free_tasks db_task_next_tasks", 4, 4, true, c_tasks, true},
    DB_CALL_ROW(db_wkf_folder_is_ancestor, "i i >i:result"),
    DB_CALL_ROW(db_wkf_stream_has_child_activities, "i >i:flag"),
    DB_CALL_ROW(db_wkf_stream_has_child_streams, "i >i:flag"),
    DB_CALL_ROW(db_wkf_activity_has_changeset, "i >i:flag"),
    DB_CALL_ROW(db_wkf_activity_is_parent_stream, "i i >i:result"),
    DB_CALL_ROW(db_wkf_baseline_set_changeset, "i # e"),
    DB_CALL_ROW_FREE(db_wkf_baseline_get_changeset, db_wkf_baseline_free_changeset, "i ># >a"),
    DB_CALL_ROW(db_wkf_component_set_baseline, "i # e"),
    DB_CALL_ROW_FREE(db_wkf_component_get_baseline, db_wkf_component_free_baseline, "i ># >a"),
    DB_CALL_ROW(db_wkf_timeline_set_baseline, "i # e"),
    DB_CALL_ROW_FREE(db_wkf_timeline_get_baseline, db_wkf_timeline_free_baseline, "i ># >a"),
    DB_CALL_ROW(db_wkf_view_get_all_activity_assocs, "c m >l >#"),
    DB_CALL_ROW(db_wkf_view_get_all_stream_assocs, "c m >l >#"),
    DB_CALL_ROW(db_task_get_objs, "R c m >l:id >#"),
    DB_CALL_ROW(db_task_find_vers_by_elem, "i c m >l:id >#"),
    // The baselines with their texts in one walk.
    {"wkf_baseline_texts", "db_wkf_baseline_free_info db_wkf_baseline_next_texts", 2, 2, true,
     c_baseline_texts},
    // ... and with their OIDs.
    {"wkf_baseline_text_oids", "db_wkf_baseline_free_info db_wkf_baseline_next_text_oids", 2, 2,
     true, c_baseline_text_oids},
};

}  // namespace

const db_call_row* db__call_wkf_rows(size_t* count) {
  *count = sizeof wkf_rows / sizeof wkf_rows[0];
  return wkf_rows;
}
