// db__activity_if.cpp - the generic activity interface of older clients
// over the change method's objects: every component, folder, project,
// activity, stream, timeline and legacy object seen as an "activity" with
// a name, a parent, a state, users and a timeline; and the schema-80
// readers of legacy activity records (record type 10065).
#define DB__UNIT "lib/db/db__activity"

#include "db/db_kinds.h"
#include "db/db_vob.h"
#include "db__wkf_util.h"

namespace {

// Well-known objects used as fixed values.
enum {
  WK_ROOT_FOLDER = 33,
  WK_ROLE = 43,
  WK_STATE = 48,
  WK_USER = 59,
  WK_STREAM_USER = 60,
  WK_ROOT_CHILD_A = 64,
  WK_ROOT_CHILD_B = 65
};
// Legacy activity records.
enum {
  L_DBID = 65000,
  L_PARENT = 65002,
  L_ROLE = 65003,
  L_STATE_TYPE = 65004,
  L_STATE = 65005,
  L_DTSM = 65007,
  L_FLAGS = 65013,
  L_DTSM_KEY = 65016,
  L_USER_KEY = 67003,
  L_ISOLATED = 0x10
};

db_dbid_t wk(db_handle_t* h, int n) {
  return db__obj_lookup_wk_obj_80(h, n);
}

bool method_kind(vob_mtype_t m) {
  return m >= VOB_MTYPE_WKF_COMPONENT && m <= VOB_MTYPE_WKF_LEGACY_OBJ &&
         m != VOB_MTYPE_WKF_BASELINE;
}

// The class of a legacy object by the first key that holds its dbid, and
// the stream that holds it (classes 1 to 3).
int legacy_class(db_handle_t* h, db_dbid_t obj, db_dbid_t* stream) {
  static const int keys[] = {W_STR_STR_FOLDER, W_STR_ACT_FOLDER, W_STR_TL_FOLDER,
                             DB_FLD_PVOB_ROOT_ACTIVITY, DB_FLD_PVOB_COMPONENT_FOLDER};
  db_inhibit_scope defer;
  for (int i = 0; i < 5; i++) {
    if (!w_find(h, keys[i], obj)) continue;
    if (stream) *stream = i < 3 ? w_field(h, W_STR_DBID) : 0;
    return i + 1;
  }
  return 0;
}

const char* const class_names[] = {nullptr,           "Stream Folder", "Activity Folder",
                                   "Timeline Folder", "Root activity", "Component folder"};

// The stream whose folder field fld holds obj.
db_dbid_t stream_of_folder(db_handle_t* h, int fld, db_dbid_t obj) {
  db_inhibit_scope defer;
  DBR_LOCATE(fld, obj);
  return w_field(h, W_STR_DBID);
}

uint32_t stream_word(db_handle_t* h, db_dbid_t s, int fld) {
  db__img r(h);
  db_inhibit_scope defer;
  DBR_LOAD(r, W_STR_DBID, s);
  return r.u32(fld);
}

// The parent an older client sees of a stream.
db_dbid_t stream_parent(db_handle_t* h, db_dbid_t s) {
  db_inhibit_scope defer;
  DBR_LOCATE(W_STR_DBID, s);
  if (w_member(h, S_PROJECT_STREAM)) {
    w_up(h, S_PROJECT_STREAM);
    return w_field(h, W_PRJ_DBID);
  }
  w_up(h, S_STREAM_CHILD);  // a stream with neither parent fails here
  db_dbid_t parent = w_field(h, W_STR_DBID);
  if (w_member(h, S_PROJECT_STREAM)) {
    w_up(h, S_PROJECT_STREAM);
    return w_field(h, W_PRJ_DBID);
  }
  return stream_word(h, parent, W_STR_STR_FOLDER);
}

char* copy(const char* t) {
  return stg_strdup(t ? t : "");
}

int uuid_slot(vob_mtype_t m) {
  switch (m) {
    case VOB_MTYPE_WKF_ACTIVITY:
      return 0;
    case VOB_MTYPE_WKF_TIMELINE:
      return 1;
    case VOB_MTYPE_WKF_STREAM:
      return 2;
    case VOB_MTYPE_WKF_PROJECT:
      return 3;
    case VOB_MTYPE_WKF_FOLDER:
      return 4;
    case VOB_MTYPE_WKF_COMPONENT:
      return 5;
    default:
      return 6;
  }
}

uint32_t legacy_flags(db_handle_t* h, db_dbid_t a, db_dbid_t* parent) {
  db__img r(h);
  db_inhibit_scope defer;
  DBR_LOAD(r, L_DBID, a);
  *parent = r.u32(L_PARENT);
  return r.u32(L_FLAGS);
}

}  // namespace

