// db/db_wkf_api.h - entry points of the change method's objects (folders,
// projects, streams, activities, timelines, baselines, components), the
// views' stream and activity associations, the work table and tasks.  A
// schema-54 database has none of them but the work table, which it keeps
// in records of its own: each other entry point but the free ones prints
// message 87 there and returns 1.
//
// Scans take the address of the caller's cursor id (0 to start; set back
// to 0 when the scan ends), a maximum count, the caller's array and the
// count filled.  A continuing scan whose saved position was deleted ends
// with a count of 0.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_wkf.h"

#define DB__SCAN_ARGS int32_t *cursor_id, int32_t max, db_dbid_t *out, int32_t *count

extern "C" {
// Folders.
int32_t db_wkf_folder_get_info(db_handle_t* h, db_dbid_t folder, db_dbid_t* parent);
int32_t db_wkf_folder_set_info(db_handle_t* h, db_dbid_t folder, const db_dbid_t* parent);
int32_t db_wkf_folder_is_ancestor(db_handle_t* h, db_dbid_t candidate, db_dbid_t folder,
                                  int32_t* result);
int32_t db_wkf_folder_has_child_objs(db_handle_t* h, db_dbid_t folder, uint32_t* flag);
int32_t db_wkf_folder_get_all_folders(db_handle_t* h, DB__SCAN_ARGS);
int32_t db_wkf_folder_get_child_folders(db_handle_t* h, db_dbid_t folder, DB__SCAN_ARGS);
int32_t db_wkf_folder_get_child_folders_rec(db_handle_t* h, db_dbid_t folder, DB__SCAN_ARGS);
int32_t db_wkf_folder_get_project_templates(db_handle_t* h, db_dbid_t folder, DB__SCAN_ARGS);
int32_t db_wkf_folder_get_child_projects(db_handle_t* h, db_dbid_t folder, DB__SCAN_ARGS);
int32_t db_wkf_folder_get_child_projects_rec(db_handle_t* h, db_dbid_t folder, DB__SCAN_ARGS);

// Projects.
int32_t db_wkf_project_get_info(db_handle_t* h, db_dbid_t project, wkf_project_info_t* info);
int32_t db_wkf_project_set_info(db_handle_t* h, db_dbid_t project, wkf_project_info_t* info);
int32_t db_wkf_project_template_set_info(db_handle_t* h, db_dbid_t project,
                                         wkf_project_info_t* info);
int32_t db_wkf_project_get_all_projects(db_handle_t* h, DB__SCAN_ARGS);
int32_t db_wkf_project_get_child_streams(db_handle_t* h, db_dbid_t project, DB__SCAN_ARGS);
int32_t db_wkf_project_get_child_streams_rec(db_handle_t* h, db_dbid_t project, DB__SCAN_ARGS);
int32_t db_wkf_project_get_stream_templates(db_handle_t* h, db_dbid_t project, DB__SCAN_ARGS);

// Streams.
int32_t db_wkf_stream_set_info(db_handle_t* h, db_dbid_t stream, const wkf_stream_info_t* info);
int32_t db_wkf_stream_get_info(db_handle_t* h, db_dbid_t stream, wkf_stream_info_t* info);
int32_t db_wkf_stream_free_info(db_handle_t* h, wkf_stream_info_t* info);
int32_t db_wkf_stream_template_set_info(db_handle_t* h, db_dbid_t stream, wkf_stream_info_t* info);
// B, C, A in; A, B, C out: a word set first comes back second.
int32_t db_wkf_stream_set_legacy_info(db_handle_t* h, db_dbid_t stream, db_dbid_t b, db_dbid_t c,
                                      db_dbid_t a);
int32_t db_wkf_stream_get_legacy_info(db_handle_t* h, db_dbid_t stream, db_dbid_t* a, db_dbid_t* b,
                                      db_dbid_t* c);
int32_t db_wkf_stream_get_project(db_handle_t* h, db_dbid_t stream, db_dbid_t* project);
int32_t db_wkf_stream_has_child_activities(db_handle_t* h, db_dbid_t stream, uint32_t* flag);
int32_t db_wkf_stream_has_child_streams(db_handle_t* h, db_dbid_t stream, uint32_t* flag);
int32_t db_wkf_stream_has_child_baselines(db_handle_t* h, db_dbid_t stream, uint32_t* flag);
int32_t db_wkf_stream_has_child_objs(db_handle_t* h, db_dbid_t stream, uint32_t* flag);
int32_t db_wkf_stream_get_all_streams(db_handle_t* h, DB__SCAN_ARGS);
int32_t db_wkf_stream_get_child_streams(db_handle_t* h, db_dbid_t stream, DB__SCAN_ARGS);
int32_t db_wkf_stream_get_child_streams_rec(db_handle_t* h, db_dbid_t stream, DB__SCAN_ARGS);
int32_t db_wkf_stream_get_child_activities(db_handle_t* h, db_dbid_t stream, DB__SCAN_ARGS);
int32_t db_wkf_stream_get_child_activities_with_modcount(db_handle_t* h, db_dbid_t stream,
                                                         int32_t* cursor_id, int32_t max,
                                                         wkf_activity_pair_t* out, int32_t* count);
int32_t db_wkf_stream_get_child_activities_rec(db_handle_t* h, db_dbid_t stream, DB__SCAN_ARGS);
int32_t db_wkf_stream_get_child_timelines(db_handle_t* h, db_dbid_t stream, DB__SCAN_ARGS);
int32_t db_wkf_stream_get_views(db_handle_t* h, db_dbid_t stream, DB__SCAN_ARGS);

// Activities.
int32_t db_wkf_activity_get_info(db_handle_t* h, db_dbid_t activity, wkf_activity_info_t* info);
int32_t db_wkf_activity_free_info(db_handle_t* h, wkf_activity_info_t* info);
int32_t db_wkf_activity_set_info(db_handle_t* h, db_dbid_t activity,
                                 const wkf_activity_info_t* info);
int32_t db_wkf_activity_cset_set_count(db_handle_t* h, db_dbid_t activity, uint32_t count);
int32_t db_wkf_activity_increment_cset_count(db_handle_t* h, db_dbid_t activity, uint32_t* count);
int32_t db_wkf_activity_set_changeset(db_handle_t* h, db_dbid_t activity, int32_t n,
                                      const wkf_cset_entry_t* e);
int32_t db_wkf_activity_get_changeset(db_handle_t* h, db_dbid_t activity, int32_t* n,
                                      wkf_cset_entry_t** e);
int32_t db_wkf_activity_free_changeset(db_handle_t* h, int32_t n, wkf_cset_entry_t* e);
// The object's kind (as db_obj_get_mtype gives it) and, when it is want, its
// change set (freed with db_wkf_activity_free_changeset) and change-set
// counter, in one call; another kind reads nothing more (*n 0).
int32_t db_wkf_activity_get_cset_count(db_handle_t* h, db_dbid_t activity, int32_t want,
                                       int32_t* mtype, int32_t* n, wkf_cset_entry_t** e,
                                       uint32_t* count);
// The same for activities[0..count) in order, in one call: the kinds into
// mtypes, the counters into counts, and each change set (ns[i] entries)
// after the one before it in entries (room for max).  The call stops
// before an activity whose entries do not fit; *done says how many were
// answered, also when a later read fails.
int32_t db_wkf_activities_get_cset_counts(db_handle_t* h, const db_dbid_t* activities,
                                          int32_t count, int32_t want, int32_t* mtypes,
                                          uint32_t* counts, int32_t* ns, wkf_cset_entry_t* entries,
                                          int32_t max, int32_t* done);
int32_t db_wkf_activity_get_all_activities(db_handle_t* h, DB__SCAN_ARGS);
int32_t db_wkf_activity_is_parent_stream(db_handle_t* h, db_dbid_t stream, db_dbid_t activity,
                                         int32_t* result);
int32_t db_wkf_activity_has_changeset(db_handle_t* h, db_dbid_t activity, int32_t* flag);
int32_t db_wkf_activity_get_view(db_handle_t* h, db_dbid_t activity, db_dbid_t* view);

// Baselines and components.
int32_t db_wkf_baseline_set_info(db_handle_t* h, db_dbid_t baseline,
                                 const wkf_baseline_info_t* info);
int32_t db_wkf_baseline_get_info(db_handle_t* h, db_dbid_t baseline, wkf_baseline_info_t* info);
// The information text alone (text_a; owner 0, text_b null), freed as the info is.
int32_t db_wkf_baseline_get_text(db_handle_t* h, db_dbid_t baseline, wkf_baseline_info_t* info);
int32_t db_wkf_baseline_free_info(db_handle_t* h, wkf_baseline_info_t* info);
int32_t db_wkf_baseline_set_changeset(db_handle_t* h, db_dbid_t baseline, int32_t n,
                                      const wkf_baseline_cset_entry_t* e);
int32_t db_wkf_baseline_get_changeset(db_handle_t* h, db_dbid_t baseline, int32_t* n,
                                      wkf_baseline_cset_entry_t** e);
int32_t db_wkf_baseline_free_changeset(db_handle_t* h, int32_t n, wkf_baseline_cset_entry_t* e);
int32_t db_wkf_component_set_baseline(db_handle_t* h, db_dbid_t component, int32_t n,
                                      const wkf_component_baseline_entry_t* e);
int32_t db_wkf_component_get_baseline(db_handle_t* h, db_dbid_t component, int32_t* n,
                                      wkf_component_baseline_entry_t** e);
int32_t db_wkf_component_free_baseline(db_handle_t* h, int32_t n,
                                       wkf_component_baseline_entry_t* e);

// Timelines and the method kind of an object.
int32_t db_wkf_timeline_set_info(db_handle_t* h, db_dbid_t timeline, const db_dbid_t* stream);
int32_t db_wkf_timeline_get_info(db_handle_t* h, db_dbid_t timeline, db_dbid_t* stream);
int32_t db_wkf_timeline_set_baseline(db_handle_t* h, db_dbid_t timeline, int32_t n,
                                     const wkf_cset_entry_t* e);
int32_t db_wkf_timeline_get_baseline(db_handle_t* h, db_dbid_t timeline, int32_t* n,
                                     wkf_cset_entry_t** e);
int32_t db_wkf_timeline_free_baseline(db_handle_t* h, int32_t n, wkf_cset_entry_t* e);
int32_t db_obj_get_wkobj_type(db_handle_t* h, db_dbid_t obj, int32_t* index);

// The views' stream and activity associations.
int32_t db_wkf_view_set_stream(db_handle_t* h, db_dbid_t view, db_dbid_t stream);
int32_t db_wkf_view_get_stream(db_handle_t* h, db_dbid_t view, db_dbid_t* stream);
int32_t db_wkf_view_remove_stream(db_handle_t* h, db_dbid_t view);
int32_t db_wkf_view_set_activity(db_handle_t* h, db_dbid_t view, db_dbid_t activity);
int32_t db_wkf_view_get_activity(db_handle_t* h, db_dbid_t view, db_dbid_t* activity);
int32_t db_wkf_view_remove_activity(db_handle_t* h, db_dbid_t view);
int32_t db_wkf_view_get_all_activity_assocs(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                            wkf_view_assoc_t* out, int32_t* count);
int32_t db_wkf_view_get_all_stream_assocs(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                          wkf_view_assoc_t* out, int32_t* count);

// The work table.
int32_t db_work_create_entry(db_handle_t* h, db_dbid_t obj, db_dbid_t user, db_dbid_t view,
                             db_dbid_t* entry);
int32_t db_work_delete_entry(db_handle_t* h, db_dbid_t entry);
int32_t db_work_get_entry(db_handle_t* h, db_dbid_t entry, db_dbid_t* obj, db_dbid_t* user,
                          db_dbid_t* view);
int32_t db_work_next_entries(db_handle_t* h, db_dbid_t obj, db_dbid_t user, db_dbid_t view,
                             DB__SCAN_ARGS);

// Tasks.
int32_t db_obj_task_remove(db_handle_t* h, db_dbid_t obj, int32_t all, task_info_t* task);
int32_t db_obj_tasks_associate(db_handle_t* h, db_dbid_t obj, int32_t replace, int32_t n,
                               task_info_t* tasks);
int32_t db_obj_get_tasks(db_handle_t* h, db_dbid_t obj, uint32_t kind, int32_t* cursor_id,
                         int32_t max, task_info_t* out, int32_t* count);
int32_t db_obj_free_tasks(db_handle_t* h, int32_t n, task_info_t* tasks);
int32_t db_task_get_objs(db_handle_t* h, task_info_t* task, DB__SCAN_ARGS);
int32_t db_task_find_vers_by_elem(db_handle_t* h, db_dbid_t elem, DB__SCAN_ARGS);
int32_t db_task_next_tasks(db_handle_t* h, uint32_t kind, const char* pattern, int32_t* cursor_id,
                           int32_t max, task_info_t* out, int32_t* count);
int32_t db_task_free_tasks(db_handle_t* h, int32_t n, task_info_t* tasks);

// The next baselines in identifier order (as db_next_objs lists kind
// VOB_MTYPE_WKF_BASELINE) with each one's information text as
// db_wkf_baseline_get_text reads it, in one walk, but null where there is
// none; infos[i] is freed as that call's info is.  A baseline get_text
// refuses gets owner_kind -1 (text_a null) and no report.
int32_t db_wkf_baseline_next_texts(db_handle_t* h, int32_t* cursor_id, int32_t max, db_dbid_t* out,
                                   wkf_baseline_info_t* infos, int32_t* count);

// As db_wkf_baseline_next_texts, with oids[i] each baseline's OID as
// db_obj_get_oid gives it (the null OID for a baseline without its object
// record, or whose record is of another kind), read in the same call.
int32_t db_wkf_baseline_next_text_oids(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                       db_dbid_t* out, tbs_oid_t* oids, wkf_baseline_info_t* infos,
                                       int32_t* count);
}
