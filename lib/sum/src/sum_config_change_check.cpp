// sum_config_change_check.cpp - the checks of a foundation change and the
// texts of its status.  A refused move is no failure: the check returns 0
// and leaves the reason in the change's status; a nonzero status is a
// failed call, or 1072 for an object the check needs and does not have.
#include <cstring>

#include "sum/sum_activity.h"
#include "sum/sum_foundation.h"
#include "sum/sum_version.h"
#include "sum_config_change_int.h"
#include "sum_int_error.h"
#include "vob/vob.h"

namespace {

using sum_cc::failed;

const char* const kKindNames[SUM_FoundationChange::KIND_COUNT] = {
    "none",     "add",      "remove",           "forward",
    "backward", "sideways", "changing_implied", "rootless_sideways"};

// Room for the longest text with two long names; one buffer per class, the
// library runs its method calls on one thread.
constexpr size_t kMsgBufSize = 153600;

SUM_String format(char* buf, int index, const SUM_String& a, const SUM_String& b,
                  const SUM_String& c = SUM_String()) {
  imsg_snprintf(buf, kMsgBufSize, _sum_config_change_sum_msg_table_adr(), index,
                static_cast<const char*>(a), static_cast<const char*>(b),
                static_cast<const char*>(c));
  return SUM_String(buf);
}

// The stream of the baseline's timeline; "not found" is an answer.
int baseline_stream(const SUM_Baseline& b, SUM_Stream& out) {
  out = SUM_Stream();
  int st = b.stream(out);
  if (st == SUM_NOT_FOUND) {
    out = SUM_Stream();
    return 0;
  }
  return st;
}

int old_repository(const SUM_Baseline& b, int& old) {
  return b.vob().is_feature_level_lt(3, old);
}

int project_of(const SUM_Stream& s, SUM_Project& out) {
  out = SUM_Project();
  return s.project(out);
}

// The stream's foundation as a foundation object; unavailable is set when
// some of its baselines cannot be read.
int stream_foundation(const SUM_Stream& s, SUM_Foundation& out, int& unavailable) {
  SUM_BaselineList bls;
  int st = s.foundation_baselines(bls, unavailable);
  if (st == 0) st = SUM_Foundation::construct_from_baselines(bls, out);
  return st;
}

// The project comparison of a baseline from another project: whether the
// foundation baseline of comp in the default integration stream of project
// `of` came from a stream of a project other than `theirs` (an import
// baseline never did; nor an initial one when initial_passes), with the two
// trace lines that say which.
int foundation_from_other_project(const SUM_Trace& t, const SUM_Project& of,
                                  const SUM_Component& comp, const SUM_Project& theirs,
                                  bool initial_passes, bool& other) {
  other = false;
  SUM_Stream d;
  SUM_Foundation dfdn;
  SUM_Baseline q;
  int dunavailable = 0;
  int st = 0;
  if ((st = of.default_integration_stream(d)) != 0 ||
      (st = stream_foundation(d, dfdn, dunavailable)) != 0 ||
      (st = dfdn.lookup_component(comp, q)) != 0)
    return failed(t, __LINE__, st);
  int import = 0, initial = 0;
  if ((st = q.is_import(import)) != 0 || (initial_passes && (st = q.is_initial(initial)) != 0))
    return failed(t, __LINE__, st);
  if (import || initial) return 0;
  SUM_Stream ts;
  SUM_Project tp;
  if ((st = baseline_stream(q, ts)) != 0) return failed(t, __LINE__, st);
  if (!ts.is_null() && (st = project_of(ts, tp)) != 0) return failed(t, __LINE__, st);
  if (tp == theirs) return 0;
  t.info(2, "\nFDN BASELINE PROJECT:%s FDN BL PROJECT DBID:%d\n",
         static_cast<const char*>(sum_cc::name_of(tp)), static_cast<int>(tp.dbid()));
  t.info(2, "\nNEW BASELINE PROJECT:%s NEW BL PROJECT DBID:%d\n",
         static_cast<const char*>(sum_cc::name_of(theirs)), static_cast<int>(theirs.dbid()));
  other = true;
  return 0;
}

// Whether a version of the stream's activities lies in the component: the
// element's root directory element is the component's.
int modified_by_activities(const SUM_Stream& stream, const SUM_Component& comp, int& modified) {
  modified = 0;
  int has = 0;
  int st = comp.has_crde(has);
  if (st || !has) return st;
  SUM_Element root;
  if ((st = comp.crde(root)) != 0) return st;
  SUM_ActivityList acts;
  if ((st = stream.activities(acts)) != 0) return st;
  for (unsigned i = 0; i < acts.length() && !modified; i++) {
    SUM_VersionList vers;
    int unreadable = 0;
    if ((st = acts[i].change_set(vers, unreadable)) != 0) return st;
    for (unsigned j = 0; j < vers.length(); j++) {
      SUM_Element e;
      if ((st = vers[j].element(e)) != 0) return st;
      uint32_t crde = 0;
      if (e.vob() != root.vob() || vob_elem_get_crde(e.vob().handle(), e.dbid(), &crde) != 0)
        continue;
      if (crde == root.dbid() || e.dbid() == root.dbid()) {
        modified = 1;
        break;
      }
    }
  }
  return 0;
}

}  // namespace

