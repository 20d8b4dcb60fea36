// db__wkf_view.cpp - a view's association with the stream it works in and
// with its current activity, kept in the view record (fields 54005 to
// 54008; see db__view.cpp).  Each association has an id of its own, a dbid
// taken when it is made, which the work table presents as its entry id.
#define DB__UNIT "lib/db/db__view"

#include "db/db_kinds.h"
#include "db/db_misc.h"
#include "db__wkf_util.h"

namespace {

void set_assoc(db_handle_t* h, db_dbid_t view, int obj_fld, int assoc_fld, db_dbid_t obj) {
  if (!obj) DB_INTERNAL(h);
  db__img v(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(v, W_VIEW_DBID, view);
  }
  if (v.u32(obj_fld)) return;  // the association made first stays
  db_dbid_t assoc = db__misc_gen_dbid_80(h);
  {
    db_inhibit_scope defer;
    DBR_LOCATE(W_VIEW_DBID, view);
    v.set(obj_fld, obj);
    v.set(assoc_fld, assoc);
    DBR_WRITE(v);
  }
  db__view_add_ref_80(h, view);
}

void get_assoc(db_handle_t* h, db_dbid_t view, int obj_fld, db_dbid_t* obj) {
  db__img v(h);
  db_inhibit_scope defer;
  DBR_LOAD(v, W_VIEW_DBID, view);
  *obj = v.u32(obj_fld);
}

void remove_assoc(db_handle_t* h, db_dbid_t view, int obj_fld, int assoc_fld) {
  db__img v(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(v, W_VIEW_DBID, view);
    if (!v.u32(obj_fld)) return;
    v.set(obj_fld, 0);
    v.set(assoc_fld, 0);
    DBR_WRITE(v);
  }
  db__view_drop_ref_80(h, view);
}

// Views with the association, in the order of the association ids.
// Cursor w[0]: the last association id returned.
void all_assocs(db_handle_t* h, int obj_fld, int assoc_fld, db_cursor_t** c, int max,
                wkf_view_assoc_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  db_inhibit_scope defer;
  if (!*c) *c = db__cursor_create(h, 0);
  (void)w_find(h, assoc_fld, (db_dbid_t)(*c)->w[0]);
  bool more = DBR_NEXT(assoc_fld);
  while (more && *n < max) {
    db__img v(h);
    DBR_READ(v);
    if (v.u32(assoc_fld)) {
      out[*n].view = v.u32(W_VIEW_DBID);
      out[*n].obj = v.u32(obj_fld);
      (*n)++;
      (*c)->w[0] = v.u32(assoc_fld);
    }
    more = DBR_NEXT(assoc_fld);
  }
  if (!more) db__cursor_close(h, c);
}

}  // namespace

void db__wkf_view_set_stream_80(db_handle_t* h, db_dbid_t view, db_dbid_t stream) {
  set_assoc(h, view, W_VIEW_STREAM, W_VIEW_STR_ASSOC, stream);
}
void db__wkf_view_set_activity_80(db_handle_t* h, db_dbid_t view, db_dbid_t activity) {
  set_assoc(h, view, W_VIEW_ACTIVITY, W_VIEW_ACT_ASSOC, activity);
}
void db__wkf_view_get_stream_80(db_handle_t* h, db_dbid_t view, db_dbid_t* stream) {
  get_assoc(h, view, W_VIEW_STREAM, stream);
}
void db__wkf_view_get_activity_80(db_handle_t* h, db_dbid_t view, db_dbid_t* activity) {
  get_assoc(h, view, W_VIEW_ACTIVITY, activity);
}
void db__wkf_view_remove_stream_80(db_handle_t* h, db_dbid_t view) {
  remove_assoc(h, view, W_VIEW_STREAM, W_VIEW_STR_ASSOC);
}
void db__wkf_view_remove_activity_80(db_handle_t* h, db_dbid_t view) {
  remove_assoc(h, view, W_VIEW_ACTIVITY, W_VIEW_ACT_ASSOC);
}
void db__wkf_view_get_all_activity_assocs_80(db_handle_t* h, db_cursor_t** c, int max,
                                             wkf_view_assoc_t* out, int* n) {
  all_assocs(h, W_VIEW_ACTIVITY, W_VIEW_ACT_ASSOC, c, max, out, n);
}
void db__wkf_view_get_all_stream_assocs_80(db_handle_t* h, db_cursor_t** c, int max,
                                           wkf_view_assoc_t* out, int* n) {
  all_assocs(h, W_VIEW_STREAM, W_VIEW_STR_ASSOC, c, max, out, n);
}
