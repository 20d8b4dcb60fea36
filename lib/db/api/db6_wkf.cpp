// db6_wkf.cpp - entry points of the change method's objects, the views'
// stream and activity associations, the work table and tasks.  Most are
// one row each; the scans end with a count of 0 when the position they
// saved was deleted meanwhile, and a few entry points do more than one
// storage call (the count increment, the task associations and listings).
#include <vector>

#include "db/db_obj.h"
#include "db/db_wkf_api.h"
#include "db_frame.h"
#include "ks/stg.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define F DB_KIND_FREE
#define Z DB_RESULT_ZERO

#define DB_UNIT_WKF "lib/db/db6"

namespace {

// A scan over a storage listing f(cursor, &n) -> 0 or 8.
template <class T, class Fn>
int32_t wkf_scan(const db_call_spec& s, db_handle_t* h, std::initializer_list<db_dbid_t> ids,
                 int32_t* cursor_id, int32_t max, T* out, int32_t* count, Fn f) {
  if (!cursor_id) return DB_ST_FAIL;
  return db__scan(s, h, ids, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !count) DB_CALLER_ERR(h, DB_UNIT_WKF);
    int n = 0, r = 0;
    db_cursor_t* const before = *c;
    try {
      r = f(c, &n);
    } catch (...) {
      // A cursor the failing call made has not reached the handle's table.
      if (!before && *c) db__cursor_close(h, c);
      throw;
    }
    if (r == 8) {  // the saved position is gone: the scan ends
      db__cursor_close(h, c);
      n = 0;
    }
    *count = n;
    return 0;
  });
}

}  // namespace

