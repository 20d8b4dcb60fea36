// sum_stream.cpp - SUM_Stream: conversion and selectors, naming with the
// change-stream trigger, its project, parent and child streams, branch
// type, mastership, deliver and rebase targets, recorded delivers and the
// move of mastership of everything a stream owns.
//
// Both storage schemes keep one record per stream (its parent: the
// project or the stream it was made from), so the relations are read from
// it in either; the schemes differ in how an object is recognised, named
// and titled.
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_folder.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_utl_name.h"
#include "sum/sum_vob_cursor.h"
#include "sum_id_iter.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"

namespace {

enum {
  MSG_MASTERSHIP_DONE = 33,
  MSG_MASTERSHIP_SOME = 34,
  MSG_BRTYPE_BY_HAND = 35,
  MSG_MASTERED_ELSEWHERE = 41,
  MSG_TARGET_REPLICA = 43,
  MSG_NOT_REPLICATED = 45,
  MSG_TARGET_SELF = 46,
  MSG_ACTIVITY_ELSEWHERE = 47,
  MSG_OVERRIDE = 48,
  MSG_ASSOCIATED = 49,
  MSG_MODEL_UNKNOWN = 53,
  MSG_MODEL_SIMPLE = 54,
  MSG_TWO_REPLICAS = 85,
};
enum { OP_CH_STREAM = 97 };
constexpr vob_mtype_t kStreamMtype = 39;
constexpr vob_mtype_t kNodeMtype = 28;
constexpr vob_wkobj_t kDeliveredHltype = 23;
const char* const kDeliverTarget = "WKF_DELIVER_TGT";

#define SUM_STREAM_GUARD() \
  if (is_null()) return SUM_LOG_INT_ERROR()

void say(int kind, int index, const char* a = nullptr, const char* b = nullptr,
         const char* c = nullptr) {
  imsg_print(kind, _sum_stream_sum_msg_table_adr(), index, a, b, c);
}

}  // namespace

SUM_BranchType SUM_BranchType::convert(const SUM_VobObject& object) {
  vob_mtype_t m = 0;
  if (object.is_null() || object.metatype(m) || m != 14) return SUM_BranchType();
  return SUM_BranchType(object.vob(), object.dbid());
}

SUM_Stream SUM_Stream::convert(const SUM_VobObject& object) {
  if (!sum__is_method_kind(object, kStreamMtype, VOB_WKOBJ_ACTYPE_STREAM)) return SUM_Stream();
  return SUM_Stream(object.vob(), object.dbid());
}

int SUM_Stream::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                        SUM_Stream& out) {
  if (sum__selector_of_other_kind(selector, VOB_OBJSEL_STREAM)) return SUM_FAILED;
  return construct_from_selector(selector, vob, 0, out);
}

int SUM_Stream::project(SUM_Project& out) const {
  SUM_Trace t("SUM_Stream::project");
  SUM_STREAM_GUARD();
  uint32_t p = 0;
  // The stream's record names its project in either scheme.
  int st = vob_wkf_stream_get_project(vob().handle(), dbid(), &p);
  if (st) return st;
  out = vob().supports_fc_objs() ? SUM_Project(vob(), p)
                                 : SUM_Project::convert(SUM_VobObject(vob(), p));
  return out.is_null() ? SUM_FAILED : 0;
}

int SUM_Stream::is_integration_stream(int& answer) const {
  SUM_Trace t("SUM_Stream::is_integration_stream");
  SUM_STREAM_GUARD();
  SUM_Project p;
  int st = project(p);
  if (st) return st;
  SUM_Stream s;
  st = p.default_integration_stream(s);
  if (st == SUM_NOT_FOUND) {
    answer = 0;
    return 0;
  }
  if (st) return st;
  if (s.vob() != vob()) {
    answer = 0;
    say(IMSG_ERROR, MSG_TWO_REPLICAS);
    return SUM_NOT_FOUND;
  }
  answer = s == *this ? 1 : 0;
  return 0;
}