// ---- kinds ----

const char* SUM_FoundationChange::kind_name(int kind) {
  return kind >= 0 && kind < KIND_COUNT ? kKindNames[kind] : nullptr;
}

int SUM_FoundationChange::kind_from_name(const char* text) {
  if (!text) return -1;
  for (int i = 0; i < KIND_COUNT; i++)
    if (strcmp(text, kKindNames[i]) == 0) return i;
  return -1;
}

SUM_String SUM_FoundationChange::status_msg() const {
  return SUM_String();
}

// ---- SUM_ConfigChange ----

SUM_String SUM_ConfigChange::status_msg() const {
  static char buf[kMsgBufSize];
  const SUM_String nbl = sum_cc::name_of(m_new), comp = sum_cc::name_of(m_component);
  switch (m_status) {
    case status_ok:
      switch (m_kind) {
        case none:
        case changing_implied:
          return format(buf, CC_OK_NOT_CHANGING, nbl, comp);
        case add:
          return format(buf, CC_OK_ADDING, nbl, comp);
        case remove:
          return format(buf, CC_OK_REMOVING, comp, SUM_String());
        case forward:
          return format(buf, CC_OK_ADVANCING, nbl, comp);
        case backward:
          return format(buf, CC_OK_REVERTING, nbl, comp);
        case sideways:
        case rootless_sideways:
          return format(buf, CC_OK_SWITCHING, nbl, comp);
        default:
          return SUM_String();
      }
    case bl_not_labeled:
      return format(buf, CC_BL_NOT_LABELED, nbl, comp);
    case bl_created_in_stream:
      return format(buf, CC_BL_CREATED_IN_STREAM, nbl, comp);
    case dev_stream_needs_parent_bl:
      return format(buf, CC_DEV_STREAM_NEEDS_PARENT_BL, nbl, comp);
    case int_stream_needs_int_bl:
      return format(buf, CC_INT_STREAM_NEEDS_INT_BL, nbl, comp);
    case remove_maybe_modified_in_project:
      return format(buf, CC_REMOVE_MAYBE_MODIFIED_IN_PROJECT, comp, SUM_String());
    case remove_modified_in_stream:
      return format(buf, CC_REMOVE_MODIFIED_IN_STREAM, comp, SUM_String());
    case revert_maybe_changed_in_project:
      return format(buf, CC_REVERT_MAYBE_CHANGED_IN_PROJECT, nbl, comp);
    case revert_changed_in_stream:
      return format(buf, CC_REVERT_CHANGED_IN_STREAM, nbl, comp);
    case switch_maybe_changed_in_project:
      return format(buf, CC_SWITCH_MAYBE_CHANGED_IN_PROJECT, nbl, comp);
    case switch_changed_in_stream:
      return format(buf, CC_SWITCH_CHANGED_IN_STREAM, nbl, comp);
    case bl_not_from_parent:
      return format(buf, CC_BL_NOT_FROM_PARENT, nbl, comp);
    case int_bl_from_own_project:
      // The catalog has no text of its own for it: the nearest refusal of
      // an integration stream says what the user must do instead.
      return format(buf, CC_INT_STREAM_NEEDS_INT_BL, nbl, comp);
    case not_appropriate_ancestor:
      return format(buf, CC_NOT_APPROPRIATE_ANCESTOR, nbl, comp);
    case not_ancestor:
      return format(buf, CC_NOT_ANCESTOR, nbl, comp);
  }
  return SUM_String();
}