// A scan of an owner's members: records the owner on every call (EVERY) or
// when the scan starts.
#define WKF_OWNER_SCAN(name, backend, every)                                  \
  extern "C" int32_t name(db_handle_t* h, db_dbid_t owner, DB__SCAN_ARGS) {   \
    static const db_call_spec s = {#name, DB_KIND_SCAN, 1, true, !(every)};   \
    return wkf_scan(s, h, {owner}, cursor_id, max, out, count,                \
                    [&](db_cursor_t** c, int* n) -> int {                     \
                      return DB_SCHEMA(h, backend, h, owner, c, max, out, n); \
                    });                                                       \
  }
// A scan of a whole kind (its listing returns nothing).
#define WKF_KIND_SCAN(name, backend)                                                            \
  extern "C" int32_t name(db_handle_t* h, DB__SCAN_ARGS) {                                      \
    static const db_call_spec s = {#name, DB_KIND_SCAN, 1, true, true};                         \
    return wkf_scan(s, h, {}, cursor_id, max, out, count, [&](db_cursor_t** c, int* n) -> int { \
      DB_SCHEMA(h, backend, h, c, max, out, n);                                                 \
      return 0;                                                                                 \
    });                                                                                         \
  }

// A release of what a get returned: the storage is not reached.
#define WKF_FREE(name, backend, params, arg)                   \
  extern "C" int32_t name(db_handle_t* h DB__UNPAREN params) { \
    static const db_call_spec s = {#name, DB_KIND_FREE};       \
    return db__call(s, h, {}, [&]() -> int32_t {               \
      DB_SCHEMA(h, backend, arg);                              \
      return 0;                                                \
    });                                                        \
  }

// ---- folders ----
DB_ENTRY(db_wkf_folder_get_info, R, Z, db__wkf_folder_get_info, (db_dbid_t f, db_dbid_t* parent),
         (f, parent))
DB_ENTRY(db_wkf_folder_set_info, U, Z, db__wkf_folder_set_info,
         (db_dbid_t f, const db_dbid_t* parent), (f, parent))
DB_ENTRY_IDS(db_wkf_folder_has_child_objs, R, Z, db__wkf_folder_has_child_objs,
             (db_dbid_t f, uint32_t* flag), (f, flag), {f})

extern "C" int32_t db_wkf_folder_is_ancestor(db_handle_t* h, db_dbid_t candidate, db_dbid_t f,
                                             int32_t* result) {
  static const db_call_spec s = {"db_wkf_folder_is_ancestor", R};
  return db__call(s, h, {candidate, f}, [&]() -> int32_t {
    if (!result) DB_CALLER_ERR(h, DB_UNIT_WKF);
    *result = DB_SCHEMA(h, db__wkf_folder_is_ancestor, h, candidate, f);
    return 0;
  });
}

WKF_KIND_SCAN(db_wkf_folder_get_all_folders, db__wkf_folder_get_all_folders)
WKF_OWNER_SCAN(db_wkf_folder_get_child_folders, db__wkf_folder_get_child_folders, false)
WKF_OWNER_SCAN(db_wkf_folder_get_child_folders_rec, db__wkf_folder_get_child_folders_rec, false)
WKF_OWNER_SCAN(db_wkf_folder_get_project_templates, db__wkf_folder_get_project_templates, true)
WKF_OWNER_SCAN(db_wkf_folder_get_child_projects, db__wkf_folder_get_child_projects, true)
WKF_OWNER_SCAN(db_wkf_folder_get_child_projects_rec, db__wkf_folder_get_child_projects_rec, true)

// ---- projects ----
DB_ENTRY_IDS(db_wkf_project_get_info, R, Z, db__wkf_project_get_info,
             (db_dbid_t p, wkf_project_info_t* info), (p, info), {p})
DB_ENTRY(db_wkf_project_set_info, U, Z, db__wkf_project_set_info,
         (db_dbid_t p, wkf_project_info_t* info), (p, info))
DB_ENTRY(db_wkf_project_template_set_info, U, Z, db__wkf_project_template_set_info,
         (db_dbid_t p, wkf_project_info_t* info), (p, info))
WKF_KIND_SCAN(db_wkf_project_get_all_projects, db__wkf_project_get_all_projects)
WKF_OWNER_SCAN(db_wkf_project_get_child_streams, db__wkf_project_get_child_streams, true)
WKF_OWNER_SCAN(db_wkf_project_get_child_streams_rec, db__wkf_project_get_child_streams_rec, true)
WKF_OWNER_SCAN(db_wkf_project_get_stream_templates, db__wkf_project_get_stream_templates, true)

// ---- streams ----
DB_ENTRY_IDS(db_wkf_stream_set_info, U, Z, db__wkf_stream_set_info,
             (db_dbid_t st, const wkf_stream_info_t* info), (st, info), {st})
DB_ENTRY_IDS(db_wkf_stream_get_info, R, Z, db__wkf_stream_get_info,
             (db_dbid_t st, wkf_stream_info_t* info), (st, info), {st})
WKF_FREE(db_wkf_stream_free_info, db__wkf_stream_free_info, (wkf_stream_info_t * info), info)
DB_ENTRY_IDS(db_wkf_stream_template_set_info, U, Z, db__wkf_stream_template_set_info,
             (db_dbid_t st, wkf_stream_info_t* info), (st, info), {st})
DB_ENTRY_IDS(db_wkf_stream_get_legacy_info, R, Z, db__wkf_stream_get_legacy_info,
             (db_dbid_t st, db_dbid_t* a, db_dbid_t* b, db_dbid_t* c), (st, a, b, c), {st})
DB_ENTRY_IDS(db_wkf_stream_get_project, R, Z, db__wkf_stream_get_project,
             (db_dbid_t st, db_dbid_t* p), (st, p), {st})
DB_ENTRY_IDS(db_wkf_stream_has_child_activities, R, Z, db__wkf_stream_has_child_activities,
             (db_dbid_t st, uint32_t* flag), (st, flag), {st})
DB_ENTRY_IDS(db_wkf_stream_has_child_streams, R, Z, db__wkf_stream_has_child_streams,
             (db_dbid_t st, uint32_t* flag), (st, flag), {st})
DB_ENTRY_IDS(db_wkf_stream_has_child_baselines, R, Z, db__wkf_stream_has_child_baselines,
             (db_dbid_t st, uint32_t* flag), (st, flag), {st})
DB_ENTRY_IDS(db_wkf_stream_has_child_objs, R, Z, db__wkf_stream_has_child_objs,
             (db_dbid_t st, uint32_t* flag), (st, flag), {st})

// The setter takes the words B, C, A; the storage stores them in the order
// it is given them, so that the getter returns A, B, C.
extern "C" int32_t db_wkf_stream_set_legacy_info(db_handle_t* h, db_dbid_t st, db_dbid_t b,
                                                 db_dbid_t c, db_dbid_t a) {
  static const db_call_spec s = {"db_wkf_stream_set_legacy_info", U};
  return db__call(s, h, {st, b, c, a}, [&]() -> int32_t {
    DB_SCHEMA(h, db__wkf_stream_set_legacy_info, h, st, b, c, a);
    return 0;
  });
}

WKF_KIND_SCAN(db_wkf_stream_get_all_streams, db__wkf_stream_get_all_streams)
WKF_OWNER_SCAN(db_wkf_stream_get_child_streams, db__wkf_stream_get_child_streams, true)
WKF_OWNER_SCAN(db_wkf_stream_get_child_streams_rec, db__wkf_stream_get_child_streams_rec, true)
WKF_OWNER_SCAN(db_wkf_stream_get_child_activities, db__wkf_stream_get_child_activities, false)
WKF_OWNER_SCAN(db_wkf_stream_get_child_activities_rec, db__wkf_stream_get_child_activities_rec,
               false)
WKF_OWNER_SCAN(db_wkf_stream_get_child_timelines, db__wkf_stream_get_child_timelines, false)

extern "C" int32_t db_wkf_stream_get_views(db_handle_t* h, db_dbid_t st, DB__SCAN_ARGS) {
  static const db_call_spec s = {"db_wkf_stream_get_views", DB_KIND_SCAN, 1, true, false};
  return wkf_scan(s, h, {st}, cursor_id, max, out, count, [&](db_cursor_t** c, int* n) -> int {
    DB_SCHEMA(h, db__wkf_stream_get_views, h, st, c, max, out, n);
    return 0;
  });
}

extern "C" int32_t db_wkf_stream_get_child_activities_with_modcount(db_handle_t* h, db_dbid_t st,
                                                                    int32_t* cursor_id, int32_t max,
                                                                    wkf_activity_pair_t* out,
                                                                    int32_t* count) {
  static const db_call_spec s = {"db_wkf_stream_get_child_activities_with_modcount", DB_KIND_SCAN,
                                 1, true, true};
  return wkf_scan(s, h, {st}, cursor_id, max, out, count, [&](db_cursor_t** c, int* n) -> int {
    return DB_SCHEMA(h, db__wkf_stream_get_child_activities_with_modcount, h, st, c, max, out, n);
  });
}

// ---- activities ----
DB_ENTRY_IDS(db_wkf_activity_get_info, R, Z, db__wkf_activity_get_info,
             (db_dbid_t a, wkf_activity_info_t* info), (a, info), {a})
WKF_FREE(db_wkf_activity_free_info, db__wkf_activity_free_info, (wkf_activity_info_t * info), info)
DB_ENTRY_IDS(db_wkf_activity_set_info, U, Z, db__wkf_activity_set_info,
             (db_dbid_t a, const wkf_activity_info_t* info), (a, info), {a})
DB_ENTRY_IDS(db_wkf_activity_get_changeset, R, Z, db__wkf_activity_get_changeset,
             (db_dbid_t a, int32_t* n, wkf_cset_entry_t** e), (a, n, e), {a})
WKF_FREE(db_wkf_activity_free_changeset, db__wkf_activity_free_changeset,
         (int32_t, wkf_cset_entry_t* e), e)
DB_ENTRY_IDS(db_wkf_activity_is_parent_stream, R, Z, db__wkf_activity_is_parent_stream,
             (db_dbid_t st, db_dbid_t a, int32_t* result), (st, a, result), {st, a})
DB_ENTRY_IDS(db_wkf_activity_has_changeset, R, Z, db__wkf_activity_has_changeset,
             (db_dbid_t a, int32_t* flag), (a, flag), {a})
DB_ENTRY(db_wkf_activity_get_view, R, Z, db__wkf_activity_get_view, (db_dbid_t a, db_dbid_t* view),
         (a, view))
WKF_KIND_SCAN(db_wkf_activity_get_all_activities, db__wkf_activity_get_all_activities)

extern "C" int32_t db_wkf_activity_get_cset_count(db_handle_t* h, db_dbid_t a, int32_t want,
                                                  int32_t* mtype, int32_t* n, wkf_cset_entry_t** e,
                                                  uint32_t* count) {
  static const db_call_spec s = {"db_wkf_activity_get_cset_count", R};
  return db__call(s, h, {a}, [&]() -> int32_t {
    if (!mtype || !n || !e || !count) DB_CALLER_ERR(h, DB_UNIT_WKF);
    *n = 0;
    *e = nullptr;
    *count = 0;
    int got = 0;
    // Schema 54 stores no activities: it refuses before any read, as the
    // other activity calls do.
    if (DB_IS_54(h)) DB_SCHEMA(h, db__wkf_activity_get_cset_count, h, a, &got, e, count);
    // An activity record answers the kind, where the kind reads as stored:
    // the object's own record is then not read.
    if (want == VOB_MTYPE_WKF_ACTIVITY && db__obj_compat_mtype_on_get(h, want) == want &&
        db__wkf_activity_find_cset_count_80(h, a, &got, e, count)) {
      *mtype = want;
      *n = got;
      return 0;
    }
    *mtype = db__obj_compat_mtype_on_get(h, DB_SCHEMA(h, db__obj_get_obj_mtype, h, a));
    if (*mtype != want) return 0;
    DB_SCHEMA(h, db__wkf_activity_get_cset_count, h, a, &got, e, count);
    *n = got;
    return 0;
  });
}

extern "C" int32_t db_wkf_activities_get_cset_counts(db_handle_t* h, const db_dbid_t* activities,
                                                     int32_t count, int32_t want, int32_t* mtypes,
                                                     uint32_t* counts, int32_t* ns,
                                                     wkf_cset_entry_t* entries, int32_t max,
                                                     int32_t* done) {
  static const db_call_spec s = {"db_wkf_activities_get_cset_counts", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!done || count < 0 || max < 0 || (max > 0 && !entries) ||
        (count > 0 && (!activities || !mtypes || !counts || !ns)))
      DB_CALLER_ERR(h, DB_UNIT_WKF);
    *done = 0;
    DB_SCHEMA(h, db__wkf_activities_get_cset_counts, h, activities, count, want, mtypes, counts, ns,
              entries, max, done);
    return 0;
  });
}

extern "C" int32_t db_wkf_activity_cset_set_count(db_handle_t* h, db_dbid_t a, uint32_t count) {
  static const db_call_spec s = {"db_wkf_activity_cset_set_count", U};
  return db__call(s, h, {a}, [&]() -> int32_t {
    DB_SCHEMA(h, db__wkf_activity_access_cset_count, h, a, 1, &count);
    return 0;
  });
}

extern "C" int32_t db_wkf_activity_increment_cset_count(db_handle_t* h, db_dbid_t a,
                                                        uint32_t* count) {
  static const db_call_spec s = {"db_wkf_activity_increment_cset_count", U};
  return db__call(s, h, {a}, [&]() -> int32_t {
    if (!count) DB_CALLER_ERR(h, DB_UNIT_WKF);
    uint32_t n = 0;
    DB_SCHEMA(h, db__wkf_activity_access_cset_count, h, a, 0, &n);
    n++;
    DB_SCHEMA(h, db__wkf_activity_access_cset_count, h, a, 1, &n);
    *count = n;
    return 0;
  });
}

// The entry point takes the count first; the storage, the array first.
extern "C" int32_t db_wkf_activity_set_changeset(db_handle_t* h, db_dbid_t a, int32_t n,
                                                 const wkf_cset_entry_t* e) {
  static const db_call_spec s = {"db_wkf_activity_set_changeset", U};
  return db__call(s, h, {a}, [&]() -> int32_t {
    if (n < 0 || (n > 0 && !e)) DB_CALLER_ERR(h, DB_UNIT_WKF);
    DB_SCHEMA(h, db__wkf_activity_set_changeset, h, a, e, n);
    return 0;
  });
}

// ---- baselines and components ----
DB_ENTRY_IDS(db_wkf_baseline_set_info, U, Z, db__wkf_baseline_set_info,
             (db_dbid_t b, const wkf_baseline_info_t* info), (b, info), {b})
DB_ENTRY_IDS(db_wkf_baseline_get_info, R, Z, db__wkf_baseline_get_info,
             (db_dbid_t b, wkf_baseline_info_t* info), (b, info), {b})
DB_ENTRY_IDS(db_wkf_baseline_get_text, R, Z, db__wkf_baseline_get_text,
             (db_dbid_t b, wkf_baseline_info_t* info), (b, info), {b})
WKF_FREE(db_wkf_baseline_free_info, db__wkf_baseline_free_info, (wkf_baseline_info_t * info), info)
DB_ENTRY_IDS(db_wkf_baseline_get_changeset, R, Z, db__wkf_baseline_get_changeset,
             (db_dbid_t b, int32_t* n, wkf_baseline_cset_entry_t** e), (b, n, e), {b})
WKF_FREE(db_wkf_baseline_free_changeset, db__wkf_baseline_free_changeset,
         (int32_t, wkf_baseline_cset_entry_t* e), e)
DB_ENTRY_IDS(db_wkf_component_get_baseline, R, Z, db__wkf_component_get_baseline,
             (db_dbid_t cmp, int32_t* n, wkf_component_baseline_entry_t** e), (cmp, n, e), {cmp})
WKF_FREE(db_wkf_component_free_baseline, db__wkf_component_free_baseline,
         (int32_t, wkf_component_baseline_entry_t* e), e)

extern "C" int32_t db_wkf_baseline_set_changeset(db_handle_t* h, db_dbid_t b, int32_t n,
                                                 const wkf_baseline_cset_entry_t* e) {
  static const db_call_spec s = {"db_wkf_baseline_set_changeset", U};
  return db__call(s, h, {b}, [&]() -> int32_t {
    if (n < 0 || (n > 0 && !e)) DB_CALLER_ERR(h, DB_UNIT_WKF);
    DB_SCHEMA(h, db__wkf_baseline_set_changeset, h, b, n, e);
    return 0;
  });
}

extern "C" int32_t db_wkf_component_set_baseline(db_handle_t* h, db_dbid_t cmp, int32_t n,
                                                 const wkf_component_baseline_entry_t* e) {
  static const db_call_spec s = {"db_wkf_component_set_baseline", U};
  return db__call(s, h, {cmp}, [&]() -> int32_t {
    if (n < 0 || (n > 0 && !e)) DB_CALLER_ERR(h, DB_UNIT_WKF);
    DB_SCHEMA(h, db__wkf_component_set_baseline, h, cmp, n, e);
    return 0;
  });
}

// ---- timelines and the method kind of an object ----
DB_ENTRY_IDS(db_wkf_timeline_set_info, U, Z, db__wkf_timeline_set_info,
             (db_dbid_t t, const db_dbid_t* stream), (t, stream), {t})
DB_ENTRY_IDS(db_wkf_timeline_get_info, R, Z, db__wkf_timeline_get_info,
             (db_dbid_t t, db_dbid_t* stream), (t, stream), {t})
DB_ENTRY_IDS(db_wkf_timeline_get_baseline, R, Z, db__wkf_timeline_get_baseline,
             (db_dbid_t t, int32_t* n, wkf_cset_entry_t** e), (t, n, e), {t})
WKF_FREE(db_wkf_timeline_free_baseline, db__wkf_timeline_free_baseline,
         (int32_t, wkf_cset_entry_t* e), e)

extern "C" int32_t db_wkf_timeline_set_baseline(db_handle_t* h, db_dbid_t t, int32_t n,
                                                const wkf_cset_entry_t* e) {
  static const db_call_spec s = {"db_wkf_timeline_set_baseline", U};
  return db__call(s, h, {t}, [&]() -> int32_t {
    if (n < 0 || (n > 0 && !e)) DB_CALLER_ERR(h, DB_UNIT_WKF);
    DB_SCHEMA(h, db__wkf_timeline_set_baseline, h, t, n, e);
    return 0;
  });
}

extern "C" int32_t db_obj_get_wkobj_type(db_handle_t* h, db_dbid_t obj, int32_t* index) {
  static const db_call_spec s = {"db_obj_get_wkobj_type", R};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    if (!index) DB_CALLER_ERR(h, DB_UNIT_WKF);
    *index = obj ? DB_SCHEMA(h, db__obj_get_real_vobobj_type, h, obj) : 0;
    return 0;
  });
}

