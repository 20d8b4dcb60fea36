// vob_wkf_life.cpp - the end of the method's activities and components,
// and what an activity carries besides its change set: its headline and
// its tasks; a view's set activity dropped by the view's identity; and
// whether trigger types name an object in their restriction lists.
//
// Removing an activity or a component is the project repository owner's
// or the superuser's right, as making one is: every caller is checked
// here (1051), whatever the layer above asked first.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "db/db_api_trigger.h"
#include "db/db_wkf_api.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob_data.h"
#include "vob_int.h"

namespace {

constexpr int kNoPermission = 1051;
constexpr uint32_t kTaskKind = 0;
// The namespace record of a component root catalogued in the repository
// root: a named variable of the root directory, "<prefix><entry>" = the
// root directory element's dbid.
constexpr const char* kComponentRootVar =
    "WKF_COMPONENT_ROOT:";  // the kind the engine keeps an activity's task URIs under

int privileged(vob_vob_h_t_struct* h) {
  int p = 0;
  int st = vob_ob_is_privileged(h, &p);
  if (st) return st;
  return p ? 0 : kNoPermission;
}

int is_kind(vob_vob_h_t_struct* h, uint32_t obj, vob_mtype_t want) {
  if (!vob__valid(h) || !obj) return VOB_BAD_ARG();
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(h, obj, &m);
  if (st) return st;
  return m == want ? 0 : VOB_BAD_ARG();
}

// Drops what hangs off an activity (its view associations and tasks) and
// the object itself, in the caller's transaction.
int delete_activity(db_handle_t* d, uint32_t act) {
  db_dbid_t view = 0;
  if (db_wkf_activity_get_view(d, act, &view) == 0 && view) {
    int s = vob__st(db_wkf_view_remove_activity(d, view));
    if (s) return s;
  }
  std::vector<task_info_t> none;
  int32_t cur = 0, n = 0;
  task_info_t one[1];
  memset(one, 0, sizeof one);
  int s = vob__st(db_obj_get_tasks(d, act, kTaskKind, &cur, 1, one, &n));
  if (cur) db_cursor_close(d, &cur);
  if (s == 0 && n > 0) {
    db_obj_free_tasks(d, n, one);
    s = vob__st(db_obj_task_remove(d, act, 1, nullptr));
  }
  if (s) return s;
  return vob__st(db_obj_delete(d, act));
}

// A component owns the baselines on its own timeline (the initial one
// first): they go with it, in the caller's transaction, or they would
// stay behind naming an owner that no longer exists.  An older-scheme
// object is a component by its type; another kind is left alone.
int delete_component_baselines(db_handle_t* d, uint32_t obj, bool is_component) {
  db_dbid_t type = 0, component_type = 0;
  if (!is_component && (vob__st(db_obj_get_type(d, obj, &type)) != 0 ||
                        db_get_wk_obj(d, VOB_WKOBJ_ACTYPE_COMPONENT, &component_type) != 0 ||
                        !component_type || type != component_type))
    return 0;
  int32_t n = 0;
  wkf_component_baseline_entry_t* e = nullptr;
  int s = vob__st(db_wkf_component_get_baseline(d, obj, &n, &e));
  if (s) return s;
  std::vector<db_dbid_t> owned;
  for (int32_t i = 0; i < n; i++)
    if (e[i].baseline) owned.push_back(e[i].baseline);
  db_wkf_component_free_baseline(d, n, e);
  for (db_dbid_t b : owned) {
    int32_t m = 0;
    // An entry whose baseline is already gone has nothing left to remove.
    if (db_obj_get_mtype(d, b, &m) != 0) continue;
    if (m != VOB_MTYPE_WKF_BASELINE && m != VOB_MTYPE_CHECKPOINT) continue;
    if ((s = vob__st(db_obj_delete(d, b))) != 0) return s;
  }
  return 0;
}

int ver_in_cset(bool older, vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h,
                uint32_t ver, int* member) {
  if (!member || !ver_h || !ver) return VOB_BAD_ARG();
  *member = 0;
  vob_vob_h_t_struct** vobs = nullptr;
  uint32_t* vers = nullptr;
  int n = 0, bad = 0;
  int st = (older ? vob_act_cset_get_vers : vob_wkf_activity_cset_get_vers)(h, act, 0, 0, 0, &vobs,
                                                                            &vers, &n, &bad);
  if (st) return st;
  for (int i = 0; i < n && !*member; i++)
    if (vobs[i] == ver_h && vers[i] == ver) *member = 1;
  stg_free(vobs);
  stg_free(vers);
  return 0;
}

}  // namespace

