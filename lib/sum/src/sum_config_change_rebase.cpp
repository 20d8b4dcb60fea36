// sum_config_change_rebase.cpp - the changes of an existing stream's
// configuration: computed from the closures of the current and the
// requested foundation (or of the recommended baselines), validated change
// by change with the caller's callback watching, and the baseline lists a
// rebase reads from them.
#include <memory>

#include "sum/sum_activity.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_config_change.h"
#include "sum/sum_foundation.h"
#include "sum/sum_version.h"
#include "sum_config_change_int.h"
#include "sum_int_error.h"
#include "vob/vob_wkf_bl.h"

namespace {

using sum_cc::failed;

// The changes by component in the order they were made: the component
// table of the computation.
struct ChangeTable {
  SUM_HashTab<SUM_Component, SUM_FoundationChange*> by_comp{32};
  SUM_ComponentList order;

  SUM_FoundationChange* lookup(const SUM_Component& c) const {
    SUM_FoundationChange* const* p = by_comp.lookup(c);
    return p ? *p : nullptr;
  }
  // 1072 for a second change of one component; the table takes ownership
  // either way until the changes are handed to the configuration.
  int enter(const SUM_Component& c, SUM_FoundationChange* change) {
    if (lookup(c)) {
      delete change;
      return SUM_LOG_INT_ERROR();
    }
    by_comp.enter(c, change);
    order.append(c);
    return 0;
  }
  void release_to(SUM_FoundationChangeList& out) {
    for (unsigned i = 0; i < order.length(); i++) out.append(lookup(order[i]));
    order.clear();
  }
  ~ChangeTable() {
    for (unsigned i = 0; i < order.length(); i++) delete lookup(order[i]);
  }
};

int mod_comp_set(const SUM_Stream& s, SUM_HashTab<SUM_Component, int>& set) {
  SUM_Project p;
  SUM_ComponentList comps;
  int st = s.project(p);
  if (st == 0) st = p.mod_comps(comps);
  if (st) return st;
  for (unsigned i = 0; i < comps.length(); i++) set.enter(comps[i], 1);
  return 0;
}

bool implied(SUM_Foundation::BaselineStatus s) {
  return s == SUM_Foundation::IMPLIED;
}

}  // namespace

SUM_NewConfig::~SUM_NewConfig() {
  clear_changes();
}

void SUM_NewConfig::clear_changes() {
  for (unsigned i = 0; i < m_changes.length(); i++) delete m_changes[i];
  m_changes.clear();
}

// ---- computing the changes ----