// ---- creation and deletion by kind ----

// A schema-54 database keeps legacy activities in records of their own.
void db__activity_create_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t mtype) {
  if (DB_IS_54(h)) return db__activity_create_obj_54(h, dbid, mtype);
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, dbid);
  if (m == VOB_MTYPE_WKF_LEGACY_OBJ) return;
  if (!method_kind(m)) DB_INTERNAL(h);  // a legacy activity cannot be made here
  db__wkf_create_obj_80(h, dbid, m);
}

int db__activity_delete_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t mtype) {
  if (DB_IS_54(h)) return db__activity_delete_obj_54(h, dbid, mtype);
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, dbid);
  if (m == VOB_MTYPE_WKF_LEGACY_OBJ) return 0;
  if (!method_kind(m)) DB_INTERNAL(h);
  return db__wkf_delete_obj_80(h, dbid, m);
}

// The legacy activity records of kind 28.
void db__activity_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS) {
  if (DB_IS_54(h)) return db__activity_next_objs_54(h, mtype, c, max, out, n);
  db__obj_next_objs_util_80(h, mtype, L_DBID, 0, c, max, out, n);
}

// ---- info ----

void db__activity_get_info_80(db_handle_t* h, db_dbid_t dbid, uint32_t mask, activity_info_t* info,
                              uint64_t* time, uint32_t* counter) {
  if (info) memset(info, 0, sizeof *info);
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, dbid);
  if (!method_kind(m)) DB_INTERNAL(h);
  activity_info_t tmp{};
  activity_info_t* i = info ? info : &tmp;
  uint32_t count = 0;
  db_dbid_t state = 0;
  switch (m) {
    case VOB_MTYPE_WKF_COMPONENT:
      i->flags = 24;
      break;
    case VOB_MTYPE_WKF_FOLDER: {
      db_dbid_t parent = 0;
      uint32_t children = 0;
      db__wkf_folder_get_info_80(h, dbid, &parent);
      db__wkf_folder_has_child_objs_80(h, dbid, &children);
      if (!parent && (mask & DB_ACT_NAME)) i->name = copy("Root folder");
      i->parent = parent ? parent : wk(h, WK_ROOT_FOLDER);
      i->flags = children ? 2 : 0;
      break;
    }
    case VOB_MTYPE_WKF_PROJECT: {
      wkf_project_info_t pi{};
      db__wkf_project_get_info_80(h, dbid, &pi);
      i->parent = pi.is_template ? wk(h, WK_ROOT_FOLDER) : pi.folder;
      i->flags = pi.has_streams ? 2 : 0;
      break;
    }
    case VOB_MTYPE_WKF_ACTIVITY: {
      wkf_activity_info_t ai{};
      db__wkf_activity_get_info_80(h, dbid, &ai);
      if (mask & DB_ACT_NAME) i->name = copy(ai.text);
      i->parent = stream_word(h, ai.stream, W_STR_ACT_FOLDER);
      state = ai.state;
      count = ai.cset_count;
      db__wkf_activity_free_info_80(&ai);
      break;
    }
    case VOB_MTYPE_WKF_STREAM: {
      wkf_stream_info_t si{};
      i->parent = stream_parent(h, dbid);
      db__wkf_stream_get_info_80(h, dbid, &si);
      if (mask & DB_ACT_TEXT2) i->text2 = copy(si.text);
      db__wkf_stream_free_info_80(&si);
      i->flags = 18;
      break;
    }
    case VOB_MTYPE_WKF_TIMELINE: {
      db_dbid_t s = 0;
      db__wkf_timeline_get_info_80(h, dbid, &s);
      i->parent = stream_word(h, s, W_STR_TL_FOLDER);
      i->flags = 24;
      break;
    }
    default: {  // a legacy object
      db_dbid_t s = 0;
      int k = legacy_class(h, dbid, &s);
      if (!k) DB_INTERNAL(h);
      i->name = copy(class_names[k]);
      uint32_t has = 0;
      if (k == 1) db__wkf_stream_has_child_streams_80(h, s, &has);
      if (k == 2) db__wkf_stream_has_child_activities_80(h, s, &has);
      if (k == 3) {
        db_inhibit_scope defer;
        DBR_LOCATE(W_STR_DBID, s);
        has = w_count(h, S_STREAM_TIMELINE) > 0;
      }
      i->parent = k <= 3 ? s : k == 5 ? wk(h, WK_ROOT_FOLDER) : 0;
      i->flags = has ? 2 : 0;
    }
  }
  i->state = state ? state : wk(h, WK_STATE);
  i->role = wk(h, WK_ROLE);
  if (mask & DB_ACT_USERS) {
    i->users = (db_dbid_t*)stg_calloc(1, sizeof(db_dbid_t));
    if (!i->users) DB_INTERNAL(h);
    i->users[0] = wk(h, m == VOB_MTYPE_WKF_STREAM ? WK_STREAM_USER : WK_USER);
    i->user_count = 1;
  }
  if (mask & DB_ACT_UUID) {
    pvob_info_t pv{};
    db__vob_find_pvob_instance_80(h);
    db__vob_get_wkf_pvob_info_80(h, &pv);
    memcpy(i->uuid, pv.kind_uuids[uuid_slot(m)].bytes, 16);
  }
  if (time) *time = 0;
  if (counter) *counter = count;
  if (!info) db__activity_free_info_80(&tmp);
}

