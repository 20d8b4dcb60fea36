// db__stream.cpp - streams and stream templates of the change method.
//
// wkf_stream_rec image (record type 10020, 32 bytes):
//   0   4  wkf_stream_dbid (20000, unique key)
//   4   4  padding
//   8   8  wkf_stream_text (20001): shared string, 0 none
//   16  4  wkf_stream_reserved (20002)
//   20  4  wkf_stream_timeline_folder (20003, key)
//   24  4  wkf_stream_activity_folder (20004, key)
//   28  4  wkf_stream_stream_folder (20005, key)
// A top-level stream is a member of its project's project_stream_set
// (20009), a template of project_stream_template_set (20010), a child
// stream of its parent's stream_child_set (20007).  A stream owns
// stream_activity_set (20006), stream_child_set and stream_timeline_set
// (20008).
#define DB__UNIT "lib/db/db__stream"

#include "db__wkf_util.h"

namespace {

// Whether stream s is the stream `other` or above it.
bool above(db_handle_t* h, db_dbid_t s, db_dbid_t other) {
  DBR_LOCATE(W_STR_DBID, other);
  for (int step = 0; step <= DB_WKF_WALK_MAX; step++) {
    if (w_field(h, W_STR_DBID) == s) return true;
    if (!w_member(h, S_STREAM_CHILD)) return false;
    w_up(h, S_STREAM_CHILD);
  }
  DB_INTERNAL(h);
}

}  // namespace

void db__wkf_stream_create_obj_80(db_handle_t* h, db_dbid_t s) {
  db__img r(h);
  r.set(W_STR_DBID, s);
  db_inhibit_scope defer;
  DBR_CREATE(W_REC_STREAM, r);
}

void db__wkf_stream_delete_obj_80(db_handle_t* h, db_dbid_t s) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_STR_DBID, s);
    DBR_DELETE();
  }
  db__str_delete_str_80(h, r.u64(W_STR_TEXT));
}

void db__wkf_stream_set_info_80(db_handle_t* h, db_dbid_t s, const wkf_stream_info_t* info) {
  if (!info) DB_INTERNAL(h);
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_STR_DBID, s);
  }
  uint64_t old = 0;
  bool replaced = false;
  if (info->text) {
    old = r.u64(W_STR_TEXT);
    r.set64(W_STR_TEXT, db__str_store_ascii_str_80(h, info->text));
    replaced = true;
  }
  db_inhibit_scope defer;
  DBR_LOCATE(W_STR_DBID, s);
  dbk_addr_t addr = w_addr(h);
  if (info->parent) {
    if (w_find(h, W_STR_DBID, info->parent)) {
      // A stream under itself or one of its descendants would loop every
      // walk of the tree.
      if (above(h, s, info->parent)) DB_INTERNAL(h);
      w_join(h, addr, W_STR_DBID, info->parent, S_STREAM_CHILD);
    } else {
      w_join(h, addr, W_PRJ_DBID, info->parent, S_PROJECT_STREAM);
    }
  }
  w_goto(h, addr);
  DBR_WRITE(r);
  if (replaced) db__str_delete_str_80(h, old);
}

void db__wkf_stream_template_set_info_80(db_handle_t* h, db_dbid_t s, wkf_stream_info_t* info) {
  if (!info) DB_INTERNAL(h);
  db_dbid_t parent = info->parent;
  info->parent = 0;
  db__wkf_stream_set_info_80(h, s, info);
  info->parent = parent;
  if (!parent) DB_INTERNAL(h);
  db_inhibit_scope defer;
  DBR_LOCATE(W_STR_DBID, s);
  w_join(h, w_addr(h), W_PRJ_DBID, parent, S_PROJECT_STREAM_TEMPLATE);
}

