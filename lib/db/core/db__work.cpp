// db__work.cpp - the work table of a schema-80 database: no table of its
// own, but the views' activity and stream associations presented as work
// entries (entry id = association id, user = well-known 59 for an activity
// entry, 60 for a stream entry).
#define DB__UNIT "lib/db/db__work"

#include "db__wkf_util.h"

namespace {

bool method_kind(vob_mtype_t m) {
  return m >= VOB_MTYPE_WKF_COMPONENT && m <= VOB_MTYPE_WKF_LEGACY_OBJ;
}

// The view holding the entry, and whether it is an activity entry.
db_dbid_t find_entry(db_handle_t* h, db_dbid_t entry, bool* activity) {
  db_inhibit_scope defer;
  if (entry && w_find(h, W_VIEW_ACT_ASSOC, entry))
    *activity = true;
  else if (entry && w_find(h, W_VIEW_STR_ASSOC, entry))
    *activity = false;
  else
    DB_INTERNAL(h);
  return w_field(h, W_VIEW_DBID);
}

// Ids on key K (a single association id, or (object, id) when obj is
// nonzero), ascending from the cursor's last id.  Cursor w[0]: the last id.
void key_ids(db_handle_t* h, int K, db_dbid_t obj, db_cursor_t** c, int max, db_dbid_t* out,
             int* n) {
  db_inhibit_scope defer;
  db__kv pos = obj ? db__kv{obj, (uint32_t)(*c)->w[0]} : db__kv{(uint32_t)(*c)->w[0]};
  (void)DBR_FIND(K, pos);
  bool more = DBR_NEXT(K);
  while (more && *n < max) {
    db__kv k;
    DBR_KREAD(k);
    if (obj && k.w(0) != obj) {
      more = false;
      break;
    }
    db_dbid_t id = obj ? k.w(1) : k.w(0);
    if (id) {
      out[(*n)++] = id;
      (*c)->w[0] = id;
    }
    more = DBR_NEXT(K);
  }
  if (!more) db__cursor_close(h, c);
}

// The view's entry ids of the kinds asked for, stream first; closes.
void view_ids(db_handle_t* h, db_dbid_t view, bool stream, bool activity, db_cursor_t** c, int max,
              db_dbid_t* out, int* n) {
  db__img v(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(v, W_VIEW_DBID, view);
  }
  if (stream && v.u32(W_VIEW_STR_ASSOC) && *n < max) out[(*n)++] = v.u32(W_VIEW_STR_ASSOC);
  if (activity && v.u32(W_VIEW_ACT_ASSOC) && *n < max) out[(*n)++] = v.u32(W_VIEW_ACT_ASSOC);
  db__cursor_close(h, c);
}

// Every view's entries, views in the order of their stream entry ids.
// Cursor w[0]: the last stream entry id visited, w[1]: a stream entry id
// held back for the next call.
void all_entries(db_handle_t* h, db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  db_cursor_t* k = *c;
  if (k->w[1]) {
    if (*n >= max) return;
    out[(*n)++] = (db_dbid_t)k->w[1];
    k->w[1] = 0;
  }
  db_inhibit_scope defer;
  (void)w_find(h, W_VIEW_STR_ASSOC, (db_dbid_t)k->w[0]);
  bool more = DBR_NEXT(W_VIEW_STR_ASSOC);
  while (more && *n < max) {
    db__img v(h);
    DBR_READ(v);
    db_dbid_t sid = v.u32(W_VIEW_STR_ASSOC), aid = v.u32(W_VIEW_ACT_ASSOC);
    if (sid) {
      k->w[0] = sid;
      if (aid) out[(*n)++] = aid;
      if (*n < max)
        out[(*n)++] = sid;
      else
        k->w[1] = sid;
    }
    more = DBR_NEXT(W_VIEW_STR_ASSOC);
  }
  if (!more && !k->w[1]) db__cursor_close(h, c);
}

}  // namespace