void db__activity_free_info_80(activity_info_t* info) {
  if (!info) return;
  stg_free(info->name);
  stg_free(info->text2);
  stg_free(info->text3);
  stg_free(info->users);
  info->name = info->text2 = info->text3 = nullptr;
  info->users = nullptr;
}

void db__activity_set_info_80(db_handle_t* h, db_dbid_t dbid, uint32_t mask,
                              const activity_info_t* info) {
  if (!info) DB_INTERNAL(h);
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, dbid);
  if (!method_kind(m)) DB_INTERNAL(h);
  const bool parent = mask & DB_ACT_PARENT;
  switch (m) {
    case VOB_MTYPE_WKF_COMPONENT:
      return;
    case VOB_MTYPE_WKF_FOLDER: {
      db_dbid_t p = parent ? info->parent : 0;
      return db__wkf_folder_set_info_80(h, dbid, &p);
    }
    case VOB_MTYPE_WKF_PROJECT: {
      if (parent && info->parent && info->parent == wk(h, WK_ROOT_FOLDER)) {
        wkf_project_info_t pi{wk(h, WK_ROOT_CHILD_A), 0, 0};
        return db__wkf_project_template_set_info_80(h, dbid, &pi);
      }
      wkf_project_info_t pi{parent ? info->parent : 0, 0, 0};
      return db__wkf_project_set_info_80(h, dbid, &pi);
    }
    case VOB_MTYPE_WKF_ACTIVITY: {
      wkf_activity_info_t ai{};
      if (mask & DB_ACT_NAME) ai.text = copy(info->name);
      // A parent of 0 names no folder; looked up, it would find any stream
      // whose folder field is unset.
      if (parent && info->parent) ai.stream = stream_of_folder(h, W_STR_ACT_FOLDER, info->parent);
      if (mask & DB_ACT_STATE) ai.state = info->state;
      db__wkf_activity_set_info_80(h, dbid, &ai);
      stg_free(ai.text);
      return;
    }
    case VOB_MTYPE_WKF_STREAM: {
      wkf_stream_info_t si{};
      if (mask & DB_ACT_TEXT2) si.text = copy(info->text2);
      if (parent && info->parent) {
        vob_mtype_t pm = db__obj_get_obj_mtype_80(h, info->parent);
        si.parent = info->parent;
        if (pm == VOB_MTYPE_WKF_PROJECT) {
          wkf_project_info_t pi{};
          db__wkf_project_get_info_80(h, info->parent, &pi);
          if (pi.is_template) {
            db__wkf_stream_template_set_info_80(h, dbid, &si);
            stg_free(si.text);
            return;
          }
          db_cursor_t* c = nullptr;
          db_dbid_t first = 0;
          int got = 0;
          db__wkf_project_get_child_streams_80(h, info->parent, &c, 1, &first, &got);
          db__cursor_close(h, &c);
          if (got) si.parent = first;
        } else if (pm == VOB_MTYPE_WKF_LEGACY_OBJ) {
          si.parent = stream_of_folder(h, W_STR_STR_FOLDER, info->parent);
        }
      }
      db__wkf_stream_set_info_80(h, dbid, &si);
      stg_free(si.text);
      return;
    }
    case VOB_MTYPE_WKF_TIMELINE: {
      if (!parent || !info->parent) return;
      db_dbid_t s = stream_of_folder(h, W_STR_TL_FOLDER, info->parent);
      return db__wkf_timeline_set_info_80(h, dbid, &s);
    }
    default: {  // a legacy object: its name says which folder field of its stream it is
      const char* name = (mask & DB_ACT_NAME) ? info->name : nullptr;
      if (!name) DB_INTERNAL(h);
      int fld = !strcmp(name, "Stream Folder")     ? W_STR_STR_FOLDER
                : !strcmp(name, "Activity Folder") ? W_STR_ACT_FOLDER
                : !strcmp(name, "Timeline Folder") ? W_STR_TL_FOLDER
                                                   : 0;
      if (!fld) {
        if (!strcmp(name, "Root activity") || !strcmp(name, "Component folder")) return;
        DB_INTERNAL(h);
      }
      if (!info->parent) DB_INTERNAL(h);
      db__img r(h);
      db_inhibit_scope defer;
      DBR_LOAD(r, W_STR_DBID, info->parent);
      r.set(fld, dbid);
      DBR_WRITE(r);
    }
  }
}