extern "C" {

// ---- removing ----

int vob_wkf_activity_delete(vob_vob_h_t_struct* h, uint32_t act, vob_event_info_t* event) {
  int st = is_kind(h, act, VOB_MTYPE_WKF_ACTIVITY);
  if (st == 0) st = privileged(h);
  if (st) return st;
  return vob__call(h, 2, [&](db_handle_t* d) {
    wkf_activity_info_t ai{};
    db_dbid_t stream = 0;
    if (db_wkf_activity_get_info(d, act, &ai) == 0) {
      stream = ai.stream;
      db_wkf_activity_free_info(d, &ai);
    }
    int s = delete_activity(d, act);
    // The stream keeps the record of the removal.
    if (s == 0 && stream) s = vob__write_event(d, stream, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    return s;
  });
}

int vob_act_delete(vob_vob_h_t_struct* h, uint32_t obj, int, int, int, const char*,
                   vob_event_info_t* event) {
  int st = is_kind(h, obj, VOB_MTYPE_CG_ACTIVITY);
  if (st == 0) st = privileged(h);
  if (st) return st;
  // A folder or project node leaves through the tree's own removal, which
  // refuses the root and a node with children: a plain delete would leave
  // them naming a parent that is gone.  A stream node is never a plain
  // node to delete.
  switch (vob__tree_node_kind(h, obj)) {
    case VOB_MTYPE_WKF_FOLDER:
      return vob_wkf_folder_delete(h, obj, event);
    case VOB_MTYPE_WKF_PROJECT:
      return vob_wkf_project_delete(h, obj, event);
    case VOB_MTYPE_WKF_STREAM:
      // Its branch type, timelines and links would stay behind.
      vob__say("A stream is not removed as a plain node.\n");
      return VOB_ST_FAIL;
    default:
      break;
  }
  return vob__call(h, 2, [&](db_handle_t* d) {
    (void)event;
    int s = delete_component_baselines(d, obj, false);
    if (s == 0) s = delete_activity(d, obj);
    // A kill here ends the transaction unfinished: the object stays whole.
    VOB_FAULT_POINT("vob.wkf.object_delete");
    return s;
  });
}

int vob_wkf_component_delete(vob_vob_h_t_struct* h, uint32_t component, vob_event_info_t*) {
  int st = is_kind(h, component, VOB_MTYPE_WKF_COMPONENT);
  if (st == 0) st = privileged(h);
  if (st) return st;
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = delete_component_baselines(d, component, true);
    if (s == 0) s = vob__st(db_obj_delete(d, component));
    // A kill here ends the transaction unfinished: the component stays whole.
    VOB_FAULT_POINT("vob.wkf.object_delete");
    return s;
  });
}

// ---- headlines and change sets ----

