// sum_activity_life.cpp - the life of an activity: making it in a stream,
// its name and title, the checks before removal and the removal itself,
// moving a change-set version to another activity, and its tasks.  Every
// change is bracketed by the activity triggers: a refusal before the change
// stops it, the post-operation runs only after a change that succeeded.

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "nimbocore/nimbo_ca.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_blname.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_vob_cursor.h"
#include "sum_cmi_seam.h"
#include "sum_int_error.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

enum {
  MSG_NOT_IN_CSET = 10,
  MSG_MOVE_HALF_DONE = 11,
  MSG_CSET_NOT_EMPTY = 18,
  MSG_SUSPENDED = 67,
  MSG_IN_BASELINE = 71,
  MSG_TRTYPE_REFS = 73,
  MSG_READ_ONLY_STREAM = 54,
  MSG_MOVE_CHECKED_OUT = 63,
  MSG_LOCKED = 64,
  MSG_MASTER = 75
};
constexpr int kTaskBatch = 10;

int failed(const SUM_Trace& t, int line, int status) {
  sum_trace_failure(t, line, status);
  return status;
}

void error(int index, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr) {
  imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), index, a, b, c);
}

// A name the repository can hold: not empty, shorter than 256 bytes, no
// control or separator character, not ".", ".." or "...", not an integer.
int is_ok_name(const char* name) {
  const char* why = nullptr;
  size_t n = name ? std::strlen(name) : 0;
  bool digits = n > 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f || std::strchr("/\\@:\"'`<>|*? ", c)) why = "illegal characters";
    if (c < '0' || c > '9') digits = false;
  }
  if (n == 0)
    why = "a name must not be empty";
  else if (n >= 256)
    why = "a name must have fewer than 256 characters";
  else if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || !std::strcmp(name, "..."))
    why = "\".\", \"..\" and \"...\" are not names";
  else if (digits)
    why = "a name must not be an integer";
  if (!why) return 1;
  imsg_print_shared(IMSG_ERROR, "sum", nullptr, -1, "Invalid name \"%s\": %s.\n", name ? name : "",
                    why);
  return 0;
}

// Whether an activity of the repository has the name (quietly).
int name_taken(const char* name, const SUM_Vob& vob, int& taken) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  int st = vob_resolve_general_parsed(VOB_OBJSEL_ACTIVITY, name, "", VOB_OBJSEL_ACTIVITY,
                                      vob.handle(), 1, &h, &d);
  taken = st == 0 ? 1 : 0;
  return st == 0 || st == SUM_NOT_FOUND ? 0 : st;
}

// 1 when no activity has the name; the clash is reported.
int is_unique_name(const char* name, const SUM_Vob& vob, int& status) {
  int taken = 0;
  status = name_taken(name, vob, taken);
  if (status) return 0;
  if (!taken) return 1;
  imsg_print_shared(IMSG_ERROR, "sum", nullptr, -1, "Name \"%s\" is already in use.\n", name);
  status = SUM_FAILED;
  return 0;
}

// The name itself when free, else the name and ".N" (N from 1), at most 20
// tries; 1001 after the message when every one is taken.
int unique_activity_name(const char* base, const SUM_Vob& vob, SUM_String& out) {
  for (int i = 0; i < 20; i++) {
    SUM_String candidate;
    if (i)
      candidate.Format("%s.%d", base, i);
    else
      candidate = base;
    int taken = 0;
    int st = name_taken(candidate, vob, taken);
    if (st) return st;
    if (!taken) {
      out = candidate;
      return 0;
    }
  }
  imsg_print_shared(IMSG_ERROR, "sum", nullptr, -1, "Unable to make a unique name from \"%s\".\n",
                    base);
  return SUM_FAILED;
}

}  // namespace

// An object name made from a title: runs of blanks become one "_", letters,
// digits, "_", "-" and "." are kept, anything else is dropped, and "_"
// and "." at either end go.  May be empty.
SUM_String sum_utl_cvt_title_to_obj_name(const char* title) {
  std::string out;
  bool blank = false;
  for (const char* p = title ? title : ""; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') continue;
    if (blank && !out.empty()) out += '_';
    blank = false;
    out += static_cast<char>(c);
    if (out.size() >= 200) break;
  }
  size_t b = out.find_first_not_of("_.");
  size_t e = out.find_last_not_of("_.");
  out = b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
  return SUM_String(out.c_str());
}

