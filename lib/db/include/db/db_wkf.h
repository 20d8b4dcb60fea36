// db/db_wkf.h - storage of the change method's objects: activities,
// timelines, baselines, checkpoints, components, folders, projects and
// streams; tasks and their object links; the work table; the view-to-stream
// and view-to-activity associations.  Schema 80 only: every _54 operation
// but the free ones prints message 87 and ends the call as an internal
// error, except those of checkpoints and the work table, which a schema-54
// database keeps in records of its own (db__legacy.cpp).
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_misc.h"

// A change-set or baseline-list entry, 16 bytes, kept in the caller's order.
typedef struct wkf_cset_entry {
  uint64_t number;  // the caller's
  uint32_t kind;    // 1 or 2: a hyperlink arrow; 3: an object
  db_dbid_t obj;
} wkf_cset_entry_t;
static_assert(sizeof(wkf_cset_entry_t) == 16, "change-set entry");

// A baseline's (and a checkpoint's) change-set entry, 8 bytes.
typedef struct wkf_baseline_cset_entry {
  db_dbid_t obj;
  uint32_t number;
} wkf_baseline_cset_entry_t;
static_assert(sizeof(wkf_baseline_cset_entry_t) == 8, "baseline change-set entry");

// A component's baseline-list entry, 16 bytes; the last word reads back 0.
typedef struct wkf_component_baseline_entry {
  uint64_t time;
  db_dbid_t baseline;
  uint32_t unused;
} wkf_component_baseline_entry_t;
static_assert(sizeof(wkf_component_baseline_entry_t) == 16, "component baseline entry");

typedef struct wkf_activity_info {
  char* text;           // null on input: keep the stored text
  db_dbid_t stream;     // 0 on input: stay where it is
  uint32_t cset_count;  // 0 on input: keep
  db_dbid_t state;      // 0 on input: keep
} wkf_activity_info_t;

typedef struct wkf_activity_pair {
  db_dbid_t activity;
  uint32_t cset_count;
} wkf_activity_pair_t;

typedef struct wkf_baseline_info {
  db_dbid_t owner;     // timeline or component; 0 on input: leave alone
  int32_t owner_kind;  // output: 40 timeline, 35 component
  char* text_a;        // null on input: no text
  char* text_b;
} wkf_baseline_info_t;

typedef struct checkpoint_info {
  db_dbid_t owner;
  char* text_a;
  int32_t word_b;  // not kept: reads back 0
  char* text_b;
} checkpoint_info_t;

typedef struct wkf_stream_info {
  char* text;           // null on input: keep the stored text
  db_dbid_t parent;     // stream or project; 0 on input: no change
  int32_t parent_kind;  // output: 39 stream, 37 project
  int32_t is_template;  // output
} wkf_stream_info_t;

typedef struct wkf_project_info {
  db_dbid_t folder;     // 0 on input: no change
  int32_t is_template;  // output
  int32_t has_streams;  // output
} wkf_project_info_t;

typedef struct task_info {
  db_dbid_t dbid;  // 0: look the task up by (name, kind)
  uint32_t kind;
  char* name;
} task_info_t;

typedef struct wkf_view_assoc {
  db_dbid_t view;
  db_dbid_t obj;  // the stream or the activity
} wkf_view_assoc_t;

// The well-known users of the work entries presented from view records.
enum { DB_WK_WORK_ACTIVITY_USER = 59, DB_WK_WORK_STREAM_USER = 60 };

// Longest parent walk: stored data can never make a walk loop.
#define DB_WKF_WALK_MAX 1000

#define DB__LIST_ARGS db_cursor_t **c, int max, db_dbid_t *out, int *n

