// sum_cset_component.h - the versions an activity's change set recorded in
// a range of modification counts that belong to one component (defined in
// sum_baseline_diff.cpp).
#pragma once

#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_component.h"
#include "sum/sum_lists.h"
#include "sum/sum_oid.h"
#include "sum/sum_version.h"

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
// The same, into a plain array (no list's block of elements made for a
// change set's few versions).
int sum_cset_versions_in_component_batched(const SUM_Activity& activity, unsigned low,
                                           unsigned high, const SUM_Oid& vob_oid,
                                           const SUM_Oid& root_oid, std::vector<SUM_Version>& out,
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

// While one lives (a closure, whose reads change nothing), each activity's
// change set is read once, with its versions' places and component roots
// (vob_wkf_activity_get_cset_places): the present configuration's
// partition and the closure's walks of change sets in a count range then
// take what they need from that one read.
class SUM_CsetReadScope {
 public:
  SUM_CsetReadScope();
  ~SUM_CsetReadScope();
  SUM_CsetReadScope(const SUM_CsetReadScope&) = delete;
  SUM_CsetReadScope& operator=(const SUM_CsetReadScope&) = delete;
  struct Known;

 private:
  Known* m_known;
  Known* m_outer;
};

// The activity's components and the highest count recorded in each, as
// SUM_Activity::components_modcnts answers, from the open scope's read;
// answered is false (and nothing else done) when no scope is open or the
// change set could not be read in one piece, and the caller asks the
// activity.
int sum_cset_components_modcnts(const SUM_Activity& activity, SUM_ComponentList& components,
                                SUM_ModCntList& counts, bool& answered);
// The same into plain arrays.
int sum_cset_components_modcnts(const SUM_Activity& activity,
                                std::vector<SUM_Component>& components,
                                std::vector<unsigned>& counts, bool& answered);
// The activity's modification count as SUM_Activity::current_mod_count
// answers, from the open scope's read, under the same terms.
int sum_cset_current_mod_count(const SUM_Activity& activity, unsigned& out, bool& answered);
// True when the open scope read the activity's change set (so the activity
// exists while the scope lives); false otherwise, and the caller asks the
// repository.  Nothing is read.
bool sum_cset_read_found(vob_vob_h_t_struct* vob, uint32_t activity);
// Each object the open scope read whole: every activity whose change set it
// read and each version an entry of it reached, f(ctx, repository, dbid) as
// met (a version as often as change sets hold it).  Nothing is read.
void sum_cset_read_objects(void (*f)(void*, vob_vob_h_t_struct*, uint32_t), void* ctx);
// The entries the open scope read in the activity's change set; 0 when no
// scope is open or it read none of the activity.  Nothing is read.
size_t sum_cset_rows_read(const SUM_Activity& activity);
// While a scope is open, reads the change sets of activities[from, to)
// that it has not read, many in one read of their repository; nothing
// otherwise.  What the scope then answers is what it would have read of
// each alone.
void sum_cset_read_ahead(const SUM_ActivityList& activities, unsigned from, unsigned to);