// A read-only stream is one made without a branch type: it can select
// versions but never record new ones. Locking a stream does not make it so.
int SUM_Stream::is_read_only(int& answer) const {
  SUM_STREAM_GUARD();
  answer = 0;
  SUM_BranchType brtype;
  int st = branch_type(brtype);
  if (st == SUM_NOT_FOUND) {
    answer = 1;
    return 0;
  }
  return st;
}

namespace {

// The stream's activities' identities, 32 a read, each batch given to take.
template <class Take>
int each_activity_batch(const SUM_Stream& s, Take&& take) {
  SUM_VobCursor cursor(s.vob());
  uint32_t ids[32];
  int n = 0;
  do {
    int st = vob_wkf_stream_next_child_activities(s.vob().handle(), s.dbid(), &cursor.handle(), 32,
                                                  ids, &n);
    if (st) return st;
    take(ids, n);
  } while (n);
  return 0;
}

}  // namespace

int SUM_Stream::activities(SUM_ActivityList& out) const {
  SUM_Trace t("SUM_Stream::activities");
  SUM_STREAM_GUARD();
  return each_activity_batch(*this, [&](const uint32_t* ids, int n) {
    for (int i = 0; i < n; i++) out.append(SUM_Activity(vob(), ids[i]));
  });
}

int SUM_Stream::activity_ids(std::vector<uint32_t>& out) const {
  SUM_Trace t("SUM_Stream::activity_ids");
  out.clear();
  SUM_STREAM_GUARD();
  return each_activity_batch(
      *this, [&](const uint32_t* ids, int n) { out.insert(out.end(), ids, ids + n); });
}

// ---- naming ----

int SUM_Stream::set_name(const char* name, const char* comment) {
  SUM_Trace t("SUM_Stream::set_name");
  SUM_STREAM_GUARD();
  const SUM_String n(name ? name : "");
  if (!sum_utl_is_ok_name(n) ||
      !sum_utl_is_unique_name(n, vob().supports_fc_objs() ? kStreamMtype : kNodeMtype, vob()))
    return SUM_FAILED;
  SUM_TrigChStream trigger(*this, "", comment ? comment : "");
  int st = trigger.fire_preop();
  if (st) return st;
  st = SUM_NamedObject::set_name(name, comment);
  if (st) return st;
  trigger.fire_postop(SUM_Stream());
  return 0;
}

extern "C" int sum_stream_set_name(uint32_t object, vob_vob_h_t_struct* vob, const char* name,
                                   const char* comment) {
  SUM_Vob v;
  int st = SUM_Vob::construct_from_handle(vob, v);
  if (st) return st;
  SUM_Stream stream(v, object);
  SUM_NamedObject& named = stream;  // the virtual slot
  return named.set_name(name, comment);
}

int SUM_Stream::title(SUM_String& out) const {
  SUM_STREAM_GUARD();
  if (vob().supports_fc_objs()) return name(out);
  const vob_act_info_t* i = info(0x1);
  if (!i) return SUM_FAILED;
  out = i->title ? i->title : "";
  return 0;
}

int SUM_Stream::set_title(const char* title, const char* comment, vob_op_t) {
  SUM_Trace t("SUM_Stream::set_title");
  SUM_STREAM_GUARD();
  int st = check_permission();
  if (st) return st;
  if (vob().supports_fc_objs()) return set_name(title, comment);
  SUM_TrigChStream trigger(*this, "", comment ? comment : "");
  if ((st = trigger.fire_preop())) return st;
  SUM_EventInfo ev(comment, vob(), OP_CH_STREAM);
  st = vob_act_set_title(vob().handle(), dbid(), title ? title : "", ev);
  if (st) return st;
  trigger.fire_postop(SUM_Stream());
  return 0;
}

int SUM_Stream::set_display_name(const char* name, const char* comment) {
  return set_title(name, comment, 0);
}

// ---- relations ----