int SUM_NewConfig::init(const SUM_Foundation& requested) {
  SUM_Trace t("SUM_NewConfig::init");
  if (m_initialized) return SUM_LOG_INT_ERROR();
  ChangeTable table;
  SUM_HashTab<SUM_Component, int> modifiable(32);
  SUM_Foundation current;
  SUM_BaselineList current_closure;
  int st = 0;
  if (!m_stream.is_null()) {
    SUM_BaselineList bls;
    int unavailable = 0;
    if ((st = m_stream.foundation_baselines(bls, unavailable)) != 0 ||
        (st = SUM_Foundation::construct_from_baselines(bls, current)) != 0) {
      sum_cc::error(NC_NO_CURRENT_FOUNDATION);
      return failed(t, __LINE__, st);
    }
    if (unavailable) {
      sum_cc::error(NC_FOUNDATION_UNAVAILABLE);
      return SUM_NOT_FOUND;
    }
    if ((st = current.closure(current_closure)) != 0) {
      sum_cc::error(NC_NO_CURRENT_CLOSURE);
      return failed(t, __LINE__, st);
    }
    if ((st = mod_comp_set(m_stream, modifiable)) != 0) return failed(t, __LINE__, st);
  } else if (!m_rebase_stream.is_null()) {
    if ((st = mod_comp_set(m_rebase_stream, modifiable)) != 0) return failed(t, __LINE__, st);
  }
  for (unsigned i = 0; i < current_closure.length(); i++) {
    const SUM_Baseline& b = current_closure[i];
    SUM_Foundation::BaselineStatus s = SUM_Foundation::NOT_FOUND;
    SUM_BaselineList overrides;
    if ((st = current.lookup_baseline(b, s, overrides)) != 0) {
      sum_cc::error(NC_LOOKUP_CURRENT, sum_cc::name_of(b));
      return failed(t, __LINE__, st);
    }
    SUM_Component c;
    if ((st = b.component(c)) != 0) return failed(t, __LINE__, st);
    auto* change = new SUM_ConfigChange(this);
    change->m_kind = SUM_FoundationChange::none;
    change->m_current = change->m_new = b;
    change->m_implied = implied(s) ? 1 : 0;
    change->m_component = c;
    change->m_modifiable = modifiable.lookup(c) ? 1 : 0;
    if ((st = table.enter(c, change)) != 0) return st;
  }
  SUM_BaselineList new_closure;
  if ((st = requested.closure(new_closure)) != 0) {
    sum_cc::error(NC_NO_NEW_CLOSURE);
    return failed(t, __LINE__, st);
  }
  SUM_BaselineList only_old, only_new, both;
  diff_bl_lists(current_closure, new_closure, only_old, only_new, both);
  for (unsigned i = 0; i < only_new.length(); i++) {
    const SUM_Baseline& n = only_new[i];
    int busy = 0;
    if ((st = n.is_in_progress(busy)) != 0) return failed(t, __LINE__, st);
    if (busy) {
      sum_cc::error(NC_BL_IN_PROGRESS, sum_cc::name_of(n));
      return SUM_FAILED;
    }
    SUM_Foundation::BaselineStatus s = SUM_Foundation::NOT_FOUND;
    SUM_BaselineList overrides;
    if ((st = requested.lookup_baseline(n, s, overrides)) != 0) {
      sum_cc::error(NC_LOOKUP_NEW, sum_cc::name_of(n));
      return failed(t, __LINE__, st);
    }
    SUM_Component c;
    if ((st = n.component(c)) != 0) return failed(t, __LINE__, st);
    SUM_FoundationChange* change = table.lookup(c);
    if (!change) {
      auto* made = new SUM_ConfigChange(this);
      made->m_kind = SUM_FoundationChange::add;
      made->m_new = n;
      made->m_implied = implied(s) ? 1 : 0;
      made->m_component = c;
      made->m_modifiable = modifiable.lookup(c) ? 1 : 0;
      if ((st = table.enter(c, made)) != 0) return st;
    } else if (change->m_new != n) {
      // A second new baseline of one component.
      if (change->m_kind != SUM_FoundationChange::none) return SUM_LOG_INT_ERROR();
      change->m_new = n;
      change->m_implied = implied(s) ? 1 : 0;
      change->m_kind = SUM_FoundationChange::forward;
    }
  }
  for (unsigned i = 0; i < both.length(); i++) {
    const SUM_Baseline& b = both[i];
    SUM_Foundation::BaselineStatus s = SUM_Foundation::NOT_FOUND;
    SUM_BaselineList overrides;
    if ((st = requested.lookup_baseline(b, s, overrides)) != 0) {
      sum_cc::error(NC_LOOKUP_NEW, sum_cc::name_of(b));
      return failed(t, __LINE__, st);
    }
    SUM_Component c;
    if ((st = b.component(c)) != 0) return failed(t, __LINE__, st);
    SUM_FoundationChange* change = table.lookup(c);
    const int now_implied = implied(s) ? 1 : 0;
    if (change && change->m_new == b && change->m_implied != now_implied) {
      if (change->m_kind != SUM_FoundationChange::none) return SUM_LOG_INT_ERROR();
      change->m_implied = now_implied;
      change->m_kind = SUM_FoundationChange::changing_implied;
    }
  }
  for (unsigned i = 0; i < only_old.length(); i++) {
    const SUM_Baseline& b = only_old[i];
    SUM_Component c;
    if ((st = b.component(c)) != 0) return failed(t, __LINE__, st);
    SUM_FoundationChange* change = table.lookup(c);
    if (!change || change->m_current != b) {
      sum_cc::error(NC_CANT_REMOVE, sum_cc::name_of(b), sum_cc::name_of(m_stream));
      return SUM_FAILED;
    }
    if (change->m_kind == SUM_FoundationChange::none) {
      change->m_new = SUM_Baseline();
      change->m_kind = SUM_FoundationChange::remove;
    }
  }
  table.release_to(m_changes);
  m_initialized = 1;
  return 0;
}

