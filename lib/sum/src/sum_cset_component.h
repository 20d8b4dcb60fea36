// sum_cset_component.h - the versions an activity's change set recorded in
// a range of modification counts that belong to one component (defined in
// sum_baseline_diff.cpp).
#pragma once

#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_lists.h"
#include "sum/sum_oid.h"

// The component is named by its root directory element's repository family
// and OID; a null family takes every version of the range.
int sum_cset_versions_in_component(const SUM_Activity& activity, unsigned low, unsigned high,
                                   const SUM_Oid& vob_oid, const SUM_Oid& root_oid,
                                   SUM_VersionList& out);
// The same versions, the repository asked once for each repository's OID,
// once for the versions' elements and root directories and once for each
// root's OID rather than for each version (defined in
// sum_baseline_label.cpp).  When places is not null it gets each version's
// place, read with its element (branch and number as the single calls give
// them), one entry a version of out; it stays empty when none were read
// (no repository id given).
struct SUM_CsetPlace {
  int checked_out;
  uint32_t branch;
  int32_t number;
};
int sum_cset_versions_in_component_batched(const SUM_Activity& activity, unsigned low,
                                           unsigned high, const SUM_Oid& vob_oid,
                                           const SUM_Oid& root_oid, SUM_VersionList& out,
                                           std::vector<SUM_CsetPlace>* places = nullptr);

// While one lives (a closure, whose reads change nothing), the batched form
// keeps each element's component root and each root's OID it has read, so
// that the change sets of many activities over few elements ask for each
// once.
class SUM_CsetRootsScope {
 public:
  SUM_CsetRootsScope();
  ~SUM_CsetRootsScope();
  SUM_CsetRootsScope(const SUM_CsetRootsScope&) = delete;
  SUM_CsetRootsScope& operator=(const SUM_CsetRootsScope&) = delete;
  struct Known;

 private:
  Known* m_known;
  Known* m_outer;
};
