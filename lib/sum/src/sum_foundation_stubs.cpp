// sum_foundation_stubs.cpp - temporary foundations, until the deliver and
// rebase engine's foundation class lands: a foundation keeps its explicit
// baselines and computes its closure on each request.  Conflicts are only
// detected, not listed.  The definitions go when the engine defines them.
#include "ks/imsg.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_foundation.h"
#include "sum_int_error.h"

namespace {

enum { MSG_UNLABELED_FOUNDATION = 20 };

}  // namespace

int SUM_Foundation::construct_from_bls_no_lbl_chk(const SUM_BaselineList& baselines,
                                                  SUM_Foundation& out) {
  for (unsigned i = 0; i < baselines.length(); i++)
    if (baselines[i].is_null()) return SUM_LOG_INT_ERROR();
  out.m_explicit = baselines;
  return 0;
}

int SUM_Foundation::construct_from_baselines(const SUM_BaselineList& baselines,
                                             SUM_Foundation& out) {
  for (unsigned i = 0; i < baselines.length(); i++) {
    if (baselines[i].is_null()) return SUM_LOG_INT_ERROR();
    int labeled = 0;
    int st = baselines[i].is_labeled(labeled, 0);
    if (st) return st;
    if (!labeled) {
      SUM_String name;
      baselines[i].name(name);
      imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), MSG_UNLABELED_FOUNDATION,
                 static_cast<const char*>(name));
      return SUM_FAILED;
    }
  }
  out.m_explicit = baselines;
  return 0;
}

int SUM_Foundation::closure(SUM_BaselineList& out) const {
  out.clear();
  SUM_BaselineList all;
  int unavailable = 0;
  int st = dependency_closures_util(all, m_explicit, unavailable);
  if (st) return st;
  SUM_ComponentList comps;
  SUM_BaselineList chosen;
  for (unsigned i = 0; i < all.length(); i++) {
    SUM_Component c;
    if ((st = all[i].component(c)) != 0) return st;
    unsigned at = comps.length();
    for (unsigned j = 0; j < comps.length(); j++)
      if (comps[j] == c) at = j;
    if (at == comps.length()) {
      comps.append(c);
      chosen.append(all[i]);
      continue;
    }
    if (chosen[at] == all[i]) continue;
    bool kept_explicit = m_explicit.find(chosen[at]) >= 0;
    bool this_explicit = m_explicit.find(all[i]) >= 0;
    if (kept_explicit && !this_explicit) continue;  // an explicit baseline overrides a member
    return SUM_FAILED;  // two baselines of one component, neither overriding
  }
  out = chosen;
  return 0;
}

int SUM_Foundation::closure_scope(SUM_ComponentList& out, int& flag) const {
  out.clear();
  flag = 0;
  SUM_BaselineList bls;
  int st = closure(bls);
  for (unsigned i = 0; st == 0 && i < bls.length(); i++) {
    SUM_Component c;
    if ((st = bls[i].component(c)) == 0) out.append(c);
  }
  return st;
}

int SUM_Foundation::explicit_baselines(SUM_BaselineList& out) const {
  out = m_explicit;
  return 0;
}