// The info of a stream; one with no parent fails unless any_parent, and
// then reads parent 0 of kind 0.
static void read_info(db_handle_t* h, db_dbid_t s, wkf_stream_info_t* info, bool any_parent) {
  if (!info) DB_INTERNAL(h);
  db__img r(h);
  db_inhibit_scope defer;
  DBR_LOAD(r, W_STR_DBID, s);
  info->is_template = 0;
  info->parent = 0;
  info->parent_kind = 0;
  if (w_member(h, S_STREAM_CHILD)) {
    w_up(h, S_STREAM_CHILD);
    info->parent = w_field(h, W_STR_DBID);
    info->parent_kind = VOB_MTYPE_WKF_STREAM;
  } else {
    int set = S_PROJECT_STREAM;
    if (w_member(h, S_PROJECT_STREAM_TEMPLATE))
      set = S_PROJECT_STREAM_TEMPLATE, info->is_template = 1;
    if (!any_parent || w_member(h, set)) {
      w_up(h, set);  // a stream in none of the three sets fails here
      info->parent = w_field(h, W_PRJ_DBID);
      info->parent_kind = VOB_MTYPE_WKF_PROJECT;
    }
  }
  info->text = w_text(h, r.u64(W_STR_TEXT));
}

void db__wkf_stream_get_info_80(db_handle_t* h, db_dbid_t s, wkf_stream_info_t* info) {
  read_info(h, s, info, false);
}

void db__wkf_stream_read_info_80(db_handle_t* h, db_dbid_t s, wkf_stream_info_t* info) {
  read_info(h, s, info, true);
}

void db__wkf_stream_free_info_80(wkf_stream_info_t* info) {
  if (!info) return;
  stg_free(info->text);
  info->text = nullptr;
}

void db__wkf_stream_get_all_streams_80(db_handle_t* h, DB__LIST_ARGS) {
  w_kind_listing(h, W_STR_DBID, VOB_MTYPE_WKF_STREAM, S_PROJECT_STREAM_TEMPLATE, c, max, out, n);
}

void db__wkf_stream_next_objs_80(db_handle_t* h, int32_t, DB__LIST_ARGS) {
  db__wkf_stream_get_all_streams_80(h, c, max, out, n);
}

int db__wkf_stream_get_child_streams_80(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS) {
  return w_member_listing(h, W_STR_DBID, s, S_STREAM_CHILD, W_STR_DBID, c, max, out, n);
}

int db__wkf_stream_get_child_timelines_80(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS) {
  return w_member_listing(h, W_STR_DBID, s, S_STREAM_TIMELINE, W_TL_DBID, c, max, out, n);
}

int db__wkf_stream_get_child_activities_80(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS) {
  return w_member_listing(h, W_STR_DBID, s, S_STREAM_ACTIVITY, W_ACT_DBID, c, max, out, n);
}

int db__wkf_stream_get_child_activities_with_modcount_80(db_handle_t* h, db_dbid_t s,
                                                         db_cursor_t** c, int max,
                                                         wkf_activity_pair_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  db_inhibit_scope defer;
  DBR_LOCATE(W_STR_DBID, s);
  w_own(h, S_STREAM_ACTIVITY);
  bool more;
  if (!*c) {
    *c = db__cursor_create(h, 0);
    more = w_first(h, S_STREAM_ACTIVITY);
  } else {
    if (!w_find(h, W_ACT_DBID, (db_dbid_t)(*c)->w[0]) || !w_member(h, S_STREAM_ACTIVITY)) return 8;
    w_as_member(h, S_STREAM_ACTIVITY);
    more = w_next(h, S_STREAM_ACTIVITY);
  }
  while (more && *n < max) {
    db__img a(h);
    DBR_READ(a);
    out[*n].activity = a.u32(W_ACT_DBID);
    out[*n].cset_count = a.u32(W_ACT_COUNT);
    (*c)->w[0] = out[(*n)++].activity;
    more = w_next(h, S_STREAM_ACTIVITY);
  }
  if (!more || *n < max) db__cursor_close(h, c);
  return 0;
}

int db__wkf_stream_get_child_streams_rec_80(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS) {
  return w_subtree_listing(h, W_STR_DBID, S_STREAM_CHILD, s, c, max, out, n);
}

int db__wkf_stream_get_child_activities_rec_80(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS) {
  return w_subtree_items(h, W_STR_DBID, S_STREAM_CHILD, S_STREAM_ACTIVITY, W_ACT_DBID, s, c, max,
                         out, n);
}

void db__wkf_stream_has_child_activities_80(db_handle_t* h, db_dbid_t s, uint32_t* flag) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_STR_DBID, s);
  *flag = w_count(h, S_STREAM_ACTIVITY) > 0;
}