// ---- view associations ----
DB_ENTRY_IDS(db_wkf_view_set_stream, U, Z, db__wkf_view_set_stream, (db_dbid_t v, db_dbid_t st),
             (v, st), {v, st})
DB_ENTRY_IDS(db_wkf_view_get_stream, R, Z, db__wkf_view_get_stream, (db_dbid_t v, db_dbid_t* st),
             (v, st), {v})
DB_ENTRY_IDS(db_wkf_view_remove_stream, U, Z, db__wkf_view_remove_stream, (db_dbid_t v), (v), {v})
DB_ENTRY_IDS(db_wkf_view_set_activity, U, Z, db__wkf_view_set_activity, (db_dbid_t v, db_dbid_t a),
             (v, a), {v, a})
DB_ENTRY_IDS(db_wkf_view_get_activity, R, Z, db__wkf_view_get_activity, (db_dbid_t v, db_dbid_t* a),
             (v, a), {v})
DB_ENTRY_IDS(db_wkf_view_remove_activity, U, Z, db__wkf_view_remove_activity, (db_dbid_t v), (v),
             {v})

#define WKF_ASSOC_SCAN(name, backend)                                                             \
  extern "C" int32_t name(db_handle_t* h, int32_t* cursor_id, int32_t max, wkf_view_assoc_t* out, \
                          int32_t* count) {                                                       \
    static const db_call_spec s = {#name, DB_KIND_SCAN, 1, true, true};                           \
    return wkf_scan(s, h, {}, cursor_id, max, out, count, [&](db_cursor_t** c, int* n) -> int {   \
      DB_SCHEMA(h, backend, h, c, max, out, n);                                                   \
      return 0;                                                                                   \
    });                                                                                           \
  }
WKF_ASSOC_SCAN(db_wkf_view_get_all_activity_assocs, db__wkf_view_get_all_activity_assocs)
WKF_ASSOC_SCAN(db_wkf_view_get_all_stream_assocs, db__wkf_view_get_all_stream_assocs)

// ---- the work table ----
DB_ENTRY_IDS(db_work_create_entry, U, Z, db__work_create_entry,
             (db_dbid_t obj, db_dbid_t user, db_dbid_t view, db_dbid_t* entry),
             (obj, user, view, entry), {obj, user, view})
DB_ENTRY_IDS(db_work_delete_entry, U, Z, db__work_delete_entry, (db_dbid_t entry), (entry), {entry})
DB_ENTRY_IDS(db_work_get_entry, R, Z, db__work_get_entry,
             (db_dbid_t entry, db_dbid_t* obj, db_dbid_t* user, db_dbid_t* view),
             (entry, obj, user, view), {entry})

extern "C" int32_t db_work_next_entries(db_handle_t* h, db_dbid_t obj, db_dbid_t user,
                                        db_dbid_t view, DB__SCAN_ARGS) {
  static const db_call_spec s = {"db_work_next_entries", DB_KIND_SCAN, 1, true, false};
  return wkf_scan(s, h, {obj, user, view}, cursor_id, max, out, count,
                  [&](db_cursor_t** c, int* n) -> int {
                    DB_SCHEMA(h, db__work_next_entries, h, obj, user, view, c, max, out, n);
                    return 0;
                  });
}

// ---- tasks ----

extern "C" int32_t db_obj_task_remove(db_handle_t* h, db_dbid_t obj, int32_t all,
                                      task_info_t* task) {
  static const db_call_spec s = {"db_obj_task_remove", U};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    if (all) {
      DB_SCHEMA(h, db__task_remove_all_from_obj, h, obj);
      return 0;
    }
    if (!task) DB_CALLER_ERR(h, DB_UNIT_WKF);
    if (!task->dbid) DB_SCHEMA(h, db__task_find_task, h, 0, task);
    if (task->dbid) DB_SCHEMA(h, db__task_unlink_object, h, obj, task->dbid);
    return 0;
  });
}