// ---- listings ----

// Cursor: w[0] the position (project: the first stream; stream: the next
// folder slot 1 to 3; root activity: 1 once 65 was returned), nested the
// inner listing.
void db__activity_next_sub_activities_80(db_handle_t* h, db_dbid_t dbid, DB__LIST_ARGS) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, dbid);
  if (!method_kind(m)) DB_INTERNAL(h);
  const bool first = !*c;
  if (first) *c = db__cursor_create(h, m);
  db_cursor_t* k = *c;
  int got = 0;
  switch (m) {
    case VOB_MTYPE_WKF_FOLDER:
      db__wkf_folder_get_child_folders_and_projects_80(h, dbid, &k->nested, max, out, &got);
      *n = got;
      if (!k->nested) db__cursor_close(h, c);
      return;
    case VOB_MTYPE_WKF_PROJECT: {
      if (first) {
        db_cursor_t* pc = nullptr;
        db_dbid_t s = 0;
        db__wkf_project_get_child_streams_80(h, dbid, &pc, 1, &s, &got);
        db__cursor_close(h, &pc);
        if (!got || max == 0) return db__cursor_close(h, c);
        k->w[0] = s;
        db__wkf_stream_get_child_streams_80(h, s, &k->nested, max - 1, out, n);
        out[(*n)++] = s;
      } else {
        db__wkf_stream_get_child_streams_80(h, (db_dbid_t)k->w[0], &k->nested, max, out, n);
      }
      if (!k->nested) db__cursor_close(h, c);
      return;
    }
    case VOB_MTYPE_WKF_STREAM: {
      static const int flds[] = {W_STR_STR_FOLDER, W_STR_ACT_FOLDER, W_STR_TL_FOLDER};
      int pos = first ? 0 : (int)k->w[0];
      for (; pos < 3 && *n < max; pos++) {
        uint32_t d = stream_word(h, dbid, flds[pos]);
        if (d) out[(*n)++] = d;
      }
      k->w[0] = pos;
      if (pos >= 3) db__cursor_close(h, c);
      return;
    }
    case VOB_MTYPE_WKF_LEGACY_OBJ: {
      db_dbid_t s = 0;
      int cls = legacy_class(h, dbid, &s);
      if (!cls) DB_INTERNAL(h);
      int r = 0;
      if (cls == 1) r = db__wkf_stream_get_child_streams_80(h, s, &k->nested, max, out, n);
      if (cls == 2) r = db__wkf_stream_get_child_activities_80(h, s, &k->nested, max, out, n);
      if (cls == 3) r = db__wkf_stream_get_child_timelines_80(h, s, &k->nested, max, out, n);
      if (cls == 4) {
        if (k->w[0] == 0 && *n < max) out[(*n)++] = wk(h, WK_ROOT_CHILD_B), k->w[0] = 1;
        if (*n < max) out[(*n)++] = wk(h, WK_ROOT_CHILD_A), k->w[0] = 2;
        if (k->w[0] == 2) db__cursor_close(h, c);
        return;
      }
      if (cls == 5)
        db__wkf_component_next_objs_80(h, VOB_MTYPE_WKF_COMPONENT, &k->nested, max, out, n);
      if (r || !k->nested) db__cursor_close(h, c);
      return;
    }
    default:  // components, activities and timelines have none
      db__cursor_close(h, c);
  }
}

