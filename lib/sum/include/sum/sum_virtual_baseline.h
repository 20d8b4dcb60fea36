// sum_virtual_baseline.h - SUM_VirtualConfig, the baselines a stream would
// get if baselines were made now, and SUM_VirtualBaseline, one component's
// share of it.
//
// A configuration is a handle on a shared representation that holds the
// state of every one of its virtual baselines; a virtual baseline is a
// handle on that same representation and its slot there.  Dependencies
// between virtual baselines are kept as slots, so no representation ever
// holds a handle on itself and the last handle frees everything.
#pragma once

#include <vector>

#include "sum/sum_baseline.h"
#include "sum/sum_activity.h"
#include "sum/sum_component.h"
#include "sum/sum_handle.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_lists.h"
#include "sum/sum_progress_cb.h"
#include "sum/sum_stream.h"

struct SUM_VirtualConfigRep;
struct SUM_ActComponents;
struct SUM_ActSet;    // the activities a closure's set holds (sum_virtual_acts.cpp)
class SUM_ActJoined;  // the activities its rounds take in, in order (sum_virtual_acts.cpp)

// Where the timeline rule of a closure over chosen activities pulls
// entries in and inserts the new baseline, worked out from the positions
// alone: per entry, whether the set's integration activities contributed
// its baseline and whether an unbaselined one did.  B, F and P are the
// latest baseline, the latest foundation arc and the one before it (-1
// when absent).  Entries k with ca_hi >= k >= ca_lo are tested for common
// ancestry (none when ca_hi < ca_lo).
struct SUM_TlGapPlan {
  std::vector<int> pulls;  // in order
  int tl_index = -1;       // -1: no insertion position
  int ca_hi = -1, ca_lo = 0;
  int highest = -1;  // the highest entry of the set (level 5 and up)
  int earlier_arcs = 0;
};
void sum_tl_gap_plan(int feature_level, int b, int f, int p, const std::vector<char>& set_contrib,
                     const std::vector<char>& unbaselined_contrib, int comp_has_own_changes,
                     SUM_TlGapPlan& out);
// Non-zero: each round of a closure of chosen activities compares the
// whole set again instead of only what the round added (the two give the
// same answers; the tests hold the one against the other).
void sum_acts_closure_full_rounds(int full);

// What a realization tells its caller about each component.
class MakeBaselinesCb {
 public:
  enum SumOpStatus {
    SumOpStarting = 0,
    SumOpCreated = 1,
    SumOpFailed = 2,
    SumOpNoChanges = 3,
    SumOpReusedFoundation = 4
  };
  typedef void (*Fn)(MakeBaselinesCb& holder, int& answer);

  MakeBaselinesCb() = default;
  MakeBaselinesCb(Fn fn, void* cookie) : m_fn(fn), m_cookie(cookie) {}

  // Stores the arguments for the call and asks the function; 0 without one.
  int invoke(const SUM_Component& component, const SUM_Baseline& baseline, SumOpStatus status,
             int percent);

  void* cookie() const { return m_cookie; }
  const SUM_Component* component() const { return m_component; }  // during the call
  const SUM_Baseline* baseline() const { return m_baseline; }     // during the call
  SumOpStatus status() const { return m_status; }
  int percent() const { return m_percent; }

 private:
  Fn m_fn = nullptr;
  void* m_cookie = nullptr;
  const SUM_Component* m_component = nullptr;
  const SUM_Baseline* m_baseline = nullptr;
  SumOpStatus m_status = SumOpStarting;
  int m_percent = 0;
};

class SUM_VirtualBaseline {
 public:
  // Null: no configuration of its own is worth making for it.
  SUM_VirtualBaseline();
  SUM_VirtualBaseline(const SUM_VirtualBaseline& other);
  SUM_VirtualBaseline& operator=(const SUM_VirtualBaseline& other);
  virtual ~SUM_VirtualBaseline();