#define SUM_ACT_GUARD() \
  if (is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR())

namespace {

// Steps shared by both creations once the object exists: the tracking
// product's suspended mark, then the post-operation.
int finish_create(const SUM_Trace& t, const SUM_Stream& stream, SUM_TrigMkAct& trigger,
                  SUM_Activity& out) {
  SUM_Project project;
  int st = stream.project(project);
  SUM_Project::SUM_OVEnableStatus ov = SUM_Project::OV_NOT_ENABLED;
  if (st == 0) st = project.get_ov_status(ov);
  if (st) return failed(t, __LINE__, st);
  if (ov == SUM_Project::OV_SUSPENDED) out.set_modified_while_OV_suspended();
  trigger.fire_postop(out);
  return 0;
}

// The checks before a new activity: read-only stream, the pre-operation,
// and the name made from the title (1001 when nothing is left of it).
int prepare_create(const SUM_Trace& t, const char* name, const char* title,
                   const SUM_Stream& stream, int skip_ro, SUM_TrigMkAct& trigger,
                   SUM_String& use_name, SUM_String& use_title) {
  use_name = name ? name : "";
  if (title && *title)
    use_title = title;
  else
    use_title = use_name;
  if (!skip_ro) {
    int ro = 0;
    int st = stream.is_read_only(ro);
    if (st) return failed(t, __LINE__, st);
    if (ro) {
      error(MSG_READ_ONLY_STREAM, stream.any_name());
      return failed(t, __LINE__, SUM_FAILED);
    }
  }
  int st = trigger.fire_preop();
  if (st) return failed(t, __LINE__, st);
  if (use_name.IsEmpty() && !use_title.IsEmpty()) {
    SUM_String base = sum_utl_cvt_title_to_obj_name(use_title);
    if (base.IsEmpty()) {
      imsg_print_shared(IMSG_ERROR, "sum", nullptr, -1,
                        "Cannot make an activity name from the title \"%s\".\n",
                        static_cast<const char*>(use_title));
      return failed(t, __LINE__, SUM_FAILED);
    }
    st = unique_activity_name(base, stream.vob(), use_name);
    if (st) return failed(t, __LINE__, st);
  }
  if (use_name.IsEmpty()) {
    imsg_print_shared(IMSG_ERROR, "sum", nullptr, -1, "An activity needs a name or a title.\n");
    return failed(t, __LINE__, SUM_FAILED);
  }
  return 0;
}

}  // namespace

int SUM_Activity::wkf_create(const char* name, const char* title, const SUM_Stream& stream,
                             int skip_ro, const char*, const char* comment, SUM_Activity& out) {
  SUM_Trace t("SUM_Activity::wkf_create");
  if (stream.is_null() || !stream.vob().supports_fc_objs())
    return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  SUM_TrigMkAct trigger(stream, comment);
  SUM_String use_name, use_title;
  int st = prepare_create(t, name, title, stream, skip_ro, trigger, use_name, use_title);
  if (st) return st;
  SUM_EventInfo ev(comment, stream.vob(), 0);
  uint32_t made = 0;
  st =
      vob_wkf_activity_create(stream.vob().handle(), use_name, use_title, stream.dbid(), ev, &made);
  if (st) return failed(t, __LINE__, st);
  out = SUM_Activity(stream.vob(), made);
  return finish_create(t, stream, trigger, out);
}

