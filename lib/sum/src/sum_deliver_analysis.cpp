// sum_deliver_analysis.cpp - what a deliver carries: the selected
// baselines and their closure, the classification of the source's
// components against the target, the comparison of the two streams, the
// deliver policies, the activities and their checkouts.
//
// Every refusal prints its message before its status is recorded, so one
// run reports every offending component or baseline before it stops.
#include <map>
#include <vector>

#include "sum/sum_cache_control.h"
#include "sum/sum_deliver.h"
#include "sum/sum_foundation.h"
#include "sum/sum_policy.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum/sum_utl_bllist.h"
#include "sum/sum_vob.h"
#include "sum_deliver_int.h"
#include "sum_int_error.h"
#include "sum_stream_policy.h"

namespace {

const char* nm(const SUM_VobObject& o) {
  return o.is_null() ? "" : o.any_name();
}

// A table keyed by component (its repository and id), in entry order.
template <class V>
class CompTable {
 public:
  void enter(const SUM_Component& c, const V& v) {
    if (find(c) < 0) {
      keys_.push_back(c);
      values_.push_back(v);
    }
  }
  int find(const SUM_Component& c) const {
    for (size_t i = 0; i < keys_.size(); i++)
      if (keys_[i] == c) return static_cast<int>(i);
    return -1;
  }
  const V* get(const SUM_Component& c) const {
    int i = find(c);
    return i < 0 ? nullptr : &values_[static_cast<size_t>(i)];
  }
  void remove(const SUM_Component& c) {
    int i = find(c);
    if (i < 0) return;
    keys_.erase(keys_.begin() + i);
    values_.erase(values_.begin() + i);
  }
  size_t size() const { return keys_.size(); }
  const std::vector<SUM_Component>& keys() const { return keys_; }
  const std::vector<V>& values() const { return values_; }

 private:
  std::vector<SUM_Component> keys_;
  std::vector<V> values_;
};

int in_list(const SUM_ComponentList& l, const SUM_Component& c) {
  return l.find(c) >= 0 ? 1 : 0;
}

int policy_value(const SUM_Stream& s, int policy, SUM_String& value) {
  value = "";
  int st = sum_stream_policy_in_context(s, policy, value);
  if (st == SUM_NOT_FOUND) {
    value = "";
    return 0;
  }
  return st;
}

}  // namespace

// ---- projects ----

int SUM_Deliver::is_intraproject(int& answer) const {
  SUM_Trace trace("SUM_Deliver::is_intraproject", 4);
  SUM_Project a, b;
  if (op_stream().project(a) || m_target_stream.project(b)) return SUM_FAILED;
  answer = (a == b) ? 1 : 0;
  return 0;
}

int SUM_Deliver::is_interproject(int& answer) const {
  int intra = 0;
  int st = is_intraproject(intra);
  if (st) return st;
  answer = intra ? 0 : 1;
  return 0;
}

// ---- policies ----

int SUM_Deliver::policy_on(const SUM_Stream& s, int policy, const char* value, int& on) const {
  SUM_String v;
  int st = policy_value(s, policy, v);
  if (st) return st;
  on = (v == value) ? 1 : 0;
  return 0;
}

int SUM_Deliver::rebase_reqd_policy(int& required) const {
  SUM_Trace trace("SUM_Deliver::rebase_reqd_policy", 3);
  required = 0;
  if (!m_is_default) return 0;
  return policy_on(m_target_stream, SUM_POLICY_DELIVER_REQUIRE_REBASE, "ENABLED", required);
}