int vob_wkf_activity_set_headline(vob_vob_h_t_struct* h, uint32_t act, const char* title,
                                  vob_event_info_t* event) {
  int st = is_kind(h, act, VOB_MTYPE_WKF_ACTIVITY);
  if (st) return st;
  if (!title) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    wkf_activity_info_t ai{const_cast<char*>(title), 0, 0, 0};
    int s = vob__st(db_wkf_activity_set_info(d, act, &ai));
    return s ? s : vob__write_event(d, act, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_act_set_title(vob_vob_h_t_struct* h, uint32_t act, const char* title,
                      vob_event_info_t* event) {
  int st = is_kind(h, act, VOB_MTYPE_CG_ACTIVITY);
  if (st) return st;
  if (!title) return VOB_BAD_ARG();
  // A folder, project or stream node keeps its title in a named variable.
  if (vob__is_tree_node(h, act))
    return vob_act_set_process_var(h, act, VOB_NODE_TITLE_VAR, title, event);
  // Older activity objects are kept in the same records as first-class ones.
  return vob__call(h, 2, [&](db_handle_t* d) {
    wkf_activity_info_t ai{const_cast<char*>(title), 0, 0, 0};
    int s = vob__st(db_wkf_activity_set_info(d, act, &ai));
    return s ? s : vob__write_event(d, act, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_wkf_activity_ver_in_cset(vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h,
                                 uint32_t ver, int* member) {
  return ver_in_cset(false, h, act, ver_h, ver, member);
}

int vob_act_ver_in_cset(vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h,
                        uint32_t ver, int* member) {
  return ver_in_cset(true, h, act, ver_h, ver, member);
}

int vob_wkf_activity_cset_is_empty(vob_vob_h_t_struct* h, uint32_t act, int* empty) {
  if (!empty) return VOB_BAD_ARG();
  int has = 0;
  int st = vob_wkf_activity_has_changeset(h, act, &has);
  if (st == 0) *empty = has ? 0 : 1;
  return st;
}

int vob_act_cset_is_empty(vob_vob_h_t_struct* h, uint32_t act, int* empty) {
  if (!empty) return VOB_BAD_ARG();
  int has = 0;
  int st = vob_act_has_changeset(h, act, &has);
  if (st == 0) *empty = has ? 0 : 1;
  return st;
}

int vob_obj_refd_by_trtype(vob_vob_h_t_struct* h, uint32_t obj, int* referenced) {
  if (!vob__valid(h) || !obj || !referenced) return VOB_BAD_ARG();
  *referenced = 0;
  int found = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t cur = 0, n = 0;
    db_dbid_t ids[64];
    int s = 0;
    do {
      s = vob__st(db_next_objs(d, VOB_MTYPE_TRIGGER_TYPE, &cur, 64, ids, &n));
      for (int32_t i = 0; s == 0 && !found && i < n; i++) {
        db_trtype_info_t ti{};
        if (db_trtype_get_info(d, ids[i], &ti) != 0) continue;
        for (int32_t r = 0; r < ti.ti_restriction_count; r++)
          if (ti.ti_restrictions[r].dbid == obj) found = 1;
        db_trtype_free_info(d, &ti);
      }
    } while (s == 0 && !found && cur != 0);
    if (cur) db_cursor_close(d, &cur);
    return s;
  });
  if (st == 0) *referenced = found;
  return st;
}

// ---- tasks ----

int vob_wkf_activity_set_tasks(vob_vob_h_t_struct* h, uint32_t act, int count,
                               const char* const* uris) {
  int st = is_kind(h, act, VOB_MTYPE_WKF_ACTIVITY);
  if (st) return st;
  if (count < 0 || (count && !uris)) return VOB_BAD_ARG();
  std::vector<task_info_t> tasks(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    if (!uris[i] || !*uris[i]) return VOB_BAD_ARG();
    tasks[i] = task_info_t{0, kTaskKind, const_cast<char*>(uris[i])};
  }
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t cur = 0, n = 0;
    task_info_t one[1];
    memset(one, 0, sizeof one);
    int s = vob__st(db_obj_get_tasks(d, act, kTaskKind, &cur, 1, one, &n));
    if (cur) db_cursor_close(d, &cur);
    if (s == 0 && n > 0) {
      db_obj_free_tasks(d, n, one);
      s = vob__st(db_obj_task_remove(d, act, 1, nullptr));
    }
    if (s == 0 && count > 0) s = vob__st(db_obj_tasks_associate(d, act, 1, count, tasks.data()));
    return s;
  });
}

int vob_wkf_activity_add_task(vob_vob_h_t_struct* h, uint32_t act, const char* uri) {
  int st = is_kind(h, act, VOB_MTYPE_WKF_ACTIVITY);
  if (st) return st;
  if (!uri || !*uri) return VOB_BAD_ARG();
  task_info_t t{0, kTaskKind, const_cast<char*>(uri)};
  return vob__call(
      h, 2, [&](db_handle_t* d) { return vob__st(db_obj_tasks_associate(d, act, 0, 1, &t)); });
}

int vob_wkf_activity_rm_task(vob_vob_h_t_struct* h, uint32_t act, const char* uri) {
  int st = is_kind(h, act, VOB_MTYPE_WKF_ACTIVITY);
  if (st) return st;
  if (!uri || !*uri) return VOB_BAD_ARG();
  task_info_t t{0, kTaskKind, const_cast<char*>(uri)};
  return vob__call(h, 2,
                   [&](db_handle_t* d) { return vob__st(db_obj_task_remove(d, act, 0, &t)); });
}

int vob_wkf_activity_clear_tasks(vob_vob_h_t_struct* h, uint32_t act) {
  return vob_wkf_activity_set_tasks(h, act, 0, nullptr);
}

int vob_wkf_activity_get_tasks(vob_vob_h_t_struct* h, uint32_t act, vob_cursor_h_t_struct** cursor,
                               int max, char** uris, int* count) {
  if (!h || !act || !cursor || !count || !uris || max < 1 || max > 64) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    task_info_t out[64];
    memset(out, 0, sizeof out);
    int32_t s = db_obj_get_tasks(d, act, kTaskKind, id, max, out, n);
    if (s != 0) return s;
    for (int32_t i = 0; i < *n; i++)
      uris[i] = stg_area_strdup(nullptr, out[i].name ? out[i].name : "");
    db_obj_free_tasks(d, *n, out);
    return s;
  });
}