int SUM_Activity::create(const char* name, const char* title, const SUM_ActivityBase& parent,
                         int skip_ro, const char*, const char* comment, SUM_Activity& out) {
  SUM_Trace t("SUM_Activity::create");
  if (parent.is_null() || parent.vob().supports_fc_objs())
    return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  // The parent is the stream's activity folder, or the stream itself.
  SUM_Stream stream = SUM_Stream::convert(parent);
  if (stream.is_null()) {
    SUM_ActivityBase up;
    int st = parent.parent(up);
    if (st) return failed(t, __LINE__, st);
    stream = SUM_Stream::convert(up);
    if (stream.is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  }
  SUM_TrigMkAct trigger(stream, comment);
  SUM_String use_name, use_title;
  int st = prepare_create(t, name, title, stream, skip_ro, trigger, use_name, use_title);
  if (st) return st;
  // Both schemes keep activities in the same records; the older one only
  // shows them under the older kind.
  SUM_EventInfo ev(comment, stream.vob(), 0);
  uint32_t made = 0;
  st =
      vob_wkf_activity_create(stream.vob().handle(), use_name, use_title, stream.dbid(), ev, &made);
  if (st) return failed(t, __LINE__, st);
  out = SUM_Activity(stream.vob(), made);
  return finish_create(t, stream, trigger, out);
}

int SUM_Activity::set_name(const char* name, const char* comment) {
  return set_name(name, comment, 0);
}

int SUM_Activity::set_name(const char* name, const char* comment, int internal) {
  SUM_Trace t("SUM_Activity::set_name");
  SUM_ACT_GUARD();
  if (!is_ok_name(name)) return failed(t, __LINE__, SUM_FAILED);
  int st = 0;
  if (!is_unique_name(name, vob(), st)) return failed(t, __LINE__, st ? st : SUM_FAILED);
  SUM_TrigChAct trigger(*this, comment, SUM_Activity(), SUM_Activity(), SUM_Version(), "");
  st = trigger.fire_preop();
  if (st) return failed(t, __LINE__, st);
  if (internal) {
    SUM_EventInfo ev(comment, vob(), 0);
    st = vob_obj_set_name(vob().handle(), dbid(), 0, name, 0, ev, 0, 0);
  } else {
    st = SUM_NamedObject::set_name(name, comment);
  }
  if (st) return failed(t, __LINE__, st);
  trigger.fire_postop(SUM_Activity());
  return 0;
}

extern "C" int sum_act_set_name(uint32_t dbid, vob_vob_h_t_struct* handle, const char* name,
                                const char* comment) {
  SUM_Vob v;
  int st = SUM_Vob::construct_from_handle(handle, v);
  if (st) return st;
  SUM_Activity a(v, dbid);
  return a.set_name(name, comment);
}

int SUM_Activity::title(SUM_String& out) const {
  SUM_Trace t("SUM_Activity::title");
  SUM_ACT_GUARD();
  // Both schemes keep the headline in the activity's record; a listing
  // reads one after another into the thread's area, emptied first.
  thread_local SUM_StgArea area;
  stg_reset_area(area);
  vob_wkf_activity_info_t info{};
  int st = vob_wkf_activity_get_info(vob().handle(), dbid(), area, &info);
  if (st) return failed(t, __LINE__, st);
  out = info.headline ? info.headline : "";
  if (!out.IsEmpty() || !vob().supports_fc_objs()) return 0;
  char n[256];
  st = name(n);
  if (st) return failed(t, __LINE__, st);
  out = n;
  return 0;
}

int SUM_Activity::set_title(const char* title, const char* comment, vob_op_t op) {
  SUM_Trace t("SUM_Activity::set_title");
  SUM_ACT_GUARD();
  if (!title) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  SUM_TrigChAct trigger(*this, comment, SUM_Activity(), SUM_Activity(), SUM_Version(), "");
  int st = trigger.fire_preop();
  if (st) return failed(t, __LINE__, st);
  SUM_Stream s;
  SUM_Project project;
  SUM_Project::SUM_OVEnableStatus ov = SUM_Project::OV_NOT_ENABLED;
  st = stream(s);
  if (st == 0) st = s.project(project);
  if (st == 0) st = project.get_ov_status(ov);
  if (st) return failed(t, __LINE__, st);
  if (ov == SUM_Project::OV_SUSPENDED) {
    set_modified_while_OV_suspended();
  } else {
    int linked = 0;
    st = is_ov_enabled(linked, 1);
    if (st) return failed(t, __LINE__, st);
    // The tracking product hears of the new headline before it is stored.
    if (linked && (st = CNimbo_CA_Sync::SUM2OV_ActHeadChange(any_name(), title)) != 0)
      return failed(t, __LINE__, st);
  }
  if (vob().supports_fc_objs()) {
    SUM_EventInfo ev(comment, vob(), op);
    st = vob_wkf_activity_set_headline(vob().handle(), dbid(), title, ev);
  } else {
    SUM_EventInfo ev(comment, vob(), 0);
    st = vob_act_set_title(vob().handle(), dbid(), title, ev);
  }
  if (st) return failed(t, __LINE__, st);
  trigger.fire_postop(SUM_Activity());
  return 0;
}

int SUM_Activity::set_display_name(const char* name, const char* comment) {
  return set_title(name, comment, 0);
}

int SUM_Activity::ok_to_destroy(int& ok) const {
  SUM_Trace t("SUM_Activity::ok_to_destroy");
  SUM_ACT_GUARD();
  ok = 1;
  int refd = 0;
  int st = vob_obj_refd_by_trtype(vob().handle(), dbid(), &refd);
  if (st) return failed(t, __LINE__, st);
  if (refd) {
    ok = 0;
    error(MSG_TRTYPE_REFS, any_name());
    return 0;
  }
  int empty = 0;
  st = vob().supports_fc_objs() ? vob_wkf_activity_cset_is_empty(vob().handle(), dbid(), &empty)
                                : vob_act_cset_is_empty(vob().handle(), dbid(), &empty);
  if (st) return failed(t, __LINE__, st);
  if (!empty) {
    ok = 0;
    error(MSG_CSET_NOT_EMPTY);
    return 0;
  }
  SUM_Stream s;
  SUM_ComponentList comps;
  st = stream(s);
  if (st == 0) st = components(comps);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < comps.length(); i++) {
    SUM_Timeline tl;
    st = s.component_timeline(comps[i], tl);
    if (st == SUM_NOT_FOUND) continue;
    if (st) return failed(t, __LINE__, st);
    if (tl.is_null()) continue;
    SUM_Baseline latest;
    st = tl.latest_baseline(latest);
    if (st == SUM_NOT_FOUND) continue;
    if (st) return failed(t, __LINE__, st);
    SUM_ActivityList acts;
    st = latest.change_sets(acts);
    if (st) return failed(t, __LINE__, st);
    if (acts.find(*this) >= 0) {
      ok = 0;
      error(MSG_IN_BASELINE, any_name());
      break;
    }
  }
  return 0;
}

