// db/db_legacy.h - the older activity model: legacy activities, their
// timelines, checkpoints and the work table as a schema-54 database stores
// them in records of their own, with the schema-80 answers over the change
// method's objects beside them (db/db_wkf.h holds the rest of those).
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_wkf.h"

// Legacy activities (schema 54; kind 28).  Creation, deletion and listing
// go through the kind operations of db/db_kinds.h.
void db__activity_get_info_54(db_handle_t* h, db_dbid_t dbid, uint32_t mask, activity_info_t* info,
                              uint64_t* time, uint32_t* counter);
void db__activity_set_info_54(db_handle_t* h, db_dbid_t dbid, uint32_t mask,
                              const activity_info_t* info);
void db__activity_free_info_54(activity_info_t* info);
void db__activity_set_dtsm_54(db_handle_t* h, db_dbid_t dbid, uint64_t time);
void db__activity_touch_54(db_handle_t* h, db_dbid_t dbid, uint64_t* time);
void db__activity_access_cset_count_54(db_handle_t* h, db_dbid_t dbid, int write, uint32_t* count);
void db__activity_get_parent_activity_54(db_handle_t* h, db_dbid_t dbid, db_dbid_t* parent);
void db__activity_next_sub_activities_54(db_handle_t* h, db_dbid_t dbid, DB__LIST_ARGS);
void db__activity_is_anc_activity_54(db_handle_t* h, db_dbid_t ancestor, db_dbid_t dbid, int stop,
                                     int32_t* result);
void db__activity_has_same_non_iso_anc_54(db_handle_t* h, db_dbid_t a, db_dbid_t b,
                                          int32_t* result);
void db__activity_next_entries_54(db_handle_t* h, db_dbid_t state_type, db_dbid_t user,
                                  db_dbid_t state, db_dbid_t role, db_dbid_t activity_type,
                                  db_dbid_t ancestor, int with_work, DB__LIST_ARGS);
void db__next_order_activities_54(db_handle_t* h, int reverse, uint32_t bound, uint32_t unused,
                                  db_dbid_t state_type, db_dbid_t user, db_dbid_t state,
                                  db_dbid_t role, db_dbid_t activity_type, db_dbid_t ancestor,
                                  int with_work, DB__LIST_ARGS);
void db__activity_set_timeline_54(db_handle_t* h, db_dbid_t dbid, int count,
                                  const wkf_cset_entry_t* e);
void db__activity_get_timeline_54(db_handle_t* h, db_dbid_t dbid, int* count, wkf_cset_entry_t** e);
void db__activity_free_timeline_54(wkf_cset_entry_t* e);

// Activity types (kind 27): two words, an object and two texts, the same
// record in both schemas.
typedef struct actype_info {
  uint32_t word_a;
  char* text_a;
  uint32_t word_b;
  db_dbid_t obj;
  char* text_b;
} actype_info_t;

// A checkpoint's change-set list: schema 54 keeps it in the checkpoint's
// record, schema 80 in the baseline that stands for the checkpoint.
#define DB__LEGACY_DECLARE(sfx)                                                                  \
  void db__activity_type_set_info_##sfx(db_handle_t* h, db_dbid_t t, const actype_info_t* info); \
  void db__activity_type_get_info_##sfx(db_handle_t* h, db_dbid_t t, actype_info_t* info);       \
  void db__activity_type_free_info_##sfx(actype_info_t* info);                                   \
  void db__checkpoint_set_cset_list_##sfx(db_handle_t* h, db_dbid_t cp, int count,               \
                                          const wkf_baseline_cset_entry_t* e);                   \
  void db__checkpoint_get_cset_list_##sfx(db_handle_t* h, db_dbid_t cp, int* count,              \
                                          wkf_baseline_cset_entry_t** e);                        \
  void db__checkpoint_free_cset_list_##sfx(wkf_baseline_cset_entry_t* e);
DB__LEGACY_DECLARE(80)
DB__LEGACY_DECLARE(54)

// The activity-type record beside the type record of kind 27 (the type's
// own storage, either schema).
void db__actype_create_obj_80(db_handle_t* h, db_dbid_t t);
void db__actype_delete_obj_80(db_handle_t* h, db_dbid_t t);
void db__actype_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS);