  int is_null() const;
  int operator==(const SUM_VirtualBaseline& o) const;
  int operator!=(const SUM_VirtualBaseline& o) const { return *this == o ? 0 : 1; }
  // "<component>@<stream>", valid until the fourth following call.
  const char* any_name() const;

  int component(SUM_Component& out) const;
  int stream(SUM_Stream& out) const;
  int latest_real_baseline(SUM_Baseline& out) const;
  int dependencies(SUM_VirtualBaselineList& out) const;
  int full_dependency_scope(SUM_ComponentList& list) const;
  int change_sets(SUM_ActivityList& out) const;
  int add_dependency(const SUM_VirtualBaseline& other);
  int remove_dependency(const SUM_VirtualBaseline& other);
  int has_unrecorded_changes(int nact, int& has_changes);
  // Where in its timeline the new baseline goes; -1 at the end.
  int tl_index() const;

 protected:
  friend class SUM_VirtualConfig;
  friend struct SUM_VirtualConfigRep;
  SUM_VirtualBaseline(SUM_VirtualConfigRep* rep, int slot);
  int compute_has_unrecorded_changes();
  // Realizing (sum_baseline_realize.cpp): makes the baseline or takes the
  // stream's foundation baseline over.
  int realize(const char* basename, const char* view_tag, const char* comment, int more_to_come,
              int& reused, SUM_Baseline& out);
  int add_missing_composites(int& needed);
  // The positions of the integration arcs to move behind a baseline
  // inserted at tl_index.
  int tl_ents_to_reorder(const SUM_Timeline& timeline, const SUM_ActivityList& activities,
                         int tl_index, std::vector<int>& entries);

 private:
  int scope_walk(SUM_ComponentList& list, std::vector<int>& walking) const;

  SUM_VirtualConfigRep* m_rep = nullptr;  // counted
  int m_slot = -1;
};

class SUM_VirtualConfig {
 public:
  SUM_VirtualConfig();
  SUM_VirtualConfig(const SUM_VirtualConfig& other);
  SUM_VirtualConfig& operator=(const SUM_VirtualConfig& other);
  virtual ~SUM_VirtualConfig();

  static int construct(const SUM_Stream& stream, const SUM_ProgressCB& progress,
                       SUM_VirtualConfig& config, int& cancelled);
  static int construct_from_latest_baselines(const SUM_Stream& stream,
                                             const SUM_ProgressCB& progress,
                                             SUM_VirtualConfig& config, int& cancelled);

  // The configuration of the chosen activities and of every activity they
  // cannot do without (sum_virtual_acts.cpp); added gets the ones the
  // closure took in, each named in an error message.
  static int construct_from_acts(const SUM_Stream& stream, const SUM_ActivityList& activities,
                                 int quiet, const SUM_ProgressCB& progress,
                                 const SUM_ActivityListCB& activity_cb, SUM_ActivityList& added,
                                 SUM_VirtualConfig& config, int& cancelled);
  static int construct_from_acts(const SUM_Stream& stream, const SUM_ActivityList& activities,
                                 int quiet, SUM_ActivityList& added, SUM_VirtualConfig& config);
  // The source's configuration of the chosen activities for a deliver to
  // the target (whose baselines are target_refs), closed as above and over
  // the source's earlier baselines the target lacks; diffs and refs get
  // what the deliver brings over.  The int argument has no effect.
  static int construct_deliver_acts(
      const SUM_Stream& source, const SUM_Stream& target, const SUM_ActivityList& activities,
      const SUM_BaselineVRList& target_refs, int unused, const SUM_ProgressCB& progress,
      const SUM_ActivityListCB& activity_cb, SUM_VirtualConfig& config, SUM_ActivityList& added,
      SUM_BaselineVRList& refs, BaselineDiffList& diffs, int& cancelled);

  int is_null() const;
  const char* any_name() const;
  int operator==(const SUM_VirtualConfig& o) const;
  int operator!=(const SUM_VirtualConfig& o) const { return *this == o ? 0 : 1; }