#define DB__WKF_DECLARE(sfx)                                                                       \
  /* activities */                                                                                 \
  void db__wkf_activity_create_obj_##sfx(db_handle_t* h, db_dbid_t a);                             \
  void db__wkf_activity_delete_obj_##sfx(db_handle_t* h, db_dbid_t a);                             \
  void db__wkf_activity_set_info_##sfx(db_handle_t* h, db_dbid_t a,                                \
                                       const wkf_activity_info_t* info);                           \
  void db__wkf_activity_get_info_##sfx(db_handle_t* h, db_dbid_t a, wkf_activity_info_t* info);    \
  void db__wkf_activity_free_info_##sfx(wkf_activity_info_t* info);                                \
  void db__wkf_activity_access_cset_count_##sfx(db_handle_t* h, db_dbid_t a, int write,            \
                                                uint32_t* count);                                  \
  void db__wkf_activity_set_changeset_##sfx(db_handle_t* h, db_dbid_t a,                           \
                                            const wkf_cset_entry_t* e, int count);                 \
  void db__wkf_activity_get_changeset_##sfx(db_handle_t* h, db_dbid_t a, int* count,               \
                                            wkf_cset_entry_t** e);                                 \
  void db__wkf_activity_free_changeset_##sfx(wkf_cset_entry_t* e);                                 \
  void db__wkf_activity_get_cset_count_##sfx(db_handle_t* h, db_dbid_t a, int* count,              \
                                             wkf_cset_entry_t** e, uint32_t* cset_count);          \
  void db__wkf_activities_get_cset_counts_##sfx(                                                   \
      db_handle_t* h, const db_dbid_t* acts, int n, int32_t want, int32_t* mtypes,                 \
      uint32_t* counts, int32_t* ns, wkf_cset_entry_t* e, int max, int32_t* done);                 \
  void db__wkf_activity_has_changeset_##sfx(db_handle_t* h, db_dbid_t a, int32_t* result);         \
  void db__wkf_activity_is_parent_stream_##sfx(db_handle_t* h, db_dbid_t s, db_dbid_t a,           \
                                               int32_t* result);                                   \
  void db__wkf_activity_get_view_##sfx(db_handle_t* h, db_dbid_t a, db_dbid_t* view);              \
  void db__wkf_activity_get_all_activities_##sfx(db_handle_t* h, DB__LIST_ARGS);                   \
  /* timelines */                                                                                  \
  void db__wkf_timeline_create_obj_##sfx(db_handle_t* h, db_dbid_t t);                             \
  void db__wkf_timeline_delete_obj_##sfx(db_handle_t* h, db_dbid_t t);                             \
  void db__wkf_timeline_set_info_##sfx(db_handle_t* h, db_dbid_t t, const db_dbid_t* stream);      \
  void db__wkf_timeline_get_info_##sfx(db_handle_t* h, db_dbid_t t, db_dbid_t* stream);            \
  void db__wkf_timeline_set_baseline_##sfx(db_handle_t* h, db_dbid_t t, int count,                 \
                                           const wkf_cset_entry_t* e);                             \
  void db__wkf_timeline_get_baseline_##sfx(db_handle_t* h, db_dbid_t t, int* count,                \
                                           wkf_cset_entry_t** e);                                  \
  void db__wkf_timeline_free_baseline_##sfx(wkf_cset_entry_t* e);                                  \
  /* baselines */                                                                                  \
  void db__wkf_baseline_create_obj_##sfx(db_handle_t* h, db_dbid_t b);                             \
  void db__wkf_baseline_delete_obj_##sfx(db_handle_t* h, db_dbid_t b);                             \
  void db__wkf_baseline_set_info_##sfx(db_handle_t* h, db_dbid_t b,                                \
                                       const wkf_baseline_info_t* info);                           \
  void db__wkf_baseline_get_info_##sfx(db_handle_t* h, db_dbid_t b, wkf_baseline_info_t* info);    \
  void db__wkf_baseline_get_text_##sfx(db_handle_t* h, db_dbid_t b, wkf_baseline_info_t* info);    \
  void db__wkf_baseline_free_info_##sfx(wkf_baseline_info_t* info);                                \
  void db__wkf_baseline_set_changeset_##sfx(db_handle_t* h, db_dbid_t b, int count,                \
                                            const wkf_baseline_cset_entry_t* e);                   \
  void db__wkf_baseline_get_changeset_##sfx(db_handle_t* h, db_dbid_t b, int* count,               \
                                            wkf_baseline_cset_entry_t** e);                        \
  void db__wkf_baseline_free_changeset_##sfx(wkf_baseline_cset_entry_t* e);                        \
  /* checkpoints (kept as baselines) */                                                            \
  void db__checkpoint_set_info_##sfx(db_handle_t* h, db_dbid_t cp, const checkpoint_info_t* info); \
  void db__checkpoint_get_info_##sfx(db_handle_t* h, db_dbid_t cp, checkpoint_info_t* info);       \
  void db__checkpoint_free_info_##sfx(checkpoint_info_t* info);                                    \
  int db__checkpoint_is_mod_master_blocked_##sfx(db_handle_t* h, db_dbid_t cp);                    \
  /* components */                                                                                 \
  void db__wkf_component_create_obj_##sfx(db_handle_t* h, db_dbid_t c);                            \
  void db__wkf_component_delete_obj_##sfx(db_handle_t* h, db_dbid_t c);                            \
  void db__wkf_component_set_baseline_##sfx(db_handle_t* h, db_dbid_t c, int count,                \
                                            const wkf_component_baseline_entry_t* e);              \
  void db__wkf_component_get_baseline_##sfx(db_handle_t* h, db_dbid_t c, int* count,               \
                                            wkf_component_baseline_entry_t** e);                   \
  void db__wkf_component_free_baseline_##sfx(wkf_component_baseline_entry_t* e);                   \
  /* folders */                                                                                    \
  void db__wkf_folder_create_obj_##sfx(db_handle_t* h, db_dbid_t f);                               \
  void db__wkf_folder_delete_obj_##sfx(db_handle_t* h, db_dbid_t f);                               \
  void db__wkf_folder_get_info_##sfx(db_handle_t* h, db_dbid_t f, db_dbid_t* parent);              \
  void db__wkf_folder_set_info_##sfx(db_handle_t* h, db_dbid_t f, const db_dbid_t* parent);        \
  void db__wkf_folder_detach_from_parent_folder_##sfx(db_handle_t* h, db_dbid_t f);                \
  void db__wkf_folder_has_child_objs_##sfx(db_handle_t* h, db_dbid_t f, uint32_t* flag);           \
  int db__wkf_folder_is_ancestor_##sfx(db_handle_t* h, db_dbid_t ancestor, db_dbid_t f);           \
  void db__wkf_folder_get_all_folders_##sfx(db_handle_t* h, DB__LIST_ARGS);                        \
  int db__wkf_folder_get_child_folders_##sfx(db_handle_t* h, db_dbid_t f, DB__LIST_ARGS);          \
  int db__wkf_folder_get_child_projects_##sfx(db_handle_t* h, db_dbid_t f, DB__LIST_ARGS);         \
  int db__wkf_folder_get_project_templates_##sfx(db_handle_t* h, db_dbid_t f, DB__LIST_ARGS);      \
  int db__wkf_folder_get_child_folders_and_projects_##sfx(db_handle_t* h, db_dbid_t f,             \
                                                          DB__LIST_ARGS);                          \
  int db__wkf_folder_get_child_folders_rec_##sfx(db_handle_t* h, db_dbid_t f, DB__LIST_ARGS);      \
  int db__wkf_folder_get_child_projects_rec_##sfx(db_handle_t* h, db_dbid_t f, DB__LIST_ARGS);     \
  /* projects */                                                                                   \
  void db__wkf_project_create_obj_##sfx(db_handle_t* h, db_dbid_t p);                              \
  void db__wkf_project_delete_obj_##sfx(db_handle_t* h, db_dbid_t p);                              \
  void db__wkf_project_get_info_##sfx(db_handle_t* h, db_dbid_t p, wkf_project_info_t* info);      \
  void db__wkf_project_set_info_##sfx(db_handle_t* h, db_dbid_t p, wkf_project_info_t* info);      \
  void db__wkf_project_template_set_info_##sfx(db_handle_t* h, db_dbid_t p,                        \
                                               wkf_project_info_t* info);                          \
  void db__wkf_project_detach_from_parent_folder_##sfx(db_handle_t* h, db_dbid_t p);               \
  void db__wkf_project_get_all_projects_##sfx(db_handle_t* h, DB__LIST_ARGS);                      \
  int db__wkf_project_get_child_streams_##sfx(db_handle_t* h, db_dbid_t p, DB__LIST_ARGS);         \
  int db__wkf_project_get_stream_templates_##sfx(db_handle_t* h, db_dbid_t p, DB__LIST_ARGS);      \
  int db__wkf_project_get_child_streams_rec_##sfx(db_handle_t* h, db_dbid_t p, DB__LIST_ARGS);     \
  /* streams */                                                                                    \
  void db__wkf_stream_create_obj_##sfx(db_handle_t* h, db_dbid_t s);                               \
  void db__wkf_stream_delete_obj_##sfx(db_handle_t* h, db_dbid_t s);                               \
  void db__wkf_stream_set_info_##sfx(db_handle_t* h, db_dbid_t s, const wkf_stream_info_t* info);  \
  void db__wkf_stream_template_set_info_##sfx(db_handle_t* h, db_dbid_t s,                         \
                                              wkf_stream_info_t* info);                            \
  void db__wkf_stream_get_info_##sfx(db_handle_t* h, db_dbid_t s, wkf_stream_info_t* info);        \
  void db__wkf_stream_free_info_##sfx(wkf_stream_info_t* info);                                    \
  void db__wkf_stream_get_all_streams_##sfx(db_handle_t* h, DB__LIST_ARGS);                        \
  int db__wkf_stream_get_child_streams_##sfx(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS);          \
  int db__wkf_stream_get_child_timelines_##sfx(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS);        \
  int db__wkf_stream_get_child_activities_##sfx(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS);       \
  int db__wkf_stream_get_child_activities_with_modcount_##sfx(                                     \
      db_handle_t* h, db_dbid_t s, db_cursor_t** c, int max, wkf_activity_pair_t* out, int* n);    \
  int db__wkf_stream_get_child_streams_rec_##sfx(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS);      \
  int db__wkf_stream_get_child_activities_rec_##sfx(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS);   \
  void db__wkf_stream_has_child_activities_##sfx(db_handle_t* h, db_dbid_t s, uint32_t* flag);     \
  void db__wkf_stream_has_child_streams_##sfx(db_handle_t* h, db_dbid_t s, uint32_t* flag);        \
  void db__wkf_stream_has_child_baselines_##sfx(db_handle_t* h, db_dbid_t s, uint32_t* flag);      \
  void db__wkf_stream_has_child_objs_##sfx(db_handle_t* h, db_dbid_t s, uint32_t* flag);           \
  void db__wkf_stream_get_project_##sfx(db_handle_t* h, db_dbid_t s, db_dbid_t* project);          \
  void db__wkf_stream_get_views_##sfx(db_handle_t* h, db_dbid_t s, DB__LIST_ARGS);                 \
  void db__wkf_stream_set_legacy_info_##sfx(db_handle_t* h, db_dbid_t s, db_dbid_t a, db_dbid_t b, \
                                            db_dbid_t c3);                                         \
  void db__wkf_stream_get_legacy_info_##sfx(db_handle_t* h, db_dbid_t s, db_dbid_t* x,             \
                                            db_dbid_t* y, db_dbid_t* z);                           \
  /* view associations */                                                                          \
  void db__wkf_view_set_stream_##sfx(db_handle_t* h, db_dbid_t view, db_dbid_t stream);            \
  void db__wkf_view_get_stream_##sfx(db_handle_t* h, db_dbid_t view, db_dbid_t* stream);           \
  void db__wkf_view_remove_stream_##sfx(db_handle_t* h, db_dbid_t view);                           \
  void db__wkf_view_set_activity_##sfx(db_handle_t* h, db_dbid_t view, db_dbid_t activity);        \
  void db__wkf_view_get_activity_##sfx(db_handle_t* h, db_dbid_t view, db_dbid_t* activity);       \
  void db__wkf_view_remove_activity_##sfx(db_handle_t* h, db_dbid_t view);                         \
  void db__wkf_view_get_all_activity_assocs_##sfx(db_handle_t* h, db_cursor_t** c, int max,        \
                                                  wkf_view_assoc_t* out, int* n);                  \
  void db__wkf_view_get_all_stream_assocs_##sfx(db_handle_t* h, db_cursor_t** c, int max,          \
                                                wkf_view_assoc_t* out, int* n);                    \
  /* the work table */                                                                             \
  void db__work_create_entry_##sfx(db_handle_t* h, db_dbid_t task, db_dbid_t user, db_dbid_t view, \
                                   db_dbid_t* entry);                                              \
  void db__work_delete_entry_##sfx(db_handle_t* h, db_dbid_t entry);                               \
  void db__work_get_entry_##sfx(db_handle_t* h, db_dbid_t entry, db_dbid_t* task, db_dbid_t* user, \
                                db_dbid_t* view);                                                  \
  void db__work_next_entries_##sfx(db_handle_t* h, db_dbid_t task, db_dbid_t user, db_dbid_t view, \
                                   DB__LIST_ARGS);                                                 \
  /* tasks */                                                                                      \
  db_dbid_t db__task_create_task_##sfx(db_handle_t* h, task_info_t* info);                         \
  db_dbid_t db__task_find_task_##sfx(db_handle_t* h, int create, task_info_t* info);               \
  void db__task_link_object_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t task);                  \
  void db__task_unlink_object_##sfx(db_handle_t* h, db_dbid_t obj, db_dbid_t task);                \
  void db__task_remove_all_from_obj_##sfx(db_handle_t* h, db_dbid_t obj);                          \
  void db__task_find_tasks_by_obj_##sfx(db_handle_t* h, db_dbid_t obj, uint32_t kind,              \
                                        DB__LIST_ARGS);                                            \
  void db__task_find_objs_by_task_##sfx(db_handle_t* h, db_dbid_t task, DB__LIST_ARGS);            \
  void db__task_find_vers_by_elem_##sfx(db_handle_t* h, db_dbid_t elem, DB__LIST_ARGS);            \
  void db__task_get_task_##sfx(db_handle_t* h, db_dbid_t task, task_info_t* info);                 \
  void db__task_free_task_##sfx(task_info_t* info);                                                \
  void db__task_next_tasks_##sfx(db_handle_t* h, uint32_t kind, const char* pattern, DB__LIST_ARGS);

