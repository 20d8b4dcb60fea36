// db__dump_wkf.cpp - the change method's objects and the older activity
// model, all in pass 2: folders (0x43), projects (0x4b), streams (0x4a),
// components (0x46), method activities (0x47), timelines (0x49), baselines
// (0x48), checkpoints (0x3d), older-layout activities (0x36) and the tasks
// of an object (0x4f).
//
// The method kinds exist in dump formats 38 and 39 and load only into a
// schema-80 database; checkpoints and older activities go with every format.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db__dump.h"
#include "db/db_obj.h"
#include "db/db_wkf.h"
#include "ks/imsg.h"
#include "db/db_api_hlink.h"
#include "db/db_api_legacy.h"

// ---- shared fields ----

static void need_method_format(db__dump_state_t* st, int line) {
  if (st->format < DB_DUMP_FMT_38) db__dump_internal(st, line);
}

// A method record in a dump loaded into an older schema is bad input, not
// a fault of this program: the record is refused before a field is read.
static void need_method_target(db__load_state_t* st, int line) {
  if (st->h->schema_version != 80) db__load_decode_error(st, line);
}

// Timed entry: T time, W kind, then the hyperlink of an arrow (kinds 1
// and 2) or an object (kind 3).
static void put_timed(db__dump_state_t* st, const wkf_cset_entry_t& e) {
  db__dump_put_t(st, (int64_t)e.number);
  db__dump_put_w(st, e.kind);
  if (e.kind == 1 || e.kind == 2) {
    tbs_oid_t ids[6];
    for (auto& o : ids) o = TBS_OID_NULL;
    if (e.obj) {
      db_dbid_t type = 0;
      DD_CHECK(st, db_arrow_get(st->h, e.obj, &type, &ids[0], &ids[1], &ids[2], &ids[3], &ids[4],
                                &ids[5]));
    }
    db__dump_put_u(st, &ids[1]);
  } else if (e.kind == 3) {
    db__dump_put_oid(st, e.obj);
  } else {
    db__dump_internal(st, __LINE__);
  }
}

static void read_timed(db__load_state_t* st, wkf_cset_entry_t* e) {
  e->number = (uint64_t)DL_T(st);
  e->kind = DL_W(st);
  e->obj = 0;
  if (e->kind == 1 || e->kind == 2) {
    tbs_oid_t hl;
    DL_U(st, &hl);
    if (!tbs_oid_is_null(&hl)) DL_CHECK(st, db_hlink_find_arrow(st->h, &hl, &e->obj));
  } else if (e->kind == 3) {
    e->obj = DL_O(st);
  } else {
    db__load_decode_error(st, __LINE__);
  }
}

static void put_timed_list(db__dump_state_t* st, int32_t n, const wkf_cset_entry_t* e) {
  if (n < 0 || (n > 0 && !e)) db__dump_internal(st, __LINE__);
  db__dump_put_w(st, (uint32_t)n);
  for (int32_t i = 0; i < n; i++) put_timed(st, e[i]);
}

static std::vector<wkf_cset_entry_t> read_timed_list(db__load_state_t* st) {
  std::vector<wkf_cset_entry_t> v(DL_N(st));
  for (auto& e : v) read_timed(st, &e);
  return v;
}

// Items {object, word}: a checkpoint's list writes an object that is gone
// as the null identifier.
static void put_items(db__dump_state_t* st, uint32_t n, const wkf_baseline_cset_entry_t* e,
                      bool lost_ok) {
  if (n > 0 && !e) db__dump_internal(st, __LINE__);
  db__dump_put_w(st, n);
  for (uint32_t i = 0; i < n; i++) {
    tbs_oid_t oid = TBS_OID_NULL;
    if (e[i].obj) {
      int32_t s = db_obj_get_oid(st->h, e[i].obj, &oid);
      if (s == DB_ST_NOT_FOUND && lost_ok)
        oid = TBS_OID_NULL;
      else
        DD_CHECK(st, s);
    }
    db__dump_put_u(st, &oid);
    db__dump_put_w(st, e[i].number);
  }
}

static std::vector<wkf_baseline_cset_entry_t> read_items(db__load_state_t* st, uint32_t n) {
  std::vector<wkf_baseline_cset_entry_t> v(n);
  for (auto& e : v) {
    e.obj = DL_O(st);
    e.number = DL_W(st);
  }
  return v;
}