int SUM_Stream::branch_type(SUM_BranchType& out) const {
  SUM_Trace t("SUM_Stream::branch_type");
  SUM_STREAM_GUARD();
  SUM_VobObject obj;
  int st = single_hyperlinked_object(VOB_WKOBJ_HLTYPE_STREAM_BRTYPE, obj, 1);
  if (st) return st;
  out = SUM_BranchType::convert(obj);
  return out.is_null() ? SUM_FAILED : 0;
}

int SUM_Stream::child_stream_ids(std::vector<uint32_t>& out) const {
  SUM_Trace t("SUM_Stream::child_stream_ids");
  out.clear();
  SUM_STREAM_GUARD();
  // The reads of child_streams(0): a read may come back empty while its
  // cursor stays open.
  SUM_VobCursor cursor(vob());
  uint32_t ids[32];
  do {
    int n = 0;
    int st =
        vob_wkf_stream_next_child_streams(vob().handle(), dbid(), 0, &cursor.handle(), 32, ids, &n);
    if (st) return st;
    out.insert(out.end(), ids, ids + n);
  } while (!cursor.is_null());
  return 0;
}

SUM_StreamIter* SUM_Stream::child_streams(int recursive) const {
  const unsigned id = dbid();
  auto read = [id, recursive](vob_vob_h_t_struct* h, vob_cursor_h_t_struct** c, int max,
                              uint32_t* out, int* n) {
    return vob_wkf_stream_next_child_streams(h, id, recursive, c, max, out, n);
  };
  auto make = [](const SUM_Vob& v, unsigned d) { return SUM_Stream(v, d); };
  return new SUM_IdIter<SUM_StreamIter, SUM_Stream>(vob(), read, make, false,
                                                    is_null() ? SUM_INT_ERROR : 0);
}

int SUM_Stream::streams(SUM_StreamList& out, int recursive) const {
  SUM_Trace t("SUM_Stream::streams");
  SUM_STREAM_GUARD();
  if (!recursive) out.clear();
  SUM_StreamIter* it = child_streams(recursive);
  for (it->first(); !it->is_done(); it->next()) out.append(it->current_item());
  int st = it->status();
  delete it;
  return st;
}

int SUM_Stream::check_local_mastership(int quiet, int& local) const {
  SUM_Trace t("SUM_Stream::check_local_mastership");
  SUM_STREAM_GUARD();
  SUM_Replica master, current;
  int st = has_local_mastership(local, master, current);
  if (st) return st;
  if (!local && !quiet) {
    SUM_String a(any_name()), b(master.any_name()), c(current.any_name());
    say(IMSG_WARNING, MSG_MASTERED_ELSEWHERE, a, b, c);
  }
  return 0;
}

// The repository decides who may change a stream (its creator, the
// repository's owner, the superuser or the administrators' group), unless
// the policy leaves changing it to every user.
int SUM_Stream::check_permission() const {
  SUM_STREAM_GUARD();
  SUM_String open;
  if (policy_in_context(SUM_POLICY_CHSTREAM_UNRESTRICTED, open) == 0 && open == "ENABLED") return 0;
  const uint32_t ids[1] = {dbid()};
  return vob().supports_fc_objs() ? vob_obj_wkf_check_permission(vob().handle(), 1, ids)
                                  : vob_act_check_permission(vob().handle(), 1, ids);
}

// ---- targets ----

int SUM_Stream::deliver_stream(SUM_Stream& target) const {
  SUM_Trace t("SUM_Stream::deliver_stream");
  SUM_STREAM_GUARD();
  int integration = 0, read_only = 0;
  int st = is_integration_stream(integration);
  if (st == 0) st = is_read_only(read_only);
  if (st) return st;
  if (read_only) return SUM_NOT_FOUND;
  if (!integration) return parent_stream(target);
  SUM_String sel;
  if ((st = pvar(kDeliverTarget, sel))) return st;
  if (sel.IsEmpty()) return 0;
  return construct_from_selector(sel, SUM_Vob(), 0, target);
}

