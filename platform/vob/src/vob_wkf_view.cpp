// vob_wkf_view.cpp - a view's set activity.  The relation lives in the
// project repository, as the activity association of the view's record
// there.  A checkout, checkin or uncheckout in a view reaches that
// repository from the element: its component root directory carries the
// ComponentRootDir hyperlink whose from end is the component, an object of
// the project repository.
#include <string>

#include "db/db_api_legacy.h"
#include "db/db_wkf_api.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob_data.h"
#include "vob_int.h"

namespace {

// The view's identity; a process in no view has no set activity.
int view_record(const char* view_tag, bool make, vob_view_ident_t* me) {
  int st = vob__view_ident(view_tag, me);
  if (st != 0) return st;
  if (!vob__in_view(*me)) return make ? VOB_BAD_ARG() : static_cast<int>(VOB_ST_NOT_FOUND);
  return 0;
}

bool first_class_activity(vob_vob_h_t_struct* pvob, uint32_t act) {
  vob_mtype_t m = 0;
  return vob_obj_get_mtype(pvob, act, &m) == 0 && m == VOB_MTYPE_WKF_ACTIVITY;
}

}  // namespace

extern "C" {

int vob_wkf_view_set_activity(vob_vob_h_t_struct* pvob, const char* view_tag, uint32_t act,
                              vob_event_info_t* event) {
  if (!vob__valid(pvob)) return VOB_BAD_ARG();
  vob_view_ident_t me;
  int st = view_record(view_tag, true, &me);
  if (st != 0) return st;
  if (act) {
    vob_mtype_t m = 0;
    st = vob_obj_get_mtype(pvob, act, &m);
    if (st != 0) return st;
    if (m == VOB_MTYPE_CG_ACTIVITY) {
      // Older activity objects stand for streams and folders too: only
      // those of the activity type are activities.
      uint32_t type = 0, activity_type = 0;
      st = vob_obj_get_type(pvob, act, &type);
      if (st == 0) st = vob_ob_get_wk_obj(pvob, VOB_WKOBJ_ACTYPE_ACTIVITY, &activity_type);
      if (st != 0) return st;
      if (type != activity_type) return VOB_BAD_ARG();
    } else if (m != VOB_MTYPE_WKF_ACTIVITY) {
      return VOB_BAD_ARG();
    }
  }
  return vob__call(pvob, 2, [&](db_handle_t* d) {
    db_dbid_t view = 0;
    int32_t created = 0;
    int s = vob__st(db_view_create(d, &me.uuid, me.host, me.storage, &view, &created));
    if (s) return s;
    if (!act) {
      db_dbid_t had = 0;
      if (db_wkf_view_get_activity(d, view, &had) != 0 || !had) return 0;
      s = vob__st(db_wkf_view_remove_activity(d, view));
      return s ? s : vob__write_event(d, had, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    }
    s = vob__st(db_wkf_view_set_activity(d, view, act));
    return s ? s : vob__write_event(d, act, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_wkf_view_get_activity(vob_vob_h_t_struct* pvob, const char* view_tag, uint32_t* act) {
  if (!vob__valid(pvob) || !act) return VOB_BAD_ARG();
  *act = 0;
  vob_view_ident_t me;
  int st = view_record(view_tag, false, &me);
  if (st != 0) return st;
  db_dbid_t got = 0;
  st = vob__call(pvob, 1, [&](db_handle_t* d) {
    db_dbid_t view = 0;
    int s = vob__st(db_view_find(d, &me.uuid, &view));
    if (s == 0) s = vob__st(db_wkf_view_get_activity(d, view, &got));
    return s == 0 && !got ? static_cast<int>(VOB_ST_NOT_FOUND) : s;
  });
  if (st == 0) *act = got;
  return st;
}

int vob_utl_elem_get_view_activity(vob_vob_h_t_struct* h, uint32_t elem, const char* view_tag,
                                   vob_vob_h_t_struct** pvob, uint32_t* act) {
  if (!vob__valid(h) || !elem || !pvob || !act) return VOB_BAD_ARG();
  *pvob = nullptr;
  *act = 0;
  if (!view_tag || !*view_tag) return VOB_ST_NOT_FOUND;
  uint32_t crde = 0, type = 0, link = 0, comp = 0;
  int st = vob_elem_get_crde(h, elem, &crde);
  if (st == 0 && !crde) st = VOB_ST_NOT_FOUND;  // in no component
  if (st == 0) st = vob_ob_get_wk_obj(h, VOB_WKOBJ_HLTYPE_COMP_ROOT, &type);
  if (st != 0) return st;
  vob_cursor_h_t_struct* cursor = nullptr;
  int n = 0;
  st = vob_obj_next_hlinks(h, crde, type, 0, &cursor, 1, &link, &n);
  if (cursor) vob_ob_cursor_close(h, &cursor);
  if (st != 0) return st;
  if (n == 0) return VOB_ST_NOT_FOUND;
  vob_vob_h_t_struct* p = nullptr;
  int unavailable = 0;
  st = vob_hlink_hlinkh_get_one_obj(h, link, 0, 0, &p, &comp, &unavailable);
  if (st != 0) return st;
  if (unavailable || !p) return VOB_ST_NOT_FOUND;
  uint32_t a = 0;
  st = vob_wkf_view_get_activity(p, view_tag, &a);
  if (st != 0) return st;
  *pvob = p;
  *act = a;
  return 0;
}

}  // extern "C"

int vob__view_record_change(vob_vob_h_t_struct* h, uint32_t elem, uint32_t ver, int checked_out,
                            bool drop, const char* view_tag, vob_event_info_t* event) {
  vob_vob_h_t_struct* pvob = nullptr;
  uint32_t act = 0;
  int st = vob_utl_elem_get_view_activity(h, elem, view_tag, &pvob, &act);
  if (st == VOB_ST_NOT_FOUND) return 0;  // no activity set: nothing to record
  if (st != 0) {
    // Repositories without the method's records (older schemas among them)
    // cannot answer; the work in them goes on unrecorded, as before.
    vob__log(("no set activity could be looked up for a change in view \"" +
              std::string(view_tag ? view_tag : "") + "\" (status " + std::to_string(st) + ")")
                 .c_str());
    return 0;
  }
  {
    bool fc = first_class_activity(pvob, act);
    if (drop)
      st = (fc ? vob_wkf_activity_cset_rm_ver : vob_act_cset_rm_ver)(pvob, act, h, ver, checked_out,
                                                                     view_tag, event);
    else
      st = (fc ? vob_wkf_activity_cset_add_ver : vob_act_cset_add_ver)(
          pvob, act, h, ver, checked_out, view_tag, event);
    if (st == VOB_ST_NOT_FOUND && drop) st = 0;  // never recorded
  }
  if (st != 0) {
    vob__say("The change could not be recorded in the view's activity (status %d).\n", st);
    vob__log(("the view \"" + std::string(view_tag ? view_tag : "") +
              "\" could not record a change in its activity (status " + std::to_string(st) + ")")
                 .c_str());
  }
  return st;
}