int SUM_NewConfig::init_recommend(const SUM_Foundation& proposed) {
  SUM_Trace t("SUM_NewConfig::init_recommend");
  if (m_initialized || m_stream.is_null()) return SUM_LOG_INT_ERROR();
  ChangeTable table;
  SUM_BaselineList recbls, rec_closure;
  SUM_Foundation rec;
  int st = m_stream.recbls(recbls);
  if (st == 0) st = SUM_Foundation::construct_from_baselines(recbls, rec);
  if (st) {
    sum_cc::error(NC_NO_CURRENT_REC, sum_cc::name_of(m_stream));
    return failed(t, __LINE__, st);
  }
  if ((st = rec.closure(rec_closure)) != 0) {
    sum_cc::error(NC_NO_CURRENT_REC_CLOSURE, sum_cc::name_of(m_stream));
    return failed(t, __LINE__, st);
  }
  for (unsigned i = 0; i < rec_closure.length(); i++) {
    SUM_Component c;
    if ((st = rec_closure[i].component(c)) != 0) return failed(t, __LINE__, st);
    auto* change = new SUM_RecommendChange(this);
    change->m_kind = SUM_FoundationChange::remove;
    change->m_current = change->m_new = rec_closure[i];
    change->m_implied = 2;
    change->m_component = c;
    if ((st = table.enter(c, change)) != 0) return st;
  }
  SUM_BaselineList new_closure;
  if ((st = proposed.closure(new_closure)) != 0) {
    sum_cc::error(NC_NO_NEW_REC_CLOSURE);
    return failed(t, __LINE__, st);
  }
  for (unsigned i = 0; i < new_closure.length(); i++) {
    const SUM_Baseline& n = new_closure[i];
    int busy = 0;
    if ((st = n.is_in_progress(busy)) != 0) return failed(t, __LINE__, st);
    if (busy) {
      sum_cc::error(NC_BL_IN_PROGRESS, sum_cc::name_of(n));
      return SUM_FAILED;
    }
    SUM_Component c;
    if ((st = n.component(c)) != 0) return failed(t, __LINE__, st);
    SUM_FoundationChange* change = table.lookup(c);
    if (change && change->m_new != n) {
      if (change->m_kind != SUM_FoundationChange::remove) return SUM_LOG_INT_ERROR();
      change->m_new = n;
      change->m_kind = SUM_FoundationChange::forward;
    } else if (change) {
      change->m_kind = SUM_FoundationChange::none;
    } else {
      SUM_Baseline fb;
      if ((st = m_stream.foundation_baseline(c, fb)) != 0) {
        sum_cc::error(NC_CANT_RECOMMEND, sum_cc::name_of(n), sum_cc::name_of(m_stream));
        return failed(t, __LINE__, st);
      }
      auto* made = new SUM_RecommendChange(this);
      made->m_kind = SUM_FoundationChange::add;
      made->m_current = fb;
      made->m_new = n;
      made->m_component = c;
      if ((st = table.enter(c, made)) != 0) return st;
    }
  }
  table.release_to(m_changes);
  m_is_recommend = 1;
  m_initialized = 1;
  return 0;
}

int SUM_NewConfig::diff_bl_lists(const SUM_BaselineList& old_list, const SUM_BaselineList& new_list,
                                 SUM_BaselineList& only_old, SUM_BaselineList& only_new,
                                 SUM_BaselineList& both) {
  SUM_HashTab<SUM_Baseline, int> olds(32), news(32);
  for (unsigned i = 0; i < old_list.length(); i++) olds.enter(old_list[i], 1);
  for (unsigned i = 0; i < new_list.length(); i++) {
    news.enter(new_list[i], 1);
    (olds.lookup(new_list[i]) ? both : only_new).append(new_list[i]);
  }
  for (unsigned i = 0; i < old_list.length(); i++)
    if (!news.lookup(old_list[i])) only_old.append(old_list[i]);
  return 0;
}

// ---- validation ----

int SUM_NewConfig::validate_baselines(int& valid, int& last_result) {
  SUM_Trace t("SUM_NewConfig::validate_baselines");
  last_result = 0;
  for (unsigned i = 0; i < m_changes.length(); i++) {
    int st = m_changes[i]->validate();
    if (st) return failed(t, __LINE__, st);
    last_result = m_callbacks.config_change
                      ? m_callbacks.config_change(*m_changes[i], m_callbacks.config_change_cookie)
                      : 0;
    if (last_result == 1) break;
  }
  if (last_result) return 0;
  valid = 1;
  for (unsigned i = 0; i < m_changes.length(); i++)
    if (!m_changes[i]->is_valid()) {
      valid = 0;
      break;
    }
  return 0;
}