DB__WKF_DECLARE(80)
DB__WKF_DECLARE(54)

// As db__wkf_activity_get_cset_count_80 when the object has an activity
// record (only an activity has one): false, nothing read, when it has none.
bool db__wkf_activity_find_cset_count_80(db_handle_t* h, db_dbid_t a, int* count,
                                         wkf_cset_entry_t** e, uint32_t* cset_count);

// The objects that tasks name, in the order of the object key (one per
// link: an object repeats), a batch per call of a resumable walk.  Schema
// 80 only.
void db__task_next_task_objs_80(db_handle_t* h, db__key_walk_t* w, int max, db_dbid_t* out, int* n);

// The dump's readers of what the storage lets stand outside its owner's
// set: an activity or a timeline in no stream, a stream without a parent,
// a baseline or checkpoint that was never given an owner (new, or its
// owner deleted).  Each fills what its getter fills, with an owner (and
// owner kind) of 0 where the getter would fail.  Schema 80; the checkpoint
// reader also serves schema 54, whose checkpoints always read.
void db__wkf_activity_read_info_80(db_handle_t* h, db_dbid_t a, wkf_activity_info_t* info);
void db__wkf_stream_read_info_80(db_handle_t* h, db_dbid_t s, wkf_stream_info_t* info);
void db__wkf_timeline_read_info_80(db_handle_t* h, db_dbid_t t, db_dbid_t* stream);
void db__wkf_baseline_read_info_80(db_handle_t* h, db_dbid_t b, wkf_baseline_info_t* info);
void db__checkpoint_read_info_80(db_handle_t* h, db_dbid_t cp, checkpoint_info_t* info);

