// sum_integration_merge_co.cpp - around the merges of an integration: the
// batch checkout in the target view, whether an element's checkout there is
// the integration activity's, the repairs of checkouts and checkins the
// activity does not record, checkin at completion and the undoing of both
// at cancel.
//
// Every step is told to the caller's version-control callback: kind 0
// before an element, 1 with its details, then 2 (failed) or 4 (done); a
// short report carries value 0 for the step and 1 for one element of a batch.
#include <cstring>
#include <memory>
#include <vector>

#include "sum/sum_integration.h"
#include "sum/sum_integration_merge.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_trace.h"
#include "sum/sum_verctl.h"
#include "sum/sum_version.h"
#include "os/watch.h"
#include "sum_int_error.h"
#include "tbs/vpath.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"

namespace {

enum {
  MSG_VIEW_TAG = 68,
  MSG_CANNOT_CANCEL = 100,
  MSG_CO_WARNING = 109,
  MSG_CO_CORRECTED = 110,
  MSG_CI_WARNING = 111,
  MSG_UNCORRECTED = 112,
  MSG_CI_CORRECTED = 113,
  MSG_COMPARE_ERROR = 114,
  MSG_NO_ACTIVITY = 120,
  MSG_CO_CONFLICT = 121
};
enum { kPathSize = 1024, kPending = 1000 };
enum { K_START = 0, K_DETAILS = 1, K_FAILED = 2, K_DONE = 4 };

const imsg_catalog_t* cat() {
  return _sum_integration_sum_msg_table_adr();
}

int full(cmd_findmerge_cb& cb, int value, int kind, vob_vob_h_t_struct* vob, uint32_t ver,
         const char* path, uint32_t elem, vob_mtype_t mt) {
  return sum_verctl_seam().invokeall(&cb, value, kind, vob, ver, path ? path : "", elem, mt);
}
int brief(cmd_findmerge_cb& cb, int value, int kind) {
  return sum_verctl_seam().invoke(&cb, value, kind);
}

// The element's pathname in the view, without the version part.
int element_path(const SUM_Element& e, const char* tag, char* buf) {
  int st = vob_obj_to_pname_flags(e.vob().handle(), e.dbid(), tag, 0x700, kPathSize, buf);
  if (st) return st;
  if (char* mark = strstr(buf, TBS_VER_EXT_MARK)) *mark = '\0';
  return 0;
}

// The version of the element the view selects: its checkout there, else
// the one its config spec picks.
int view_version(const SUM_Element& e, const char* tag, SUM_Version& out) {
  uint32_t ver = 0;
  if (vob_elem_get_ckout(e.vob().handle(), e.dbid(), tag, &ver) == 0 && ver) {
    out = SUM_Version(e.vob(), ver, e);
    return 0;
  }
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  if (!hooks || !hooks->get_selected_ver) return SUM_NOT_FOUND;
  uint32_t selected = 0, loaded = 0;
  int st = hooks->get_selected_ver(hooks->ctx, tag, e.vob().handle(), e.dbid(), &selected, &loaded);
  if (st) return st;
  if (!selected) return SUM_NOT_FOUND;
  out = SUM_Version(e.vob(), selected, e);
  return 0;
}

// Whether the version lies on the stream's branch: its branch type belongs
// to the stream.
int on_stream(const SUM_Version& v, const SUM_Stream& stream, int& answer) {
  answer = 0;
  uint32_t branch = 0, type = 0;
  int st = vob_ver_get_branch(v.vob().handle(), v.dbid(), &branch);
  if (st == 0) st = vob_obj_get_type(v.vob().handle(), branch, &type);
  if (st) return st;
  SUM_Stream owner;
  st = SUM_BranchType(v.vob(), type).stream(owner);
  if (st == SUM_NOT_FOUND || st == SUM_FAILED) return 0;
  if (st) return st;
  answer = owner == stream ? 1 : 0;
  return 0;
}

int tag_of(const SUM_View& v, char* buf) {
  SUM_String tag;
  int st = v.tag(tag, 0);
  if (st) return st;
  snprintf(buf, kPathSize, "%s", static_cast<const char*>(tag));
  return 0;
}

// The versions a repair could not record, one line each.
void print_uncorrected(const SUM_VersionList& kept) {
  imsg_print(IMSG_ERROR, cat(), MSG_UNCORRECTED);
  for (unsigned i = 0; i < kept.length(); i++) {
    SUM_String vtag;
    kept[i].vob().tag(vtag);
    imsg_print(IMSG_OUTPUT, cat(), -1, "\tdbid:%d in VOB %s\n", static_cast<int>(kept[i].dbid()),
               static_cast<const char*>(vtag));
  }
}

}  // namespace