int SUM_ConfigChange::validate() {
  SUM_Trace t("SUM_ConfigChange::validate");
  if (!m_config) return SUM_LOG_INT_ERROR();
  switch (m_kind) {
    case none:
    case changing_implied:
      if (m_new != m_current) return SUM_LOG_INT_ERROR();
      return 0;
    case add:
      return check_new_baseline();
    case remove:
      return check_ok_to_remove();
    case forward:
      return check_forward_or_backward();
    default:
      return SUM_LOG_INT_ERROR();
  }
}

int SUM_ConfigChange::check_new_baseline() {
  SUM_Trace t("SUM_ConfigChange::check_new_baseline");
  if (!m_config || m_new.is_null() || m_component.is_null()) return SUM_LOG_INT_ERROR();
  int labeled = 0;
  int st = m_new.is_labeled(labeled, 1);
  if (st) return failed(t, __LINE__, st);
  if (!labeled) {
    m_status = bl_not_labeled;
    return 0;
  }
  SUM_Stream bs;
  if ((st = baseline_stream(m_new, bs)) != 0) return failed(t, __LINE__, st);
  const SUM_Stream& own = m_config->stream();
  if (!bs.is_null() && !own.is_null() && bs == own) {
    m_status = bl_created_in_stream;
    return 0;
  }
  int old = 0;
  if ((st = old_repository(m_new, old)) != 0) return failed(t, __LINE__, st);
  if ((st = check_intstream_baseline()) != 0) return failed(t, __LINE__, st);
  if (old) return check_devstream_baseline();
  int has = 0;
  if ((st = m_component.has_crde(has)) != 0) return failed(t, __LINE__, st);
  if (!has) {
    if (m_kind == forward) m_kind = rootless_sideways;
    return 0;
  }
  if (!m_modifiable) {
    if (own.is_null()) return 0;
    SUM_Baseline latest;
    st = own.latest_baseline(m_component, latest);
    if (st == SUM_NOT_FOUND) {
      if (m_kind == forward) m_kind = sideways;
      return 0;
    }
    if (st) return failed(t, __LINE__, st);
  }
  return check_devstream_baseline();
}

int SUM_ConfigChange::check_intstream_baseline() {
  SUM_Trace t("SUM_ConfigChange::check_intstream_baseline");
  if (!m_config) return SUM_LOG_INT_ERROR();
  if (!m_config->is_integration_stream()) return 0;
  SUM_Stream bs;
  int old = 0;
  int st = baseline_stream(m_new, bs);
  if (st == 0) st = old_repository(m_new, old);
  if (st) return failed(t, __LINE__, st);
  if (bs.is_null()) return 0;
  if (old) {
    int integration = 0;
    if ((st = bs.is_integration_stream(integration)) != 0) return failed(t, __LINE__, st);
    if (!integration) m_status = int_stream_needs_int_bl;
    return 0;
  }
  const SUM_Stream& own = m_config->stream();
  if (own.is_null()) return 0;
  SUM_Project theirs, ours;
  if ((st = project_of(bs, theirs)) != 0 || (st = project_of(own, ours)) != 0)
    return failed(t, __LINE__, st);
  if (theirs == ours) m_status = int_bl_from_own_project;
  return 0;
}