// The cursor kind scans of the generic object scan (schema 80).
void db__wkf_activity_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS);
void db__wkf_timeline_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS);
void db__wkf_baseline_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS);
void db__wkf_component_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS);
void db__wkf_folder_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS);
void db__wkf_project_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS);
void db__wkf_stream_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS);

// ---- the activity interface over the method's objects (schema 80) ----

// Activity info: the fields an older client sees of any method object.
// The mask bits name the fields an operation fills or changes.
typedef struct activity_info {
  char* name;        // 0x1
  db_dbid_t parent;  // 0x40000
  uint32_t spare0;   // neither read nor written here
  uint8_t uuid[16];  // 0x80000
  uint32_t spare1;
  uint32_t word1;  // 0x10
  uint32_t spare2;
  uint64_t long1;  // 0x20
  uint64_t long2;  // 0x40
  uint32_t word2;  // 0x1000
  uint32_t spare3;
  uint64_t long3;  // 0x10000
  uint64_t long4;  // 0x20000
  uint32_t word3;  // 0x4000
  uint32_t spare4;
  uint32_t user_count;  // 0x8
  db_dbid_t* users;     // 0x8
  db_dbid_t role;       // 0x4
  db_dbid_t state;      // 0x100000
  char* text2;          // 0x80
  char* text3;          // 0x2000
  uint32_t flags;       // 0x200000
} activity_info_t;

