// sum_virtual_baseline.cpp - SUM_VirtualBaseline and SUM_VirtualConfig: the
// configuration a stream would record now, built from its foundation, its
// timelines and its activities' change sets.
#include "sum/sum_virtual_baseline.h"
#include "sum_virtual_rep.h"
#include "sum_cset_component.h"

#include <stdlib.h>
#include <strings.h>

#include <string>

#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_oid.h"
#include "sum/sum_trace.h"
#include "sum/sum_version.h"
#include "sum_int_error.h"

namespace {

enum {
  MSG_SAME_STREAM = 10,
  MSG_NOT_CHANGED = 11,
  MSG_MISSING_COMPONENT = 16,
  MSG_NOT_DEPENDENT = 35,
  MSG_ALREADY_DEPENDS = 36,
  MSG_SELF_DEPENDENCY = 41,
  MSG_CYCLE = 42,
  MSG_RETRY = 55,
  MSG_MEMBER_UNREADABLE = 70
};

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

void bl_msg(int kind, int index, const char* a = nullptr, const char* b = nullptr,
            const char* c = nullptr) {
  imsg_print(kind, _sum_baseline_sum_msg_table_adr(), index, a, b, c);
}

// Failure point of the editors' tests: TVANE_FAIL_POINT "sum.vbl.remove_dependency"
// makes every removal of a dependency fail, "sum.vbl.remove_dependency:N"
// the next N of them.  Only builds with TOLVANE_FAULT_POINTS have it.
#ifdef TOLVANE_FAULT_POINTS
bool fail_point(const char* name) {
  const char* want = getenv("TVANE_FAIL_POINT");
  if (!want) return false;
  std::string w(want), n(name);
  if (w == n) return true;
  if (w.compare(0, n.size() + 1, n + ":") != 0) return false;
  // The count left is kept in the variable itself.
  long left = atol(w.c_str() + n.size() + 1);
  if (left <= 0) return false;
  setenv("TVANE_FAIL_POINT", (n + ":" + std::to_string(left - 1)).c_str(), 1);
  return true;
}
#else
bool fail_point(const char*) {
  return false;
}
#endif

// Setting the variable to "true" (any case) keeps the foundation from
// standing in for a new baseline.
int fdn_reuse_disabled() {
  const char* v = getenv("TVANE_DISABLE_FDN_REUSE");
  return v && strcasecmp(v, "true") == 0 ? 1 : 0;
}

// The components of the baseline's members.
int member_scope(const SUM_Baseline& b, SUM_ComponentList& scope) {
  SUM_BaselineList members;
  int unavailable = 0;
  int st = b.dependencies(members, unavailable);
  for (unsigned i = 0; st == 0 && i < members.length(); i++) {
    SUM_Component c;
    st = members[i].component(c);
    if (st == 0 && scope.find(c) < 0) scope.append(c);
  }
  return st;
}

int find_bl_by_comp(const SUM_BaselineList& list, const SUM_Component& comp, SUM_Baseline& out) {
  for (unsigned i = 0; i < list.length(); i++) {
    SUM_Component c;
    int st = list[i].component(c);
    if (st) return st;
    if (c == comp) {
      out = list[i];
      return 0;
    }
  }
  return SUM_NOT_FOUND;
}

}  // namespace

// ---- SUM_VirtualBaseline ----

SUM_VirtualBaseline::SUM_VirtualBaseline() = default;

SUM_VirtualBaseline::SUM_VirtualBaseline(SUM_VirtualConfigRep* rep, int slot)
    : m_rep(rep), m_slot(slot) {
  SUM_VirtualConfigRep::add_ref(m_rep);
}

SUM_VirtualBaseline::SUM_VirtualBaseline(const SUM_VirtualBaseline& o)
    : m_rep(o.m_rep), m_slot(o.m_slot) {
  SUM_VirtualConfigRep::add_ref(m_rep);
}

SUM_VirtualBaseline& SUM_VirtualBaseline::operator=(const SUM_VirtualBaseline& o) {
  SUM_VirtualConfigRep* old = m_rep;
  m_rep = o.m_rep;
  m_slot = o.m_slot;
  SUM_VirtualConfigRep::add_ref(m_rep);
  SUM_VirtualConfigRep::release(old);
  return *this;
}

SUM_VirtualBaseline::~SUM_VirtualBaseline() {
  SUM_VirtualConfigRep::release(m_rep);
}

int SUM_VirtualBaseline::is_null() const {
  return !m_rep || m_rep->stream.is_null() || m_rep->slots[m_slot].component.is_null();
}