int SUM_Deliver::missing_comps_policy(int& allowed) const {
  SUM_Trace trace("SUM_Deliver::missing_comps_policy", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  allowed = 0;
  int inter = 0;
  int st = is_interproject(inter);
  if (st) return st;
  if (inter)
    return policy_on(m_target_stream, SUM_POLICY_INTERPROJECT_DELIVER_REQUIRE_TGTCOMP_VISIBILITY,
                     "DISABLED", allowed);
  return policy_on(m_target_stream, SUM_POLICY_INTRAPROJECT_DELIVER_ALLOW_MISSING_TGTCOMPS,
                   "ENABLED", allowed);
}

int SUM_Deliver::nonmod_comps_policy(int& allowed) const {
  SUM_Trace trace("SUM_Deliver::nonmod_comps_policy", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  allowed = 0;
  return policy_on(m_target_stream, SUM_POLICY_INTERPROJECT_DELIVER_ALLOW_NONMOD_TGTCOMPS,
                   "ENABLED", allowed);
}

int SUM_Deliver::deliver_fdn_policy(int& allowed) const {
  SUM_Trace trace("SUM_Deliver::deliver_fdn_policy", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  allowed = 0;
  int inter = 0;
  int st = is_interproject(inter);
  if (st) return st;
  return policy_on(m_target_stream,
                   inter ? SUM_POLICY_INTERPROJECT_DELIVER_FOUNDATION_CHANGES
                         : SUM_POLICY_INTRAPROJECT_DELIVER_FOUNDATION_CHANGES,
                   "ENABLED", allowed);
}

int SUM_Deliver::acts_wcos_policy(int& prevent_all, int& prevent_selected) {
  SUM_Trace trace("SUM_Deliver::acts_wcos_policy", 3);
  prevent_all = prevent_selected = 0;
  if (policy_on(op_stream(), SUM_POLICY_DELIVER_NCO_DEVSTR, "ENABLED", prevent_all) ||
      policy_on(op_stream(), SUM_POLICY_DELIVER_NCO_SELACT, "ENABLED", prevent_selected))
    return record_err_status();
  if (prevent_all && prevent_selected) prevent_all = 0;
  return 0;
}

// The source's foundation baselines; an incomplete read is reported.
int SUM_Deliver::source_foundation(SUM_BaselineList& out, const SUM_Stream& s) {
  int unavailable = 0;
  out = SUM_BaselineList();
  if (s.foundation_baselines(out, unavailable)) return record_err_status();
  if (unavailable) {
    sum_deliver_msg(IMSG_ERROR, M_FDN_BLS_OF, nm(s));
    return record_err_status();
  }
  return 0;
}

int SUM_Deliver::check_rebase_policy(const SUM_BaselineList& closure) {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::check_rebase_policy", 3);
  int required = 0;
  if (rebase_reqd_policy(required)) return record_err_status();
  if (!required) return set_status_ok();
  SUM_BaselineList fdn;
  int st = source_foundation(fdn, op_stream());
  if (st) return st;
  CompTable<SUM_Baseline> fdn_by_comp;
  for (unsigned i = 0; i < fdn.length(); i++) {
    SUM_Component c;
    if (fdn[i].component(c)) return record_err_status();
    fdn_by_comp.enter(c, fdn[i]);
  }
  const SUM_BaselineList& check = closure.length() ? closure : fdn;
  SUM_Stream rebase;
  if (op_stream().rebase_stream(rebase)) return record_err_status();
  SUM_BaselineList rec;
  SUM_String rec_text;
  if (rebase.pvar("WKF_STREAM_RECBLS", rec_text)) return record_err_status();
  if (!rec_text.IsEmpty() && sum_utl_str2bllist(rec_text, rec)) return record_err_status();
  SUM_Foundation f;
  SUM_BaselineList rec_closure;
  if (rec.length() &&
      (SUM_Foundation::construct_from_bls_no_lbl_chk(rec, f) || f.closure(rec_closure)))
    return record_err_status();
  CompTable<SUM_Baseline> rec_by_comp;
  for (unsigned i = 0; i < rec_closure.length(); i++) {
    SUM_Component c;
    if (rec_closure[i].component(c)) return record_err_status();
    rec_by_comp.enter(c, rec_closure[i]);
  }
  for (unsigned i = 0; i < check.length(); i++) {
    SUM_Component c;
    if (check[i].component(c)) return record_err_status();
    SUM_Baseline compared = check[i];
    if (closure.length()) {
      const SUM_Baseline* b = fdn_by_comp.get(c);
      // A component the source's foundation lacks has nothing to rebase.
      if (!b) continue;
      compared = *b;
    }
    const SUM_Baseline* r = rec_by_comp.get(c);
    if (!r) {
      sum_deliver_msg(IMSG_WARNING, M_NO_RECBL, nm(c), nm(m_target_stream));
      continue;
    }
    SUM_Baseline recommended = *r;
    rec_by_comp.remove(c);
    if (recommended == compared) continue;
    int has_root = 0;
    if (c.has_crde(has_root)) return record_err_status();
    if (!has_root) continue;
    int ancestor = 0;
    if (recommended.is_ancestor_of(compared, ancestor)) return record_err_status();
    if (!ancestor) return record_status(static_cast<IntegrationStatus>(52));
  }
  if (!closure.length() && rec_by_comp.size())
    return record_status(static_cast<IntegrationStatus>(52));
  return set_status_ok();
}

int SUM_Deliver::check_comps_modifiable(int& all, SUM_Component& first_nonmod) {
  SUM_Trace trace("SUM_Deliver::check_comps_modifiable", 3);
  SUM_ComponentList changed;
  for (unsigned i = 0; i < m_bls.length(); i++) {
    SUM_ActivityList csets;
    int st = m_bls[i].change_sets(csets);
    if (st) return st;
    if (!csets.length()) continue;
    SUM_Component c;
    if (m_bls[i].component(c)) return record_err_status();
    changed.append(c);
  }
  SUM_Project p;
  SUM_ComponentList mod;
  if (m_target_stream.project(p) || p.mod_comps(mod)) return record_err_status();
  all = 1;
  for (unsigned i = 0; i < changed.length(); i++)
    if (!in_list(mod, changed[i])) {
      all = 0;
      first_nonmod = changed[i];
      break;
    }
  return 0;
}

// ---- the selected baselines ----

int SUM_Deliver::analyze_selected_bls(const SUM_BaselineList& selected, SUM_BaselineList& closure) {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::analyze_selected_bls", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (format() < 2 && selected.length()) return record_status(static_cast<IntegrationStatus>(72));
  int integ = 0;
  if (op_stream().is_integration_stream(integ)) return record_err_status();
  if (integ && !selected.length()) return record_status(static_cast<IntegrationStatus>(61));
  closure = SUM_BaselineList();
  if (!selected.length()) {
    set_optype(static_cast<DeliverOpType>(optype_stream));
    return set_status_ok();
  }
  SUM_BaselineList fdn;
  int st = source_foundation(fdn, op_stream());
  if (st) return st;
  CompTable<SUM_Baseline> fdn_by_comp;
  for (unsigned i = 0; i < fdn.length(); i++) {
    SUM_Component c;
    if (fdn[i].component(c)) return record_err_status();
    fdn_by_comp.enter(c, fdn[i]);
  }
  int refused = 0;
  for (unsigned i = 0; i < selected.length(); i++) {
    SUM_Stream owner;
    int sst = selected[i].stream(owner);
    if (sst == 0 && owner == op_stream()) continue;
    SUM_Component c;
    if (selected[i].component(c)) return record_err_status();
    const SUM_Baseline* f = fdn_by_comp.get(c);
    if (f && *f == selected[i]) continue;
    sum_deliver_msg(IMSG_ERROR, M_BL_NOT_DELIVERABLE, nm(selected[i]), nm(op_stream()));
    refused = 1;
  }
  if (refused) return record_status(static_cast<IntegrationStatus>(62));
  SUM_Foundation f;
  SUM_FoundConflictList conflicts;
  if (SUM_Foundation::construct_from_bls_no_lbl_chk(selected, f) || f.conflicts(conflicts))
    return record_err_status();
  if (conflicts.length()) return record_status(static_cast<IntegrationStatus>(64));
  if (f.closure(closure)) return record_err_status();
  set_optype(static_cast<DeliverOpType>(optype_bls));
  return set_status_ok();
}

// ---- classification ----

int SUM_Deliver::analyze(const SUM_BaselineList& closure) {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::analyze", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  int st = check_rebase_policy(closure);
  if (st) return st;
  if (m_is_default) return 0;
  const int by_bls = closure.length() ? 1 : 0;
  SUM_BaselineList fdn;
  if ((st = source_foundation(fdn, op_stream())) != 0) return st;
  const SUM_BaselineList& source_bls = by_bls ? closure : fdn;
  if (!source_bls.length()) {
    set_state(no_work_todo);
    set_status(static_cast<IntegrationStatus>(46));
    return 0;
  }
  SUM_BaselineList tfdn;
  int unavailable = 0;
  if (m_target_stream.foundation_baselines(tfdn, unavailable)) return record_err_status();
  if (unavailable) {
    sum_deliver_msg(IMSG_ERROR, M_FDN_BLS_OF, nm(m_target_stream));
    return record_err_status();
  }
  if (!tfdn.length()) return record_status(static_cast<IntegrationStatus>(56));
  CompTable<SUM_Baseline> target_bl;
  for (unsigned i = 0; i < tfdn.length(); i++) {
    if (tfdn[i].is_null()) continue;
    SUM_Component c;
    if ((st = tfdn[i].component(c)) != 0) return st;
    target_bl.enter(c, tfdn[i]);
  }
  int inter = 0;
  if (is_interproject(inter)) return record_err_status();
  SUM_ComponentList tmod;
  if (inter) {
    SUM_Project tp;
    if (m_target_stream.project(tp) || tp.mod_comps(tmod)) return record_err_status();
    if (!tmod.length()) return record_status(static_cast<IntegrationStatus>(57));
  }
  // The source's components, modifiable or not in its own project.
  SUM_Project sp;
  SUM_ComponentList smod_all, mod, nonmod;
  if (op_stream().project(sp) || sp.mod_comps(smod_all)) {
    sum_deliver_msg(IMSG_ERROR, M_MODCOMPS_OF, nm(op_stream()));
    return record_err_status();
  }
  CompTable<SUM_Baseline> source_bl;
  for (unsigned i = 0; i < source_bls.length(); i++) {
    if (source_bls[i].is_null()) continue;
    SUM_Component c;
    if ((st = source_bls[i].component(c)) != 0) return st;
    source_bl.enter(c, source_bls[i]);
  }
  SUM_ComponentList comps;
  for (unsigned i = 0; i < fdn.length(); i++) {
    SUM_Component c;
    if (fdn[i].component(c)) return record_err_status();
    if (!in_list(comps, c)) comps.append(c);
  }
  for (const SUM_Component& c : source_bl.keys())
    if (!in_list(comps, c)) comps.append(c);
  for (unsigned i = 0; i < comps.length(); i++)
    (in_list(smod_all, comps[i]) ? mod : nonmod).append(comps[i]);
  if (!mod.length()) return record_status(static_cast<IntegrationStatus>(60));
  SUM_ComponentList l[6];
  int counted = 0;
  for (unsigned i = 0; i < mod.length(); i++) {
    const SUM_Component& c = mod[i];
    int root = 0;
    if (c.has_crde(root)) return record_err_status();
    if (!root) continue;
    const SUM_Baseline* sb = source_bl.get(c);
    if (by_bls && !sb) continue;
    const SUM_Baseline* tb = target_bl.get(c);
    if (!tb) {
      l[1].append(c);
      continue;
    }
    if (!sb) return SUM_LOG_INT_ERROR();
    counted++;
    if (inter && !in_list(tmod, c)) l[0].append(c);
    (*sb == *tb ? l[2] : l[3]).append(c);
  }
  if (!counted) return record_status(static_cast<IntegrationStatus>(58));
  for (unsigned i = 0; i < nonmod.length(); i++) {
    const SUM_Component& c = nonmod[i];
    int root = 0;
    if (c.has_crde(root)) return record_err_status();
    if (!root) continue;
    const SUM_Baseline* sb = source_bl.get(c);
    const SUM_Baseline* tb = target_bl.get(c);
    if (!tb) {
      if (by_bls && !sb) continue;
      l[1].append(c);
      continue;
    }
    if (!sb) {
      if (by_bls) continue;
      return SUM_LOG_INT_ERROR();
    }
    if (*sb == *tb) {
      l[4].append(c);
      continue;
    }
    int flowed = 0;
    if (sb->has_flowed_to(m_target_stream, flowed)) return record_err_status();
    if (flowed) {
      l[4].append(c);
      continue;
    }
    l[5].append(c);
    if (!(inter && in_list(tmod, c))) l[0].append(c);
  }
  for (int i = 0; i < 6; i++) m_comps[i] = l[i];
  return 0;
}

// ---- comparison ----

int SUM_Deliver::compare_streams(const SUM_BaselineList& closure) {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::compare_streams", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (m_is_default) return compare_default(closure);
  int intra = 0;
  if (is_intraproject(intra)) return record_err_status();
  if (!m_comps[0].length() && !m_comps[1].length() && !m_comps[3].length() && !m_comps[5].length())
    return compare_default(closure);
  SUM_ProgressCB progress = m_callbacks.progress;
  if (progress.invoke(0, 0, 0)) return record_status(st_interrupted);
  SUM_BaselineVRList vrs;
  if (closure.length()) {
    for (unsigned i = 0; i < closure.length(); i++) vrs.append(SUM_BaselineVR(closure[i]));
  } else {
    int cancelled = 0;
    if (SUM_VirtualConfig::construct(op_stream(), progress, m_config, cancelled))
      return record_err_status();
    m_have_config = 1;
    if (cancelled) return record_status(st_interrupted);
    SUM_VirtualBaselineList vbls;
    if (m_config.virtual_baselines(vbls)) return record_err_status();
    for (unsigned i = 0; i < vbls.length(); i++) {
      if (vbls[i].is_null()) continue;
      SUM_Baseline latest;
      if (vbls[i].latest_real_baseline(latest)) return record_err_status();
      vrs.append(SUM_BaselineVR(vbls[i]));
    }
  }
  CompTable<SUM_BaselineVR> table;
  for (unsigned i = 0; i < vrs.length(); i++) {
    SUM_Component c;
    if (vrs[i].component(c)) return record_err_status();
    table.enter(c, vrs[i]);
  }
  for (unsigned i = 0; i < m_comps[4].length(); i++) table.remove(m_comps[4][i]);
  SUM_Project tp;
  SUM_ComponentList tmod;
  if (m_target_stream.project(tp) || tp.mod_comps(tmod)) return record_err_status();
  const SUM_String tproj = tp.any_name();
  int refuse_missing = 0, refuse_nonmod = 0, refuse_fdn = 0;
  int missing_allowed = 0;
  if (m_comps[1].length()) {
    if (missing_comps_policy(missing_allowed)) return record_err_status();
    refuse_missing = missing_allowed ? 0 : 1;
  }
  auto own_changes = [&](const SUM_Component& c, int& own) -> int {
    const SUM_BaselineVR* vr = table.get(c);
    if (!vr) return SUM_LOG_INT_ERROR();
    SUM_ActivityList cs;
    if (vr->change_sets(cs)) return record_err_status();
    own = cs.length() ? 1 : 0;
    return 0;
  };
  for (unsigned i = 0; i < m_comps[1].length(); i++) {
    const SUM_Component& c = m_comps[1][i];
    int own = 0;
    int st = own_changes(c, own);
    if (st) return st;
    if (own)
      sum_deliver_msg(IMSG_OUTPUT, M_CHANGES_IN_COMP, nm(c), nm(op_stream()));
    else
      sum_deliver_msg(IMSG_OUTPUT, M_CHANGES_FROM_FDN, nm(op_stream()), nm(c));
    sum_deliver_msg(IMSG_OUTPUT, M_COMP_NOT_IN_TARGET, nm(c), nm(m_target_stream));
    if (in_list(tmod, c))
      sum_deliver_msg(IMSG_OUTPUT, M_COMP_MOD_IN_PROJECT, nm(c), static_cast<const char*>(tproj));
    if (missing_allowed) sum_deliver_msg(IMSG_WARNING, M_IGNORING, nm(c));
    table.remove(c);
  }
  if (refuse_missing)
    sum_deliver_msg(IMSG_ERROR, intra ? M_MISSING_INTRA : M_MISSING_INTER, nm(m_target_stream),
                    static_cast<const char*>(tproj));
  SUM_ActivityList acts;
  if (op_stream().activities(acts)) return record_err_status();
  if (!m_comps[0].length() && !m_comps[3].length() && !m_comps[5].length() && !acts.length()) {
    set_state(no_work_todo);
    set_status(static_cast<IntegrationStatus>(42));
    return 0;
  }
  int nonmod_allowed = 0;
  if (!intra && m_comps[0].length() && nonmod_comps_policy(nonmod_allowed))
    return record_err_status();
  auto seen_not_mod = [&](const SUM_Component& c) {
    sum_deliver_msg(IMSG_OUTPUT, M_SEEN_NOT_MOD, nm(c), nm(m_target_stream),
                    static_cast<const char*>(tproj));
    if (nonmod_allowed) {
      sum_deliver_msg(IMSG_WARNING, M_IGNORING, nm(c));
    } else {
      sum_deliver_msg(IMSG_WARNING, M_CANNOT_DELIVER, nm(c));
      refuse_nonmod = 1;
    }
  };
  for (unsigned i = 0; i < m_comps[0].length(); i++) {
    const SUM_Component& c = m_comps[0][i];
    if (!table.get(c)) continue;
    int own = 0;
    int st = own_changes(c, own);
    if (st) return st;
    if (in_list(m_comps[2], c) && own) {
      sum_deliver_msg(IMSG_OUTPUT, M_CHANGES_IN_COMP, nm(c), nm(op_stream()));
      seen_not_mod(c);
    } else if (in_list(m_comps[3], c)) {
      if (own) {
        sum_deliver_msg(IMSG_OUTPUT, M_CHANGES_IN_COMP, nm(c), nm(op_stream()));
        sum_deliver_msg(IMSG_OUTPUT, M_ALSO_FDN, nm(op_stream()), nm(c));
      } else {
        sum_deliver_msg(IMSG_OUTPUT, M_CHANGES_FROM_FDN, nm(op_stream()), nm(c));
      }
      if (intra) return SUM_LOG_INT_ERROR();
      seen_not_mod(c);
    } else if (in_list(m_comps[5], c)) {
      sum_deliver_msg(IMSG_OUTPUT, M_CHANGES_FROM_FDN, nm(op_stream()), nm(c));
      if (intra)
        sum_deliver_msg(IMSG_WARNING, M_SKIPPING_NONMOD, nm(c));
      else
        seen_not_mod(c);
    }
    table.remove(c);
  }
  if (refuse_nonmod)
    sum_deliver_msg(IMSG_ERROR, M_NONMOD_INTER, nm(m_target_stream),
                    static_cast<const char*>(tproj));
  for (unsigned i = 0; i < m_comps[2].length(); i++) {
    const SUM_Component& c = m_comps[2][i];
    if (!table.get(c)) continue;
    int own = 0;
    int st = own_changes(c, own);
    if (st) return st;
    if (!own) table.remove(c);
  }
  if (progress.invoke(1, 0, 0)) return record_status(st_interrupted);
  SUM_BaselineVRList left;
  for (const SUM_BaselineVR& vr : table.values()) left.append(vr);
  int st = do_compare_start(left);
  if (st) return st;
  if (progress.invoke(2, 0, 0)) return record_status(st_interrupted);
  if (m_fdn_bls.length() || m_fdn_bls_in_stream_bls.length()) {
    int allowed = 0;
    if (deliver_fdn_policy(allowed)) return record_err_status();
    if (!allowed) {
      refuse_fdn = 1;
      sum_deliver_msg(IMSG_ERROR, intra ? M_FDN_INTRA : M_FDN_INTER, nm(m_target_stream),
                      static_cast<const char*>(tproj));
    }
  }
  if (refuse_missing || refuse_nonmod || refuse_fdn)
    return record_status(static_cast<IntegrationStatus>(66));
  return 0;
}

int SUM_Deliver::compare_default(const SUM_BaselineList& bls) {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::compare_default", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_BaselineVRList vrs;
  SUM_ProgressCB progress = m_callbacks.progress;
  if (bls.length()) {
    for (unsigned i = 0; i < bls.length(); i++) vrs.append(SUM_BaselineVR(bls[i]));
  } else if (m_optype != optype_bls) {
    int cancelled = 0;
    if (SUM_VirtualConfig::construct(op_stream(), progress, m_config, cancelled))
      return record_err_status();
    m_have_config = 1;
    if (cancelled) return record_status(st_interrupted);
    SUM_VirtualBaselineList vbls;
    if (m_config.virtual_baselines(vbls)) return record_err_status();
    for (unsigned i = 0; i < vbls.length(); i++) {
      if (vbls[i].is_null()) continue;
      SUM_ActivityList cs;
      if (vbls[i].change_sets(cs)) return record_err_status();
      if (!cs.length()) continue;
      SUM_Baseline latest;
      if (vbls[i].latest_real_baseline(latest)) return record_err_status();
      vrs.append(SUM_BaselineVR(vbls[i]));
    }
  }
  m_bl_vrs = SUM_BaselineVRList();
  m_diffs = BaselineDiffList();
  if (!vrs.length()) return set_status_ok();
  int cancelled = 0;
  if (BaselineDiff::compare(vrs, m_target_stream, 0, 1, progress, m_bl_vrs, m_diffs, cancelled))
    return record_err_status();
  if (cancelled) return record_status(st_interrupted);
  return set_status_ok();
}

int SUM_Deliver::do_compare_start(SUM_BaselineVRList& vrs) {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::do_compare_start", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  m_bl_vrs = SUM_BaselineVRList();
  m_diffs = BaselineDiffList();
  if (!vrs.length()) return 0;
  BaselineDiff2 diff;
  int st = BaselineDiff2::construct(vrs, m_target_stream, 0, 1, diff);
  if (st) return st;
  DiffBaselinesCb cb;
  int cancelled = 0;
  if ((st = diff.activity_diffs(1, 0, &cb, m_bl_vrs, m_diffs, cancelled)) != 0) return st;
  if (cancelled) return record_status(st_interrupted);
  for (unsigned i = 0; i < m_bl_vrs.length(); i++) {
    SUM_Component c;
    if (m_bl_vrs[i].component(c)) return record_err_status();
    BaselineDiffList cdiffs;
    if ((st = diff.activity_diffs(c, 1, 0, &cb, cdiffs, cancelled)) != 0) return st;
    if (cancelled) return record_status(st_interrupted);
    unsigned foreign = 0;
    for (unsigned j = 0; j < cdiffs.length(); j++) {
      SUM_Stream owner;
      if (cdiffs[j].change_set().stream(owner) || !(owner == op_stream())) foreign++;
    }
    if (!foreign) continue;
    SUM_Baseline fb;
    const SUM_Baseline& b = m_bl_vrs[i].real_bl();
    if (m_optype == optype_bls && !b.is_null()) {
      SUM_Stream owner;
      int ost = b.stream(owner);
      if (ost == 0 && owner == op_stream()) {
        SUM_Timeline tl;
        if (op_stream().component_timeline(c, tl) || tl.fdn_bl_at_bl(b, fb))
          return record_err_status();
      } else if (ost == 0 || ost == SUM_NOT_FOUND) {
        fb = b;
      } else {
        return record_err_status();
      }
    } else if (op_stream().foundation_baseline(c, fb)) {
      return record_err_status();
    }
    if (foreign == cdiffs.length()) {
      m_fdn_bls.append(fb);
      sum_deliver_msg(IMSG_OUTPUT, M_FOREIGN_ONLY, nm(c), nm(op_stream()), nm(fb));
      continue;
    }
    int flowed = 0;
    if (fb.has_flowed_to(m_target_stream, flowed)) return record_err_status();
    if (flowed) continue;
    BaselineDiff2 alone;
    SUM_BaselineVRList one;
    one.append(SUM_BaselineVR(fb));
    if ((st = BaselineDiff2::construct(one, m_target_stream, 0, 1, alone)) != 0) return st;
    BaselineDiffList fdiffs;
    if ((st = alone.activity_diffs(1, fdiffs)) != 0) return st;
    if (fdiffs.length()) {
      m_fdn_bls_in_stream_bls.append(fb);
      sum_deliver_msg(IMSG_OUTPUT, M_FOREIGN_ALSO, nm(c), nm(op_stream()), nm(fb));
    }
  }
  return 0;
}

int SUM_Deliver::do_compare() {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::do_compare", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_BaselineVRList vrs;
  for (unsigned i = 0; i < m_bls.length(); i++) vrs.append(SUM_BaselineVR(m_bls[i]));
  m_bl_vrs = SUM_BaselineVRList();
  m_diffs = BaselineDiffList();
  if (!vrs.length()) return 0;
  BaselineDiff2 diff;
  int st = BaselineDiff2::construct(vrs, m_target_stream, 0, 1, diff);
  if (st) return st;
  DiffBaselinesCb cb;
  int cancelled = 0;
  if ((st = diff.activity_diffs(1, 0, &cb, m_bl_vrs, m_diffs, cancelled)) != 0) return st;
  if (cancelled) return record_status(st_interrupted);
  for (unsigned i = 0; i < m_bl_vrs.length(); i++) {
    if (!m_bl_vrs[i].is_real()) return SUM_LOG_INT_ERROR();
    SUM_Component c;
    SUM_Baseline fb;
    if (m_bl_vrs[i].component(c)) return record_err_status();
    st = op_stream().foundation_baseline(c, fb);
    if (st && st != SUM_NOT_FOUND) return record_err_status();
    if (st == 0 && fb == m_bl_vrs[i].real_bl()) m_fdn_bls.append(fb);
  }
  return 0;
}

int SUM_Deliver::has_changes_in_foundation() const {
  if (state() != prepared) return SUM_LOG_INT_ERROR();
  return (m_fdn_bls.length() || m_fdn_bls_in_stream_bls.length()) ? 1 : 0;
}

// ---- baselines that need no merge, and removing created ones ----

int SUM_Deliver::add_mergeless_baselines(const SUM_BaselineList& bls) {
  SUM_Trace trace("SUM_Deliver::add_mergeless_baselines", 3);
  trace.info(2, "m_bls length: %d", static_cast<int>(m_bls.length()));
  for (unsigned i = 0; i < bls.length(); i++) {
    const SUM_Baseline& b = bls[i];
    trace.info(2, "Considering real baseline %s", nm(b));
    SUM_Component c;
    int initial = 0;
    if (b.component(c) || b.is_initial(initial)) return record_err_status();
    if (initial) continue;
    SUM_Timeline ttl, stl, btl;
    int st = m_target_stream.component_timeline(c, ttl);
    if (st == SUM_NOT_FOUND) continue;
    if (st) return record_err_status();
    SUM_TimelineList contributed;
    int unavailable = 0;
    if (b.timelines_contributed_to(contributed, unavailable)) return record_err_status();
    if (contributed.find(ttl) >= 0) continue;
    st = op_stream().component_timeline(c, stl);
    if (st == SUM_NOT_FOUND) continue;
    if (st || b.timeline(btl)) return record_err_status();
    if (!(stl == btl)) continue;
    int arc = 0;
    if (stl.arc_after_pred_bl(b, arc)) return record_err_status();
    if (arc) {
      m_bls.append(b);
      trace.info(2, "Adding undelivered baseline %s", nm(b));
    }
  }
  return 0;
}

int SUM_Deliver::remove_baselines(int warn) {
  SUM_Trace trace("SUM_Deliver::remove_baselines", 3);
  if (!m_bls_created.length()) return set_status_ok();
  SUM_View view = target_view();
  SUM_String tag;
  if (!view.is_null() && view.tag(tag, 1)) return record_err_status();
  int failed = 0;
  const char* comment = imsg_get_text(_sum_deliver_sum_msg_table_adr(), M_RM_BL_COMMENT);
  for (unsigned i = m_bls_created.length(); i-- > 0;) {
    SUM_Baseline b = m_bls_created[i];
    int labeled = 0;
    if (b.is_labeled(labeled, 1)) return record_err_status();
    if (b.destroy(labeled ? 0 : 1, 1, tag.IsEmpty() ? nullptr : static_cast<const char*>(tag),
                  comment)) {
      sum_deliver_msg(IMSG_WARNING, M_RM_BL_FAILED, nm(b));
      failed = 1;
    }
  }
  if (failed && warn) sum_deliver_msg(IMSG_WARNING, M_CANCEL_NONFATAL);
  return set_status_ok();
}

int SUM_Deliver::baselines_selected(SUM_BaselineList& out) const {
  if (!op_selectedbls()) return 0;
  for (unsigned i = 0; i < m_bl_vrs.length(); i++) {
    if (!m_bl_vrs[i].is_real()) return SUM_LOG_INT_ERROR();
    out.append(m_bl_vrs[i].real_bl());
  }
  return 0;
}

// ---- activities ----

int SUM_Deliver::activities(SUM_ActivityList& acts) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (!m_selact_diffs.length() && !m_diffs.length()) return SUM_NOT_FOUND;
  acts = SUM_ActivityList();
  if (m_selact_diffs.length()) {
    for (unsigned i = 0; i < m_selact_diffs.length(); i++)
      acts.append(m_selact_diffs[i].change_set());
    return 0;
  }
  return stream_activities(acts);
}

int SUM_Deliver::stream_activities(SUM_ActivityList& acts) const {
  SUM_CacheControl caches;
  acts = SUM_ActivityList();
  for (unsigned i = 0; i < m_diffs.length(); i++) {
    const SUM_Activity& a = m_diffs[i].change_set();
    SUM_Stream owner;
    int st = a.stream(owner);
    if (st) return st;
    if (owner == op_stream()) acts.append(a);
  }
  return 0;
}

void SUM_Deliver::clear_selected_acts() {
  m_selact_bl_vrs = SUM_BaselineVRList();
  m_selact_diffs = BaselineDiffList();
}

int SUM_Deliver::set_acts_wcos() {
  SUM_CacheControl caches;
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_ActivityList all, mine;
  int st = op_stream().activities(all);
  if (st) return st;
  const int have_mine = activities(mine) == 0;
  for (unsigned i = 0; i < all.length(); i++) {
    int has = 0;
    if (all[i].has_checkouts(has)) return record_err_status();
    if (!has) continue;
    // The count is the one the comparison found for the deliver's entry.
    const int at = have_mine ? mine.find(all[i]) : -1;
    unsigned count = 0;
    if (at >= 0) {
      int cst = mine[static_cast<unsigned>(at)].mod_count(count);
      if (cst == SUM_NOT_FOUND) cst = all[i].current_mod_count(count);
      if (cst) return record_err_status();
    }
    if (at >= 0 && count)
      m_acts_wcos.append(all[i]);
    else
      m_acts_wcos_only.append(all[i]);
  }
  return 0;
}

int SUM_Deliver::acts_wcos(SUM_ActivityList& in_deliver, SUM_ActivityList& others) {
  SUM_CacheControl caches;
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_ActivityList mine;
  int st = activities(mine);
  if (st == SUM_NOT_FOUND) return record_status(st_not_found);
  if (st) return record_err_status();
  in_deliver = SUM_ActivityList();
  others = SUM_ActivityList();
  SUM_ActivityList a, b;
  for (unsigned i = 0; i < m_stream_acts.length(); i++) {
    int has = 0;
    if (m_stream_acts[i].has_checkouts(has)) return record_err_status();
    if (!has) continue;
    (mine.find(m_stream_acts[i]) >= 0 ? a : b).append(m_stream_acts[i]);
  }
  if (!a.length() && !b.length()) return record_status(st_not_found);
  int on = 0;
  if (policy_on(op_stream(), SUM_POLICY_DELIVER_NCO_DEVSTR, "ENABLED", on))
    return record_err_status();
  in_deliver = a;
  others = b;
  const int selacts = m_selact_diffs.length() ? 1 : 0;
  if (on) {
    if (!selacts || in_deliver.length()) {
      set_status(static_cast<IntegrationStatus>(44));
      print_errmsg();
      return 1038;
    }
    return record_status(st_not_found);
  }
  if (selacts && !in_deliver.length()) return record_status(st_not_found);
  set_status(static_cast<IntegrationStatus>(43));
  print_warnmsg();
  return 1038;
}

int SUM_Deliver::check_acts_wcos_policy(int warn_only, SUM_ActivityList& acts,
                                        SUM_ActivityList& excluded) {
  SUM_Trace trace("SUM_Deliver::check_acts_wcos_policy", 3);
  excluded = SUM_ActivityList();
  int st = activities(acts);
  if (st && st != SUM_NOT_FOUND) return st;
  const SUM_ActivityList& w = m_acts_wcos;
  const SUM_ActivityList& o = m_acts_wcos_only;
  if (!w.length() && !o.length()) return 0;
  int prevent_all = 0, prevent_selected = 0;
  if ((st = acts_wcos_policy(prevent_all, prevent_selected)) != 0) return st;
  for (unsigned i = 0; i < w.length(); i++) {
    int at = acts.find(w[i]);
    if (at < 0) continue;
    SUM_ActivityList kept;
    for (unsigned j = 0; j < acts.length(); j++)
      if (static_cast<int>(j) != at) kept.append(acts[j]);
    acts = kept;
    excluded.append(w[i]);
  }
  auto say = [&](int status, int as_error) {
    set_status(static_cast<IntegrationStatus>(status));
    if (as_error)
      print_errmsg();
    else
      print_warnmsg();
  };
  const int selacts = m_selact_diffs.length() ? 1 : 0;
  if (prevent_all) {
    say(75, 1);
    print_activities_utl(w, 1);
    print_activities_utl(o, 1);
    say(44, 1);
    return 1038;
  }
  if (prevent_selected && !selacts) {
    if (o.length()) {
      say(76, !warn_only);
      print_activities_utl(o, 1);
      say(77, !warn_only);
    }
    if (excluded.length()) {
      say(75, 1);
      print_activities_utl(w, 1);
      say(79, 1);
      return 1038;
    }
    if (w.length()) {
      say(75, 0);
      print_activities_utl(w, 1);
      say(77, 0);
    }
    set_status(st_ok);
    return 0;
  }
  if (prevent_selected) {
    if (o.length()) {
      say(76, 0);
      print_activities_utl(o, 1);
    }
    if (excluded.length()) {
      say(75, 1);
      print_activities_utl(excluded, 1);
      say(79, 1);
      return 1038;
    }
    set_status(st_ok);
    return 0;
  }
  if (w.length()) {
    say(75, 0);
    print_activities_utl(w, 1);
    say(77, 0);
  }
  if (o.length()) {
    say(76, 0);
    print_activities_utl(o, 1);
    say(77, 0);
  }
  set_status(st_ok);
  return 0;
}

int SUM_Deliver::prepare_acts(const SUM_ActivityList& selected, SUM_ActivityList& lacking) {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::prepare_acts", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (state() == no_work_todo) return 0;
  if (state() != prepared) return SUM_FAILED;
  if (has_changes_in_foundation() == 1) {
    sum_deliver_msg(IMSG_ERROR, M_FDN_CHANGES_SELACT);
    return record_status(static_cast<IntegrationStatus>(59));
  }
  clear_selected_acts();
  lacking = SUM_ActivityList();
  SUM_ActivityList added;
  int cancelled = 0;
  if (SUM_VirtualConfig::construct_deliver_acts(op_stream(), m_target_stream, selected, m_bl_vrs, 1,
                                                m_callbacks.progress, m_callbacks.activity_list,
                                                m_selact_config, added, m_selact_bl_vrs,
                                                m_selact_diffs, cancelled))
    return record_err_status();
  m_have_selact_config = 1;
  if (cancelled) return record_status(st_interrupted);
  SUM_ComponentList comps;
  for (unsigned i = 0; i < m_selact_bl_vrs.length(); i++) {
    SUM_Component c;
    int st = m_selact_bl_vrs[i].component(c);
    if (st) return st;
    comps.append(c);
  }
  for (unsigned i = 0; i < m_comps[1].length(); i++)
    if (in_list(comps, m_comps[1][i])) {
      sum_deliver_msg(IMSG_ERROR, M_SELACT_UNSEEN, nm(m_comps[1][i]));
      return record_status(static_cast<IntegrationStatus>(59));
    }
  for (unsigned i = 0; i < m_comps[0].length(); i++)
    if (in_list(comps, m_comps[0][i])) {
      sum_deliver_msg(IMSG_ERROR, M_SELACT_NONMOD, nm(m_comps[0][i]));
      return record_status(static_cast<IntegrationStatus>(59));
    }
  SUM_ActivityList left;
  for (unsigned i = 0; i < m_selact_diffs.length(); i++)
    if (left.find(m_selact_diffs[i].change_set()) < 0) left.append(m_selact_diffs[i].change_set());
  for (unsigned i = 0; i < selected.length(); i++) {
    int at = left.find(selected[i]);
    if (at < 0) {
      sum_deliver_msg(IMSG_WARNING, M_NO_CHANGES_IN_ACT, nm(selected[i]));
      continue;
    }
    SUM_ActivityList kept;
    for (unsigned j = 0; j < left.length(); j++)
      if (static_cast<int>(j) != at) kept.append(left[j]);
    left = kept;
  }
  if (!left.length()) {
    set_state(m_selact_diffs.length() ? prepared : no_work_todo);
    return set_status_ok();
  }
  sum_deliver_msg(IMSG_ERROR, M_INCOMPLETE_ACTS);
  for (unsigned i = 0; i < left.length(); i++) lacking.append(left[i]);
  return set_status_ok();
}

int SUM_Deliver::classify_component(const SUM_Component& c, int& has_root) {
  return c.has_crde(has_root);
}