int SUM_NewConfig::validate(int skip_checks, int& cancelled, const SUM_Foundation& requested) {
  SUM_Trace t("SUM_NewConfig::validate");
  if (!m_initialized || m_validated) return SUM_LOG_INT_ERROR();
  cancelled = 0;
  if (skip_checks) {
    m_valid = m_validated = 1;
    return 0;
  }
  int valid = m_valid;
  int st = validate_baselines(valid, cancelled);
  if (st) return failed(t, __LINE__, st);
  m_valid = valid;
  if (cancelled == 1) return 0;
  if (m_valid) {
    int cycle = 0;
    if ((st = requested.check_dependency_cycle(cycle)) != 0) return failed(t, __LINE__, st);
    if (cycle) m_valid = 0;
  }
  m_validated = 1;
  return 0;
}

// ---- factories ----

SUM_NewConfig* SUM_NewConfig::validate_config_change(const SUM_Stream& stream,
                                                     const SUM_Foundation& foundation,
                                                     const SUM_NewConfigCBs& callbacks,
                                                     int& cancelled) {
  SUM_Trace t("SUM_NewConfig::validate_config_change");
  SUM_CacheControl caches;
  cancelled = 0;
  if (stream.is_null()) {
    SUM_LOG_INT_ERROR();
    return nullptr;
  }
  auto config = std::make_unique<SUM_NewConfig>();
  config->m_stream = stream;
  config->m_callbacks = callbacks;
  int st = config->init(foundation);
  int integration = 0, read_only = 0;
  if (st == 0) st = stream.is_integration_stream(integration);
  if (st == 0) {
    config->m_integration = integration;
    st = stream.rebase_stream(config->m_rebase_stream);
    // An integration stream has no parent to rebase from.
    if (st && integration) {
      config->m_rebase_stream = SUM_Stream();
      st = 0;
    }
  }
  if (st == 0 && !integration) st = stream.is_read_only(read_only);
  if (st == 0) st = config->validate(read_only, cancelled, foundation);
  if (st || cancelled == 1) return nullptr;
  return config.release();
}

SUM_NewConfig* SUM_NewConfig::validate_new_recommend(const SUM_Foundation& proposed,
                                                     const SUM_Stream& stream,
                                                     const SUM_NewConfigCBs& callbacks,
                                                     int& cancelled) {
  SUM_Trace t("SUM_NewConfig::validate_new_recommend");
  SUM_CacheControl caches;
  cancelled = 0;
  if (stream.is_null()) {
    SUM_LOG_INT_ERROR();
    return nullptr;
  }
  auto config = std::make_unique<SUM_NewConfig>();
  config->m_stream = stream;
  config->m_callbacks = callbacks;
  int st = config->init_recommend(proposed);
  if (st == 0) st = config->validate(0, cancelled, proposed);
  if (st || cancelled == 1) return nullptr;
  return config.release();
}

// ---- queries ----

namespace {

// Whether a change of kind k contributes to each list.
bool has_current(int k) {
  return k == SUM_FoundationChange::none || k == SUM_FoundationChange::remove ||
         k == SUM_FoundationChange::forward || k == SUM_FoundationChange::backward ||
         k == SUM_FoundationChange::sideways || k == SUM_FoundationChange::changing_implied ||
         k == SUM_FoundationChange::rootless_sideways;
}
bool has_new(int k) {
  return k != SUM_FoundationChange::remove && SUM_FoundationChange::kind_name(k) != nullptr;
}
bool moves(int k) {
  return k == SUM_FoundationChange::add || k == SUM_FoundationChange::forward ||
         k == SUM_FoundationChange::backward || k == SUM_FoundationChange::sideways ||
         k == SUM_FoundationChange::rootless_sideways;
}

}  // namespace

int SUM_NewConfig::current_config(SUM_BaselineList& out) const {
  out.clear();
  if (!m_initialized) return SUM_LOG_INT_ERROR();
  for (unsigned i = 0; i < m_changes.length(); i++) {
    const SUM_FoundationChange* c = m_changes[i];
    if (!has_current(c->kind())) continue;
    if (c->current_baseline().is_null()) return SUM_LOG_INT_ERROR();
    out.append(c->current_baseline());
  }
  return 0;
}

int SUM_NewConfig::new_config(SUM_BaselineList& out) const {
  out.clear();
  if (!m_initialized) return SUM_LOG_INT_ERROR();
  for (unsigned i = 0; i < m_changes.length(); i++) {
    const SUM_FoundationChange* c = m_changes[i];
    if (!has_new(c->kind())) continue;
    if (c->new_baseline().is_null()) return SUM_LOG_INT_ERROR();
    out.append(c->new_baseline());
  }
  return 0;
}