static db_dbid_t read_key(db__load_state_t* st, int line) {
  db_dbid_t obj = db__load_read_obj(st, line);
  if (!obj) db__load_decode_error(st, line);
  return obj;
}

// ---- folders and projects ----

void db__dump_folder(db__dump_state_t* st, db_dbid_t folder) {
  need_method_format(st, __LINE__);
  db_dbid_t parent = 0;
  DD_CHECK(st, db_wkf_folder_get_info(st->h, folder, &parent));
  db__dump_begin(st, DB_REC_FOLDER, 2);
  db__dump_put_oid(st, folder);
  db__dump_put_oid(st, parent);
  db__dump_end(st);
}

void db__load_folder(db__load_state_t* st) {
  need_method_target(st, __LINE__);
  db_dbid_t folder = read_key(st, __LINE__);
  db_dbid_t parent = DL_O(st);
  DL_CHECK(st, db_wkf_folder_set_info(st->h, folder, &parent));
}

void db__dump_project(db__dump_state_t* st, db_dbid_t project) {
  need_method_format(st, __LINE__);
  wkf_project_info_t info{};
  DD_CHECK(st, db_wkf_project_get_info(st->h, project, &info));
  db__dump_begin(st, DB_REC_PROJECT, 2);
  db__dump_put_oid(st, project);
  db__dump_put_oid(st, info.folder);
  db__dump_put_w(st, (uint32_t)info.is_template);
  db__dump_end(st);
}

void db__load_project(db__load_state_t* st) {
  need_method_target(st, __LINE__);
  db_dbid_t project = read_key(st, __LINE__);
  wkf_project_info_t info{};
  info.folder = DL_O(st);
  info.is_template = (int32_t)DL_W(st);
  if (info.is_template)
    DL_CHECK(st, db_wkf_project_template_set_info(st->h, project, &info));
  else
    DL_CHECK(st, db_wkf_project_set_info(st->h, project, &info));
}

// The storage lets an activity or a timeline stand in no stream, a stream
// without a parent and a baseline or checkpoint without an owner (made so,
// or left so by the deletion of the owner); their getters fail there.  The
// writers read them through the storage's own readers, which give such an
// owner as 0: the record carries the null identifier, and the setters,
// given 0, connect nothing, so the reload leaves them as they were.

// ---- streams ----

void db__dump_stream(db__dump_state_t* st, db_dbid_t stream) {
  need_method_format(st, __LINE__);
  db_handle_t* h = st->h;
  wkf_stream_info_t info{};
  db__dump_release freed{[&] { db_wkf_stream_free_info(h, &info); }};
  db__wkf_stream_read_info_80(h, stream, &info);
  db_dbid_t a = 0, b = 0, c = 0;
  DD_CHECK(st, db_wkf_stream_get_legacy_info(h, stream, &a, &b, &c));
  db__dump_begin(st, DB_REC_STREAM, 2);
  db__dump_put_oid(st, stream);
  db__dump_put_oid(st, info.parent);
  db__dump_put_w(st, (uint32_t)info.parent_kind);
  db__dump_put_s(st, info.text);
  db__dump_put_w(st, (uint32_t)info.is_template);
  db__dump_put_oid(st, a);
  db__dump_put_oid(st, b);
  db__dump_put_oid(st, c);
  db__dump_end(st);
}

void db__load_stream(db__load_state_t* st) {
  need_method_target(st, __LINE__);
  db_dbid_t stream = read_key(st, __LINE__);
  wkf_stream_info_t info{};
  info.parent = DL_O(st);
  info.parent_kind = (int32_t)DL_W(st);
  uint64_t ti = DL_S(st);
  info.is_template = (int32_t)DL_W(st);
  db_dbid_t a = DL_O(st), b = DL_O(st), c = DL_O(st);
  info.text = db__load_dup_str(st, ti);
  if (info.is_template)
    DL_CHECK(st, db_wkf_stream_template_set_info(st->h, stream, &info));
  else
    DL_CHECK(st, db_wkf_stream_set_info(st->h, stream, &info));
  // The setter takes the references rotated and stores each where the
  // getter finds it again.
  DL_CHECK(st, db_wkf_stream_set_legacy_info(st->h, stream, b, c, a));
}

// ---- components, activities, timelines and baselines ----

