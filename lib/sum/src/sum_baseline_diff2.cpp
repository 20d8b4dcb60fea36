// sum_baseline_diff2.cpp - BaselineDiff2: comparisons of configurations
// with composite baselines, component by component across both closures.
//
// A side's closure is its real baselines with their members, breadth
// first, each component once; two different baselines of one component in
// a closure are a conflict and refuse the comparison.
#include <memory>
#include <utility>

#include "ks/imsg.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_virtual_baseline.h"
#include "sum_int_error.h"

namespace {

enum {
  MSG_CONFLICTS = 26,
  MSG_NO_CLOSURE = 27,
  MSG_NO_CLOSURE_FIRST = 28,
  MSG_NO_CLOSURE_SECOND = 29,
  MSG_NO_ACTIVITY_DIFFS = 30,
  MSG_NOT_IN_CLOSURES = 31,
  MSG_NO_BASELINE_DIFFS = 32,
  MSG_MEMBER_UNREADABLE = 33
};

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

void bl_msg(int index, const char* a = nullptr) {
  imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), index, a);
}

// The closure of the baselines, one per component in first-met order;
// 1001 after its message when a component has two.
int closure_of(const SUM_BaselineList& bls, SUM_BaselineList& out) {
  out.clear();
  SUM_BaselineList all;
  int unavailable = 0;
  int st = dependency_closures_util(all, bls, unavailable);
  if (st || unavailable) {
    bl_msg(MSG_NO_CLOSURE);
    return st ? st : SUM_FAILED;
  }
  SUM_ComponentList comps;
  for (unsigned i = 0; i < all.length(); i++) {
    SUM_Component c;
    if ((st = all[i].component(c)) != 0) return st;
    int at = comps.find(c);
    if (at < 0) {
      comps.append(c);
      out.append(all[i]);
    } else if (out[static_cast<unsigned>(at)] != all[i]) {
      bl_msg(MSG_CONFLICTS);
      return SUM_FAILED;
    }
  }
  return 0;
}

int stream_refs(const SUM_Stream& stream, SUM_BaselineVRList& out) {
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_VirtualConfig cfg;
  int cancelled = 0;
  int st = SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), cfg, cancelled);
  SUM_VirtualBaselineList v;
  if (st == 0) st = cfg.virtual_baselines(v);
  for (unsigned i = 0; st == 0 && i < v.length(); i++) out.append(SUM_BaselineVR(v[i]));
  return st;
}

}  // namespace

CompDiff* BaselineDiff2::entry(const SUM_Component& component) {
  for (CompDiff& e : m_table)
    if (e.component == component) return &e;
  return nullptr;
}

int BaselineDiff2::get_implied_vrbls(const SUM_BaselineVRList& refs, SUM_BaselineVRList& implied) {
  SUM_Trace t("BaselineDiff2::get_implied_vrbls");
  SUM_BaselineList reals;
  int others = 0;
  for (unsigned i = 0; i < refs.length(); i++) {
    if (refs[i].is_real())
      reals.append(refs[i].real_bl());
    else if (!refs[i].is_null())
      others = 1;
  }
  if (reals.is_empty()) return 0;
  if (others) return SUM_LOG_INT_ERROR();
  SUM_BaselineList closure;
  int st = closure_of(reals, closure);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < closure.length(); i++)
    if (reals.find(closure[i]) < 0) implied.append(SUM_BaselineVR(closure[i]));
  return 0;
}

