// sum_stream_create.cpp - making a stream: the checks on the project and the
// parent, the make-stream triggers, the stored stream with its branch type
// and first configuration, and the removal of a half-made stream.
#include <cstring>
#include <string>

#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_config_change.h"
#include "sum/sum_event_info.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_template.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_utl_name.h"
#include "sum/sum_timeline.h"
#include "sum_int_error.h"
#include "sum_template_int.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

enum {
  MSG_RM_INCOMPLETE = 23,
  MSG_POLICY = 38,
  MSG_PARENT_RO = 51,
  MSG_RO_POLICY = 52,
  MSG_RO_OLD_PVOB = 55,
  MSG_NO_TARGET_DEV = 60,
  MSG_SINGLE_STREAM = 61,
  MSG_HAS_INTEGRATION = 62,
  MSG_NO_TARGET = 63,
  MSG_PARENT_MODCOMPS = 81,
  MSG_DEV_CHILD_OLD_PVOB = 93,
};

constexpr vob_mtype_t kStreamMtype = 39;
constexpr vob_mtype_t kNodeMtype = 28;
constexpr vob_op_t kOpMkStream = 96;

void say(int kind, int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(kind, _sum_stream_sum_msg_table_adr(), index, a, b, nullptr);
}

// Takes back what a failed creation made: the configuration's timelines,
// the branch type with its link, and the stream itself, so that the same
// name can be used again.
int undo_create(const SUM_Stream& s, const SUM_BranchType& brtype, bool keep_used_type = false) {
  const SUM_Vob& vob = s.vob();
  int st = 0;
  SUM_TimelineList tls;
  if (s.component_timelines(tls) == 0)
    for (unsigned i = 0; i < tls.length(); ++i)
      if (SUM_Timeline::destroy(tls[i]) && st == 0) st = SUM_FAILED;
  SUM_EventInfo ev(nullptr, vob, 0);
  if (!brtype.is_null()) {
    s.remove_hyperlink_to(brtype, VOB_WKOBJ_HLTYPE_STREAM_BRTYPE, nullptr, nullptr);
    SUM_EventInfo bev(nullptr, brtype.vob(), 0);
    if (vob_brtype_delete(brtype.vob().handle(), brtype.dbid(), bev) && st == 0 && !keep_used_type)
      st = SUM_FAILED;
  }
  if (vob_wkf_stream_delete(vob.handle(), s.dbid(), ev) && st == 0) st = SUM_FAILED;
  return st;
}

// The refusals that come before any trigger fires and before any change.
int check_create(const char* name, SUM_Project& project, const SUM_Stream& parent,
                 SUM_NewConfig& config, int read_only) {
  const SUM_Vob& pvob = project.vob();
  const int fc = pvob.supports_fc_objs();
  int valid = 0;
  int st = config.is_valid(valid);
  if (st) return st;
  if (!valid) return SUM_LOG_INT_ERROR();
  // The name checks of a rename: no name reaches a config spec unchecked.
  const SUM_String n(name ? name : "");
  if (!sum_utl_is_ok_name(n) || !sum_utl_is_unique_name(n, fc ? kStreamMtype : kNodeMtype, pvob))
    return SUM_FAILED;
  int old_pvob = 0;
  if ((st = pvob.is_feature_level_lt(3, old_pvob))) return st;
  if (old_pvob && read_only) {
    say(IMSG_ERROR, MSG_RO_OLD_PVOB, pvob.any_name());
    return SUM_FAILED;
  }
  if (!parent.is_null()) {
    int ro = 0, mod = 0;
    if ((st = parent.is_read_only(ro))) return st;
    SUM_String pn;
    parent.name(pn);
    if (ro) {
      say(IMSG_ERROR, MSG_PARENT_RO, pn);
      return SUM_FAILED;
    }
    if ((st = parent.pvar_exists("SUM_STREAM_MOD_COMPS", mod))) return st;
    if (mod) {
      say(IMSG_ERROR, MSG_PARENT_MODCOMPS, pn);
      return SUM_FAILED;
    }
    // Below feature level 3 only the integration stream has children:
    // refused before any trigger fires rather than reported as made.
    if (old_pvob) {
      int integ = 0;
      if ((st = parent.is_integration_stream(integ))) return st;
      if (!integ) {
        say(IMSG_ERROR, MSG_DEV_CHILD_OLD_PVOB, pn, pvob.any_name());
        return SUM_FAILED;
      }
    }
  }
  if (!fc) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "Streams of the older repository scheme cannot be made by this build.\n");
    return SUM_FAILED;
  }
  return 0;
}