void db__activity_is_anc_activity_80(db_handle_t* h, db_dbid_t ancestor, db_dbid_t dbid, int,
                                     int32_t* result) {
  *result = 0;
  switch (db__obj_get_obj_mtype_80(h, dbid)) {
    case VOB_MTYPE_WKF_FOLDER:
      *result = db__wkf_folder_is_ancestor_80(h, ancestor, dbid);
      return;
    case VOB_MTYPE_WKF_ACTIVITY:
      db__wkf_activity_is_parent_stream_80(h, ancestor, dbid, result);
      return;
    case VOB_MTYPE_WKF_COMPONENT:
    case VOB_MTYPE_WKF_PROJECT:
    case VOB_MTYPE_WKF_STREAM:
    case VOB_MTYPE_WKF_TIMELINE:
      return;
    default:
      DB_INTERNAL(h);
  }
}

// ---- timelines and counters ----

void db__activity_set_timeline_80(db_handle_t* h, db_dbid_t dbid, int count,
                                  const wkf_cset_entry_t* e) {
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, dbid);
  if (!method_kind(m)) DB_INTERNAL(h);
  if (m == VOB_MTYPE_WKF_ACTIVITY) return db__wkf_activity_set_changeset_80(h, dbid, e, count);
  if (m == VOB_MTYPE_WKF_TIMELINE) return db__wkf_timeline_set_baseline_80(h, dbid, count, e);
  if (m != VOB_MTYPE_WKF_COMPONENT) return;  // no timeline of their own
  if (count < 0 || (count > 0 && !e)) DB_INTERNAL(h);
  std::vector<wkf_component_baseline_entry_t> list((size_t)count);
  for (int i = 0; i < count; i++) {
    if (e[i].kind != 3) DB_INTERNAL(h);
    list[(size_t)i] = {e[i].number, e[i].obj, 0};
  }
  db__wkf_component_set_baseline_80(h, dbid, count, list.data());
}

void db__activity_get_timeline_80(db_handle_t* h, db_dbid_t dbid, int* count,
                                  wkf_cset_entry_t** e) {
  *count = 0;
  *e = nullptr;
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, dbid);
  if (!method_kind(m)) DB_INTERNAL(h);
  if (m == VOB_MTYPE_WKF_ACTIVITY) return db__wkf_activity_get_changeset_80(h, dbid, count, e);
  if (m == VOB_MTYPE_WKF_TIMELINE) return db__wkf_timeline_get_baseline_80(h, dbid, count, e);
  if (m != VOB_MTYPE_WKF_COMPONENT) return;
  wkf_component_baseline_entry_t* list = nullptr;
  db__wkf_component_get_baseline_80(h, dbid, count, &list);
  // Same 16-byte shape: the third word becomes the kind, the fourth the baseline.
  for (int i = 0; i < *count; i++) {
    db_dbid_t b = list[i].baseline;
    list[i].baseline = 3;
    list[i].unused = b;
  }
  *e = (wkf_cset_entry_t*)list;
}