int SUM_ConfigChange::check_devstream_baseline() {
  SUM_Trace t("SUM_ConfigChange::check_devstream_baseline");
  if (!m_config) return SUM_LOG_INT_ERROR();
  if (m_config->is_integration_stream()) return 0;
  SUM_Stream s;
  int old = 0;
  int st = baseline_stream(m_new, s);
  if (st == 0) st = old_repository(m_new, old);
  if (st) return failed(t, __LINE__, st);
  const SUM_Stream& parent = m_config->rebase_stream();
  if (!s.is_null() && !parent.is_null() && s == parent) return 0;
  if (parent.is_null()) {
    // Nothing to compare with: the stream has no parent to rebase from.
    m_status = bl_not_from_parent;
    return 0;
  }
  SUM_Foundation pfdn;
  int unavailable = 0;
  if ((st = stream_foundation(parent, pfdn, unavailable)) != 0) return failed(t, __LINE__, st);
  if (unavailable) {
    sum_cc::error(NC_FOUNDATION_UNAVAILABLE);
    return SUM_FAILED;
  }
  SUM_Baseline p;
  if (pfdn.lookup_component(m_component, p) != 0) {
    m_status = bl_not_from_parent;
    return 0;
  }
  if (p == m_new) return 0;
  if (old) {
    m_status = dev_stream_needs_parent_bl;
    return 0;
  }
  if (s.is_null()) {
    m_status = bl_not_from_parent;
    return 0;
  }
  SUM_Project sp, ours;
  const SUM_Stream& mine = m_config->stream().is_null() ? parent : m_config->stream();
  if ((st = project_of(s, sp)) != 0 || (st = project_of(mine, ours)) != 0)
    return failed(t, __LINE__, st);
  if (sp == ours) {
    int has = 0;
    if ((st = m_component.has_crde(has)) != 0) return failed(t, __LINE__, st);
    if (!has) return 0;
    int flowed = 0;
    if ((st = m_new.has_flowed_to(parent, flowed)) != 0) return failed(t, __LINE__, st);
    if (!flowed) m_status = bl_not_from_parent;
    return 0;
  }
  if (!sum_cc::override_timeline_comparison()) {
    bool other = false;
    if ((st = foundation_from_other_project(t, sp, m_component, sp, true, other)) != 0) return st;
    if (other) {
      m_status = not_appropriate_ancestor;
      return 0;
    }
  } else {
    t.info(2, "\nOVERRIDING PROJECT COMPARISON");
  }
  int ancestor = 0;
  if ((st = m_new.is_ancestor_of(p, ancestor)) != 0) return failed(t, __LINE__, st);
  if (!ancestor) m_status = not_ancestor;
  return 0;
}

int SUM_ConfigChange::check_forward_or_backward() {
  SUM_Trace t("SUM_ConfigChange::check_forward_or_backward");
  int st = check_new_baseline();
  if (st) return failed(t, __LINE__, st);
  if (m_status != status_ok || m_kind == sideways || m_kind == rootless_sideways) return 0;
  if (m_current.is_null() || m_new.is_null() || m_current == m_new) return SUM_LOG_INT_ERROR();
  int ancestor = 0;
  if ((st = m_current.is_ancestor_of(m_new, ancestor)) != 0) return failed(t, __LINE__, st);
  if (ancestor) return 0;
  if ((st = m_new.is_ancestor_of(m_current, ancestor)) != 0) return failed(t, __LINE__, st);
  if (ancestor) {
    m_kind = backward;
    return check_ok_to_move_backward();
  }
  m_kind = sideways;
  return check_ok_to_move_sideways();
}

int SUM_ConfigChange::check_ok_to_move_backward() {
  SUM_Trace t("SUM_ConfigChange::check_ok_to_move_backward");
  if (!m_config) return SUM_LOG_INT_ERROR();
  int modified = 0;
  int st = has_comp_been_modified_in_stream(m_config->stream(), modified);
  if (st) return failed(t, __LINE__, st);
  if (modified) {
    m_status = revert_changed_in_stream;
    return 0;
  }
  if (!m_modifiable) return 0;
  int visible = 0;
  if ((st = comp_visible_in_child_streams(m_component, m_config->stream(), visible)) != 0)
    return failed(t, __LINE__, st);
  if (visible) m_status = revert_maybe_changed_in_project;
  return 0;
}

int SUM_ConfigChange::check_ok_to_move_sideways() {
  SUM_Trace t("SUM_ConfigChange::check_ok_to_move_sideways");
  if (!m_config) return SUM_LOG_INT_ERROR();
  int modified = 0;
  int st = has_comp_been_modified_in_stream(m_config->stream(), modified);
  if (st) return failed(t, __LINE__, st);
  if (modified) {
    int ancestor = 0;
    if ((st = m_current.is_ancestor_of(m_new, ancestor)) != 0) return failed(t, __LINE__, st);
    if (!ancestor) m_status = switch_changed_in_stream;
  }
  if (!m_modifiable) return 0;
  int visible = 0;
  if ((st = comp_visible_in_child_streams(m_component, m_config->stream(), visible)) != 0)
    return failed(t, __LINE__, st);
  if (visible) m_status = switch_maybe_changed_in_project;
  return 0;
}