void db__work_create_entry_80(db_handle_t* h, db_dbid_t task, db_dbid_t, db_dbid_t view,
                              db_dbid_t* entry) {
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, task);
  int fld;
  if (m == VOB_MTYPE_WKF_ACTIVITY)
    db__wkf_view_set_activity_80(h, view, task), fld = W_VIEW_ACT_ASSOC;
  else if (m == VOB_MTYPE_WKF_STREAM)
    db__wkf_view_set_stream_80(h, view, task), fld = W_VIEW_STR_ASSOC;
  else
    DB_INTERNAL(h);
  // The entry id is the view's association of that kind: a new one, or the
  // one the view already had.
  if (entry) {
    db__img v(h);
    db_inhibit_scope defer;
    DBR_LOAD(v, W_VIEW_DBID, view);
    *entry = v.u32(fld);
  }
}

void db__work_delete_entry_80(db_handle_t* h, db_dbid_t entry) {
  bool activity = false;
  db_dbid_t view = find_entry(h, entry, &activity);
  if (activity)
    db__wkf_view_remove_activity_80(h, view);
  else
    db__wkf_view_remove_stream_80(h, view);
}

void db__work_get_entry_80(db_handle_t* h, db_dbid_t entry, db_dbid_t* task, db_dbid_t* user,
                           db_dbid_t* view) {
  bool activity = false;
  db_dbid_t v = find_entry(h, entry, &activity);
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_READ(r);
  }
  if (view) *view = v;
  if (task) *task = r.u32(activity ? W_VIEW_ACTIVITY : W_VIEW_STREAM);
  if (user)
    *user =
        db__obj_lookup_wk_obj_80(h, activity ? DB_WK_WORK_ACTIVITY_USER : DB_WK_WORK_STREAM_USER);
}

void db__work_next_entries_80(db_handle_t* h, db_dbid_t task, db_dbid_t user, db_dbid_t view,
                              DB__LIST_ARGS) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) *c = db__cursor_create(h, 0);
  // The users of the two kinds of entry: the well-known objects 59 and 60.
  const db_dbid_t U_ACT = db__obj_lookup_wk_obj_80(h, DB_WK_WORK_ACTIVITY_USER);
  const db_dbid_t U_STR = db__obj_lookup_wk_obj_80(h, DB_WK_WORK_STREAM_USER);
  if (!task) {
    if (!user && !view) return all_entries(h, c, max, out, n);
    if (!user) return view_ids(h, view, true, true, c, max, out, n);
    if (!view) {
      if (U_ACT && user == U_ACT) return key_ids(h, W_VIEW_ACT_ASSOC, 0, c, max, out, n);
      if (U_STR && user == U_STR) return key_ids(h, W_VIEW_STR_ASSOC, 0, c, max, out, n);
      return db__cursor_close(h, c);
    }
    if ((!U_ACT || user != U_ACT) && (!U_STR || user != U_STR)) DB_INTERNAL(h);
    return view_ids(h, view, user == U_STR, user == U_ACT, c, max, out, n);
  }
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, task);
  if (m == VOB_MTYPE_WKF_ACTIVITY) {
    if (view && (!user || user == U_ACT)) return view_ids(h, view, false, true, c, max, out, n);
    if (!view && !user) return key_ids(h, W_VIEW_ACT_ENTRY_KEY, task, c, max, out, n);
    DB_INTERNAL(h);
  }
  if (m == VOB_MTYPE_WKF_STREAM) {
    if (view && (!user || user == U_STR)) return view_ids(h, view, true, false, c, max, out, n);
    if (!view) return key_ids(h, W_VIEW_STR_ENTRY_KEY, task, c, max, out, n);
    DB_INTERNAL(h);
  }
  if (method_kind(m) && m != VOB_MTYPE_WKF_BASELINE) return db__cursor_close(h, c);
  DB_INTERNAL(h);
}