// No name: the first free "stream_<n>" ("stream_template_<n>" for the
// stream template).
int generated_name(const SUM_Project& project, const char* title, SUM_String& out) {
  const bool templ = title && std::strcmp(title, SUM_STREAM_TEMPLATE_MARKER) == 0;
  return sum_utl_generated_name(templ ? "stream_template" : "stream", VOB_OBJSEL_STREAM,
                                project.vob(), out);
}

}  // namespace

int SUM_Stream::create(const char* name, const char* title, SUM_Project& project,
                       const SUM_Stream& parent, SUM_NewConfig& config, const char* text,
                       const char* comment, int read_only, SUM_Stream& out) {
  if (project.is_null()) return SUM_LOG_INT_ERROR();
  SUM_String generated;
  if (!name) {
    int st = generated_name(project, title, generated);
    if (st) return st;
    name = generated;
  }
  return pvt_create(name, project, parent, config, text, comment, read_only, 1, out, title);
}

int SUM_Stream::create_extended(const char* name, SUM_Project& project, const SUM_Stream& parent,
                                SUM_NewConfig& config, const char* text, const char* comment,
                                SUM_Stream& out, int read_only, int integration, const char* target,
                                int enable_count, char** enable, int disable_count, char** disable,
                                const char* title) {
  SUM_Trace t("SUM_Stream::create_extended");
  if (project.is_null()) return SUM_LOG_INT_ERROR();
  SUM_String generated;
  if (!name) {
    int st = generated_name(project, title, generated);
    if (st) return st;
    name = generated;
  }
  int warned = 0;
  SUM_Stream target_stream;
  if (target && *target) {
    if (!integration) {
      say(IMSG_ERROR, MSG_NO_TARGET_DEV);
      return SUM_FAILED;
    }
    int single = 0;
    int st = project.is_single_stream_project(single);
    if (st) return st;
    if (single) {
      SUM_String pn;
      project.name(pn);
      say(IMSG_WARNING, MSG_SINGLE_STREAM, pn);
      warned = 1;
    } else if (SUM_Stream::construct_from_selector(SUM_String(target), SUM_Vob(), 0,
                                                   target_stream)) {
      say(IMSG_WARNING, MSG_NO_TARGET, target);
      target_stream = SUM_Stream();
      warned = 1;
    }
  }
  if (integration) {
    SUM_Stream have;
    int st = project.default_integration_stream(have);
    if (st == 0) {
      SUM_String pn, sn;
      project.name(pn);
      have.name(sn);
      say(IMSG_ERROR, MSG_HAS_INTEGRATION, pn, sn);
      return SUM_FAILED;
    }
    if (st != SUM_NOT_FOUND) return st;
  }
  int st = check_create(name, project, parent, config, read_only);
  if (st) return st;
  SUM_TrigMkStream pre_project(project, parent, 0, comment);
  st = pre_project.fire_preop();
  if (st) return st;
  if (!parent.is_null()) {
    SUM_TrigMkStream pre_parent(project, parent, 1, comment);
    if ((st = pre_parent.fire_preop())) return st;
  }
  SUM_Stream made;
  st = pvt_create(name, project, parent, config, text, comment, read_only, 0, made, title);
  if (st) return st;
  out = made;
  if (integration && project.set_default_integration_stream(made, 0) != 0) return 1033;
  if (!target_stream.is_null() && made.set_deliver_stream(target_stream, nullptr, 0)) warned = 1;
  if (enable_count > 0 || disable_count > 0) {
    SUM_String sn;
    made.name(sn);
    if (read_only) {
      say(IMSG_WARNING, MSG_RO_POLICY, sn);
    } else {
      // The stream's own list with the named ones switched; "nothing to
      // change" (1067) is no warning.
      int level = 0;
      SUM_PolicyList list;
      int pst = made.vob().feature_level(level);
      if (pst == 0) pst = made.policy(list);
      int on = pst ? pst : SUM_Policy::enable_policies(list, enable_count, enable, level);
      int off = pst || disable_count <= 0
                    ? SUM_POLICY_UNCHANGED
                    : SUM_Policy::disable_policies(list, disable_count, disable, level);
      if (pst || (on && on != SUM_POLICY_UNCHANGED) || (off && off != SUM_POLICY_UNCHANGED) ||
          ((on == 0 || off == 0) && made.set_policy(list, comment, 0))) {
        say(IMSG_WARNING, MSG_POLICY, sn);
        warned = 1;
      }
    }
  }
  SUM_TrigMkStream post_project(project, parent, 0, comment);
  post_project.fire_postop(made);
  if (!parent.is_null()) {
    SUM_TrigMkStream post_parent(project, parent, 1, comment);
    post_parent.fire_postop(made);
  }
  return warned ? 1033 : 0;
}