int SUM_Element::checkout(const SUM_View& view, cmd_findmerge_cb& cb, int& cancelled) const {
  SUM_Trace t("SUM_Element::checkout", 4);
  cancelled = 0;
  if (is_null()) return SUM_LOG_INT_ERROR();
  char tag[kPathSize] = "", path[kPathSize] = "";
  int st = tag_of(view, tag);
  if (st) return st;
  vob_mtype_t mt = 0;
  metatype(mt);
  if (full(cb, 0, K_START, vob().handle(), 0, "", dbid(), mt)) {
    cancelled = 1;
    brief(cb, 0, K_FAILED);
    return SUM_FAILED;
  }
  SUM_Version ver;
  if ((st = element_path(*this, tag, path)) != 0 || (st = view_version(*this, tag, ver)) != 0) {
    brief(cb, 0, K_FAILED);
    return st;
  }
  if (full(cb, 0, K_DETAILS, vob().handle(), ver.dbid(), path, dbid(), mt)) {
    cancelled = 1;
    brief(cb, 0, K_FAILED);
    return SUM_FAILED;
  }
  char paths[1][kPathSize];
  snprintf(paths[0], kPathSize, "%s", path);
  vob_vob_h_t_struct* vobs[1] = {vob().handle()};
  uint32_t elems[1] = {dbid()}, vers[1] = {ver.dbid()};
  int results[1] = {kPending};
  SUM_StgArea area;
  tbs_uuid_t view_id{};
  st = sum_merge_seam().checkout_batch(area, view_id, paths, vobs, elems, vers, 1, 1, 1, results);
  if (st == 0 && results[0] != 0) st = results[0];
  if (brief(cb, 0, st ? K_FAILED : K_DONE)) cancelled = 1;
  return st ? SUM_FAILED : 0;
}

int SUM_Integration::do_versions_checkout(const SUM_View& view, const SUM_Version* versions,
                                          int first, int count, int first_batch, int last_batch,
                                          cmd_findmerge_cb& cb, int* results, int& cancelled) {
  SUM_Trace t("SUM_Element::do_versions_checkout", 4);
  cancelled = 0;
  if (count == 0) return 0;
  if (!versions || !results) return SUM_LOG_INT_ERROR();
  std::vector<uint32_t> elems(count), vers(count);
  std::vector<vob_vob_h_t_struct*> vobs(count);
  std::unique_ptr<char[][kPathSize]> paths(new char[count][kPathSize]());
  std::vector<SUM_String> ver_paths(count);
  char tag[kPathSize] = "";
  int st = tag_of(view, tag);
  if (st) return st;
  int* slot = results + first;
  // The batch's names and versions are only read: the view's files as of
  // the first (os/watch.h).  The checkouts must see each other's writes.
  os_watch_scope reading;
  for (int i = 0; i < count; i++) {
    const SUM_Version& v = versions[first + i];
    SUM_Element e;
    if ((st = v.element(e)) != 0) {
      slot[i] = st;
      continue;
    }
    elems[i] = e.dbid();
    vobs[i] = e.vob().handle();
    if ((st = element_path(e, tag, paths[i])) != 0) {
      slot[i] = st;
      continue;
    }
    SUM_Version selected;
    char vpath[kPathSize] = "";
    if ((st = view_version(e, tag, selected)) != 0 ||
        (st = vob_obj_to_pname(selected.vob().handle(), selected.dbid(), tag, sizeof vpath,
                               vpath)) != 0) {
      slot[i] = st;
      continue;
    }
    vers[i] = selected.dbid();
    ver_paths[i] = vpath;
  }
  reading.end();
  if (full(cb, 0, K_START, vobs[0], 0, "", elems[0], 0)) {
    cancelled = 1;
    brief(cb, 0, K_FAILED);
    return SUM_FAILED;
  }
  // A stop asked here still lets the batch run: the elements are resolved.
  if (full(cb, 0, K_DETAILS, vobs[0], vers[0], paths[0], elems[0], 0)) {
    cancelled = 1;
    brief(cb, 0, K_FAILED);
  }
  t.info(4, "Checking out elements");
  SUM_StgArea area;
  tbs_uuid_t view_id{};
  st = sum_merge_seam().checkout_batch(area, view_id, paths.get(), vobs.data(), elems.data(),
                                       vers.data(), count, first_batch, last_batch, slot);
  if (st) {
    t.info(4, "Unable to checkout elements");
    return st;
  }
  int result = 0;
  for (int i = 0; i < count; i++) {
    if (full(cb, 0, K_START, vobs[i], 0, "", elems[i], 0)) {
      cancelled = 1;
      brief(cb, 0, K_FAILED);
      return SUM_FAILED;
    }
    vob_mtype_t mt = 0;
    const SUM_Version& v = versions[first + i];
    if ((result = v.metatype(mt)) != 0) {
      slot[i] = result;
      continue;
    }
    if (full(cb, 0, K_DETAILS, vobs[i], vers[i], paths[i], elems[i], mt)) {
      cancelled = 1;
      brief(cb, 0, K_FAILED);
    }
    if (brief(cb, 1, slot[i] ? K_FAILED : K_DONE)) cancelled = 1;
    if (cancelled) return SUM_FAILED;
  }
  t.info(4, "Checkouts complete");
  return result;
}

