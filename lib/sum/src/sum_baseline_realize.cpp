// sum_baseline_realize.cpp - realizing a virtual configuration: the
// baselines a stream would get are made (or its foundation baseline taken
// over), members before the composites that depend on them, with one event
// per component for the caller.
#include <strings.h>

#include <stdlib.h>

#include "ks/imsg.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_virtual_baseline.h"
#include "sum_int_error.h"
#include "sum_virtual_rep.h"

namespace {

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

bool reuse_disabled() {
  const char* v = getenv("TVANE_DISABLE_FDN_REUSE");
  return v && strcasecmp(v, "true") == 0;
}

int refuse_read_only(const SUM_Stream& stream) {
  int read_only = 0;
  int st = stream.is_read_only(read_only);
  if (st) return st;
  if (!read_only) return 0;
  SUM_String n;
  stream.name(n);
  imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_READ_ONLY_STREAM,
             static_cast<const char*>(n));
  return SUM_FAILED;
}

// Opens a group of baseline creations and closes it on every way out.
struct GroupCreate : SUM_Baseline {
  GroupCreate() { start_group_create(); }
  ~GroupCreate() override { end_group_create(); }
};

}  // namespace

int MakeBaselinesCb::invoke(const SUM_Component& component, const SUM_Baseline& baseline,
                            SumOpStatus status, int percent) {
  m_component = &component;
  m_baseline = &baseline;
  m_status = status;
  m_percent = percent;
  int answer = 0;
  if (m_fn) m_fn(*this, answer);
  m_component = nullptr;
  m_baseline = nullptr;
  return answer;
}