int SUM_Activity::destroy_util(int, const char*, const char* comment, vob_op_t) {
  SUM_Trace t("SUM_Activity::destroy_util");
  SUM_ACT_GUARD();
  int ok = 0;
  int st = ok_to_destroy(ok);
  if (st) return failed(t, __LINE__, st);
  if (!ok) return failed(t, __LINE__, SUM_FAILED);
  if (vob().supports_fc_objs()) {
    // The integration layer drops the activity's task associations; its
    // answer does not stop the removal.
    sum__cmi_update_activity_task(vob().handle(), dbid(), 5);
    SUM_EventInfo ev(comment, vob(), 75);
    st = vob_wkf_activity_delete(vob().handle(), dbid(), ev);
  } else {
    SUM_EventInfo ev(comment, vob(), 0);
    st = vob_act_delete(vob().handle(), dbid(), 0, 0, 0, nullptr, ev);
  }
  if (st) return failed(t, __LINE__, st);
  return 0;
}

int SUM_Activity::destroy(const char* text, const char* comment, OVBehavior behaviour) {
  SUM_Trace t("SUM_Activity::destroy");
  SUM_ACT_GUARD();
  SUM_TrigRmAct trigger(*this, comment);
  int st = trigger.fire_preop();
  if (st) return failed(t, __LINE__, st);
  int linked = 0;
  if (behaviour != 2 && (st = is_ov_enabled(linked, 1)) != 0) return failed(t, __LINE__, st);
  SUM_OVEntityID record;
  if (linked) {
    SUM_Stream s;
    SUM_Project project;
    SUM_Project::SUM_OVEnableStatus ov = SUM_Project::OV_NOT_ENABLED;
    st = stream(s);
    if (st == 0) st = s.project(project);
    if (st == 0) st = project.get_ov_status(ov);
    if (st) return failed(t, __LINE__, st);
    if (ov == SUM_Project::OV_SUSPENDED) {
      error(MSG_SUSPENDED);
      return failed(t, __LINE__, SUM_FAILED);
    }
    if (CNimbo_CA_GetInfo::ChkForOstrovaSupport() != 0) return failed(t, __LINE__, SUM_FAILED);
    st = bound_ov_entity_id(record, 1);
    if (st) return failed(t, __LINE__, st);
    SUM_String display;
    record.display_name(display);
    int ok = 0;
    st = CNimbo_CA_Sync::SUM2OV_OKToDestroyAct(static_cast<const char*>(display), ok);
    if (st) return failed(t, __LINE__, st);
    if (!ok) return failed(t, __LINE__, SUM_FAILED);
  }
  st = destroy_util(0, text, comment, 0);
  if (st) return failed(t, __LINE__, st);
  *this = SUM_Activity();
  int result = 0;
  if (linked) {
    SUM_String display;
    record.display_name(display);
    result = CNimbo_CA_Sync::SUM2OV_ActDestroy(static_cast<const char*>(display),
                                               static_cast<int>(behaviour));
  }
  trigger.fire_postop(SUM_Activity());
  return result;
}