int SUM_Stream::set_deliver_stream(const SUM_Stream& target, const char* comment,
                                   int fire_triggers) {
  SUM_Trace t("SUM_Stream::set_deliver_stream");
  SUM_STREAM_GUARD();
  SUM_TrigChStream trigger(*this, "", comment ? comment : "");
  int integration = 0;
  int st = is_integration_stream(integration);
  if (st) return st;
  if (!integration) return SUM_LOG_INT_ERROR();
  if (fire_triggers && (st = trigger.fire_preop())) return st;
  if ((st = check_permission())) return st;
  SUM_String value;
  if (!target.is_null()) {
    int local = 0;
    if ((st = target.check_local_mastership(1, local))) return st;
    if (!local) {
      say(IMSG_ERROR, MSG_TARGET_REPLICA);
      return SUM_FAILED;
    }
    if (target == *this) {
      say(IMSG_ERROR, MSG_TARGET_SELF);
      return SUM_FAILED;
    }
    SUM_Project p;
    int simple = 0;
    st = project(p);
    if (st == 0) st = p.is_single_stream_project(simple);
    if (st) {
      SUM_String n(any_name());
      say(IMSG_ERROR, MSG_MODEL_UNKNOWN, n);
      return st;
    }
    if (simple) {
      SUM_String n(any_name());
      say(IMSG_ERROR, MSG_MODEL_SIMPLE, n);
      return SUM_FAILED;
    }
    if ((st = target.univ_selector(value))) return st;
  }
  if ((st = set_pvar(kDeliverTarget, value, 0, comment))) return st;
  if (fire_triggers) trigger.fire_postop(SUM_Stream());
  return 0;
}

int SUM_Stream::rebase_stream(SUM_Stream& source) const {
  SUM_STREAM_GUARD();
  int below = 0;
  int st = vob().is_feature_level_lt(3, below);
  if (st) return st;
  if (!below) return parent_stream(source);
  SUM_Project p;
  if ((st = project(p))) return st;
  return p.default_rebase_stream(source);
}

// ---- recorded delivers ----

int SUM_Stream::record_deliver(const SUM_BaselineList& baselines, const SUM_View& view,
                               const char* comment) {
  SUM_Trace t("SUM_Stream::record_deliver");
  SUM_STREAM_GUARD();
  SUM_String tag;
  view.tag(tag, 1);
  for (unsigned i = 0; i < baselines.length(); i++) {
    SUM_Component comp;
    SUM_Timeline timeline;
    int st = baselines[i].component(comp);
    if (st == 0) st = component_timeline(comp, timeline);
    if (st) return st;
    int linked = 0;
    SUM_VobObjectIter* it = baselines[i].hyperlinked_objects(kDeliveredHltype, 1);
    for (it->first(); !it->is_done() && !linked; it->next())
      if (it->current_item() == timeline) linked = 1;
    st = it->status();
    delete it;
    if (st) return st;
    if (linked) continue;
    const char* tv = tag.IsEmpty() ? nullptr : static_cast<const char*>(tag);
    st = baselines[i].create_hyperlink_to(timeline, kDeliveredHltype, tv, tv, comment);
    if (st) return st;
  }
  return 0;
}

int SUM_Stream::undo_recorded_deliver(const SUM_BaselineList& baselines, const SUM_View& view,
                                      const char* comment) {
  SUM_Trace t("SUM_Stream::undo_recorded_deliver");
  SUM_STREAM_GUARD();
  SUM_String tag;
  view.tag(tag, 1);
  for (unsigned i = 0; i < baselines.length(); i++) {
    SUM_Component comp;
    SUM_Timeline timeline;
    int st = baselines[i].component(comp);
    if (st) return st;
    st = component_timeline(comp, timeline);
    if (st == SUM_NOT_FOUND) continue;
    if (st) return st;
    int linked = 0;
    SUM_VobObjectIter* it = baselines[i].hyperlinked_objects(kDeliveredHltype, 1);
    for (it->first(); !it->is_done() && !linked; it->next())
      if (it->current_item() == timeline) linked = 1;
    delete it;
    if (!linked) continue;
    const char* tv = tag.IsEmpty() ? nullptr : static_cast<const char*>(tag);
    st = baselines[i].remove_hyperlink_to(timeline, kDeliveredHltype, tv, comment);
    if (st) return st;
  }
  return 0;
}