int SUM_VirtualBaseline::operator==(const SUM_VirtualBaseline& o) const {
  SUM_Stream s1 = m_rep ? m_rep->stream : SUM_Stream();
  SUM_Stream s2 = o.m_rep ? o.m_rep->stream : SUM_Stream();
  SUM_Component c1 = m_rep ? m_rep->slots[m_slot].component : SUM_Component();
  SUM_Component c2 = o.m_rep ? o.m_rep->slots[o.m_slot].component : SUM_Component();
  return s1 == s2 && c1 == c2;
}

const char* SUM_VirtualBaseline::any_name() const {
  static SUM_String names[4];
  static int next = 0;
  SUM_String& s = names[next];
  next = (next + 1) % 4;
  if (is_null())
    s = "<null virtual baseline>";
  else
    s.Format("%s@%s", m_rep->slots[m_slot].component.any_name(), m_rep->stream.any_name());
  return s;
}

int SUM_VirtualBaseline::component(SUM_Component& out) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  out = m_rep->slots[m_slot].component;
  return 0;
}

int SUM_VirtualBaseline::stream(SUM_Stream& out) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  out = m_rep->stream;
  return 0;
}

int SUM_VirtualBaseline::latest_real_baseline(SUM_Baseline& out) const {
  SUM_Trace t("SUM_VirtualBaseline::latest_real_baseline", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_VirtualConfig cfg(m_rep);
  int st = cfg.compute_virtual_dependencies();
  if (st) return failed(t, __LINE__, st);
  out = m_rep->slots[m_slot].latest_real_baseline;
  return out.is_null() ? SUM_LOG_INT_ERROR() : 0;
}

int SUM_VirtualBaseline::dependencies(SUM_VirtualBaselineList& out) const {
  SUM_Trace t("SUM_VirtualBaseline::dependencies", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_VirtualConfig cfg(m_rep);
  int st = cfg.compute_virtual_dependencies();
  if (st) return failed(t, __LINE__, st);
  out.clear();
  for (int d : m_rep->slots[m_slot].dependencies) out.append(SUM_VirtualBaseline(m_rep, d));
  return 0;
}

int SUM_VirtualBaseline::scope_walk(SUM_ComponentList& list, std::vector<int>& walking) const {
  SUM_Component c;
  int st = component(c);
  if (st) return st;
  if (list.find(c) < 0) list.append(c);
  SUM_VirtualBaselineList deps;
  if ((st = dependencies(deps)) != 0) return st;
  walking.push_back(m_slot);
  for (unsigned i = 0; i < deps.length(); i++) {
    bool above = false;
    for (int w : walking) above = above || w == deps[i].m_slot;
    if (!above) deps[i].scope_walk(list, walking);
  }
  walking.pop_back();
  return 0;
}

int SUM_VirtualBaseline::full_dependency_scope(SUM_ComponentList& list) const {
  SUM_Trace t("SUM_VirtualBaseline::full_dependency_scope", 4);
  std::vector<int> walking;
  int st = scope_walk(list, walking);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_VirtualBaseline::change_sets(SUM_ActivityList& out) const {
  SUM_Trace t("SUM_VirtualBaseline::change_sets", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_VirtualConfig cfg(m_rep);
  int cancelled = 0;
  int st = cfg.compute_cset_info(cancelled);
  if (st) return failed(t, __LINE__, st);
  out = m_rep->slots[m_slot].change_sets;
  return 0;
}

int SUM_VirtualBaseline::add_dependency(const SUM_VirtualBaseline& other) {
  SUM_Trace t("SUM_VirtualBaseline::add_dependency", 4);
  if (is_null() || other.m_rep != m_rep || m_rep->index_of(other.m_slot) < 0)
    return SUM_LOG_INT_ERROR();
  SUM_VirtualConfig cfg(m_rep);
  int st = cfg.compute_virtual_dependencies();
  if (st) return failed(t, __LINE__, st);
  SUM_String me = any_name();
  if (other == *this) {
    bl_msg(IMSG_ERROR, MSG_SELF_DEPENDENCY, me);
    return failed(t, __LINE__, SUM_FAILED);
  }
  VblState& v = m_rep->slots[m_slot];
  for (int d : v.dependencies)
    if (d == other.m_slot) {
      bl_msg(IMSG_ERROR, MSG_ALREADY_DEPENDS, me, other.any_name());
      return failed(t, __LINE__, SUM_FAILED);
    }
  v.dependencies.push_back(other.m_slot);
  m_rep->sorted = 0;
  int cycle = 0;
  SUM_VirtualBaselineList stuck;
  st = cfg.has_dependency_cycle(cycle, stuck);
  if (st) return failed(t, __LINE__, st);
  if (cycle && stuck.find(other) >= 0) {
    m_rep->slots[m_slot].dependencies.pop_back();
    m_rep->sorted = 0;
    bl_msg(IMSG_ERROR, MSG_CYCLE, me, other.any_name());
    return failed(t, __LINE__, SUM_FAILED);
  }
  m_rep->slots[m_slot].deps_edited = 1;
  return 0;
}

int SUM_VirtualBaseline::remove_dependency(const SUM_VirtualBaseline& other) {
  SUM_Trace t("SUM_VirtualBaseline::remove_dependency", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (fail_point("sum.vbl.remove_dependency")) return failed(t, __LINE__, SUM_FAILED);
  SUM_VirtualConfig cfg(m_rep);
  int st = cfg.compute_virtual_dependencies();
  if (st) return failed(t, __LINE__, st);
  std::vector<int>& deps = m_rep->slots[m_slot].dependencies;
  for (size_t i = 0; i < deps.size(); i++) {
    if (other.m_rep != m_rep || deps[i] != other.m_slot) continue;
    deps.erase(deps.begin() + static_cast<long>(i));
    m_rep->slots[m_slot].deps_edited = 1;
    m_rep->sorted = 0;
    return 0;
  }
  SUM_String me = any_name();
  bl_msg(IMSG_WARNING, MSG_NOT_DEPENDENT, me, other.any_name());
  return 0;
}

int SUM_VirtualBaseline::compute_has_unrecorded_changes() {
  SUM_Trace t("SUM_VirtualBaseline::compute_has_unrecorded_changes", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  VblState& v = m_rep->slots[m_slot];
  SUM_ActivityList acts = v.change_sets;
  while (!acts.is_empty()) {
    int has = 0;
    int st = acts[0].has_change_set(has);
    if (st) return failed(t, __LINE__, st);
    if (has) break;
    acts.remove(0);
  }
  v.has_cset_changes = 0;
  if (acts.is_empty()) return 0;
  SUM_Baseline latest;
  int st = m_rep->stream.latest_baseline(v.component, latest);
  if (st == SUM_NOT_FOUND) {
    if (t.is_on(4)) t.info(4, "vbl %s has unrecorded changes (no baseline)", any_name());
    v.has_cset_changes = 1;
    return 0;
  }
  if (st) return failed(t, __LINE__, st);
  SUM_ActivityList recorded;
  if ((st = latest.change_sets(recorded)) != 0) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < acts.length(); i++) {
    int at = recorded.find(acts[i]);
    if (at < 0) {
      if (t.is_on(4))
        t.info(4, "vbl %s has unrecorded changes (cset not in latest: %s)", any_name(),
               acts[i].any_name());
      v.has_cset_changes = 1;
      return 0;
    }
    unsigned m = 0, r = 0;
    if ((st = acts[i].mod_count(m)) != 0 || (st = recorded[at].mod_count(r)) != 0)
      return failed(t, __LINE__, st);
    if (m < r) return SUM_LOG_INT_ERROR();
    if (m == r) continue;
    SUM_Element root;
    SUM_Oid family;
    tbs_oid_s root_oid;
    SUM_VersionList gained;
    st = v.component.crde(root);
    if (st == 0) st = v.component.crde_vob_family_oid(family);
    if (st == 0) st = root.oid(root_oid);
    if (st == 0)
      st = sum_cset_versions_in_component(acts[i], r, m, family, SUM_Oid(root_oid), gained);
    if (st) return failed(t, __LINE__, st);
    if (gained.is_empty()) {
      if (t.is_on(4)) t.info(4, "cset %s has changes but no new versions", acts[i].any_name());
      continue;
    }
    if (t.is_on(4))
      t.info(4, "vbl %s has unrecorded changes (cset changed: %s)", any_name(), acts[i].any_name());
    v.has_cset_changes = 1;
    return 0;
  }
  return 0;
}

int SUM_VirtualBaseline::has_unrecorded_changes(int nact, int& has_changes) {
  SUM_Trace t("SUM_VirtualBaseline::has_unrecorded_changes", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  const int no_reuse = fdn_reuse_disabled();
  SUM_VirtualConfig cfg(m_rep);
  VblState* v = &m_rep->slots[m_slot];
  int has_crde = 0;
  int st = v->component.has_crde(has_crde);
  if (st == 0) st = cfg.compute_virtual_dependencies();
  int cancelled = 0;
  if (st == 0 && !nact) st = cfg.compute_cset_info(cancelled);
  if (st) return failed(t, __LINE__, st);
  v = &m_rep->slots[m_slot];
  int dep_may_reuse = 0;
  for (int d : v->dependencies) {
    const VblState& dep = m_rep->slots[d];
    if (dep.realized) v->dep_realized = 1;
    if (dep.realized && !dep.reused_foundation) v->dep_newly_made = 1;
    if (dep.may_reuse_foundation) dep_may_reuse = 1;
  }
  SUM_Timeline tl;
  int any_arc = 0;
  if (!nact) {
    st = m_rep->stream.component_timeline(v->component, tl);
    if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
    if (st == SUM_NOT_FOUND) tl = SUM_Timeline();
    if (!tl.is_null()) {
      if (has_crde) {
        st = m_rep->from_acts ? tl.foundation_arc_after_latest_bl(any_arc)
                              : tl.arc_after_latest_bl(any_arc);
      } else {
        st = tl.foundation_arc_after_latest_bl(v->fdn_arc_after_latest);
      }
      if (st) return failed(t, __LINE__, st);
    }
  }
  if (v->deps_edited && v->dependencies.size() == v->inherited_dependencies.size()) {
    bool same = true;
    for (int d : v->dependencies) {
      bool found = false;
      for (int i : v->inherited_dependencies) found = found || i == d;
      same = same && found;
    }
    if (same) v->deps_edited = 0;
  }
  has_changes = (v->has_cset_changes || v->deps_edited || v->dep_out_of_date || v->dep_dropped ||
                 (has_crde && any_arc) || v->dep_realized)
                    ? 1
                    : 0;
  if (no_reuse || tl.is_null()) return 0;
  SUM_Baseline fdn;
  st = tl.foundation_baseline(fdn);
  if (st) return failed(t, __LINE__, st);
  if (!has_changes) {
    if (!has_crde && v->fdn_arc_after_latest && dep_may_reuse) {
      v->may_reuse_foundation = 1;
      v->latest_real_baseline = fdn;
    }
    return 0;
  }
  if (has_crde) return 0;
  if (v->deps_in_foundation && v->dep_out_of_date && v->fdn_arc_after_latest && !v->deps_edited &&
      !v->dep_realized) {
    SUM_BaselineList users;
    st = fdn.reverse_dependency_list(1, users);
    if (st) return failed(t, __LINE__, st);
    for (unsigned i = 0; i < users.length(); i++) {
      SUM_Stream s;
      if (users[i].stream(s) == 0 && s == m_rep->stream) {
        has_changes = 0;
        v->may_reuse_foundation = 1;
        v->latest_real_baseline = fdn;
        break;
      }
    }
  } else if (v->dep_out_of_date && !v->has_cset_changes && !v->deps_edited && !v->dep_dropped &&
             !any_arc && !v->fdn_arc_after_latest && !v->dep_realized) {
    for (int d : v->dependencies) {
      const VblState& dep = m_rep->slots[d];
      if (!dep.may_reuse_foundation) continue;
      int at = v->out_of_date_deps.find(dep.component);
      if (at >= 0) v->out_of_date_deps.remove(static_cast<unsigned>(at));
    }
    if (v->out_of_date_deps.is_empty()) has_changes = 0;
  }
  return 0;
}

int SUM_VirtualBaseline::tl_index() const {
  return is_null() ? -1 : m_rep->slots[m_slot].tl_index;
}

// ---- SUM_VirtualConfig ----

SUM_VirtualConfig::SUM_VirtualConfig() : m_rep(new SUM_VirtualConfigRep) {
  SUM_VirtualConfigRep::add_ref(m_rep);
}

SUM_VirtualConfig::SUM_VirtualConfig(SUM_VirtualConfigRep* rep) : m_rep(rep) {
  SUM_VirtualConfigRep::add_ref(m_rep);
}

SUM_VirtualConfig::SUM_VirtualConfig(const SUM_VirtualConfig& o) : m_rep(o.m_rep) {
  SUM_VirtualConfigRep::add_ref(m_rep);
}

SUM_VirtualConfig& SUM_VirtualConfig::operator=(const SUM_VirtualConfig& o) {
  SUM_VirtualConfigRep* old = m_rep;
  m_rep = o.m_rep;
  SUM_VirtualConfigRep::add_ref(m_rep);
  SUM_VirtualConfigRep::release(old);
  return *this;
}

SUM_VirtualConfig::~SUM_VirtualConfig() {
  SUM_VirtualConfigRep::release(m_rep);
}

int SUM_VirtualConfig::is_null() const {
  return m_rep->stream.is_null();
}

const char* SUM_VirtualConfig::any_name() const {
  return m_rep->stream.any_name();
}

int SUM_VirtualConfig::operator==(const SUM_VirtualConfig& o) const {
  if (m_rep->stream != o.m_rep->stream) return 0;
  if (m_rep->virtual_baselines.size() != o.m_rep->virtual_baselines.size()) return 0;
  for (int s : m_rep->virtual_baselines) {
    SUM_VirtualBaseline mine(m_rep, s);
    bool found = false;
    for (int os : o.m_rep->virtual_baselines)
      found = found || SUM_VirtualBaseline(o.m_rep, os) == mine;
    if (!found) return 0;
  }
  return 1;
}

int SUM_VirtualConfig::construct_utl(const SUM_Stream& stream, const SUM_ProgressCB& progress,
                                     SUM_VirtualConfig& config, int& cancelled) {
  SUM_Trace t("SUM_VirtualConfig::construct_utl", 3);
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_CacheControl caching;
  cancelled = 0;
  config = SUM_VirtualConfig();
  SUM_VirtualConfigRep& r = *config.m_rep;
  r.stream = stream;
  r.progress_cb = progress;
  int unavailable = 0;
  int st = stream.foundation_baselines(r.explicit_fdn_baselines, unavailable);
  if (st == 0 && !unavailable) st = stream.foundation_closure(r.closure, unavailable);
  if (st) return failed(t, __LINE__, st);
  if (unavailable) return failed(t, __LINE__, SUM_FAILED);
  r.closure_done = 1;
  unsigned n = r.closure.length();
  for (unsigned i = 0; i < n; i++) {
    if (r.progress_cb.invoke(SUM_ProgressCB::PREPARING_COMPONENT, static_cast<int>(i + 1),
                             static_cast<int>(n))) {
      cancelled = 1;
      return 0;
    }
    VblState v;
    if ((st = r.closure[i].component(v.component)) != 0) return failed(t, __LINE__, st);
    r.slots.push_back(v);
    r.virtual_baselines.push_back(static_cast<int>(r.slots.size() - 1));
  }
  return 0;
}

int SUM_VirtualConfig::construct(const SUM_Stream& stream, const SUM_ProgressCB& progress,
                                 SUM_VirtualConfig& config, int& cancelled) {
  SUM_Trace t("SUM_VirtualConfig::construct", 3);
  int st = construct_utl(stream, progress, config, cancelled);
  if (st == 0 && !cancelled) st = stream.activities(config.m_rep->activities);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_VirtualConfig::construct_from_latest_baselines(const SUM_Stream& stream,
                                                       const SUM_ProgressCB& progress,
                                                       SUM_VirtualConfig& config, int& cancelled) {
  SUM_Trace t("SUM_VirtualConfig::construct_from_latest_baselines", 3);
  int st = construct_utl(stream, progress, config, cancelled);
  if (st) return failed(t, __LINE__, st);
  if (cancelled) return 0;
  SUM_VirtualConfigRep& r = *config.m_rep;
  int n = static_cast<int>(r.virtual_baselines.size());
  for (int i = 0; i < n; i++) {
    if (r.progress_cb.invoke(SUM_ProgressCB::PREPARING_COMPONENT, i + 1, n)) {
      cancelled = 1;
      return 0;
    }
    VblState& v = r.slots[r.virtual_baselines[i]];
    SUM_Baseline latest;
    st = stream.latest_baseline(v.component, latest);
    if (st == SUM_NOT_FOUND) continue;
    v.cset_edits++;
    if (st == 0) st = latest.change_sets(v.change_sets);
    if (st) return failed(t, __LINE__, st);
  }
  return 0;
}

int SUM_VirtualConfig::virtual_baseline(const SUM_Component& component,
                                        SUM_VirtualBaseline& out) const {
  SUM_Trace t("SUM_VirtualConfig::virtual_baseline", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  for (int s : m_rep->virtual_baselines)
    if (m_rep->slots[s].component == component) {
      out = SUM_VirtualBaseline(m_rep, s);
      return 0;
    }
  return SUM_NOT_FOUND;
}

int SUM_VirtualConfig::virtual_baselines(SUM_VirtualBaselineList& out) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  out.clear();
  for (int s : m_rep->virtual_baselines) out.append(SUM_VirtualBaseline(m_rep, s));
  return 0;
}

int SUM_VirtualConfig::clear_vbls() {
  SUM_Trace t("SUM_VirtualConfig::clear_vbls", 3);
  m_rep->virtual_baselines.clear();
  return 0;
}

int SUM_VirtualConfig::compute_cset_info(int& cancelled) {
  SUM_Trace t("SUM_VirtualConfig::compute_cset_info", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_CacheControl caching;
  cancelled = 0;
  if (m_rep->cset_info_done) return 0;
  int n = static_cast<int>(m_rep->activities.length());
  for (int i = 0; i < n; i++) {
    if (m_rep->progress_cb.invoke(SUM_ProgressCB::PREPARING_CHANGE_SET, i + 1, n)) {
      cancelled = 1;
      return 0;
    }
    // Read a run of change sets at once where a closure's read scope keeps them.
    if (i % 100 == 0)
      sum_cset_read_ahead(m_rep->activities, static_cast<unsigned>(i),
                          static_cast<unsigned>(i) + 100);
    int st = partition_cset(m_rep->activities[static_cast<unsigned>(i)]);
    if (st) return failed(t, __LINE__, st);
  }
  int m = static_cast<int>(m_rep->virtual_baselines.size());
  for (int i = 0; i < m; i++) {
    if (m_rep->progress_cb.invoke(SUM_ProgressCB::EVALUATING_BASELINE, i + 1, m)) {
      cancelled = 1;
      return 0;
    }
    SUM_VirtualBaseline v(m_rep, m_rep->virtual_baselines[i]);
    int st = v.compute_has_unrecorded_changes();
    if (st) return failed(t, __LINE__, st);
  }
  m_rep->cset_info_done = 1;
  return 0;
}

int SUM_VirtualConfig::partition_cset(const SUM_Activity& activity) {
  SUM_Trace t("SUM_VirtualConfig::partition_cset", 3);
  if (activity.is_null()) return SUM_LOG_INT_ERROR();
  unsigned m = 0;
  SUM_ActComponents spare;
  const SUM_ActComponents* known = &spare;
  bool answered = false;
  int st = sum_cset_current_mod_count(activity, m, answered);
  if (!answered) st = activity.current_mod_count(m);
  if (st == 0) st = sum_acts_components_and_counts(activity, spare, known);
  if (st) return failed(t, __LINE__, st);
  const auto& comps = known->comps;
  const auto& counts = known->counts;
  for (unsigned i = 0; i < comps.size(); i++) {
    SUM_VirtualBaseline v;
    st = virtual_baseline(comps[i], v);
    if (st == SUM_NOT_FOUND) {
      SUM_String a = activity.any_name(), c = comps[i].any_name();
      bl_msg(IMSG_ERROR, MSG_MISSING_COMPONENT, a, c, m_rep->stream.any_name());
      return failed(t, __LINE__, SUM_FAILED);
    }
    if (st) return failed(t, __LINE__, st);
    if (m < counts[i]) {
      bl_msg(IMSG_ERROR, MSG_RETRY, activity.any_name());
      return failed(t, __LINE__, SUM_FAILED);
    }
    SUM_Activity copy = activity;
    copy.set_mod_count(counts[i]);
    m_rep->slots[v.m_slot].change_sets.append(copy);
    if (t.is_on(2)) t.info(2, "vbl %s referenced by cset %s", v.any_name(), activity.any_name());
  }
  return 0;
}

// The first place of a in the slot's change sets (change_sets.find), by
// an index kept with the slot: a closure adds thousands, one by one.
static int find_change_set(VblState& vs, const SUM_Activity& a) {
  if (vs.cset_index_edits != vs.cset_edits || vs.cset_indexed > vs.change_sets.length()) {
    vs.cset_index.clear();
    vs.cset_indexed = 0;
    vs.cset_index_edits = vs.cset_edits;
  }
  for (; vs.cset_indexed < vs.change_sets.length(); vs.cset_indexed++) {
    const SUM_Activity& c = vs.change_sets[vs.cset_indexed];
    vs.cset_index.emplace(std::make_pair(c.vob().handle(), c.dbid()),
                          static_cast<int>(vs.cset_indexed));
  }
  auto it = vs.cset_index.find(std::make_pair(a.vob().handle(), a.dbid()));
  return it == vs.cset_index.end() ? -1 : it->second;
}

int SUM_VirtualConfig::add_acts(const SUM_ActivityList& activities, int quiet,
                                int (*comps_of)(const SUM_Activity&, SUM_ActComponents&,
                                                const SUM_ActComponents*&)) {
  SUM_Trace t("SUM_VirtualConfig::add_acts", 3);
  SUM_ActComponents spare;
  for (unsigned i = 0; i < activities.length(); i++) {
    const SUM_Activity& a = activities[i];
    if (!sum_acts_known_in_stream(m_rep->stream, a)) {
      SUM_Stream s;
      int st = a.stream(s);
      if (st) return failed(t, __LINE__, st);
      if (s != m_rep->stream) {
        bl_msg(IMSG_ERROR, MSG_SAME_STREAM);
        return failed(t, __LINE__, SUM_FAILED);
      }
    }
    const SUM_ActComponents* known = &spare;
    int st = 0;
    if (comps_of) {
      st = comps_of(a, spare, known);
    } else {
      SUM_ComponentList list;
      SUM_ModCntList mods;
      st = a.components_modcnts(list, mods);
      spare.comps.clear();
      spare.counts.clear();
      for (unsigned j = 0; j < list.length(); j++) spare.comps.push_back(list[j]);
      for (unsigned j = 0; j < mods.length(); j++) spare.counts.push_back(mods[j]);
    }
    if (st) return failed(t, __LINE__, st);
    const auto& comps = known->comps;
    const auto& counts = known->counts;
    int changed = 0;
    for (size_t j = 0; j < comps.size(); j++) {
      SUM_VirtualBaseline v;
      if (virtual_baseline(comps[j], v)) return SUM_LOG_INT_ERROR();
      VblState& vs = m_rep->slots[v.m_slot];
      int at = find_change_set(vs, a);
      unsigned have = 0;
      if (at < 0) {
        SUM_Activity copy = a;
        copy.set_mod_count(counts[j]);
        vs.change_sets.append(copy);
      } else if (vs.change_sets[at].mod_count(have) != 0 || have != counts[j]) {
        const bool indexed = vs.cset_index_edits == vs.cset_edits;
        vs.change_sets[at].set_mod_count(counts[j]);
        vs.cset_edits++;
        if (indexed) vs.cset_index_edits = vs.cset_edits;  // a count set again moves no entry
      } else {
        continue;
      }
      vs.has_cset_changes = 1;
      changed = 1;
    }
    if (!changed && !quiet) bl_msg(IMSG_WARNING, MSG_NOT_CHANGED, a.any_name());
  }
  return 0;
}

int SUM_VirtualConfig::compute_virtual_dependencies() {
  SUM_Trace t("SUM_VirtualConfig::compute_virtual_dependencies", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (m_rep->deps_done) return 0;
  SUM_CacheControl caching;
  const int no_reuse = fdn_reuse_disabled();
  SUM_VirtualConfigRep& r = *m_rep;
  SUM_BaselineList L;
  int unavailable = 0;
  int st = r.stream.latest_or_foundation_baselines(L, unavailable);
  if (st) return failed(t, __LINE__, st);
  if (unavailable) return failed(t, __LINE__, SUM_NOT_FOUND);
  if (!r.closure_done) {
    if ((st = r.stream.foundation_closure(r.closure, unavailable)) != 0)
      return failed(t, __LINE__, st);
    r.closure_done = 1;
  }
  for (int slot : std::vector<int>(r.virtual_baselines)) {
    SUM_Component comp = r.slots[slot].component;
    SUM_Baseline P;
    if ((st = find_bl_by_comp(L, comp, P)) != 0) return failed(t, __LINE__, st);
    SUM_BaselineList D;
    int member_gone = 0;
    if ((st = P.dependencies(D, member_gone)) != 0) return failed(t, __LINE__, st);
    if (member_gone) {
      bl_msg(IMSG_ERROR, MSG_MEMBER_UNREADABLE, P.any_name());
      return failed(t, __LINE__, SUM_FAILED);
    }
    SUM_BaselineList preds;
    SUM_Timeline tl;
    st = r.stream.component_timeline(comp, tl);
    if (st == SUM_NOT_FOUND) {
      // A component the stream has made nothing of: what it stands on.
      preds.append(P);
      st = 0;
    } else if (st == 0) {
      st = tl.baseline_predecessors(-1, preds);
    }
    if (st) return failed(t, __LINE__, st);
    SUM_ComponentList S;
    for (unsigned i = 0; i < preds.length(); i++)
      if ((st = member_scope(preds[i], S)) != 0) return failed(t, __LINE__, st);
    r.slots[slot].latest_real_baseline = P;
    SUM_VirtualBaseline me(m_rep, slot);
    for (unsigned i = 0; i < S.length(); i++) {
      SUM_VirtualBaseline dep;
      st = virtual_baseline(S[i], dep);
      if (st == SUM_NOT_FOUND) {
        r.slots[slot].dep_dropped = 1;
        if (t.is_on(4))
          t.info(4, "vbl %s dropping comp %s from dependency scope", me.any_name(),
                 S[i].any_name());
        continue;
      }
      if (st) return failed(t, __LINE__, st);
      r.slots[slot].dependencies.push_back(dep.m_slot);
      r.slots[slot].inherited_dependencies.push_back(dep.m_slot);
      if (t.is_on(4))
        t.info(4, "vbl %s inheriting dependency on %s", me.any_name(), dep.any_name());
      SUM_Baseline B, had;
      if ((st = find_bl_by_comp(L, S[i], B)) != 0) return failed(t, __LINE__, st);
      st = find_bl_by_comp(D, S[i], had);
      if (st == SUM_NOT_FOUND) {
        if (t.is_on(4))
          t.info(4, "pred bl %s dep for comp %s is unavail", P.any_name(), S[i].any_name());
      } else if (st) {
        return failed(t, __LINE__, st);
      }
      if (B != had) {
        r.slots[slot].dep_out_of_date = 1;
        r.slots[slot].out_of_date_deps.append(S[i]);
        if (t.is_on(4)) t.info(4, "pred bl %s dep %s is out of date", P.any_name(), B.any_name());
      }
      if (!no_reuse && (r.explicit_fdn_baselines.find(B) >= 0 || r.closure.find(B) < 0))
        r.slots[slot].deps_in_foundation = 0;
    }
  }
  r.deps_done = 1;
  return 0;
}

int SUM_VirtualConfig::sort_in_reverse_dependency_order() {
  SUM_Trace t("SUM_VirtualConfig::sort_in_reverse_dependency_order", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (m_rep->sorted) return 0;
  m_rep->cycle_vbls.clear();
  int st = compute_virtual_dependencies();
  if (st) return failed(t, __LINE__, st);
  std::vector<int> W = m_rep->virtual_baselines, R;
  auto in_w = [&W](int s) {
    for (int w : W)
      if (w == s) return true;
    return false;
  };
  // Each pass moves every virtual baseline whose dependencies are all
  // placed; a pass that moves nothing leaves the ones in or over a cycle.
  for (bool moved = true; moved && !W.empty();) {
    moved = false;
    for (size_t i = 0; i < W.size();) {
      int waiting_on = -1;
      for (int d : m_rep->slots[W[i]].dependencies)
        if (in_w(d)) {
          waiting_on = d;
          break;
        }
      if (waiting_on < 0) {
        if (t.is_on(4))
          t.info(4, "vbl %s has no more dependencies", SUM_VirtualBaseline(m_rep, W[i]).any_name());
        R.push_back(W[i]);
        W.erase(W.begin() + static_cast<long>(i));
        moved = true;
      } else {
        if (t.is_on(4))
          t.info(4, "vbl %s depends on %s", SUM_VirtualBaseline(m_rep, W[i]).any_name(),
                 SUM_VirtualBaseline(m_rep, waiting_on).any_name());
        i++;
      }
    }
  }
  if (W.empty()) {
    m_rep->virtual_baselines = R;
    m_rep->sorted = 1;
  } else {
    m_rep->cycle_vbls = W;
  }
  return 0;
}

int SUM_VirtualConfig::has_dependency_cycle(int& has_cycle, SUM_VirtualBaselineList& cycle) {
  SUM_Trace t("SUM_VirtualConfig::has_dependency_cycle", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  int st = sort_in_reverse_dependency_order();
  if (st) return failed(t, __LINE__, st);
  cycle.clear();
  SUM_String names;
  for (int s : m_rep->cycle_vbls) {
    SUM_VirtualBaseline v(m_rep, s);
    cycle.append(v);
    if (!names.IsEmpty()) names += ", ";
    names += v.any_name();
  }
  has_cycle = cycle.is_empty() ? 0 : 1;
  if (has_cycle && t.is_on(2)) t.info(2, "dependency cycle: %s", static_cast<const char*>(names));
  return 0;
}