void db__dump_component(db__dump_state_t* st, db_dbid_t component) {
  need_method_format(st, __LINE__);
  db_handle_t* h = st->h;
  int32_t n = 0;
  wkf_component_baseline_entry_t* e = nullptr;
  db__dump_release freed{[&] { db_wkf_component_free_baseline(h, n, e); }};
  DD_CHECK(st, db_wkf_component_get_baseline(h, component, &n, &e));
  if (n < 0 || (n > 0 && !e)) db__dump_internal(st, __LINE__);
  db__dump_begin(st, DB_REC_COMPONENT, 2);
  db__dump_put_oid(st, component);
  db__dump_put_w(st, (uint32_t)n);
  for (int32_t i = 0; i < n; i++) {
    db__dump_put_t(st, (int64_t)e[i].time);
    db__dump_put_oid(st, e[i].baseline);
  }
  db__dump_end(st);
}

void db__load_component(db__load_state_t* st) {
  need_method_target(st, __LINE__);
  db_dbid_t component = read_key(st, __LINE__);
  std::vector<wkf_component_baseline_entry_t> v(DL_N(st));
  for (auto& e : v) {
    e.time = (uint64_t)DL_T(st);
    e.baseline = DL_O(st);
    e.unused = 0;
  }
  if (!v.empty())
    DL_CHECK(st, db_wkf_component_set_baseline(st->h, component, (int32_t)v.size(), v.data()));
}

void db__dump_wkf_activity(db__dump_state_t* st, db_dbid_t activity) {
  need_method_format(st, __LINE__);
  db_handle_t* h = st->h;
  wkf_activity_info_t info{};
  db__dump_release freed{[&] { db_wkf_activity_free_info(h, &info); }};
  db__wkf_activity_read_info_80(h, activity, &info);
  int32_t n = 0;
  wkf_cset_entry_t* e = nullptr;
  db__dump_release freed_cs{[&] { db_wkf_activity_free_changeset(h, n, e); }};
  DD_CHECK(st, db_wkf_activity_get_changeset(h, activity, &n, &e));
  db__dump_begin(st, DB_REC_WKF_ACTIVITY, 2);
  db__dump_put_oid(st, activity);
  db__dump_put_s(st, info.text);
  db__dump_put_oid(st, info.stream);
  db__dump_put_oid(st, info.state);
  db__dump_put_w(st, info.cset_count);
  put_timed_list(st, n, e);
  db__dump_end(st);
}

void db__load_wkf_activity(db__load_state_t* st) {
  need_method_target(st, __LINE__);
  db_dbid_t activity = read_key(st, __LINE__);
  uint64_t ti = DL_S(st);
  wkf_activity_info_t info{};
  info.stream = DL_O(st);
  info.state = DL_O(st);
  info.cset_count = DL_W(st);
  std::vector<wkf_cset_entry_t> cs = read_timed_list(st);
  info.text = db__load_dup_str(st, ti);
  if (!cs.empty())
    DL_CHECK(st, db_wkf_activity_set_changeset(st->h, activity, (int32_t)cs.size(), cs.data()));
  DL_CHECK(st, db_wkf_activity_set_info(st->h, activity, &info));
}

void db__dump_timeline(db__dump_state_t* st, db_dbid_t timeline) {
  need_method_format(st, __LINE__);
  db_handle_t* h = st->h;
  db_dbid_t stream = 0;
  db__wkf_timeline_read_info_80(h, timeline, &stream);
  int32_t n = 0;
  wkf_cset_entry_t* e = nullptr;
  db__dump_release freed{[&] { db_wkf_timeline_free_baseline(h, n, e); }};
  DD_CHECK(st, db_wkf_timeline_get_baseline(h, timeline, &n, &e));
  db__dump_begin(st, DB_REC_TIMELINE, 2);
  db__dump_put_oid(st, timeline);
  db__dump_put_oid(st, stream);
  put_timed_list(st, n, e);
  db__dump_end(st);
}

void db__load_timeline(db__load_state_t* st) {
  need_method_target(st, __LINE__);
  db_dbid_t timeline = read_key(st, __LINE__);
  db_dbid_t stream = DL_O(st);
  std::vector<wkf_cset_entry_t> bl = read_timed_list(st);
  if (!bl.empty())
    DL_CHECK(st, db_wkf_timeline_set_baseline(st->h, timeline, (int32_t)bl.size(), bl.data()));
  DL_CHECK(st, db_wkf_timeline_set_info(st->h, timeline, &stream));
}

