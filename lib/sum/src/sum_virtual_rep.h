// sum_virtual_rep.h - the shared representation behind SUM_VirtualConfig
// and its virtual baselines, for the units that compute and realize them
// (sum_virtual_baseline.cpp, sum_baseline_realize.cpp).
#pragma once

#include <functional>
#include <memory_resource>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_progress_cb.h"
#include "sum/sum_stream.h"

struct VblActHash {
  size_t operator()(const std::pair<vob_vob_h_t_struct*, unsigned>& k) const noexcept {
    return std::hash<const void*>()(k.first) * 1000003u ^ k.second;
  }
};

// One virtual baseline's state.
struct VblState {
  SUM_Component component;
  SUM_ComponentList out_of_date_deps;
  SUM_ActivityList change_sets;
  // Counts the changes to change_sets other than appends (an entry's count
  // set again, the list replaced): a closure's rounds check again only the
  // change sets it compared before when this moved.
  unsigned cset_edits = 0;
  // Where each activity first stands in change_sets, for the first
  // cset_indexed entries, as they stood at cset_index_edits edits.
  std::unordered_map<std::pair<vob_vob_h_t_struct*, unsigned>, int, VblActHash> cset_index;
  unsigned cset_indexed = 0, cset_index_edits = 0;
  int has_cset_changes = 0;
  std::vector<int> dependencies;  // slots
  int deps_edited = 0;
  std::vector<int> inherited_dependencies;
  int dep_out_of_date = 0;
  int dep_dropped = 0;
  int realized = 0;
  int composites_visited = 0;
  int selected = 0;
  int added_for_composite = 0;
  int fdn_arc_after_latest = 0;
  int reused_foundation = 0;
  int deps_in_foundation = 1;
  int dep_realized = 0;
  int dep_newly_made = 0;
  int may_reuse_foundation = 0;
  SUM_Baseline latest_real_baseline;
  int tl_index = -1;
};

struct SUM_VirtualConfigRep {
  int ref_count = 0;
  SUM_Stream stream;
  SUM_ActivityList activities;
  std::vector<VblState> slots;  // never shrinks: handles keep their slot
  std::vector<int> virtual_baselines;
  std::vector<int> cycle_vbls;
  int cset_info_done = 0;
  int sorted = 0;
  int deps_done = 0;
  int from_acts = 0;
  SUM_BaselineList explicit_fdn_baselines;
  SUM_ProgressCB progress_cb;
  SUM_BaselineList closure;  // the foundation's closure, once read
  int closure_done = 0;

  static void add_ref(SUM_VirtualConfigRep* r) {
    if (r) ++r->ref_count;
  }
  static void release(SUM_VirtualConfigRep* r) {
    if (r && --r->ref_count == 0) delete r;
  }
  int index_of(int slot) const {
    for (size_t i = 0; i < virtual_baselines.size(); i++)
      if (virtual_baselines[i] == slot) return static_cast<int>(i);
    return -1;
  }
};

// An activity's components and its change-set count in each, as
// SUM_Activity::components_modcnts answers them; while a closure runs
// (construct_from_acts), each activity's are asked of the repository once.
int sum_acts_components_and_counts(const SUM_Activity& a, SUM_ComponentList& comps,
                                   SUM_ModCntList& counts);
// The same without copying them into lists: out points at the closure's
// memo of them (valid until the next activity is asked), or at spare,
// filled here, when no closure runs or the asking failed.
// A memo's entries take their room from the memo (a closure keeps
// thousands of one or two components each); spare's from the heap.
struct SUM_ActComponents {
  std::pmr::vector<SUM_Component> comps;
  std::pmr::vector<unsigned> counts;
  SUM_ActComponents() = default;
  explicit SUM_ActComponents(std::pmr::memory_resource* room) : comps(room), counts(room) {}
};
int sum_acts_components_and_counts(const SUM_Activity& a, SUM_ActComponents& spare,
                                   const SUM_ActComponents*& out);

// While a closure runs (construct_from_acts), true for an activity its
// stream s lists among its own: its stream then needs no read.  False
// otherwise, and outside a closure.
bool sum_acts_known_in_stream(const SUM_Stream& s, const SUM_Activity& a);

// none[i] is set for each of acts whose integration record reads empty
// (is_integration_activity then answers 0), the records read in batches;
// clear where it was not known, the activity then to be asked itself.
void sum_acts_without_integration_record(const std::vector<SUM_Activity>& acts,
                                         std::vector<char>& none);