enum {
  DB_ACT_NAME = 0x1,
  DB_ACT_ROLE = 0x4,
  DB_ACT_USERS = 0x8,
  DB_ACT_TEXT2 = 0x80,
  DB_ACT_TEXT3 = 0x2000,
  DB_ACT_PARENT = 0x40000,
  DB_ACT_UUID = 0x80000,
  DB_ACT_STATE = 0x100000,
  DB_ACT_FLAGS = 0x200000,
  DB_ACT_TIME = 0x400000,
  DB_ACT_COUNTER = 0x800000,
};

void db__activity_get_info_80(db_handle_t* h, db_dbid_t dbid, uint32_t mask, activity_info_t* info,
                              uint64_t* time, uint32_t* counter);
void db__activity_set_info_80(db_handle_t* h, db_dbid_t dbid, uint32_t mask,
                              const activity_info_t* info);
void db__activity_free_info_80(activity_info_t* info);
void db__activity_next_sub_activities_80(db_handle_t* h, db_dbid_t dbid, DB__LIST_ARGS);
void db__activity_is_anc_activity_80(db_handle_t* h, db_dbid_t ancestor, db_dbid_t dbid, int stop,
                                     int32_t* result);
void db__activity_set_timeline_80(db_handle_t* h, db_dbid_t dbid, int count,
                                  const wkf_cset_entry_t* e);