void db__dump_baseline(db__dump_state_t* st, db_dbid_t baseline) {
  need_method_format(st, __LINE__);
  db_handle_t* h = st->h;
  wkf_baseline_info_t info{};
  db__dump_release freed{[&] { db_wkf_baseline_free_info(h, &info); }};
  db__wkf_baseline_read_info_80(h, baseline, &info);
  int32_t n = 0;
  wkf_baseline_cset_entry_t* e = nullptr;
  db__dump_release freed_cs{[&] { db_wkf_baseline_free_changeset(h, n, e); }};
  DD_CHECK(st, db_wkf_baseline_get_changeset(h, baseline, &n, &e));
  if (n < 0) db__dump_internal(st, __LINE__);
  db__dump_begin(st, DB_REC_BASELINE, 2);
  db__dump_put_oid(st, baseline);
  db__dump_put_oid(st, info.owner);
  db__dump_put_w(st, (uint32_t)info.owner_kind);
  db__dump_put_s(st, info.text_a);
  db__dump_put_s(st, info.text_b);
  put_items(st, (uint32_t)n, e, false);
  db__dump_end(st);
}

void db__load_baseline(db__load_state_t* st) {
  need_method_target(st, __LINE__);
  db_dbid_t baseline = read_key(st, __LINE__);
  wkf_baseline_info_t info{};
  info.owner = DL_O(st);
  info.owner_kind = (int32_t)DL_W(st);
  uint64_t ai = DL_S(st), bi = DL_S(st);
  std::vector<wkf_baseline_cset_entry_t> cs = read_items(st, DL_N(st));
  info.text_a = db__load_dup_str(st, ai);
  info.text_b = db__load_dup_str(st, bi);
  if (!cs.empty())
    DL_CHECK(st, db_wkf_baseline_set_changeset(st->h, baseline, (int32_t)cs.size(), cs.data()));
  DL_CHECK(st, db_wkf_baseline_set_info(st->h, baseline, &info));
}

// ---- checkpoints and older activities (every format) ----

void db__dump_checkpoint(db__dump_state_t* st, db_dbid_t cp) {
  db_handle_t* h = st->h;
  checkpoint_info_t info{};
  db__dump_release freed{[&] { db_checkpoint_free_info(h, &info); }};
  db__checkpoint_read_info_80(h, cp, &info);
  uint32_t n = 0;
  wkf_baseline_cset_entry_t* e = nullptr;
  db__dump_release freed_cs{[&] { db_checkpoint_free_cset_list(h, n, e); }};
  DD_CHECK(st, db_checkpoint_get_cset_list(h, cp, &n, &e));
  db__dump_begin(st, DB_REC_CHECKPOINT, 2);
  db__dump_put_oid(st, cp);
  db__dump_put_oid(st, info.owner);
  db__dump_put_s(st, info.text_a);
  db__dump_put_w(st, (uint32_t)info.word_b);
  db__dump_put_s(st, info.text_b);
  put_items(st, n, e, true);
  db__dump_end(st);
}

void db__load_checkpoint(db__load_state_t* st) {
  db_dbid_t cp = read_key(st, __LINE__);
  checkpoint_info_t info{};
  info.owner = DL_O(st);
  uint64_t ai = DL_S(st);
  info.word_b = (int32_t)DL_W(st);
  uint64_t bi = DL_S(st);
  uint32_t n = DL_N(st);
  info.text_a = db__load_dup_str(st, ai);
  info.text_b = db__load_dup_str(st, bi);
  // The one kind whose information goes in before its list.
  DL_CHECK(st, db_checkpoint_set_info(st->h, cp, &info));
  if (n == 0) return;
  std::vector<wkf_baseline_cset_entry_t> cs = read_items(st, n);
  DL_CHECK(st, db_checkpoint_set_cset_list(st->h, cp, (int32_t)n, cs.data()));
}

// The fields of the older layout that the record carries.
enum : uint32_t { OLD_ACT_DUMP_MASK = 0xFF70FD, OLD_ACT_LOAD_MASK = 0x3F70FD };