int SUM_Stream::pvt_create(const char* name, SUM_Project& project, const SUM_Stream& parent,
                           SUM_NewConfig& config, const char* text, const char* comment,
                           int read_only, int fire_triggers, SUM_Stream& out, const char* title) {
  SUM_Trace t("SUM_Stream::pvt_create");
  (void)text;
  (void)title;
  const SUM_Vob& pvob = project.vob();
  int st = check_create(name, project, parent, config, read_only);
  if (st) return st;
  const SUM_String n(name ? name : "");
  int templ = 0;
  project.is_template_project(templ);
  if (templ && (st = SUM_Project::check_templ_permission(pvob.handle(), project.dbid()))) return st;
  if (fire_triggers) {
    SUM_TrigMkStream pre_project(project, parent, 0, comment);
    if ((st = pre_project.fire_preop())) return st;
    if (!parent.is_null()) {
      SUM_TrigMkStream pre_parent(project, parent, 1, comment);
      if ((st = pre_parent.fire_preop())) return st;
    }
  }
  // The branch type lives in the project repository's administrative
  // repository, whose global types every component repository below it
  // copies at checkout; without one the project repository is its own.
  SUM_Vob admin;
  st = pvob.admin_vob(admin, 1);
  if (st == SUM_NOT_FOUND) {
    admin = pvob;
    st = 0;
  }
  if (st) return st;
  uint32_t id = 0;
  {
    SUM_EventInfo ev(comment, pvob, kOpMkStream);
    st = vob_wkf_stream_create_in(
        pvob.handle(), n, parent.is_null() ? project.dbid() : parent.dbid(), templ, ev, &id);
  }
  if (st) return st;
  SUM_Stream s(pvob, id);
  SUM_BranchType brtype;
  if (!read_only) {
    SUM_EventInfo ev(comment, admin, 0);
    uint32_t type = 0, hl = 0;
    // Global from its making, so that a checkout in a component's own
    // repository can make its local copy of the stream's branch type.
    st = vob_brtype_create_with_pop(admin.handle(), n, 1, 1, 0, kOpMkStream, text, ev, &type);
    if (st == 0) {
      brtype = SUM_BranchType(admin, type);
      SUM_EventInfo sev(comment, pvob, 0);
      st = vob_wkf_stream_bind_brtype(pvob.handle(), id, admin.handle(), type, sev, &hl);
    }
  }
  if (st == 0) st = config.new_stream_commit(s);
  // An integration stream recommends its foundation from the start.
  int old_level = 1;
  if (st == 0 && config.is_integration() && pvob.is_feature_level_lt(3, old_level) == 0 &&
      !old_level) {
    SUM_BaselineList fdn;
    int incomplete = 0;
    st = s.foundation_baselines(fdn, incomplete);
    if (st == 0 && incomplete) st = SUM_FAILED;
    if (st == 0 && fdn.length() > 0) st = s.set_recbls(fdn, comment, 0);
  }
  if (st) {
    if (undo_create(s, brtype)) say(IMSG_ERROR, MSG_RM_INCOMPLETE);
    return st;
  }
  out = s;
  // Policies the project leaves to its streams start as the stream
  // template has them.
  sum__stream_template_policies(s, comment);
  if (fire_triggers) {
    SUM_TrigMkStream post_project(project, parent, 0, comment);
    post_project.fire_postop(s);
    if (!parent.is_null()) {
      SUM_TrigMkStream post_parent(project, parent, 1, comment);
      post_parent.fire_postop(s);
    }
  }
  return 0;
}