void db__activity_get_timeline_80(db_handle_t* h, db_dbid_t dbid, int* count, wkf_cset_entry_t** e);
void db__activity_free_timeline_80(wkf_cset_entry_t* e);
void db__activity_access_cset_count_80(db_handle_t* h, db_dbid_t dbid, int write, uint32_t* count);
void db__activity_touch_80(db_handle_t* h, db_dbid_t dbid, uint64_t* time);
void db__activity_set_dtsm_80(db_handle_t* h, db_dbid_t dbid, uint64_t time);
void db__activity_next_entries_80(db_handle_t* h, db_dbid_t state_type, db_dbid_t user,
                                  db_dbid_t state, db_dbid_t role, db_dbid_t activity_type,
                                  db_dbid_t scope, int with_work, DB__LIST_ARGS);
// Readers of legacy activity records (record type 10065), which a schema-80
// database keeps only when they were loaded into it.
void db__activity_get_parent_activity_80(db_handle_t* h, db_dbid_t dbid, db_dbid_t* parent);
void db__activity_has_same_non_iso_anc_80(db_handle_t* h, db_dbid_t a, db_dbid_t b,
                                          int32_t* result);
void db__next_order_activities_80(db_handle_t* h, int reverse, uint32_t bound, uint32_t unused,
                                  db_dbid_t state_type, db_dbid_t user, db_dbid_t state,
                                  db_dbid_t role, db_dbid_t activity_type, db_dbid_t ancestor,
                                  int with_work, DB__LIST_ARGS);

// The next baselines in identifier order, as db_next_objs lists kind
// VOB_MTYPE_WKF_BASELINE, each with its information text as
// db__wkf_baseline_get_text reads it, in one walk of the baselines' key, but
// a null text_a for no text.  A baseline that get_text refuses (one in
// neither owner set) gets owner_kind -1; nothing is reported for it.  The
// caller frees each info.
void db__wkf_baseline_next_texts_80(db_handle_t* h, db_cursor_t** c, int max, db_dbid_t* out,
                                    wkf_baseline_info_t* infos, int* n);
void db__wkf_baseline_next_texts_54(db_handle_t* h, db_cursor_t** c, int max, db_dbid_t* out,
                                    wkf_baseline_info_t* infos, int* n);

// The same walk with each baseline's OID from its object record (the null
// OID for one without a record or whose record is of another kind).
void db__wkf_baseline_next_text_oids_80(db_handle_t* h, db_cursor_t** c, int max, db_dbid_t* out,
                                        tbs_oid_t* oids, wkf_baseline_info_t* infos, int* n);
void db__wkf_baseline_next_text_oids_54(db_handle_t* h, db_cursor_t** c, int max, db_dbid_t* out,
                                        tbs_oid_t* oids, wkf_baseline_info_t* infos, int* n);