int BaselineDiff2::construct(const SUM_BaselineVRList& first, const SUM_BaselineVRList& second,
                             int no_merge, int first_only, BaselineDiff2& out) {
  SUM_Trace t("BaselineDiff2::construct");
  out = BaselineDiff2();
  out.m_no_merge = no_merge;
  out.m_first_only = first_only;
  SUM_BaselineVRList implied[2];
  int st = get_implied_vrbls(first, implied[0]);
  if (st) {
    bl_msg(MSG_NO_CLOSURE_FIRST);
    return failed(t, __LINE__, st);
  }
  if ((st = get_implied_vrbls(second, implied[1])) != 0) {
    bl_msg(MSG_NO_CLOSURE_SECOND);
    return failed(t, __LINE__, st);
  }
  const SUM_BaselineVRList* sides[2][2] = {{&first, &implied[0]}, {&second, &implied[1]}};
  for (int s = 0; s < 2; s++)
    for (int k = 0; k < 2; k++) {
      const SUM_BaselineVRList& l = *sides[s][k];
      for (unsigned i = 0; i < l.length(); i++) {
        if (l[i].is_null()) continue;
        SUM_Component c;
        if ((st = l[i].component(c)) != 0) return failed(t, __LINE__, st);
        CompDiff* e = out.entry(c);
        if (s == 0 && e) return SUM_LOG_INT_ERROR();  // one component twice on a side
        if (!e) {
          out.m_table.push_back(CompDiff());
          e = &out.m_table.back();
          e->component = c;
          e->is_explicit = k == 0 ? 1 : 0;
        }
        (s == 0 ? e->first : e->second) = l[i];
      }
    }
  return 0;
}

int BaselineDiff2::construct(const SUM_BaselineVR& first, const SUM_BaselineVR& second,
                             int no_merge, int first_only, BaselineDiff2& out) {
  SUM_BaselineVRList a, b;
  a.append(first);
  b.append(second);
  return construct(a, b, no_merge, first_only, out);
}

int BaselineDiff2::construct(const SUM_Stream& first, const SUM_Stream& second, int no_merge,
                             int first_only, BaselineDiff2& out) {
  SUM_Trace t("BaselineDiff2::construct(streams)");
  SUM_BaselineVRList a, b;
  int st = stream_refs(first, a);
  if (st == 0) st = stream_refs(second, b);
  if (st == 0) st = construct(a, b, no_merge, first_only, out);
  return st ? failed(t, __LINE__, st) : 0;
}

int BaselineDiff2::construct(const SUM_BaselineVRList& list, const SUM_Stream& stream, int no_merge,
                             int first_only, BaselineDiff2& out) {
  SUM_Trace t("BaselineDiff2::construct(list, stream)");
  SUM_BaselineVRList b;
  int st = stream_refs(stream, b);
  if (st == 0) st = construct(list, b, no_merge, first_only, out);
  return st ? failed(t, __LINE__, st) : 0;
}

int BaselineDiff2::activity_diffs(const SUM_Component& component, int nclosure, int warn_only,
                                  DiffBaselinesCb* cb, BaselineDiffList& diffs, int& cancelled) {
  SUM_Trace t("BaselineDiff2::activity_diffs");
  cancelled = 0;
  diffs.clear();
  CompDiff* e = entry(component);
  if (!e) {
    SUM_String name = component.any_name();
    bl_msg(MSG_NOT_IN_CLOSURES, name);
    return failed(t, __LINE__, SUM_FAILED);
  }
  if (!e->activities_computed) {
    int st = BaselineDiff::compare(e->first, e->second, m_no_merge, m_first_only, warn_only,
                                   e->activity_diffs);
    if (st) return failed(t, __LINE__, st);
    e->activities_computed = 1;
  }
  if (e->first.is_historical_virtual() || e->second.is_historical_virtual()) {
    if (t.is_on(1)) t.info(1, "Cannot diff closure of historical virtual baselines.");
    nclosure = 1;
  }
  if (nclosure || (!e->first.is_real() && !e->second.is_real())) {
    if (m_keep_activity_diffs) {
      diffs = e->activity_diffs;
    } else {
      diffs = std::move(e->activity_diffs);
      e->activity_diffs.clear();
      e->activities_computed = 0;
    }
    return 0;
  }
  DependentDiffList members;
  int st = baseline_diffs(component, 0, 1, members);
  if (st) {
    SUM_String name = component.any_name();
    bl_msg(MSG_NO_BASELINE_DIFFS, name);
    return failed(t, __LINE__, st);
  }
  unsigned n = members.length();
  BaselineDiffMerge merge(diffs);
  for (unsigned i = 0; i < n; i++) {
    const DependentDiff& m = members[i];
    int percent = i == 0 ? 0 : static_cast<int>(i * 100.0 / n + 0.5);
    if (cb && cb->invoke(m.m_first, m.m_second, percent)) {
      cancelled = 1;
      return 0;
    }
    BaselineDiffList part;
    st = activity_diffs(m.m_component, 1, warn_only, cb, part, cancelled);
    if (st) {
      SUM_String name = m.m_component.any_name();
      bl_msg(MSG_NO_ACTIVITY_DIFFS, name);
      return failed(t, __LINE__, st);
    }
    if (cancelled) return 0;
    merge.add(std::move(part));
  }
  return 0;
}