void db__activity_free_timeline_80(wkf_cset_entry_t* e) {
  stg_free(e);
}

void db__activity_access_cset_count_80(db_handle_t* h, db_dbid_t dbid, int write, uint32_t* count) {
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, dbid);
  if (!method_kind(m)) DB_INTERNAL(h);
  if (m == VOB_MTYPE_WKF_ACTIVITY)
    return db__wkf_activity_access_cset_count_80(h, dbid, write, count);
  *count = 0;
}

void db__activity_touch_80(db_handle_t*, db_dbid_t, uint64_t*) {}
void db__activity_set_dtsm_80(db_handle_t*, db_dbid_t, uint64_t) {}

// ---- entries by activity type ----

void db__activity_next_entries_80(db_handle_t* h, db_dbid_t state_type, db_dbid_t, db_dbid_t state,
                                  db_dbid_t role, db_dbid_t activity_type, db_dbid_t scope, int,
                                  DB__LIST_ARGS) {
  *n = 0;
  if (!activity_type || state_type || state || role) DB_INTERNAL(h);
  char name[256] = {0};
  int32_t len = 0;
  db__obj_get_obj_name_80(h, activity_type, name, (int)sizeof name, &len);
  enum { ACT, STREAM, PROJECT, FOLDER } what;
  if (!strcmp(name, "activity"))
    what = ACT;
  else if (!strcmp(name, "stream"))
    what = STREAM;
  else if (!strcmp(name, "project"))
    what = PROJECT;
  else if (!strcmp(name, "folder"))
    what = FOLDER;
  else
    DB_INTERNAL(h);
  if (!scope || (what == STREAM && scope == wk(h, WK_ROOT_CHILD_A))) {
    switch (what) {
      case ACT:
        return db__wkf_activity_get_all_activities_80(h, c, max, out, n);
      case STREAM:
        return db__wkf_stream_get_all_streams_80(h, c, max, out, n);
      case PROJECT:
        return db__wkf_project_get_all_projects_80(h, c, max, out, n);
      case FOLDER:
        return db__wkf_folder_get_all_folders_80(h, c, max, out, n);
    }
  }
  vob_mtype_t sm = db__obj_get_obj_mtype_80(h, scope);
  int r = 0;
  switch (what) {
    case ACT: {
      db_dbid_t root = scope;
      if (sm == VOB_MTYPE_WKF_PROJECT) {
        db_inhibit_scope defer;
        DBR_LOCATE(W_PRJ_DBID, scope);
        w_own(h, S_PROJECT_STREAM);
        if (!w_first(h, S_PROJECT_STREAM)) DB_K(h, DBK_END_OF_SET);  // a project without streams
        root = w_field(h, W_STR_DBID);
      } else if (sm != VOB_MTYPE_WKF_STREAM) {
        DB_INTERNAL(h);
      }
      r = db__wkf_stream_get_child_activities_rec_80(h, root, c, max, out, n);
      break;
    }
    case STREAM:
      r = db__wkf_project_get_child_streams_rec_80(h, scope, c, max, out, n);
      break;
    case PROJECT:
      r = db__wkf_folder_get_child_projects_rec_80(h, scope, c, max, out, n);
      break;
    case FOLDER:
      r = db__wkf_folder_get_child_folders_rec_80(h, scope, c, max, out, n);
      break;
  }
  if (r) {
    *n = 0;
    db__cursor_close(h, c);
  }
}

// ---- legacy activity records ----

void db__activity_get_parent_activity_80(db_handle_t* h, db_dbid_t dbid, db_dbid_t* parent) {
  legacy_flags(h, dbid, parent);
}

