// db__folder.cpp - folders of the change method: the folder tree, the
// projects and project templates filed in folders, and their listings.
//
// wkf_folder_rec image (record type 10022): wkf_folder_dbid (22000, unique
// key) at 0.  A folder owns folder_child_set (20012), folder_project_set
// (20011) and folder_project_template_set (20013); its parent is the owner
// of the folder_child_set it belongs to.
#define DB__UNIT "lib/db/db__folder"

#include "db__wkf_util.h"

namespace {

void detach(db_handle_t* h) {
  if (w_member(h, S_FOLDER_CHILD)) w_disconnect(h, S_FOLDER_CHILD);
}

}  // namespace

void db__wkf_folder_create_obj_80(db_handle_t* h, db_dbid_t f) {
  db__img r(h);
  r.set(W_FLD_DBID, f);
  db_inhibit_scope defer;
  DBR_CREATE(W_REC_FOLDER, r);
}

void db__wkf_folder_delete_obj_80(db_handle_t* h, db_dbid_t f) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_FLD_DBID, f);
  DBR_DELETE();
}

void db__wkf_folder_get_info_80(db_handle_t* h, db_dbid_t f, db_dbid_t* parent) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_FLD_DBID, f);
  *parent = 0;
  if (!w_member(h, S_FOLDER_CHILD)) return;
  w_up(h, S_FOLDER_CHILD);
  *parent = w_field(h, W_FLD_DBID);
}

int db__wkf_folder_is_ancestor_80(db_handle_t* h, db_dbid_t ancestor, db_dbid_t f) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_FLD_DBID, f);
  for (int step = 0; step <= DB_WKF_WALK_MAX; step++) {
    if (w_field(h, W_FLD_DBID) == ancestor) return 1;
    if (!w_member(h, S_FOLDER_CHILD)) return 0;
    w_up(h, S_FOLDER_CHILD);
  }
  DB_INTERNAL(h);
}

void db__wkf_folder_set_info_80(db_handle_t* h, db_dbid_t f, const db_dbid_t* parent) {
  db__img r(h);
  db_dbid_t p = parent ? *parent : 0;
  db_inhibit_scope defer;
  DBR_LOAD(r, W_FLD_DBID, f);
  dbk_addr_t addr = w_addr(h);
  if (p && w_find(h, W_FLD_DBID, p)) {
    // A folder under itself or under one of its descendants would cut the
    // subtree off the tree and make every walk over it loop.
    if (db__wkf_folder_is_ancestor_80(h, f, p)) DB_INTERNAL(h);
    w_goto(h, addr);
    detach(h);
    w_join(h, addr, W_FLD_DBID, p, S_FOLDER_CHILD);
  }
  w_goto(h, addr);
  DBR_WRITE(r);
}

void db__wkf_folder_detach_from_parent_folder_80(db_handle_t* h, db_dbid_t f) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_FLD_DBID, f);
  detach(h);
}

void db__wkf_folder_has_child_objs_80(db_handle_t* h, db_dbid_t f, uint32_t* flag) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_FLD_DBID, f);
  *flag = w_count(h, S_FOLDER_CHILD) > 0 || w_count(h, S_FOLDER_PROJECT) > 0;
}

void db__wkf_folder_get_all_folders_80(db_handle_t* h, DB__LIST_ARGS) {
  w_kind_listing(h, W_FLD_DBID, VOB_MTYPE_WKF_FOLDER, 0, c, max, out, n);
}

void db__wkf_folder_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS) {
  if (!*c && mtype != VOB_MTYPE_WKF_FOLDER) DB_INTERNAL(h);
  db__wkf_folder_get_all_folders_80(h, c, max, out, n);
}

int db__wkf_folder_get_child_folders_80(db_handle_t* h, db_dbid_t f, DB__LIST_ARGS) {
  return w_member_listing(h, W_FLD_DBID, f, S_FOLDER_CHILD, W_FLD_DBID, c, max, out, n);
}

int db__wkf_folder_get_child_projects_80(db_handle_t* h, db_dbid_t f, DB__LIST_ARGS) {
  return w_member_listing(h, W_FLD_DBID, f, S_FOLDER_PROJECT, W_PRJ_DBID, c, max, out, n);
}

int db__wkf_folder_get_project_templates_80(db_handle_t* h, db_dbid_t f, DB__LIST_ARGS) {
  return w_member_listing(h, W_FLD_DBID, f, S_FOLDER_PROJECT_TEMPLATE, W_PRJ_DBID, c, max, out, n);
}

// Cursor: the nested member listing's cursor, w[3] the phase (0 child
// folders, 1 projects).
int db__wkf_folder_get_child_folders_and_projects_80(db_handle_t* h, db_dbid_t f, DB__LIST_ARGS) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) *c = db__cursor_create(h, 0);
  db_cursor_t* k = *c;
  if (k->w[3] == 0) {
    int got = 0;
    int r = db__wkf_folder_get_child_folders_80(h, f, &k->nested, max, out, &got);
    if (r) return r;
    *n = got;
    if (k->nested) return 0;  // max reached with child folders left
    k->w[3] = 1;
    if (got == max) return 0;
  }
  int got = 0;
  int r = db__wkf_folder_get_child_projects_80(h, f, &k->nested, max - *n, out + *n, &got);
  if (r) return r;
  *n += got;
  if (!k->nested) db__cursor_close(h, c);
  return 0;
}

int db__wkf_folder_get_child_folders_rec_80(db_handle_t* h, db_dbid_t f, DB__LIST_ARGS) {
  return w_subtree_listing(h, W_FLD_DBID, S_FOLDER_CHILD, f, c, max, out, n);
}

int db__wkf_folder_get_child_projects_rec_80(db_handle_t* h, db_dbid_t f, DB__LIST_ARGS) {
  return w_subtree_items(h, W_FLD_DBID, S_FOLDER_CHILD, S_FOLDER_PROJECT, W_PRJ_DBID, f, c, max,
                         out, n);
}