int SUM_Integration::verify_checkout_to_intact(const SUM_Element& element, cmd_findmerge_cb& cb,
                                               int& intact, int& cancelled) {
  SUM_Trace t("SUM_Integration::verify_checkout_to_intact", 3);
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  intact = 1;
  cancelled = 0;
  char tag[kPathSize] = "", path[kPathSize] = "";
  int st = tag_of(m_target_view, tag);
  if (st) return st;
  vob_vob_h_t_struct* h = element.vob().handle();
  if (full(cb, 0, K_START, h, 0, "", element.dbid(), 0)) {
    brief(cb, 0, K_FAILED);
    cancelled = 1;
    return SUM_FAILED;
  }
  SUM_Version ver;
  vob_mtype_t mt = 0;
  if ((st = view_version(element, tag, ver)) != 0 || (st = element_path(element, tag, path)) != 0 ||
      (st = element.metatype(mt)) != 0) {
    brief(cb, 0, K_FAILED);
    return st;
  }
  if (full(cb, 0, K_DETAILS, h, ver.dbid(), path, element.dbid(), mt)) {
    brief(cb, 0, K_FAILED);
    cancelled = 1;
    return SUM_FAILED;
  }
  int co = 0;
  if ((st = ver.is_checked_out(co)) != 0) {
    brief(cb, 0, K_FAILED);
    return st;
  }
  if (!co) {
    brief(cb, 0, K_DONE);
    return 0;
  }
  SUM_Activity act;
  st = ver.activity(act);
  if (st == SUM_NOT_FOUND) imsg_print(IMSG_WARNING, cat(), MSG_NO_ACTIVITY, path);
  if (st) {
    intact = 0;
    brief(cb, 0, K_FAILED);
    return st;
  }
  if (act != m_integration_activity) {
    intact = 0;
    imsg_print(IMSG_ERROR, cat(), MSG_CO_CONFLICT, path);
  }
  brief(cb, 0, K_DONE);
  return 0;
}

int SUM_Integration::diff_vers_list(const SUM_VersionList& list, int flag,
                                    const SUM_VersionList& against, SUM_VersionList& out) {
  SUM_Trace t("SUM_Integration::diff_vers_list", 3);
  for (unsigned i = 0; i < list.length(); i++) {
    if (against.find(list[i]) >= 0) continue;
    if (!flag) {
      out.append(list[i]);
      continue;
    }
    SUM_Activity act;
    int st = list[i].activity(act);
    if (st == SUM_NOT_FOUND)
      out.append(list[i]);
    else if (st)
      return st;
  }
  return 0;
}