void vob_wkf_activity_free_tasks(vob_vob_h_t_struct*, int count, char** uris) {
  for (int i = 0; uris && i < count; i++) {
    stg_free(uris[i]);
    uris[i] = nullptr;
  }
}

// ---- component roots in the repository root's namespace ----

int vob_nsdir_define_component(vob_vob_h_t_struct* h, const char* entry, uint32_t root,
                               vob_event_info_t* event) {
  if (!vob__valid(h) || !entry || !*entry || !root) return VOB_BAD_ARG();
  uint32_t vob_root = 0;
  int st = vob_ob_get_wk_obj(h, VOB_WKOBJ_ROOT_DIR, &vob_root);
  if (st) return st;
  std::string var = std::string(kComponentRootVar) + entry;
  return vob_obj_set_process_var(h, vob_root, var.c_str(), std::to_string(root).c_str(), event);
}

int vob_nsdir_undefine_component(vob_vob_h_t_struct* h, const char* entry, vob_event_info_t* event,
                                 const char*) {
  if (!vob__valid(h) || !entry || !*entry) return VOB_BAD_ARG();
  uint32_t vob_root = 0;
  int st = vob_ob_get_wk_obj(h, VOB_WKOBJ_ROOT_DIR, &vob_root);
  if (st) return st;
  std::string var = std::string(kComponentRootVar) + entry;
  return vob_obj_delete_process_var(h, vob_root, var.c_str(), event);
}

int vob_nsdir_get_component(vob_vob_h_t_struct* h, const char* entry, uint32_t* root) {
  if (!vob__valid(h) || !entry || !*entry || !root) return VOB_BAD_ARG();
  *root = 0;
  uint32_t vob_root = 0;
  int st = vob_ob_get_wk_obj(h, VOB_WKOBJ_ROOT_DIR, &vob_root);
  if (st) return st;
  std::string var = std::string(kComponentRootVar) + entry;
  char* value = nullptr;
  st = vob_obj_get_process_var(h, vob_root, var.c_str(), nullptr, &value);
  if (st) return st;
  *root = static_cast<uint32_t>(strtoul(value, nullptr, 10));
  stg_free(value);
  return 0;
}

// ---- a view's set activity, by the view's identity ----

int vob_wkf_view_unset_activity(vob_vob_h_t_struct* pvob, const tbs_uuid_t* view_uuid,
                                vob_event_info_t* event) {
  if (!vob__valid(pvob) || !view_uuid) return VOB_BAD_ARG();
  return vob__call(pvob, 2, [&](db_handle_t* d) {
    db_dbid_t view = 0, had = 0;
    if (db_view_find(d, view_uuid, &view) != 0 || !view) return 0;
    if (db_wkf_view_get_activity(d, view, &had) != 0 || !had) return 0;
    int s = vob__st(db_wkf_view_remove_activity(d, view));
    return s ? s : vob__write_event(d, had, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_wkf_activity_get_view(vob_vob_h_t_struct* h, uint32_t act, uint32_t* view) {
  int st = is_kind(h, act, VOB_MTYPE_WKF_ACTIVITY);
  return st ? st : vob_wkf_activity_get_view_any(h, act, view);
}

int vob_wkf_activity_get_view_any(vob_vob_h_t_struct* h, uint32_t act, uint32_t* view) {
  if (!vob__valid(h) || !act || !view) return VOB_BAD_ARG();
  int st = 0;
  *view = 0;
  db_dbid_t got = 0;
  st = vob__call(h, 1, [&](db_handle_t* d) {
    int s = db_wkf_activity_get_view(d, act, &got);
    return s == 0 ? 0 : vob__st(s);
  });
  if (st == 0) *view = got;
  return st;
}

int vob_wkf_view_get_uuid(vob_vob_h_t_struct* h, uint32_t view, tbs_uuid_t* uuid) {
  if (!vob__valid(h) || !view || !uuid) return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) {
    char host[256], path[1024];
    return vob__st(db_view_get(d, view, uuid, sizeof host, host, sizeof path, path));
  });
}

}  // extern "C"
