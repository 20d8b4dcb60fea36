// db__project.cpp - projects and project templates of the change method.
//
// wkf_project_rec image (record type 10021, 8 bytes): wkf_project_dbid
// (21000, unique key) at 0, wkf_project_reserved (21001) at 4.  A project
// is a member of its folder's folder_project_set (20011), or of
// folder_project_template_set (20013) as a template; it owns
// project_stream_set (20009) and project_stream_template_set (20010).
#define DB__UNIT "lib/db/db__project"

#include "db__wkf_util.h"

void db__wkf_project_create_obj_80(db_handle_t* h, db_dbid_t p) {
  db__img r(h);
  r.set(W_PRJ_DBID, p);
  db_inhibit_scope defer;
  DBR_CREATE(W_REC_PROJECT, r);
}

void db__wkf_project_delete_obj_80(db_handle_t* h, db_dbid_t p) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_PRJ_DBID, p);
  DBR_DELETE();
}

void db__wkf_project_get_info_80(db_handle_t* h, db_dbid_t p, wkf_project_info_t* info) {
  if (!info) DB_INTERNAL(h);
  db_inhibit_scope defer;
  DBR_LOCATE(W_PRJ_DBID, p);
  dbk_addr_t addr = w_addr(h);
  info->has_streams = w_count(h, S_PROJECT_STREAM) > 0;
  w_goto(h, addr);
  int set = S_FOLDER_PROJECT;
  info->is_template = 0;
  if (w_member(h, S_FOLDER_PROJECT_TEMPLATE))
    set = S_FOLDER_PROJECT_TEMPLATE, info->is_template = 1;
  info->folder = 0;
  if (set == S_FOLDER_PROJECT && !w_member(h, set)) return;  // filed in no folder yet
  w_up(h, set);
  info->folder = w_field(h, W_FLD_DBID);
}

void db__wkf_project_set_info_80(db_handle_t* h, db_dbid_t p, wkf_project_info_t* info) {
  if (!info) DB_INTERNAL(h);
  db__img r(h);
  db_inhibit_scope defer;
  DBR_LOAD(r, W_PRJ_DBID, p);
  dbk_addr_t addr = w_addr(h);
  if (info->folder) {
    if (w_member(h, S_FOLDER_PROJECT)) w_disconnect(h, S_FOLDER_PROJECT);
    w_join(h, addr, W_FLD_DBID, info->folder, S_FOLDER_PROJECT);
  }
  w_goto(h, addr);
  DBR_WRITE(r);
}

void db__wkf_project_template_set_info_80(db_handle_t* h, db_dbid_t p, wkf_project_info_t* info) {
  if (!info) DB_INTERNAL(h);
  db_dbid_t folder = info->folder;
  info->folder = 0;
  db__wkf_project_set_info_80(h, p, info);
  info->folder = folder;
  if (!folder) DB_INTERNAL(h);
  db_inhibit_scope defer;
  DBR_LOCATE(W_PRJ_DBID, p);
  dbk_addr_t addr = w_addr(h);
  w_join(h, addr, W_FLD_DBID, folder, S_FOLDER_PROJECT_TEMPLATE);
}

void db__wkf_project_detach_from_parent_folder_80(db_handle_t* h, db_dbid_t p) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_PRJ_DBID, p);
  if (w_member(h, S_FOLDER_PROJECT)) w_disconnect(h, S_FOLDER_PROJECT);
}

void db__wkf_project_get_all_projects_80(db_handle_t* h, DB__LIST_ARGS) {
  w_kind_listing(h, W_PRJ_DBID, VOB_MTYPE_WKF_PROJECT, S_FOLDER_PROJECT_TEMPLATE, c, max, out, n);
}

void db__wkf_project_next_objs_80(db_handle_t* h, int32_t, DB__LIST_ARGS) {
  db__wkf_project_get_all_projects_80(h, c, max, out, n);
}

int db__wkf_project_get_child_streams_80(db_handle_t* h, db_dbid_t p, DB__LIST_ARGS) {
  return w_member_listing(h, W_PRJ_DBID, p, S_PROJECT_STREAM, W_STR_DBID, c, max, out, n);
}

int db__wkf_project_get_stream_templates_80(db_handle_t* h, db_dbid_t p, DB__LIST_ARGS) {
  return w_member_listing(h, W_PRJ_DBID, p, S_PROJECT_STREAM_TEMPLATE, W_STR_DBID, c, max, out, n);
}

// The project's root stream (the first of its streams), then the root's
// descendants in post-order.
int db__wkf_project_get_child_streams_rec_80(db_handle_t* h, db_dbid_t p, DB__LIST_ARGS) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  db_dbid_t root = 0;
  {
    db_inhibit_scope defer;
    DBR_LOCATE(W_PRJ_DBID, p);
    w_own(h, S_PROJECT_STREAM);
    if (!w_first(h, S_PROJECT_STREAM)) {
      db__cursor_close(h, c);
      return 0;
    }
    root = w_field(h, W_STR_DBID);
  }
  if (*c) return w_subtree_listing(h, W_STR_DBID, S_STREAM_CHILD, root, c, max, out, n);
  if (max == 0) DB_INTERNAL(h);  // no room for the root stream
  int r = w_subtree_listing(h, W_STR_DBID, S_STREAM_CHILD, root, c, max - 1, out + 1, n);
  if (r) return r;
  out[0] = root;
  (*n)++;
  return 0;
}
