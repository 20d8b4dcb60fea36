// db__wkf54.cpp - the change method's operations on a schema-54 database,
// which has none of these records: each prints message 87 and ends the
// call as an internal error; the free operations free as on schema 80.
#include "db/db_err.h"
#include "db/db_wkf.h"

#define DB__UNIT "lib/db/db__wkf"

void db__wkf_activity_create_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activity_delete_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activity_set_info_54(db_handle_t* h, db_dbid_t, const wkf_activity_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activity_get_info_54(db_handle_t* h, db_dbid_t, wkf_activity_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activity_free_info_54(wkf_activity_info_t* info) {
  db__wkf_activity_free_info_80(info);
}
void db__wkf_activity_access_cset_count_54(db_handle_t* h, db_dbid_t, int, uint32_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activity_set_changeset_54(db_handle_t* h, db_dbid_t, const wkf_cset_entry_t*, int) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activity_get_changeset_54(db_handle_t* h, db_dbid_t, int*, wkf_cset_entry_t**) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activity_get_cset_count_54(db_handle_t* h, db_dbid_t, int*, wkf_cset_entry_t**,
                                        uint32_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activities_get_cset_counts_54(db_handle_t* h, const db_dbid_t*, int, int32_t, int32_t*,
                                           uint32_t*, int32_t*, wkf_cset_entry_t*, int, int32_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activity_free_changeset_54(wkf_cset_entry_t* e) {
  db__wkf_activity_free_changeset_80(e);
}
void db__wkf_activity_has_changeset_54(db_handle_t* h, db_dbid_t, int32_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activity_is_parent_stream_54(db_handle_t* h, db_dbid_t, db_dbid_t, int32_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activity_get_view_54(db_handle_t* h, db_dbid_t, db_dbid_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_activity_get_all_activities_54(db_handle_t* h, db_cursor_t**, int, db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_timeline_create_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_timeline_delete_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_timeline_set_info_54(db_handle_t* h, db_dbid_t, const db_dbid_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_timeline_get_info_54(db_handle_t* h, db_dbid_t, db_dbid_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_timeline_set_baseline_54(db_handle_t* h, db_dbid_t, int, const wkf_cset_entry_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_timeline_get_baseline_54(db_handle_t* h, db_dbid_t, int*, wkf_cset_entry_t**) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_timeline_free_baseline_54(wkf_cset_entry_t* e) {
  db__wkf_timeline_free_baseline_80(e);
}
void db__wkf_baseline_create_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_baseline_delete_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_baseline_set_info_54(db_handle_t* h, db_dbid_t, const wkf_baseline_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_baseline_get_info_54(db_handle_t* h, db_dbid_t, wkf_baseline_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_baseline_get_text_54(db_handle_t* h, db_dbid_t, wkf_baseline_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_baseline_next_texts_54(db_handle_t* h, db_cursor_t**, int, db_dbid_t*,
                                    wkf_baseline_info_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_baseline_next_text_oids_54(db_handle_t* h, db_cursor_t**, int, db_dbid_t*, tbs_oid_t*,
                                        wkf_baseline_info_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_baseline_free_info_54(wkf_baseline_info_t* info) {
  db__wkf_baseline_free_info_80(info);
}
void db__wkf_baseline_set_changeset_54(db_handle_t* h, db_dbid_t, int,
                                       const wkf_baseline_cset_entry_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_baseline_get_changeset_54(db_handle_t* h, db_dbid_t, int*,
                                       wkf_baseline_cset_entry_t**) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_baseline_free_changeset_54(wkf_baseline_cset_entry_t* e) {
  db__wkf_baseline_free_changeset_80(e);
}
void db__wkf_component_create_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_component_delete_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_component_set_baseline_54(db_handle_t* h, db_dbid_t, int,
                                       const wkf_component_baseline_entry_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_component_get_baseline_54(db_handle_t* h, db_dbid_t, int*,
                                       wkf_component_baseline_entry_t**) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_component_free_baseline_54(wkf_component_baseline_entry_t* e) {
  db__wkf_component_free_baseline_80(e);
}
void db__wkf_folder_create_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_folder_delete_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_folder_get_info_54(db_handle_t* h, db_dbid_t, db_dbid_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_folder_set_info_54(db_handle_t* h, db_dbid_t, const db_dbid_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_folder_detach_from_parent_folder_54(db_handle_t*, db_dbid_t) {}  // nothing to detach
void db__wkf_folder_has_child_objs_54(db_handle_t* h, db_dbid_t, uint32_t*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_folder_is_ancestor_54(db_handle_t* h, db_dbid_t, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_folder_get_all_folders_54(db_handle_t* h, db_cursor_t**, int, db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_folder_get_child_folders_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int, db_dbid_t*,
                                        int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_folder_get_child_projects_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int, db_dbid_t*,
                                         int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_folder_get_project_templates_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int,
                                            db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_folder_get_child_folders_and_projects_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int,
                                                     db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_folder_get_child_folders_rec_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int,
                                            db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_folder_get_child_projects_rec_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int,
                                             db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_project_create_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_project_delete_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_project_get_info_54(db_handle_t* h, db_dbid_t, wkf_project_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_project_set_info_54(db_handle_t* h, db_dbid_t, wkf_project_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_project_template_set_info_54(db_handle_t* h, db_dbid_t, wkf_project_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_project_detach_from_parent_folder_54(db_handle_t*, db_dbid_t) {}  // nothing to detach
void db__wkf_project_get_all_projects_54(db_handle_t* h, db_cursor_t**, int, db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_project_get_child_streams_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int, db_dbid_t*,
                                         int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_project_get_stream_templates_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int,
                                            db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_project_get_child_streams_rec_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int,
                                             db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_create_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_delete_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_set_info_54(db_handle_t* h, db_dbid_t, const wkf_stream_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_template_set_info_54(db_handle_t* h, db_dbid_t, wkf_stream_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_get_info_54(db_handle_t* h, db_dbid_t, wkf_stream_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_free_info_54(wkf_stream_info_t* info) {
  db__wkf_stream_free_info_80(info);
}
void db__wkf_stream_get_all_streams_54(db_handle_t* h, db_cursor_t**, int, db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_stream_get_child_streams_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int, db_dbid_t*,
                                        int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_stream_get_child_timelines_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int, db_dbid_t*,
                                          int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_stream_get_child_activities_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int,
                                           db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_stream_get_child_activities_with_modcount_54(db_handle_t* h, db_dbid_t, db_cursor_t**,
                                                         int, wkf_activity_pair_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_stream_get_child_streams_rec_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int,
                                            db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
int db__wkf_stream_get_child_activities_rec_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int,
                                               db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_has_child_activities_54(db_handle_t* h, db_dbid_t, uint32_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_has_child_streams_54(db_handle_t* h, db_dbid_t, uint32_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_has_child_baselines_54(db_handle_t* h, db_dbid_t, uint32_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_has_child_objs_54(db_handle_t* h, db_dbid_t, uint32_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_get_project_54(db_handle_t* h, db_dbid_t, db_dbid_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_get_views_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int, db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_set_legacy_info_54(db_handle_t* h, db_dbid_t, db_dbid_t, db_dbid_t, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_stream_get_legacy_info_54(db_handle_t* h, db_dbid_t, db_dbid_t*, db_dbid_t*,
                                       db_dbid_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_view_set_stream_54(db_handle_t* h, db_dbid_t, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_view_get_stream_54(db_handle_t* h, db_dbid_t, db_dbid_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_view_remove_stream_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_view_set_activity_54(db_handle_t* h, db_dbid_t, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_view_get_activity_54(db_handle_t* h, db_dbid_t, db_dbid_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_view_remove_activity_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_view_get_all_activity_assocs_54(db_handle_t* h, db_cursor_t**, int, wkf_view_assoc_t*,
                                             int*) {
  DB_SCHEMA_REFUSED(h);
}
void db__wkf_view_get_all_stream_assocs_54(db_handle_t* h, db_cursor_t**, int, wkf_view_assoc_t*,
                                           int*) {
  DB_SCHEMA_REFUSED(h);
}
db_dbid_t db__task_create_task_54(db_handle_t* h, task_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
db_dbid_t db__task_find_task_54(db_handle_t* h, int, task_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__task_link_object_54(db_handle_t* h, db_dbid_t, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__task_unlink_object_54(db_handle_t* h, db_dbid_t, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__task_remove_all_from_obj_54(db_handle_t* h, db_dbid_t) {
  DB_SCHEMA_REFUSED(h);
}
void db__task_find_tasks_by_obj_54(db_handle_t* h, db_dbid_t, uint32_t, db_cursor_t**, int,
                                   db_dbid_t*, int*) {
  DB_SCHEMA_REFUSED(h);
}
void db__task_find_objs_by_task_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int, db_dbid_t*,
                                   int*) {
  DB_SCHEMA_REFUSED(h);
}
void db__task_find_vers_by_elem_54(db_handle_t* h, db_dbid_t, db_cursor_t**, int, db_dbid_t*,
                                   int*) {
  DB_SCHEMA_REFUSED(h);
}
void db__task_get_task_54(db_handle_t* h, db_dbid_t, task_info_t*) {
  DB_SCHEMA_REFUSED(h);
}
void db__task_free_task_54(task_info_t* info) {
  db__task_free_task_80(info);
}
void db__task_next_tasks_54(db_handle_t* h, uint32_t, const char*, db_cursor_t**, int, db_dbid_t*,
                            int*) {
  DB_SCHEMA_REFUSED(h);
}