extern "C" int32_t db_obj_tasks_associate(db_handle_t* h, db_dbid_t obj, int32_t replace, int32_t n,
                                          task_info_t* tasks) {
  static const db_call_spec s = {"db_obj_tasks_associate", U};
  return db__call(s, h, {obj}, [&]() -> int32_t {
    if (n > 0 && !tasks) DB_CALLER_ERR(h, DB_UNIT_WKF);
    if (replace) DB_SCHEMA(h, db__task_remove_all_from_obj, h, obj);
    for (int32_t i = 0; i < n; i++) {
      if (!tasks[i].dbid) DB_SCHEMA(h, db__task_find_task, h, 1, &tasks[i]);
      DB_SCHEMA(h, db__task_link_object, h, obj, tasks[i].dbid);
    }
    return 0;
  });
}

namespace {

// Fills task records for the dbids a storage listing returns.
template <class List>
int32_t task_scan(const db_call_spec& s, db_handle_t* h, std::initializer_list<db_dbid_t> ids,
                  int32_t* cursor_id, int32_t max, task_info_t* out, int32_t* count, List list) {
  return wkf_scan(s, h, ids, cursor_id, max, out, count, [&](db_cursor_t** c, int* n) -> int {
    std::vector<db_dbid_t> found((size_t)max + 1);
    list(c, found.data(), n);
    for (int i = 0; i < *n; i++) DB_SCHEMA(h, db__task_get_task, h, found[(size_t)i], &out[i]);
    return 0;
  });
}

}  // namespace