int SUM_VirtualBaseline::add_missing_composites(int& needed) {
  SUM_Trace t("SUM_VirtualBaseline::add_missing_composites", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  VblState* v = &m_rep->slots[m_slot];
  needed = (v->selected || v->added_for_composite) ? 1 : 0;
  if (v->composites_visited) return 0;
  std::vector<int> deps = v->dependencies;
  for (int d : deps) {
    SUM_VirtualBaseline dep(m_rep, d);
    int dep_needed = 0;
    int st = dep.add_missing_composites(dep_needed);
    if (st) return failed(t, __LINE__, st);
    v = &m_rep->slots[m_slot];
    if (dep_needed) {
      needed = 1;
      if (!v->selected) v->added_for_composite = 1;
    }
  }
  m_rep->slots[m_slot].composites_visited = 1;
  return 0;
}

int SUM_VirtualBaseline::tl_ents_to_reorder(const SUM_Timeline& timeline,
                                            const SUM_ActivityList& activities, int tl_index,
                                            std::vector<int>& entries) {
  SUM_Trace t("SUM_VirtualBaseline::tl_ents_to_reorder", 3);
  entries.clear();
  if (is_null()) return SUM_LOG_INT_ERROR();
  int below5 = 0;
  int st = m_rep->stream.vob().is_feature_level_lt(5, below5);
  if (st) return failed(t, __LINE__, st);
  if (below5) return 0;
  SUM_TimelineEntryList ents;
  int b = -1, f = -1, p = -1;
  if ((st = timeline.latest_interesting_ents(ents, &b, &f, &p)) != 0)
    return failed(t, __LINE__, st);
  const int s = b < p ? p + 1 : (b < 1 ? f + 1 : b + 1);
  if (tl_index - s <= 0) return 0;
  // Arcs whose baselines an integration activity of the new baseline
  // brought in stay where they are.
  SUM_HashTab<SUM_Baseline, int> contributed(32);
  for (unsigned i = 0; i < activities.length(); i++) {
    int integration = 0, running = 0;
    if ((st = activities[i].is_integration_activity(integration, running)) != 0)
      return failed(t, __LINE__, st);
    if (!integration) continue;
    SUM_BaselineVRList contrib;
    if ((st = activities[i].contrib_baselines(contrib)) != 0) return failed(t, __LINE__, st);
    for (unsigned j = 0; j < contrib.length(); j++)
      if (contrib[j].is_real()) contributed.enter(contrib[j].real_bl(), 1);
  }
  for (int k = s; k < tl_index && k < static_cast<int>(ents.length()); k++) {
    if (ents[static_cast<unsigned>(k)].kind() != SUM_TimelineEntry::INTEGRATION_ARC) continue;
    SUM_Baseline arc;
    if ((st = ents[static_cast<unsigned>(k)].baseline(arc)) != 0) return failed(t, __LINE__, st);
    if (!contributed.lookup(arc)) entries.push_back(k);
  }
  return 0;
}

int SUM_VirtualBaseline::realize(const char* basename, const char* view_tag, const char* comment,
                                 int more_to_come, int& reused, SUM_Baseline& out) {
  SUM_Trace t("SUM_VirtualBaseline::realize", 3);
  (void)view_tag;
  if (is_null()) return SUM_LOG_INT_ERROR();
  const bool no_reuse = reuse_disabled();
  const SUM_Stream stream = m_rep->stream;
  int st = refuse_read_only(stream);
  if (st) return failed(t, __LINE__, st);
  VblState v = m_rep->slots[m_slot];  // a copy: realizing members may grow the slots
  int has_crde = 0;
  if ((st = v.component.has_crde(has_crde)) != 0) return failed(t, __LINE__, st);
  SUM_BaselineList deps;
  for (int d : v.dependencies) {
    const SUM_Baseline& latest = m_rep->slots[d].latest_real_baseline;
    if (latest.is_null()) return SUM_LOG_INT_ERROR();
    deps.append(latest);
  }
  SUM_Timeline tl;
  st = stream.component_timeline(v.component, tl);
  if (st == SUM_NOT_FOUND) {
    // The stream's first baseline of the component starts its timeline on
    // what the stream stands on.
    if (v.latest_real_baseline.is_null()) return SUM_LOG_INT_ERROR();
    st = SUM_Timeline::create(v.component, stream, v.latest_real_baseline, v.component.any_name(),
                              comment, tl);
  }
  if (st) return failed(t, __LINE__, st);
  std::vector<int> reorder;
  if ((st = tl_ents_to_reorder(tl, v.change_sets, v.tl_index, reorder)) != 0)
    return failed(t, __LINE__, st);
  SUM_TrigMkBl trigger(v.component, comment, stream);
  if ((st = trigger.fire_preop()) != 0) return failed(t, __LINE__, st);
  SUM_Baseline made;
  if (!no_reuse && !has_crde &&
      ((v.deps_in_foundation && v.dep_out_of_date && v.fdn_arc_after_latest && !v.deps_edited &&
        !v.dep_realized) ||
       (v.fdn_arc_after_latest && !v.dep_out_of_date && !v.deps_edited && !v.dep_newly_made))) {
    if ((st = tl.foundation_baseline(made)) != 0) return failed(t, __LINE__, st);
    reused = 1;
    m_rep->slots[m_slot].reused_foundation = 1;
  } else {
    struct Maker : SUM_Baseline {
      using SUM_Baseline::create_and_reorder;
    };
    st = Maker::create_and_reorder(tl, basename, v.change_sets, deps, comment, more_to_come,
                                   v.tl_index, static_cast<int>(reorder.size()),
                                   reorder.empty() ? nullptr : reorder.data(), made);
    if (st) return failed(t, __LINE__, st);
  }
  VblState& now = m_rep->slots[m_slot];
  now.latest_real_baseline = made;
  now.realized = 1;
  if (!reused) trigger.fire_postop(made);
  out = made;
  return 0;
}

int SUM_VirtualConfig::realize(const char* basename, int identical, int nact, const char* view_tag,
                               const char* comment, MakeBaselinesCb callback,
                               SUM_BaselineList& made, int& incomplete) {
  SUM_Trace t("SUM_VirtualConfig::realize", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_ComponentList comps;
  for (int slot : m_rep->virtual_baselines) comps.append(m_rep->slots[slot].component);
  return realize_subset(comps, basename, identical, nact, view_tag, comment, callback, made,
                        incomplete);
}

int SUM_VirtualConfig::realize_subset(const SUM_ComponentList& components, const char* basename,
                                      int identical, int nact, const char* view_tag,
                                      const char* comment, MakeBaselinesCb callback,
                                      SUM_BaselineList& made, int& incomplete) {
  SUM_Trace t("SUM_VirtualConfig::realize_subset", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_ComponentList work = components;
  int st = refuse_read_only(m_rep->stream);
  if (st) return failed(t, __LINE__, st);
  made.clear();
  incomplete = 0;
  int cancelled = 0;
  if ((st = compute_virtual_dependencies()) != 0 || (st = compute_cset_info(cancelled)) != 0)
    return failed(t, __LINE__, st);
  if (cancelled) {
    incomplete = 1;
    return 0;
  }
  int cycle = 0;
  SUM_VirtualBaselineList in_cycle;
  if ((st = sort_in_reverse_dependency_order()) != 0 ||
      (st = has_dependency_cycle(cycle, in_cycle)) != 0)
    return failed(t, __LINE__, st);
  if (cycle) return SUM_LOG_INT_ERROR();
  const std::vector<int> order = m_rep->virtual_baselines;
  for (int slot : order)
    if (components.find(m_rep->slots[slot].component) >= 0) m_rep->slots[slot].selected = 1;
  for (int slot : order) {
    if (!m_rep->slots[slot].selected) continue;
    int needed = 0;
    SUM_VirtualBaseline vbl(m_rep, slot);
    if ((st = vbl.add_missing_composites(needed)) != 0) return failed(t, __LINE__, st);
  }
  for (int slot : order) {
    if (!m_rep->slots[slot].added_for_composite) continue;
    t.info(2, "adding missing bl for component %s to complete dependencies.",
           m_rep->slots[slot].component.any_name());
    work.append(m_rep->slots[slot].component);
  }
  GroupCreate group;
  const int n = static_cast<int>(order.size());
  int more_to_come = 1;
  for (int i = 0; i < n; i++) {
    const int slot = order[static_cast<size_t>(i)];
    const SUM_Component comp = m_rep->slots[static_cast<size_t>(slot)].component;
    if (work.find(comp) < 0) continue;
    SUM_VirtualBaseline vbl(m_rep, slot);
    const int percent = static_cast<int>((static_cast<float>(i) * 100.0f) / n + 0.5f);
    int has_changes = 0;
    if (!identical && (st = vbl.has_unrecorded_changes(nact, has_changes)) != 0)
      return failed(t, __LINE__, st);
    if (callback.invoke(comp, SUM_Baseline(), MakeBaselinesCb::SumOpStarting, percent)) {
      incomplete = 1;
      return 0;
    }
    if (!has_changes && !identical) {
      if (callback.invoke(comp, SUM_Baseline(), MakeBaselinesCb::SumOpNoChanges, percent)) {
        incomplete = 1;
        return 0;
      }
      continue;
    }
    if (i + 1 == n || work.length() == 1) more_to_come = 0;
    int reused = 0;
    SUM_Baseline b;
    if (vbl.realize(basename, view_tag, comment, more_to_come, reused, b) != 0) {
      incomplete = 1;
      if (callback.invoke(comp, SUM_Baseline(), MakeBaselinesCb::SumOpFailed, percent)) return 0;
      continue;
    }
    auto status = reused ? MakeBaselinesCb::SumOpReusedFoundation : MakeBaselinesCb::SumOpCreated;
    if (callback.invoke(comp, b, status, percent)) {
      incomplete = 1;
      return 0;
    }
    made.append(b);
  }
  return 0;
}
