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
#include "sum/sum_component.h"
#include "sum/sum_handle.h"
#include "sum/sum_lists.h"
#include "sum/sum_progress_cb.h"
#include "sum/sum_stream.h"

struct SUM_VirtualConfigRep;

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

 protected:
  friend class SUM_VirtualConfig;
  friend struct SUM_VirtualConfigRep;
  SUM_VirtualBaseline(SUM_VirtualConfigRep* rep, int slot);
  int compute_has_unrecorded_changes();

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

 protected:
  friend class SUM_VirtualBaseline;
  static int construct_utl(const SUM_Stream& stream, const SUM_ProgressCB& progress,
                           SUM_VirtualConfig& config, int& cancelled);
  int compute_virtual_dependencies();
  int compute_cset_info(int& cancelled);
  int partition_cset(const SUM_Activity& activity);
  int add_acts(const SUM_ActivityList& activities, int quiet);

 private:
  explicit SUM_VirtualConfig(SUM_VirtualConfigRep* rep);
  SUM_VirtualConfigRep* m_rep = nullptr;  // counted
};