void db__dump_old_activity(db__dump_state_t* st, db_dbid_t a) {
  db_handle_t* h = st->h;
  activity_info_t info{};
  uint64_t dtsm = 0;
  uint32_t count = 0;
  db__dump_release freed{[&] { db_activity_free_info(h, &info); }};
  DD_CHECK(st, db_activity_get_info(h, a, OLD_ACT_DUMP_MASK, &info, &dtsm, &count));
  uint32_t n = 0;
  wkf_cset_entry_t* e = nullptr;
  db__dump_release freed_tl{[&] { db_activity_free_timeline(h, n, e); }};
  DD_CHECK(st, db_activity_get_timeline(h, a, &n, &e));
  if (info.user_count > 0 && !info.users) db__dump_internal(st, __LINE__);
  const tbs_oid_t none = TBS_OID_NULL;
  db__dump_begin(st, DB_REC_OLD_ACTIVITY, 2);
  db__dump_put_oid(st, a);
  db__dump_put_s(st, info.name);
  db__dump_put_u(st, &none);  // stands for the word that is not carried
  db__dump_put_u(st, info.uuid);
  db__dump_put_w(st, info.word1);
  db__dump_put_t(st, (int64_t)info.long1);
  db__dump_put_t(st, (int64_t)info.long2);
  db__dump_put_w(st, info.word2);
  db__dump_put_t(st, (int64_t)info.long3);
  db__dump_put_t(st, (int64_t)info.long4);
  db__dump_put_w(st, info.word3);
  db__dump_put_w(st, info.user_count);
  for (uint32_t i = 0; i < info.user_count; i++) db__dump_put_oid(st, info.users[i]);
  db__dump_put_oid(st, info.role);
  db__dump_put_oid(st, info.state);
  db__dump_put_s(st, info.text2);
  db__dump_put_s(st, info.text3);
  db__dump_put_oid(st, info.parent);
  db__dump_put_t(st, (int64_t)dtsm);
  db__dump_put_w(st, count);
  db__dump_put_w(st, info.flags);
  put_timed_list(st, (int32_t)n, e);
  db__dump_end(st);
}

void db__load_old_activity(db__load_state_t* st) {
  db_dbid_t a = read_key(st, __LINE__);
  activity_info_t info{};
  uint64_t ni = DL_S(st);
  tbs_oid_t ignored, uuid;
  DL_U(st, &ignored);
  DL_U(st, &uuid);
  memcpy(info.uuid, uuid.bytes, sizeof info.uuid);
  info.spare0 = 0;
  info.word1 = DL_W(st);
  info.long1 = (uint64_t)DL_T(st);
  info.long2 = (uint64_t)DL_T(st);
  info.word2 = DL_W(st);
  info.long3 = (uint64_t)DL_T(st);
  info.long4 = (uint64_t)DL_T(st);
  info.word3 = DL_W(st);
  std::vector<db_dbid_t> users(DL_N(st));
  for (auto& u : users) u = DL_O(st);
  info.user_count = (uint32_t)users.size();
  info.users = users.empty() ? nullptr : users.data();
  info.role = DL_O(st);
  info.state = DL_O(st);
  uint64_t t2 = DL_S(st), t3 = DL_S(st);
  info.parent = DL_O(st);
  int64_t dtsm = DL_T(st);
  uint32_t count = DL_W(st);
  info.flags = DL_W(st);
  std::vector<wkf_cset_entry_t> tl = read_timed_list(st);
  info.name = db__load_dup_str(st, ni);
  info.text2 = db__load_dup_str(st, t2);
  info.text3 = db__load_dup_str(st, t3);
  if (!tl.empty()) DL_CHECK(st, db_activity_set_timeline(st->h, a, (int32_t)tl.size(), tl.data()));
  DL_CHECK(st, db_activity_set_info(st->h, a, OLD_ACT_LOAD_MASK, &info));
  // The time stamp and the count have setters of their own.
  DL_CHECK(st, db_activity_set_dtsm(st->h, a, (uint32_t)dtsm, (uint32_t)((uint64_t)dtsm >> 32)));
  DL_CHECK(st, db_activity_cset_set_count(st->h, a, count));
}

// ---- tasks ----