extern "C" int32_t db_obj_get_tasks(db_handle_t* h, db_dbid_t obj, uint32_t kind,
                                    int32_t* cursor_id, int32_t max, task_info_t* out,
                                    int32_t* count) {
  static const db_call_spec s = {"db_obj_get_tasks", DB_KIND_SCAN, 1, true, false};
  return task_scan(s, h, {obj}, cursor_id, max, out, count,
                   [&](db_cursor_t** c, db_dbid_t* found, int* n) {
                     DB_SCHEMA(h, db__task_find_tasks_by_obj, h, obj, kind, c, max, found, n);
                   });
}

extern "C" int32_t db_task_next_tasks(db_handle_t* h, uint32_t kind, const char* pattern,
                                      int32_t* cursor_id, int32_t max, task_info_t* out,
                                      int32_t* count) {
  static const db_call_spec s = {"db_task_next_tasks", DB_KIND_SCAN, 1, true, false};
  return task_scan(s, h, {}, cursor_id, max, out, count,
                   [&](db_cursor_t** c, db_dbid_t* found, int* n) {
                     DB_SCHEMA(h, db__task_next_tasks, h, kind, pattern, c, max, found, n);
                   });
}

extern "C" int32_t db_task_get_objs(db_handle_t* h, task_info_t* task, DB__SCAN_ARGS) {
  static const db_call_spec s = {"db_task_get_objs", DB_KIND_SCAN, 1, true, false};
  return wkf_scan(s, h, {}, cursor_id, max, out, count, [&](db_cursor_t** c, int* n) -> int {
    if (!task) DB_CALLER_ERR(h, DB_UNIT_WKF);
    if (!task->dbid) DB_SCHEMA(h, db__task_find_task, h, 0, task);
    if (!task->dbid) {  // no such task: nothing to list
      db__cursor_close(h, c);
      return 0;
    }
    DB_SCHEMA(h, db__task_find_objs_by_task, h, task->dbid, c, max, out, n);
    return 0;
  });
}