int SUM_Activity::move_change_set_version(const SUM_Version& version,
                                          const SUM_Activity& destination, const char* view_tag,
                                          const char* comment) const {
  SUM_Trace t("SUM_Activity::move_change_set_version");
  if (is_null() || destination.is_null() || version.is_null() || !view_tag)
    return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  SUM_EventInfo ev(comment, vob(), 0);
  char src_name[256] = "", dst_name[256] = "";
  name(src_name);
  destination.name(dst_name);

  // Both activities must be mastered here.
  int here_src = 0, here_dst = 0;
  int st = has_local_mastership(here_src);
  if (st == 0) st = destination.has_local_mastership(here_dst);
  if (st) return failed(t, __LINE__, st);
  const SUM_Activity* both[2] = {this, &destination};
  const int here[2] = {here_src, here_dst};
  for (int i = 0; i < 2; i++) {
    if (here[i]) continue;
    SUM_Replica master;
    st = both[i]->master(master);
    if (st) return failed(t, __LINE__, st);
    error(MSG_MASTER, i ? dst_name : src_name, master.any_name());
  }
  if (!here_src || !here_dst) return failed(t, __LINE__, SUM_FAILED);

  char path[1024] = "";
  vob_obj_to_pname(version.vob().handle(), version.dbid(), view_tag, sizeof path, path);

  int locked_src = 0, locked_dst = 0;
  st = is_locked(locked_src);
  if (st == 0) st = destination.is_locked(locked_dst);
  if (st) return failed(t, __LINE__, st);
  if (locked_src) error(MSG_LOCKED, src_name);
  if (locked_dst) error(MSG_LOCKED, dst_name);
  if (locked_src || locked_dst) return failed(t, __LINE__, SUM_FAILED);

  const bool fc = vob().supports_fc_objs();
  int member = 0;
  st = (fc ? vob_wkf_activity_ver_in_cset : vob_act_ver_in_cset)(
      vob().handle(), dbid(), version.vob().handle(), version.dbid(), &member);
  if (st) return failed(t, __LINE__, st);
  if (!member) {
    error(MSG_NOT_IN_CSET, path, src_name);
    return failed(t, __LINE__, SUM_FAILED);
  }

  int co = 0;
  st = version.is_checked_out(co);
  if (st) return failed(t, __LINE__, st);
  if (co) {
    int integ = 0, running = 0;
    st = is_integration_activity(integ, running);
    if (st) return failed(t, __LINE__, st);
    if (integ && running) {
      error(MSG_MOVE_CHECKED_OUT);
      return failed(t, __LINE__, SUM_FAILED);
    }
  }

  SUM_TrigChAct trig_src(*this, comment, *this, destination, version, view_tag);
  SUM_TrigChAct trig_dst(destination, comment, *this, destination, version, view_tag);
  if ((st = trig_src.fire_preop()) != 0 || (st = trig_dst.fire_preop()) != 0)
    return failed(t, __LINE__, st);

  SUM_Stream s;
  int bound = 0;
  st = stream(s);
  if (st == 0) st = s.is_ov_enabled(bound);
  if (st) return failed(t, __LINE__, st);
  if (bound && (st = CNimbo_CA_StartWork::ValidateCanMoveVersion(src_name, dst_name)) != 0)
    return failed(t, __LINE__, st);

  auto add = fc ? vob_wkf_activity_cset_add_ver : vob_act_cset_add_ver;
  auto rm = fc ? vob_wkf_activity_cset_rm_ver : vob_act_cset_rm_ver;
  st = add(destination.vob().handle(), destination.dbid(), version.vob().handle(), version.dbid(),
           co, view_tag, ev);
  if (st) return failed(t, __LINE__, st);
  st = rm(vob().handle(), dbid(), version.vob().handle(), version.dbid(), co, view_tag, ev);
  if (st) {
    // Take the version back out of the destination, so it is in one change set.
    int undo = rm(destination.vob().handle(), destination.dbid(), version.vob().handle(),
                  version.dbid(), co, view_tag, ev);
    if (undo == 0) return failed(t, __LINE__, SUM_FAILED);
    error(MSG_MOVE_HALF_DONE, path, dst_name, src_name);
    return failed(t, __LINE__, undo);
  }
  trig_src.fire_postop(SUM_Activity());
  trig_dst.fire_postop(SUM_Activity());
  return 0;
}