void db__activity_has_same_non_iso_anc_80(db_handle_t* h, db_dbid_t a, db_dbid_t b,
                                          int32_t* result) {
  *result = 0;
  std::vector<db_dbid_t> seen;
  seen.reserve(10);
  db_dbid_t cur = b;
  for (int step = 0;; step++) {
    if (step > DB_WKF_WALK_MAX) DB_INTERNAL(h);
    if (cur == a) {
      *result = 1;
      return;
    }
    seen.push_back(cur);
    db_dbid_t parent = 0;
    if (legacy_flags(h, cur, &parent) & L_ISOLATED) break;
    if (!parent) break;
    cur = parent;
  }
  cur = a;
  for (int step = 0;; step++) {
    if (step > DB_WKF_WALK_MAX) DB_INTERNAL(h);
    db_dbid_t parent = 0;
    if (legacy_flags(h, cur, &parent) & L_ISOLATED) return;
    if (!parent) return;
    for (db_dbid_t s : seen)
      if (s == parent) {
        *result = 1;
        return;
      }
    cur = parent;
  }
}

// Cursor: w[0..2] the last key (time stamp, state type, dbid).
void db__next_order_activities_80(db_handle_t* h, int reverse, uint32_t bound, uint32_t,
                                  db_dbid_t state_type, db_dbid_t user, db_dbid_t state,
                                  db_dbid_t role, db_dbid_t activity_type, db_dbid_t ancestor,
                                  int with_work, DB__LIST_ARGS) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!state_type && state) state_type = db__obj_get_obj_type_80(h, state);
  bool resumed = *c != nullptr;
  if (!*c) {
    *c = db__cursor_create(h, 28);
    (*c)->w[0] = reverse ? 0x7fffffff : (int64_t)bound + 1;
    (*c)->w[1] = state_type;
    (*c)->w[2] = 0;
  }
  db_cursor_t* k = *c;
  const int limit = max > 128 ? max : 128;
  int examined = 0;
  bool more;
  {
    db_inhibit_scope defer;
    db__kv pos{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
    bool found = DBR_FIND(L_DTSM_KEY, pos);
    if (reverse)
      more = DBR_PREV(L_DTSM_KEY);
    else
      more = resumed || !found ? DBR_NEXT(L_DTSM_KEY) : true;
  }
  while (more && *n < max && examined < limit) {
    examined++;
    db__img r(h);
    {
      db_inhibit_scope defer;
      DBR_READ(r);
    }
    db_dbid_t d = r.u32(L_DBID);
    uint32_t t = r.u32(L_DTSM);
    if (reverse && t <= bound) {
      more = false;
      break;
    }
    k->w[0] = t, k->w[1] = r.u32(L_STATE_TYPE), k->w[2] = d;
    bool keep = (!state_type || r.u32(L_STATE_TYPE) == state_type) &&
                (!state || r.u32(L_STATE) == state) && (!role || r.u32(L_ROLE) == role);
    if (keep && user) {
      db_inhibit_scope defer;
      db__kv u{r.u32(L_STATE_TYPE), user, d};
      keep = DBR_FIND(L_USER_KEY, u);
    }
    if (keep && activity_type) keep = db__obj_get_obj_type_80(h, d) == activity_type;
    if (keep && ancestor) {
      db_dbid_t cur = d;
      keep = false;
      for (int step = 0; cur; step++) {
        if (step > DB_WKF_WALK_MAX) DB_INTERNAL(h);
        if (cur == ancestor) {
          keep = true;
          break;
        }
        db_dbid_t parent = 0;
        legacy_flags(h, cur, &parent);
        cur = parent;
      }
    }
    if (keep && with_work) {
      db_cursor_t* wc = nullptr;
      db_dbid_t e = 0;
      int got = 0;
      do {
        if (DB_IS_54(h))
          db__work_next_entries_54(h, d, 0, 0, &wc, 1, &e, &got);
        else
          db__work_next_entries_80(h, d, 0, 0, &wc, 1, &e, &got);
      } while (!got && wc);
      db__cursor_close(h, &wc);
      keep = got > 0;
    }
    if (keep) out[(*n)++] = d;
    db_inhibit_scope defer;
    db__kv back{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
    (void)DBR_FIND(L_DTSM_KEY, back);
    more = reverse ? DBR_PREV(L_DTSM_KEY) : DBR_NEXT(L_DTSM_KEY);
  }
  if (*n < max && examined < limit) db__cursor_close(h, c);
}