int SUM_ConfigChange::check_ok_to_remove() {
  SUM_Trace t("SUM_ConfigChange::check_ok_to_remove");
  if (!m_config || m_component.is_null()) return SUM_LOG_INT_ERROR();
  int has = 0;
  int st = m_component.has_crde(has);
  if (st) return failed(t, __LINE__, st);
  if (!has) return 0;
  int modified = 0;
  if ((st = has_comp_been_modified_in_stream(m_config->stream(), modified)) != 0)
    return failed(t, __LINE__, st);
  if (modified) {
    m_status = remove_modified_in_stream;
    return 0;
  }
  if (!m_modifiable) return 0;
  int visible = 0;
  if ((st = comp_visible_in_child_streams(m_component, m_config->stream(), visible)) != 0)
    return failed(t, __LINE__, st);
  if (visible) m_status = remove_maybe_modified_in_project;
  return 0;
}

int SUM_ConfigChange::has_comp_been_modified_in_stream(const SUM_Stream& stream,
                                                       int& modified) const {
  SUM_Trace t("SUM_ConfigChange::has_comp_been_modified_in_stream");
  modified = 0;
  if (!m_config || stream.is_null() || m_component.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Baseline latest;
  int st = stream.latest_baseline(m_component, latest);
  if (st == 0) {
    modified = 1;
    t.info(1,
           "Component \"%s\" is considered modified in stream \"%s\" only because baselines "
           "were created in that stream.",
           static_cast<const char*>(sum_cc::name_of(m_component)),
           static_cast<const char*>(sum_cc::name_of(stream)));
    return 0;
  }
  if (st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  st = modified_by_activities(stream, m_component, modified);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_ConfigChange::comp_visible_in_child_streams(SUM_Component component, SUM_Stream stream,
                                                    int& visible) {
  SUM_Trace t("SUM_ConfigChange::comp_visible_in_child_streams");
  visible = 0;
  if (component.is_null() || stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_StreamList children;
  int st = stream.streams(children, 0);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < children.length() && !visible; i++) {
    SUM_Foundation fdn;
    int unavailable = 0;
    if ((st = stream_foundation(children[i], fdn, unavailable)) != 0)
      return failed(t, __LINE__, st);
    if (unavailable) {
      visible = 1;
      break;
    }
    SUM_Baseline b;
    st = fdn.lookup_component(component, b);
    if (st == 0)
      visible = 1;
    else if (st != SUM_NOT_FOUND)
      return failed(t, __LINE__, SUM_FAILED);
  }
  return 0;
}

int SUM_ConfigChange::has_comp_been_modified_in_str_hier(int& modifiable, int& modified) const {
  SUM_Trace t("SUM_ConfigChange::has_comp_been_modified_in_str_hier");
  modifiable = m_modifiable;
  modified = 0;
  if (!m_modifiable) return 0;
  if (!m_config) return SUM_LOG_INT_ERROR();
  const SUM_Stream& s = m_config->stream();
  int st = has_comp_been_modified_in_stream(s, modified);
  if (st || modified) return st ? failed(t, __LINE__, st) : 0;
  SUM_StreamList children;
  if ((st = s.streams(children, 0)) != 0) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < children.length() && !modified; i++) {
    int local = 0;
    if ((st = children[i].check_local_mastership(1, local)) != 0) return failed(t, __LINE__, st);
    if (!local) {
      modified = 1;
      break;
    }
    if ((st = has_comp_been_modified_in_stream(children[i], modified)) != 0)
      return failed(t, __LINE__, st);
  }
  return 0;
}

// ---- SUM_RecommendChange ----

SUM_String SUM_RecommendChange::status_msg() const {
  static char buf[kMsgBufSize];
  const SUM_String nbl = sum_cc::name_of(m_new), comp = sum_cc::name_of(m_component);
  switch (m_status) {
    case status_ok:
      switch (m_kind) {
        case none:
          return format(buf, RC_OK_NOT_CHANGING, nbl, comp);
        case add:
          return format(buf, RC_OK_ADDING, nbl, comp);
        case remove:
          return format(buf, RC_OK_REMOVING, comp, SUM_String());
        case forward:
          return format(buf, RC_OK_CHANGING, nbl, comp);
        default:
          return SUM_String();
      }
    case rec_not_on_stream:
      return format(buf, RC_NOT_ON_STREAM, nbl, comp);
    case rec_not_containing_current:
      return format(buf, RC_NOT_CONTAINING_CURRENT, nbl, comp, sum_cc::name_of(m_current));
    case rec_not_from_foundation_or_project:
      return format(buf, RC_NOT_FROM_FOUNDATION_OR_PROJECT, nbl, comp);
    case not_appropriate_ancestor:
      return format(buf, RC_NOT_APPROPRIATE_ANCESTOR, nbl, comp);
    case not_ancestor:
      return format(buf, RC_NOT_ANCESTOR, nbl, comp);
  }
  return SUM_String();
}

int SUM_RecommendChange::validate() {
  SUM_Trace t("SUM_RecommendChange::validate");
  if (!m_config) return SUM_LOG_INT_ERROR();
  switch (m_kind) {
    case none:
      if (m_new != m_current) return SUM_LOG_INT_ERROR();
      return 0;
    case add:
      return check_new_baseline();
    case remove:
      return check_ok_to_remove();
    case forward:
      return check_forward_or_backward();
    default:
      return SUM_LOG_INT_ERROR();
  }
}

int SUM_RecommendChange::check_new_baseline() {
  return check_forward_or_backward();
}

int SUM_RecommendChange::check_ok_to_remove() {
  sum_cc::print(IMSG_WARNING, NC_REC_REMOVING_WARNING, sum_cc::name_of(m_component));
  return 0;
}

int SUM_RecommendChange::check_ok_to_move_backward() {
  return SUM_LOG_INT_ERROR();
}

int SUM_RecommendChange::check_ok_to_move_sideways() {
  return SUM_LOG_INT_ERROR();
}

int SUM_RecommendChange::check_forward_or_backward() {
  SUM_Trace t("SUM_RecommendChange::check_forward_or_backward");
  if (!m_config || m_new.is_null() || m_component.is_null()) return SUM_LOG_INT_ERROR();
  const SUM_Stream& own = m_config->stream();
  if (own.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Stream bs;
  int st = baseline_stream(m_new, bs);
  if (st) return failed(t, __LINE__, st);
  if (!bs.is_null() && bs == own) return 0;
  SUM_Foundation fdn;
  int unavailable = 0;
  if ((st = stream_foundation(own, fdn, unavailable)) != 0) return failed(t, __LINE__, st);
  if (unavailable) {
    sum_cc::error(NC_FOUNDATION_UNAVAILABLE);
    return SUM_FAILED;
  }
  SUM_Baseline f0;
  if ((st = fdn.lookup_component(m_component, f0)) != 0) return failed(t, __LINE__, st);
  if (f0 == m_new) return 0;
  int old = 0;
  if ((st = old_repository(m_new, old)) != 0) return failed(t, __LINE__, st);
  if (!old) {
    int has = 0;
    if ((st = m_component.has_crde(has)) != 0) return failed(t, __LINE__, st);
    if (!has) return 0;
  }
  if (bs.is_null()) {
    m_status = rec_not_from_foundation_or_project;
    return 0;
  }
  SUM_Project theirs, ours;
  if ((st = project_of(bs, theirs)) != 0 || (st = project_of(own, ours)) != 0)
    return failed(t, __LINE__, st);
  if (theirs == ours) {
    int flowed = 0;
    if ((st = m_new.has_flowed_to(own, flowed)) != 0) return failed(t, __LINE__, st);
    if (!flowed) {
      m_status = rec_not_on_stream;
      return 0;
    }
    int ancestor = 1;
    if (!m_current.is_null() && (st = m_current.is_ancestor_of(m_new, ancestor)) != 0)
      return failed(t, __LINE__, st);
    if (!ancestor) m_status = rec_not_containing_current;
    return 0;
  }
  if (!sum_cc::override_timeline_comparison()) {
    bool other = false;
    if ((st = foundation_from_other_project(t, ours, m_component, theirs, false, other)) != 0)
      return st;
    if (other) {
      m_status = not_appropriate_ancestor;
      return 0;
    }
  } else {
    t.info(2, "\nOVERRIDING TIMELINE COMPARISON");
  }
  int ancestor = 0;
  if ((st = m_new.is_ancestor_of(f0, ancestor)) != 0) return failed(t, __LINE__, st);
  if (!ancestor) m_status = not_ancestor;
  return 0;
}