extern "C" int32_t db_task_find_vers_by_elem(db_handle_t* h, db_dbid_t elem, DB__SCAN_ARGS) {
  static const db_call_spec s = {"db_task_find_vers_by_elem", DB_KIND_SCAN, 1, true, false};
  return wkf_scan(s, h, {elem}, cursor_id, max, out, count, [&](db_cursor_t** c, int* n) -> int {
    DB_SCHEMA(h, db__task_find_vers_by_elem, h, elem, c, max, out, n);
    return 0;
  });
}

namespace {

int32_t free_tasks(const char* name, db_handle_t* h, int32_t n, task_info_t* tasks) {
  db_call_spec s = {.kind = F, .given = name};
  return db__call(s, h, {}, [&]() -> int32_t {
    for (int32_t i = 0; tasks && i < n; i++) DB_SCHEMA(h, db__task_free_task, &tasks[i]);
    return 0;
  });
}

}  // namespace

extern "C" int32_t db_obj_free_tasks(db_handle_t* h, int32_t n, task_info_t* tasks) {
  return free_tasks("db_obj_free_tasks", h, n, tasks);
}
extern "C" int32_t db_task_free_tasks(db_handle_t* h, int32_t n, task_info_t* tasks) {
  return free_tasks("db_task_free_tasks", h, n, tasks);
}