void db__dump_obj_tasks(db__dump_state_t* st, db_dbid_t obj) {
  if (st->format < DB_DUMP_FMT_38) return;
  if (st->presence_listed && !db__dump_listed(st->task_objs, obj)) return;
  db_handle_t* h = st->h;
  int32_t cursor = 0;
  do {
    task_info_t tasks[16]{};
    int32_t n = 0;
    db__dump_release freed{[&] { db_obj_free_tasks(h, n < 0 || n > 16 ? 0 : n, tasks); }};
    DD_CHECK(st, db_obj_get_tasks(h, obj, 0, &cursor, 16, tasks, &n));
    if (n < 0 || n > 16) db__dump_internal(st, __LINE__);
    for (int32_t i = 0; i < n; i++) {
      db__dump_begin(st, DB_REC_OBJ_TASK, 2);
      db__dump_put_oid(st, obj);
      db__dump_put_w(st, tasks[i].kind);
      db__dump_put_s(st, tasks[i].name);
      db__dump_end(st);
    }
  } while (cursor != 0);
}

void db__load_obj_tasks(db__load_state_t* st) {
  need_method_target(st, __LINE__);
  db_dbid_t obj = read_key(st, __LINE__);
  task_info_t task{};
  task.kind = DL_W(st);
  task.name = db__load_dup_str(st, DL_S(st));
  if (!task.name) db__load_decode_error(st, __LINE__);
  DL_CHECK(st, db_obj_tasks_associate(st->h, obj, 0, 1, &task));
}

// ---- the older layout of a schema-80 repository ----
//
// The older record of a method activity, a timeline or a stream below a
// stream names as its parent a folder of its stream: a legacy object, whose
// own older record tells the reload which folder of which stream it is.  So
// the folder's record must come first, and a stream's folder references
// that are no such objects cannot be carried at all.

static bool folded_child(vob_mtype_t m) {
  return m == VOB_MTYPE_WKF_ACTIVITY || m == VOB_MTYPE_WKF_TIMELINE || m == VOB_MTYPE_WKF_STREAM;
}

static db_dbid_t old_parent(db__dump_state_t* st, db_dbid_t obj) {
  activity_info_t info{};
  db__dump_release freed{[&] { db_activity_free_info(st->h, &info); }};
  DD_CHECK(st, db_activity_get_info(st->h, obj, DB_ACT_PARENT, &info, nullptr, nullptr));
  return info.parent;
}

// The older record of obj, once the folder it names has its own; a record
// that waits goes out right after the folder's.
void db__dump_old_activity_in_order(db__dump_state_t* st, db_dbid_t obj) {
  if (st->schema >= 80 && st->format < DB_DUMP_FMT_38 &&
      folded_child(db__obj_get_obj_mtype_80(st->h, obj))) {
    db_dbid_t p = old_parent(st, obj);
    if (p && !st->dumped.count(p) &&
        db__obj_get_obj_mtype_80(st->h, p) == VOB_MTYPE_WKF_LEGACY_OBJ) {
      st->old_waiting[p].push_back(obj);
      return;
    }
  }
  db__dump_old_activity(st, obj);
  auto it = st->old_waiting.find(obj);
  if (it == st->old_waiting.end()) return;
  std::vector<db_dbid_t> waiting = std::move(it->second);
  st->old_waiting.erase(it);
  for (db_dbid_t w : waiting) db__dump_old_activity(st, w);
}

// Records whose folder never came out (none with a consistent repository)
// still go out, in the order they waited.
void db__dump_old_activity_flush(db__dump_state_t* st) {
  std::vector<db_dbid_t> left;
  for (auto& [p, v] : st->old_waiting) left.insert(left.end(), v.begin(), v.end());
  st->old_waiting.clear();
  std::sort(left.begin(), left.end());
  for (db_dbid_t w : left) db__dump_old_activity(st, w);
}

static std::string oid_text_of(db__dump_state_t* st, db_dbid_t d) {
  tbs_oid_t oid = TBS_OID_NULL;
  if (d) DD_CHECK(st, db_obj_get_oid(st->h, d, &oid));
  char t[64];
  db__dump_oid_text(&oid, t, sizeof t);
  return t;
}

[[noreturn]] static void refuse_old_layout(db__dump_state_t* st, const std::string& why) {
  imsg_print(IMSG_ERROR, nullptr, -1,
             "Cannot dump this repository at feature level %d: %s; the older record layout of that "
             "level cannot "
             "carry it.  A repository at feature level 7 or above dumps it.\n",
             (int)st->fl, why.c_str());
  db__err_abort_call();
}