// ---- mastership ----

int SUM_Stream::chmaster_all(const SUM_Replica& replica, int override, const char* comment) {
  SUM_Trace t("SUM_Stream::chmaster_all");
  SUM_STREAM_GUARD();
  int replicated = 0;
  int st = vob().is_replicated(replicated);
  if (st) return st;
  if (!replicated) {
    say(IMSG_WARNING, MSG_NOT_REPLICATED);
    return 0;
  }
  if ((st = check_permission())) return st;
  SUM_Replica before;
  if ((st = master(before))) return st;
  st = chmaster(replica, comment, 0);
  if (st && !override) return st;
  bool incomplete = false, internal = false;
  SUM_ActivityList acts;
  if (activities(acts)) internal = true;
  for (unsigned i = 0; i < acts.length(); i++) {
    SUM_Replica m;
    if (acts[i].master(m)) {
      internal = true;
      continue;
    }
    if (m != before) {
      SUM_String a(acts[i].any_name()), r(m.any_name());
      say(IMSG_WARNING, MSG_ACTIVITY_ELSEWHERE, a, r);
      continue;
    }
    if (acts[i].chmaster(replica, comment, 0)) incomplete = true;
  }
  SUM_TimelineList timelines;
  if (component_timelines(timelines)) internal = true;
  for (unsigned i = 0; i < timelines.length(); i++)
    if (timelines[i].chmaster(replica, comment, 0)) internal = true;
  int read_only = 0;
  if (is_read_only(read_only)) internal = true, read_only = 0;
  SUM_BranchType brtype;
  bool foreign = false, brtype_read = false;
  if (!read_only) {
    if (branch_type(brtype)) {
      say(IMSG_ERROR, MSG_ASSOCIATED);
      internal = false, incomplete = true;
    } else {
      brtype_read = true;
      foreign = brtype.vob() != vob();
      if (!foreign && brtype.chmaster(replica, comment, 0)) incomplete = true;
    }
  }
  int result = 0;
  if (internal) say(IMSG_ERROR, MSG_ASSOCIATED);
  if (!internal && !incomplete) {
    SUM_String n(any_name());
    say(IMSG_OUTPUT, MSG_MASTERSHIP_DONE, n);
  } else if (override) {
    say(IMSG_OUTPUT, MSG_OVERRIDE);
  } else {
    say(IMSG_ERROR, MSG_MASTERSHIP_SOME);
    result = SUM_FAILED;
  }
  if (read_only || !brtype_read) return result;
  if (foreign) {
    say(IMSG_OUTPUT, MSG_BRTYPE_BY_HAND);
    SUM_String sel;
    if (brtype.selector(1, sel) == 0)
      imsg_print(IMSG_OUTPUT, nullptr, -1, "\t%s\n", static_cast<const char*>(sel));
  }
  return result;
}

int SUM_Stream::child_streams_local_mastership(int& all_local) const {
  SUM_STREAM_GUARD();
  SUM_StreamList all;
  int st = streams(all, 1);
  if (st) return st;
  for (unsigned i = 0; i < all.length(); i++) {
    int local = 0;
    if ((st = all[i].check_local_mastership(1, local))) return st;
    if (!local) {
      all_local = 0;
      return 0;
    }
  }
  all_local = 1;
  return 0;
}

int SUM_Stream::set_fdn_closure_bls(const SUM_BaselineList& baselines) {
  m_fdn_closure_bls = std::make_shared<const SUM_BaselineList>(baselines);
  return 0;
}

int SUM_Stream::get_fdn_closure_bls(SUM_BaselineList& out) const {
  if (m_fdn_closure_bls)
    out = *m_fdn_closure_bls;
  else
    out = SUM_BaselineList();
  return 0;
}