// The baselines with their texts: db_next_objs of kind VOB_MTYPE_WKF_BASELINE
// and db_wkf_baseline_get_text of each in one walk.
extern "C" int32_t db_wkf_baseline_next_texts(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                              db_dbid_t* out, wkf_baseline_info_t* infos,
                                              int32_t* count) {
  static const db_call_spec s = {"db_wkf_baseline_next_texts", DB_KIND_SCAN};
  if (!cursor_id) return DB_ST_FAIL;
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !infos || !count) DB_CALLER_ERR(h, DB_UNIT_WKF);
    int n = 0;
    DB_SCHEMA(h, db__wkf_baseline_next_texts, h, c, max, out, infos, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_wkf_baseline_next_text_oids(db_handle_t* h, int32_t* cursor_id, int32_t max,
                                                  db_dbid_t* out, tbs_oid_t* oids,
                                                  wkf_baseline_info_t* infos, int32_t* count) {
  static const db_call_spec s = {"db_wkf_baseline_next_text_oids", DB_KIND_SCAN};
  if (!cursor_id) return DB_ST_FAIL;
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || !out || !oids || !infos || !count) DB_CALLER_ERR(h, DB_UNIT_WKF);
    int n = 0;
    DB_SCHEMA(h, db__wkf_baseline_next_text_oids, h, c, max, out, oids, infos, &n);
    *count = n;
    return 0;
  });
}
