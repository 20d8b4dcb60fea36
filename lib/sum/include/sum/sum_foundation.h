// sum_foundation.h - a foundation: the baselines a configuration is built
// from and, through their members, the one baseline in force for each
// component.  Only what the baselines need is here; the definitions in
// sum_foundation_stubs.cpp stand in until the deliver and rebase engine's
// foundations land (see there).
#pragma once

#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_lists.h"

class SUM_Foundation {
 public:
  // Every given baseline must be labeled (error 20, 1001).
  static int construct_from_baselines(const SUM_BaselineList& baselines, SUM_Foundation& out);
  static int construct_from_bls_no_lbl_chk(const SUM_BaselineList& baselines, SUM_Foundation& out);

  // One baseline per component: the explicit baselines, then their members
  // breadth first; an explicit baseline overrides a member of its
  // component.  1001 when two baselines of one component clash.
  int closure(SUM_BaselineList& out) const;
  // The closure's components in closure order; flag is always 0.
  int closure_scope(SUM_ComponentList& out, int& flag) const;
  int explicit_baselines(SUM_BaselineList& out) const;

 private:
  SUM_BaselineList m_explicit;
};