int SUM_NewConfig::changed_baselines(SUM_BaselineList& out) const {
  out.clear();
  if (!m_initialized) return SUM_LOG_INT_ERROR();
  for (unsigned i = 0; i < m_changes.length(); i++) {
    const SUM_FoundationChange* c = m_changes[i];
    if (!moves(c->kind())) continue;
    if (c->new_baseline().is_null()) return SUM_LOG_INT_ERROR();
    out.append(c->new_baseline());
  }
  return 0;
}

int SUM_NewConfig::is_different(int& different) const {
  different = 0;
  if (!m_initialized) return SUM_LOG_INT_ERROR();
  for (unsigned i = 0; i < m_changes.length(); i++)
    if (m_changes[i]->kind() != SUM_FoundationChange::none) different = 1;
  return 0;
}

int SUM_NewConfig::baselines_moving_forward(SUM_BaselineList& bls, SUM_ComponentList& comps) const {
  SUM_Trace t("SUM_NewConfig::baselines_moving_forward");
  bls.clear();
  if (!m_initialized) return SUM_LOG_INT_ERROR();
  for (unsigned i = 0; i < m_changes.length(); i++) {
    const SUM_FoundationChange* c = m_changes[i];
    if (c->kind() != SUM_FoundationChange::forward) continue;
    if (c->new_baseline().is_null()) return SUM_LOG_INT_ERROR();
    bls.append(c->new_baseline());
    comps.append(c->component());
    t.info(2, "Baseline moving forward %s", c->new_baseline().any_name());
    t.info(2, "Component moving forward %s", c->component().any_name());
  }
  return 0;
}

int SUM_NewConfig::baseline_diffs(BaselineDiffList& out) const {
  SUM_Trace t("SUM_NewConfig::baseline_diffs");
  if (m_stream.is_null() || !m_initialized) return SUM_LOG_INT_ERROR();
  if (m_diffs_done) {
    out = m_diff_cache;
    return 0;
  }
  SUM_BaselineVRList news, olds;
  for (unsigned i = 0; i < m_changes.length(); i++) {
    const SUM_FoundationChange* c = m_changes[i];
    if (!moves(c->kind())) continue;
    news.append(SUM_BaselineVR(c->new_baseline()));
    if (!c->current_baseline().is_null()) olds.append(SUM_BaselineVR(c->current_baseline()));
  }
  m_diff_cache.clear();
  if (news.length()) {
    BaselineDiff2 comparison;
    int st = BaselineDiff2::construct(news, olds, 0, 1, comparison);
    if (st == 0) st = comparison.activity_diffs(1, m_diff_cache);
    if (st) return failed(t, __LINE__, st);
  }
  m_diffs_done = 1;
  out = m_diff_cache;
  return 0;
}

int SUM_NewConfig::baseline_diffs_forward(const SUM_HashTab<SUM_Component, int>& comps,
                                          SUM_HashTab<SUM_Element, int>& elements,
                                          int& count) const {
  SUM_Trace t("SUM_NewConfig::baseline_diffs_forward");
  count = 0;
  BaselineDiffList diffs;
  int st = baseline_diffs(diffs);
  if (st) return st;
  // The root directory elements of the components asked about.
  SUM_HashTab<SUM_Element, int> roots(32);
  SUM_HashTabIter<SUM_Component, int> it(comps);
  for (it.first(); !it.is_done(); it.next()) {
    int has = 0;
    SUM_Element root;
    if ((st = it.curr_key()->has_crde(has)) != 0) return st;
    if (has && (st = it.curr_key()->crde(root)) != 0) return st;
    if (has) roots.enter(root, 1);
  }
  for (unsigned i = 0; i < diffs.length(); i++) {
    SUM_VersionList vers;
    int unreadable = 0;
    if ((st = diffs[i].change_set().change_set(vers, unreadable)) != 0) return st;
    for (unsigned j = 0; j < vers.length(); j++) {
      SUM_Element e;
      if ((st = vers[j].element(e)) != 0) return st;
      uint32_t crde = 0;
      if (vob_elem_get_crde(e.vob().handle(), e.dbid(), &crde) != 0 ||
          !roots.lookup(SUM_Element(e.vob(), crde)) || elements.lookup(e))
        continue;
      elements.enter(e, 1);
      count++;
    }
  }
  return 0;
}