int SUM_Integration::verify_checkouts(const SUM_VersionList& versions) {
  SUM_Trace t("SUM_Integration::verify_checkouts", 3);
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  if (m_integration_activity.is_null()) return 0;
  SUM_VersionList recorded;
  int st = m_integration_activity.checkouts(recorded);
  if (st) return st;
  if (versions.length() == recorded.length()) return 0;
  char tag[kPathSize] = "";
  if ((st = tag_of(m_target_view, tag)) != 0) {
    imsg_print(IMSG_ERROR, cat(), MSG_VIEW_TAG);
    return st;
  }
  SUM_VersionList in_view;
  // Only read, the view's files as of the first; the repairs below write.
  os_watch_scope reading;
  for (unsigned i = 0; i < versions.length(); i++) {
    SUM_Element e;
    if ((st = versions[i].element(e)) != 0) return st;
    SUM_Version v;
    int co = 0;
    if (view_version(e, tag, v) || v.is_checked_out(co)) return 0;
    if (co && in_view.find(v) < 0) in_view.append(v);
  }
  reading.end();
  SUM_VersionList mismatched;
  if ((st = diff_vers_list(in_view, m_skip, recorded, mismatched)) != 0) return st;

  int repairs = 0, internal = 0, repair_failed = 0;
  unsigned stopped_at = 0;
  SUM_VersionList kept;
  for (unsigned i = 0; i < mismatched.length(); i++) {
    const SUM_Version& v = mismatched[i];
    SUM_Element e;
    int co = 0;
    uint32_t there = 0;
    if (v.is_checked_out(co) || !co || v.element(e) ||
        vob_elem_get_ckout(e.vob().handle(), e.dbid(), tag, &there) || there != v.dbid()) {
      internal = 1;
      stopped_at = i;
      break;
    }
    int ours = 0;
    if ((st = on_stream(v, m_stream, ours)) != 0) {
      internal = 1;
      stopped_at = i;
      break;
    }
    if (!ours) continue;  // another stream's work in the view
    SUM_Activity holder;
    st = v.activity(holder);
    if (st == 0) continue;  // recorded in some change set
    if (st != SUM_NOT_FOUND) {
      internal = 1;
      stopped_at = i;
      break;
    }
    repairs++;
    if (m_integration_activity.fix_checkout(v)) {
      repair_failed = 1;
      kept.append(v);
    }
  }
  if (repairs == 0 && !internal) return 0;
  imsg_print(IMSG_WARNING, cat(), MSG_CO_WARNING, tag, m_integration_activity.any_name());
  if (internal) {
    imsg_print(IMSG_WARNING, cat(), MSG_COMPARE_ERROR, tag, m_integration_activity.any_name(),
               static_cast<int>(mismatched[stopped_at].dbid()), static_cast<int>(stopped_at),
               static_cast<int>(mismatched.length()));
    return 0;
  }
  if (repair_failed) {
    print_uncorrected(kept);
    return SUM_FAILED;
  }
  imsg_print(IMSG_OUTPUT, cat(), MSG_CO_CORRECTED, m_integration_activity.any_name());
  return 0;
}

int SUM_Integration::verify_checkouts() {
  SUM_Trace t("SUM_Integration::verify_checkouts", 3);
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  if (m_integration_activity.is_null()) return 0;
  // The view's checkouts in the repositories the activity's change set
  // reaches: the only ones an integration can have made.
  char tag[kPathSize] = "";
  int st = tag_of(m_target_view, tag);
  if (st) return st;
  SUM_VersionList cset, view_cos;
  int unreadable = 0;
  if ((st = m_integration_activity.change_set(cset, unreadable)) != 0) return st;
  std::vector<vob_vob_h_t_struct*> seen;
  for (unsigned i = 0; i < cset.length(); i++) {
    vob_vob_h_t_struct* h = cset[i].vob().handle();
    bool known = false;
    for (auto* s : seen) known = known || s == h;
    if (known) continue;
    seen.push_back(h);
    vob_cursor_h_t_struct* cursor = nullptr;
    for (;;) {
      uint32_t vers[64];
      int n = 0;
      st = vob_ob_next_ckouts(h, tag, &cursor, 64, vers, &n);
      if (st || n == 0) break;
      for (int k = 0; k < n; k++) view_cos.append(SUM_Version(cset[i].vob(), vers[k]));
    }
    vob_ob_cursor_close(h, &cursor);
    if (st) return st;
  }
  return verify_checkouts(view_cos);
}

int SUM_Integration::take_over_checkouts(const SUM_VersionList& versions) {
  SUM_Trace t("SUM_Integration::take_over_checkouts", 3);
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  if (m_integration_activity.is_null() || m_target_view.is_null()) return 0;
  char tag[kPathSize] = "";
  int st = tag_of(m_target_view, tag);
  if (st) return st;
  SUM_VersionList kept;
  int repairs = 0;
  for (unsigned i = 0; i < versions.length(); i++) {
    SUM_Element e;
    char path[kPathSize] = "";
    uint32_t co = 0;
    int finished = 0;
    // Most elements have no checkout there: their path is never asked for.
    if (versions[i].element(e) || vob_elem_get_ckout(e.vob().handle(), e.dbid(), tag, &co) ||
        element_path(e, tag, path))
      continue;
    st = vob_elem_finish_ckout(e.vob().handle(), e.dbid(), path, tag, &co, &finished);
    if (st == VOB_ST_NOT_FOUND) continue;
    if (st) {
      // Left as it is: the merge of the element tells what is wrong.
      t.info(3, "Unable to finish the checkout of %s (status %d)", path, st);
      continue;
    }
    if (finished) t.info(3, "Finished the checkout of %s", path);
    // Only a checkout no activity holds, on the branch of the stream the
    // merges go to, can be this operation's; another activity's stays for
    // the merge to refuse.
    SUM_Version v(e.vob(), co, e);
    SUM_Activity holder;
    st = v.activity(holder);
    if (st == 0) continue;
    if (st != SUM_NOT_FOUND) return st;
    int ours = 0;
    if ((st = on_stream(v, target_stream(), ours)) != 0) return st;
    if (!ours) continue;
    if (repairs++ == 0)
      imsg_print(IMSG_WARNING, cat(), MSG_CO_WARNING, tag, m_integration_activity.any_name());
    if (m_integration_activity.fix_checkout(v)) kept.append(v);
  }
  if (repairs == 0) return 0;
  if (kept.length() == 0) {
    imsg_print(IMSG_OUTPUT, cat(), MSG_CO_CORRECTED, m_integration_activity.any_name());
    return 0;
  }
  print_uncorrected(kept);
  return SUM_FAILED;
}