int BaselineDiff2::activity_diffs(int nclosure, int warn_only, DiffBaselinesCb* cb,
                                  SUM_BaselineVRList& diff_bls, BaselineDiffList& diffs,
                                  int& cancelled) {
  SUM_Trace t("BaselineDiff2::activity_diffs(all)");
  diffs.clear();
  diff_bls.clear();
  BaselineDiffMerge merge(diffs);
  for (size_t i = 0; i < m_table.size(); i++) {
    if (!m_table[i].is_explicit) continue;
    cancelled = 0;
    SUM_Component c = m_table[i].component;
    BaselineDiffList part;
    int st = activity_diffs(c, nclosure, warn_only, cb, part, cancelled);
    if (st) {
      SUM_String name = c.any_name();
      bl_msg(MSG_NO_ACTIVITY_DIFFS, name);
      return failed(t, __LINE__, st);
    }
    if (cancelled) return 0;
    if (!part.is_empty()) diff_bls.append(m_table[i].first);
    merge.add(std::move(part));
  }
  return 0;
}

int BaselineDiff2::activity_diffs(int nclosure, BaselineDiffList& diffs) {
  DiffBaselinesCb none;
  SUM_BaselineVRList diff_bls;
  int cancelled = 0;
  return activity_diffs(nclosure, 1, &none, diff_bls, diffs, cancelled);
}

int BaselineDiff2::baseline_diffs(const SUM_Component& component, int direct, int include_self,
                                  DependentDiffList& out) {
  SUM_Trace t("BaselineDiff2::baseline_diffs");
  out.clear();
  CompDiff* e = entry(component);
  if (!e) {
    SUM_String name = component.any_name();
    bl_msg(MSG_NOT_IN_CLOSURES, name);
    return failed(t, __LINE__, SUM_FAILED);
  }
  std::vector<DependentDiff> rows;
  auto record = [&rows](const SUM_Component& c, const SUM_Baseline& b, int side) {
    for (DependentDiff& r : rows)
      if (r.m_component == c) {
        (side == 0 ? r.m_first : r.m_second) = b;
        return;
      }
    rows.push_back(side == 0 ? DependentDiff(c, b, SUM_Baseline())
                             : DependentDiff(c, SUM_Baseline(), b));
  };
  const SUM_BaselineVR* sides[2] = {&e->first, &e->second};
  if (direct) {
    if (!e->members_computed) {
      for (int s = 0; s < 2; s++) {
        if (!sides[s]->is_real()) continue;
        const SUM_Baseline& owner = sides[s]->real_bl();
        std::unique_ptr<SUM_BaselineIter> it(owner.dependencies());
        for (it->first(); !it->is_done(); it->next()) {
          SUM_Baseline m = it->current_item();
          if (m.is_null()) {
            bl_msg(MSG_MEMBER_UNREADABLE, owner.any_name());
            return failed(t, __LINE__, SUM_FAILED);
          }
          SUM_Component c;
          int st = m.component(c);
          if (st) return failed(t, __LINE__, st);
          record(c, m, s);
        }
      }
      e->member_diffs.clear();
      for (const DependentDiff& r : rows) e->member_diffs.append(r);
      e->members_computed = 1;
    }
    out = e->member_diffs;
    return 0;
  }
  for (int s = 0; s < 2; s++) {
    if (!sides[s]->is_real()) continue;
    SUM_BaselineList one, closure;
    one.append(sides[s]->real_bl());
    int st = closure_of(one, closure);
    if (st) return failed(t, __LINE__, st);
    for (unsigned i = 0; i < closure.length(); i++) {
      if (!include_self && closure[i] == sides[s]->real_bl()) continue;
      SUM_Component c;
      if ((st = closure[i].component(c)) != 0) return failed(t, __LINE__, st);
      record(c, closure[i], s);
    }
  }
  for (const DependentDiff& r : rows) out.append(r);
  return 0;
}