// Why the older record of a stream, an activity or a timeline cannot say
// where the object stands; empty when it can.  That record names a folder
// of the owning stream (a stream's may name its project), and the getters
// that build it fail on an object outside its owner's set.
static std::string old_owner_gap(db__dump_state_t* st, db_dbid_t obj, vob_mtype_t m) {
  db_handle_t* h = st->h;
  if (m == VOB_MTYPE_WKF_STREAM) {
    wkf_stream_info_t info{};
    db__dump_release freed{[&] { db_wkf_stream_free_info(h, &info); }};
    db__wkf_stream_read_info_80(h, obj, &info);
    if (info.is_template) return "stream " + oid_text_of(st, obj) + " is a stream template";
    if (!info.parent) return "stream " + oid_text_of(st, obj) + " has no parent stream or project";
    return "";
  }
  db_dbid_t stream = 0;
  if (m == VOB_MTYPE_WKF_ACTIVITY) {
    wkf_activity_info_t info{};
    db__dump_release freed{[&] { db_wkf_activity_free_info(h, &info); }};
    db__wkf_activity_read_info_80(h, obj, &info);
    stream = info.stream;
  } else {
    db__wkf_timeline_read_info_80(h, obj, &stream);
  }
  if (stream) return "";
  return std::string(m == VOB_MTYPE_WKF_ACTIVITY ? "activity " : "timeline ") +
         oid_text_of(st, obj) + " belongs to no stream";
}

void db__dump_check_old_layout(db__dump_state_t* st) {
  if (st->schema < 80 || st->format >= DB_DUMP_FMT_38) return;
  db_handle_t* h = st->h;
  static const char* const slot_names[3] = {"Timeline Folder", "Activity Folder", "Stream Folder"};
  // Every object in identifier order, by its stored kind: the kind listing
  // of streams leaves the stream templates out.  Most repositories hold few
  // of them among many objects: the records are read in file order.
  // The walk also keeps every object's identifier, so that the many records
  // naming an object not yet written need no find of it.
  std::vector<std::pair<db_dbid_t, vob_mtype_t>> objs;
  {
    db__dump_held_entries keep(st);
    db__dump_reserve_walk(st, true);
    db__obj_dbids_of_mtypes_80(h, folded_child, &objs, &st->oid_of, &st->places);
  }
  st->places_walked = 1;
  for (auto [obj, m] : objs) {
    if (m == VOB_MTYPE_WKF_STREAM) {
      // Each folder reference must be a legacy object that names this
      // stream and this folder.
      db_dbid_t refs[3] = {0, 0, 0};
      DD_CHECK(st, db_wkf_stream_get_legacy_info(h, obj, &refs[0], &refs[1], &refs[2]));
      for (int k = 0; k < 3; k++) {
        db_dbid_t f = refs[k];
        if (!f) continue;
        bool ok = db__obj_get_obj_mtype_80(h, f) == VOB_MTYPE_WKF_LEGACY_OBJ;
        if (ok) {
          activity_info_t info{};
          db__dump_release freed{[&] { db_activity_free_info(h, &info); }};
          DD_CHECK(
              st, db_activity_get_info(h, f, DB_ACT_NAME | DB_ACT_PARENT, &info, nullptr, nullptr));
          ok = info.parent == obj && info.name && strcmp(info.name, slot_names[k]) == 0;
        }
        if (!ok)
          refuse_old_layout(st, "the " + std::string(slot_names[k]) + " reference of stream " +
                                    oid_text_of(st, obj) + " names object " + oid_text_of(st, f) +
                                    ", which is not that folder of the stream");
      }
    }
    std::string gap = old_owner_gap(st, obj, m);
    if (!gap.empty()) refuse_old_layout(st, gap);
    // The parent the older record names: a stream's folder (or, for a
    // stream, its project).
    db_dbid_t p = old_parent(st, obj);
    int32_t pm = p ? db__obj_get_obj_mtype_80(h, p) : 0;
    if (pm == VOB_MTYPE_WKF_LEGACY_OBJ ||
        (m == VOB_MTYPE_WKF_STREAM && pm == VOB_MTYPE_WKF_PROJECT))
      continue;
    const char* what = m == VOB_MTYPE_WKF_STREAM     ? "stream"
                       : m == VOB_MTYPE_WKF_ACTIVITY ? "activity"
                                                     : "timeline";
    refuse_old_layout(st, std::string(what) + " " + oid_text_of(st, obj) +
                              " has no folder of its stream to name as its parent (it names " +
                              oid_text_of(st, p) + ")");
  }
}