// ---- tasks ----

int SUM_Activity::set_tasks(const SUM_TaskList& tasks) const {
  SUM_Trace t("SUM_Activity::set_tasks");
  SUM_ACT_GUARD();
  if (!vob().supports_fc_objs()) return SUM_FAILED;
  std::vector<const char*> uris;
  for (unsigned i = 0; i < tasks.length(); i++) uris.push_back(tasks[i].uri());
  int st = vob_wkf_activity_set_tasks(vob().handle(), dbid(), static_cast<int>(uris.size()),
                                      uris.data());
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::add_task(const SUM_Task& task) const {
  SUM_Trace t("SUM_Activity::add_task");
  SUM_ACT_GUARD();
  if (!vob().supports_fc_objs()) return SUM_FAILED;
  int st = vob_wkf_activity_add_task(vob().handle(), dbid(), task.uri());
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::rm_task(const SUM_Task& task) const {
  SUM_Trace t("SUM_Activity::rm_task");
  SUM_ACT_GUARD();
  if (!vob().supports_fc_objs()) return SUM_FAILED;
  int st = vob_wkf_activity_rm_task(vob().handle(), dbid(), task.uri());
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::clear_task() const {
  SUM_Trace t("SUM_Activity::clear_task");
  SUM_ACT_GUARD();
  if (!vob().supports_fc_objs()) return SUM_FAILED;
  int st = vob_wkf_activity_clear_tasks(vob().handle(), dbid());
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::get_tasks(SUM_TaskList& out) const {
  SUM_Trace t("SUM_Activity::get_tasks");
  SUM_ACT_GUARD();
  if (!vob().supports_fc_objs()) return 0;
  SUM_VobCursor cursor(vob());
  char* batch[kTaskBatch] = {};
  for (;;) {
    int n = 0;
    int st =
        vob_wkf_activity_get_tasks(vob().handle(), dbid(), &cursor.handle(), kTaskBatch, batch, &n);
    if (st) return failed(t, __LINE__, st);
    if (cursor.is_null()) break;
    // Every stored text comes back, whatever its form: the integration
    // layer names tasks "id@provider" as well as by URI.
    for (int i = 0; i < n; i++)
      if (batch[i] && *batch[i]) out.append(SUM_Task(SUM_String(batch[i])));
    vob_wkf_activity_free_tasks(vob().handle(), n, batch);
  }
  return 0;
}

int SUM_Activity::has_task(int& has) const {
  SUM_Trace t("SUM_Activity::has_task");
  SUM_ACT_GUARD();
  has = 0;
  SUM_TaskList list;
  int st = get_tasks(list);
  if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  has = list.is_empty() ? 0 : 1;
  return 0;
}

int sum_task_uri_is_valid(const char* text, size_t length) {
  if (!text || length == 0 || length > 2048) return 0;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  size_t i = 1;
  while (i < length && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                        text[i] == '-' || text[i] == '.'))
    i++;
  if (i >= length || text[i] != ':') return 0;
  for (size_t k = i + 1; k < length; k++) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if (c <= 0x20 || c == 0x7f) return 0;
  }
  return 1;
}