int SUM_Integration::verify_checkins() {
  SUM_Trace t("SUM_Integration::verify_checkins", 3);
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  if (m_integration_activity.is_null()) return 0;
  SUM_VersionList listed;
  int st = m_integration_activity.checkouts(listed);
  if (st) return st;
  if (listed.length() == 0) return 0;
  imsg_print(IMSG_WARNING, cat(), MSG_CI_WARNING, m_integration_activity.any_name());
  int internal = 0, repair_failed = 0;
  unsigned stopped_at = 0;
  SUM_VersionList kept;
  for (unsigned i = 0; i < listed.length(); i++) {
    int co = 0;
    if (listed[i].is_checked_out(co)) {
      internal = 1;
      stopped_at = i;
      break;
    }
    if (co) continue;
    if (m_integration_activity.fix_checkin(listed[i])) {
      repair_failed = 1;
      kept.append(listed[i]);
    }
  }
  if (internal) {
    char tag[kPathSize] = "";
    if ((st = tag_of(m_target_view, tag)) != 0) {
      imsg_print(IMSG_ERROR, cat(), MSG_VIEW_TAG);
      return st;
    }
    imsg_print(IMSG_WARNING, cat(), MSG_COMPARE_ERROR, tag, m_integration_activity.any_name(),
               static_cast<int>(listed[stopped_at].dbid()), static_cast<int>(stopped_at),
               static_cast<int>(listed.length()));
    return 0;
  }
  if (repair_failed) {
    print_uncorrected(kept);
    return SUM_FAILED;
  }
  imsg_print(IMSG_OUTPUT, cat(), MSG_CI_CORRECTED, m_integration_activity.any_name());
  return 0;
}

int SUM_Integration::do_checkin(cmd_findmerge_cb& cb) {
  SUM_Trace t("SUM_Integration::do_checkin", 3);
  if (m_stream.is_null() || m_integration_activity.is_null()) return SUM_LOG_INT_ERROR();
  int stopped = 0, still = 0;
  int st = m_integration_activity.checkin(m_target_view, cb, stopped, nullptr,
                                          m_version_control ? 0 : 1, &still);
  int has = 0;
  if (m_integration_activity.has_checkins(has)) return record_status(st_unexpected);
  if (st) {
    if (!has) set_state_and_save_to_pvar(merging);
    return record_status(st_ci_failed);
  }
  if (stopped) return record_status(st_interrupted);
  if (!m_version_control && still) {
    t.info(3, "Files are still checked out");
    m_status = st_ok_98;
    return 0;
  }
  if (verify_checkins()) return record_status(st_ci_failed);
  return set_status_ok();
}

int SUM_Integration::undo_checkin() {
  SUM_Trace t("SUM_Integration::undo_checkin", 3);
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  if (m_integration_activity.is_null()) return 0;
  int has = 0;
  if (m_integration_activity.has_checkins(has)) return record_status(st_unexpected);
  if (!has) return set_status_ok();
  imsg_print(IMSG_ERROR, cat(), MSG_CANNOT_CANCEL, m_integration_activity.any_name());
  return record_status(st_act_has_checkins);
}

int SUM_Integration::undo_merge(cmd_findmerge_cb& cb) {
  SUM_Trace t("SUM_Integration::undo_merge", 3);
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  if (m_target_view.is_null() || m_integration_activity.is_null()) return set_status_ok();
  int stopped = 0, still = 0;
  int st = m_integration_activity.uncheckout(m_target_view, cb, stopped, nullptr,
                                             m_version_control ? 0 : 1, &still);
  if (st) return record_status(st_unco_failed);
  if (stopped) return record_status(st_interrupted);
  if (m_version_control || !still) return set_status_ok();
  t.info(3, "There are still checked out files");
  m_status = st_reported;
  return SUM_FAILED;
}