  // 1002 when the configuration has no virtual baseline for the component.
  int virtual_baseline(const SUM_Component& component, SUM_VirtualBaseline& out) const;
  int virtual_baselines(SUM_VirtualBaselineList& out) const;
  int clear_vbls();
  // Sorts, and names the virtual baselines that cannot be ordered: those in
  // a cycle and every one that depends on one.
  int has_dependency_cycle(int& has_cycle, SUM_VirtualBaselineList& cycle);
  int sort_in_reverse_dependency_order();

  // Makes the baselines of the configuration's components with changes (all
  // of them with identical); made gets them in order; incomplete is set when
  // one could not be made or the callback asked to stop.
  int realize(const char* basename, int identical, int nact, const char* view_tag,
              const char* comment, MakeBaselinesCb callback, SUM_BaselineList& made,
              int& incomplete);
  int realize_subset(const SUM_ComponentList& components, const char* basename, int identical,
                     int nact, const char* view_tag, const char* comment, MakeBaselinesCb callback,
                     SUM_BaselineList& made, int& incomplete);

 protected:
  friend class SUM_VirtualBaseline;
  static int construct_utl(const SUM_Stream& stream, const SUM_ProgressCB& progress,
                           SUM_VirtualConfig& config, int& cancelled);
  int compute_virtual_dependencies();
  int compute_cset_info(int& cancelled);
  int partition_cset(const SUM_Activity& activity);
  // The activities' change sets entered in their components; comps, when
  // given, answers each activity's components and counts in its place.
  int add_acts(const SUM_ActivityList& activities, int quiet,
               int (*comps)(const SUM_Activity&, SUM_ActComponents&,
                            const SUM_ActComponents*&) = nullptr);
  // The rounds of a closure.  unbaselined_spent: unbaselined itself when
  // the caller reads it no more, its records then let go during the rounds.
  int update_with_acts(const SUM_ActivityList& activities, SUM_HashTab<SUM_Component, int>& touched,
                       const SUM_BaselineVRList& latest, const BaselineDiffList& unbaselined,
                       int quiet, const SUM_ProgressCB& progress,
                       const SUM_ActivityListCB& activity_cb,
                       SUM_HashTab<SUM_Baseline, SUM_Activity>& set_contrib,
                       const SUM_HashTab<SUM_Baseline, SUM_Activity>& unbaselined_contrib,
                       SUM_ActivityList& added,
                       const SUM_HashTab<SUM_Component, SUM_Baseline>& comp_baselines,
                       SUM_HashTab<SUM_Component, int>& retouched, int& cancelled,
                       BaselineDiffList* unbaselined_spent = nullptr);
  // Per virtual baseline: the stream's latest baseline (its change sets
  // become the virtual baseline's), or the virtual baseline itself.
  int latest_refs(const SUM_ProgressCB& progress, SUM_BaselineVRList& latest, int& cancelled);
  int check_TL_gaps(const SUM_ActivityList& activities, const SUM_Stream& stream,
                    SUM_ActJoined& new_acts, SUM_ActSet& in_set,
                    const SUM_HashTab<SUM_Baseline, SUM_Activity>& set_contrib,
                    const SUM_HashTab<SUM_Baseline, SUM_Activity>& unbaselined_contrib,
                    const SUM_HashTab<SUM_Component, SUM_Baseline>& comp_baselines,
                    SUM_ActivityList& next);

 private:
  explicit SUM_VirtualConfig(SUM_VirtualConfigRep* rep);
  SUM_VirtualConfigRep* m_rep = nullptr;  // counted
};

// The latest baselines of the configuration's components that carry no
// labels yet (sum_baseline_label.cpp), in the configuration's order.
int sum_utl_find_unlabeled_latest_bls(const SUM_VirtualConfig& config, SUM_BaselineList& out);
