// db/db_api_legacy.h - entry points of the older activity model: activity
// types, activities (a tree with users, a role, a state, a change-set count,
// a time stamp and a timeline) and checkpoints.  A schema-54 database keeps
// them in records of their own; schema 80 answers from the change method's
// objects (folders, projects, activities, streams, timelines, components,
// and baselines for checkpoints).
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_legacy.h"
#include "db/db_wkf_api.h"

extern "C" {
int32_t db_actype_set_info(db_handle_t* h, db_dbid_t type, const actype_info_t* info);
int32_t db_actype_get_info(db_handle_t* h, db_dbid_t type, actype_info_t* info);
int32_t db_actype_free_info(db_handle_t* h, actype_info_t* info);

int32_t db_activity_set_info(db_handle_t* h, db_dbid_t a, uint32_t mask,
                             const activity_info_t* info);
int32_t db_activity_get_info(db_handle_t* h, db_dbid_t a, uint32_t mask, activity_info_t* info,
                             uint64_t* time, uint32_t* counter);
int32_t db_activity_free_info(db_handle_t* h, activity_info_t* info);
int32_t db_activity_touch(db_handle_t* h, db_dbid_t a, uint64_t* time);
int32_t db_activity_set_dtsm(db_handle_t* h, db_dbid_t a, uint32_t time_lo, uint32_t time_hi);
int32_t db_activity_cset_modify(db_handle_t* h, db_dbid_t a, uint32_t* count);
int32_t db_activity_cset_set_count(db_handle_t* h, db_dbid_t a, uint32_t count);
int32_t db_activity_next_sub_activities(db_handle_t* h, db_dbid_t a, DB__SCAN_ARGS);
int32_t db_activity_is_anc_activity(db_handle_t* h, db_dbid_t ancestor, db_dbid_t a, int32_t* flag);
// Selections: state type, user, state, role, activity type, ancestor; 0 any.
int32_t db_activity_next_entries(db_handle_t* h, db_dbid_t state_type, db_dbid_t user,
                                 db_dbid_t state, db_dbid_t role, db_dbid_t activity_type,
                                 db_dbid_t ancestor, int32_t with_work, DB__SCAN_ARGS);
int32_t db_next_order_activities(db_handle_t* h, int32_t reverse, uint32_t start, uint32_t word,
                                 db_dbid_t state_type, db_dbid_t user, db_dbid_t state,
                                 db_dbid_t role, db_dbid_t activity_type, db_dbid_t ancestor,
                                 int32_t with_work, DB__SCAN_ARGS);
int32_t db_activity_set_timeline(db_handle_t* h, db_dbid_t a, int32_t count,
                                 const wkf_cset_entry_t* entries);
int32_t db_activity_get_timeline(db_handle_t* h, db_dbid_t a, uint32_t* count,
                                 wkf_cset_entry_t** entries);
int32_t db_activity_free_timeline(db_handle_t* h, uint32_t count, wkf_cset_entry_t* entries);

int32_t db_checkpoint_set_info(db_handle_t* h, db_dbid_t cp, const checkpoint_info_t* info);
int32_t db_checkpoint_get_info(db_handle_t* h, db_dbid_t cp, checkpoint_info_t* info);
int32_t db_checkpoint_free_info(db_handle_t* h, checkpoint_info_t* info);
int32_t db_checkpoint_set_cset_list(db_handle_t* h, db_dbid_t cp, int32_t count,
                                    const wkf_baseline_cset_entry_t* entries);
int32_t db_checkpoint_get_cset_list(db_handle_t* h, db_dbid_t cp, uint32_t* count,
                                    wkf_baseline_cset_entry_t** entries);
int32_t db_checkpoint_free_cset_list(db_handle_t* h, uint32_t count,
                                     wkf_baseline_cset_entry_t* entries);
}