void db__wkf_stream_has_child_streams_80(db_handle_t* h, db_dbid_t s, uint32_t* flag) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_STR_DBID, s);
  *flag = w_count(h, S_STREAM_CHILD) > 0;
}

void db__wkf_stream_has_child_baselines_80(db_handle_t* h, db_dbid_t s, uint32_t* flag) {
  *flag = 0;
  db_inhibit_scope defer;
  DBR_LOCATE(W_STR_DBID, s);
  w_own(h, S_STREAM_TIMELINE);
  for (bool more = w_first(h, S_STREAM_TIMELINE); more; more = w_next(h, S_STREAM_TIMELINE)) {
    db__img t(h);
    DBR_READ(t);
    dbk_addr_t addr = w_addr(h);
    int count = 0;
    wkf_cset_entry_t* e = nullptr;
    w_load_entries16(h, t.u64(W_TL_BASELINES), &count, &e, true);
    for (int i = 0; i < count && !*flag; i++)
      if (e[i].kind == 3) *flag = 1;
    stg_free(e);
    if (*flag) return;
    w_goto(h, addr);
    w_as_member(h, S_STREAM_TIMELINE);
  }
}

void db__wkf_stream_has_child_objs_80(db_handle_t* h, db_dbid_t s, uint32_t* flag) {
  db__wkf_stream_has_child_activities_80(h, s, flag);
  if (!*flag) db__wkf_stream_has_child_streams_80(h, s, flag);
  if (!*flag) db__wkf_stream_has_child_baselines_80(h, s, flag);
}

void db__wkf_stream_get_project_80(db_handle_t* h, db_dbid_t s, db_dbid_t* project) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_STR_DBID, s);
  if (w_member(h, S_PROJECT_STREAM_TEMPLATE)) {
    w_up(h, S_PROJECT_STREAM_TEMPLATE);
    *project = w_field(h, W_PRJ_DBID);
    return;
  }
  for (int step = 0; !w_member(h, S_PROJECT_STREAM); step++) {
    if (step >= DB_WKF_WALK_MAX) DB_INTERNAL(h);
    w_up(h, S_STREAM_CHILD);  // a stream in neither set fails here
  }
  w_up(h, S_PROJECT_STREAM);
  *project = w_field(h, W_PRJ_DBID);
}

// Cursor: w[0] the last view returned.
void db__wkf_stream_get_views_80(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  db_inhibit_scope defer;
  if (!*c) *c = db__cursor_create(h, 0);
  db__kv k{s, (uint32_t)(*c)->w[0]};
  (void)DBR_FIND(W_VIEW_STREAM_KEY, k);
  bool ended = false;
  while (*n < max) {
    if (!DBR_NEXT(W_VIEW_STREAM_KEY)) {
      ended = true;
      break;
    }
    db__kv got;
    DBR_KREAD(got);
    if (got.w(0) != s) {
      ended = true;
      break;
    }
    out[(*n)++] = got.w(1);
    (*c)->w[0] = got.w(1);
  }
  if (ended || *n < max) db__cursor_close(h, c);
}

void db__wkf_stream_set_legacy_info_80(db_handle_t* h, db_dbid_t s, db_dbid_t a, db_dbid_t b,
                                       db_dbid_t c3) {
  db__img r(h);
  db_inhibit_scope defer;
  DBR_LOAD(r, W_STR_DBID, s);
  r.set(W_STR_ACT_FOLDER, a);
  r.set(W_STR_STR_FOLDER, b);
  r.set(W_STR_TL_FOLDER, c3);
  DBR_WRITE(r);
}

void db__wkf_stream_get_legacy_info_80(db_handle_t* h, db_dbid_t s, db_dbid_t* x, db_dbid_t* y,
                                       db_dbid_t* z) {
  db__img r(h);
  db_inhibit_scope defer;
  DBR_LOAD(r, W_STR_DBID, s);
  *x = r.u32(W_STR_TL_FOLDER);
  *y = r.u32(W_STR_ACT_FOLDER);
  *z = r.u32(W_STR_STR_FOLDER);
}
