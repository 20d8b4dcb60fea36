// sum_foundation.h - a foundation: the baselines a configuration is built
// from and, through their members, the one baseline in force for each
// component.  An explicit baseline overrides every implied baseline of its
// component; without one exactly one implied baseline must remain, else the
// component is in conflict.  Each entry keeps the number of member paths
// that bring it in, kept right incrementally as baselines come and go.
#pragma once

#include <cstdint>

#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_lists.h"

// One baseline the foundation has seen, in its component's list.
class SUM_FoundBL {
 public:
  SUM_FoundBL() = default;
  SUM_FoundBL(const SUM_FoundBL&) = default;
  SUM_FoundBL& operator=(const SUM_FoundBL&) = default;
  virtual ~SUM_FoundBL() = default;
  int operator==(const SUM_FoundBL& o) const {
    return (baseline == o.baseline && implied_count == o.implied_count &&
            is_explicit == o.is_explicit && no_label_check == o.no_label_check)
               ? 1
               : 0;
  }

  SUM_Baseline baseline;
  int32_t implied_count = 0;   // member paths from explicit baselines
  int32_t is_explicit = 0;     // 1: in the foundation explicitly
  int32_t no_label_check = 0;  // 1: never reported as unlabelled
};

// A component without a single selected baseline, with its candidates.
class SUM_FoundConflict {
 public:
  SUM_FoundConflict() = default;
  SUM_FoundConflict(const SUM_FoundConflict&) = default;
  SUM_FoundConflict& operator=(const SUM_FoundConflict&) = default;
  virtual ~SUM_FoundConflict() = default;
  int operator==(const SUM_FoundConflict& o) const {
    return (m_baselines == o.m_baselines && m_component == o.m_component) ? 1 : 0;
  }
  SUM_Component component() const { return m_component; }
  SUM_BaselineList baseline_conflicts() const { return m_baselines; }

 protected:
  friend class SUM_Foundation;
  SUM_FoundConflict(const SUM_Component& component, const SUM_BaselineList& baselines)
      : m_baselines(baselines), m_component(component) {}

 private:
  SUM_BaselineList m_baselines;
  SUM_Component m_component;
};

class SUM_Foundation {
 public:
  enum BaselineStatus {
    EXPLICIT = 0,
    OVERRIDE = 1,
    IMPLIED = 2,
    OVERRIDDEN = 3,
    CONFLICT = 4,
    REMOVED = 5,
    NOT_FOUND = 6
  };

  SUM_Foundation();
  SUM_Foundation(const SUM_Foundation& other);
  SUM_Foundation& operator=(const SUM_Foundation& other);
  virtual ~SUM_Foundation();
  // Identity: two foundation objects always differ.
  int operator!=(const SUM_Foundation& other) const { return this != &other ? 1 : 0; }

  // Reset to empty, then enter the baselines as explicit; the second form
  // never reports these baselines as unlabelled.
  static int construct_from_baselines(const SUM_BaselineList& baselines, SUM_Foundation& out);
  static int construct_from_bls_no_lbl_chk(const SUM_BaselineList& baselines, SUM_Foundation& out);

  // Explicit baselines replace the explicit baseline of their component.
  int add_baselines(const SUM_BaselineList& baselines);
  int remove_baselines(const SUM_BaselineList& baselines);

  // The selected baseline of the component: 1002 when it has no entry,
  // 1001 (silently) when nothing is selected.
  int lookup_component(const SUM_Component& component, SUM_Baseline& out) const;
  // Status of one baseline; overrides is appended to.  1002 when unknown.
  int lookup_baseline(const SUM_Baseline& baseline, BaselineStatus& status,
                      SUM_BaselineList& overrides) const;
  // Appended to, in component order and entry order.
  int explicit_baselines(SUM_BaselineList& out) const;
  // The effective configuration, appended to; 1001 on a conflict.
  int closure(SUM_BaselineList& out) const;
  // The closure's components in closure order; flag is always 0.
  int closure_scope(SUM_ComponentList& out, int& flag) const;
  int unlabelled(SUM_BaselineList& out) const;
  int is_valid(int& valid) const;
  int conflicts(SUM_FoundConflictList& out);
  int redundant_baselines(SUM_BaselineList& out) const;
  // The explicit composite whose membership closure holds the baseline.
  int lookup_bl_dependent(const SUM_Baseline& baseline, SUM_Baseline& out) const;
  // Reports cycles among the selected composites; cycle is 1 when found.
  int check_dependency_cycle(int& cycle) const;

  int diagnose_conflicts() const;
  int report_overrides() const;
  int dump() const;
  SUM_String baseline_status_to_i18_string(BaselineStatus status) const;

  int is_damaged() const { return m_damaged; }
  // A copy of the baseline's entry; 1002 when the foundation has none.
  int entry(const SUM_Baseline& baseline, SUM_FoundBL& out) const;

 private:
  typedef SUM_HashTab<SUM_Component, SUM_FoundBLList> Table;
  struct Selection {
    int index = -1;  // the selected entry, or -1
    int several_explicit = 0;
    int implied = 0;  // non-explicit entries with a positive count
    int none = 0;     // neither explicit nor implied entries
  };
  struct Path;

  static Selection select(const SUM_FoundBLList& list);
  static int lookup_foundbl_explicit(const SUM_FoundBLList& list);
  static int lookup_foundbl_bl(const SUM_FoundBLList& list, const SUM_Baseline& baseline);
  static const char* baseline_status_to_string(BaselineStatus status);

  int add_baselines(const SUM_BaselineList& baselines, int no_label_check);
  int enter_bl_dependency_graph(const SUM_Baseline& baseline, int is_explicit, int no_label_check,
                                Path* path);
  int eclipse_bl_dependency_graph(const SUM_Baseline& entry, int delta, int add, int skip_self,
                                  Path* path);
  int lookup_dependee(const SUM_Baseline& composite, const SUM_Baseline& baseline, int* found,
                      Path* path) const;
  int baseline_traversal(const SUM_Baseline& baseline, SUM_BaselineList& path, int& cycle) const;
  int lookup_bl(const SUM_Baseline& baseline, SUM_FoundBL*& entry) const;
  int lookup_bllist(const SUM_Baseline& baseline, SUM_FoundBLList*& list,
                    SUM_FoundBL*& entry) const;
  int component_of(const SUM_Baseline& baseline, SUM_Component& out) const;
  int validate(SUM_BaselineList& unlabelled, SUM_FoundConflictList& conflicts) const;
  int conflicts_util(SUM_FoundConflictList& out) const;
  void reset();
  int damaged_refusal() const;

  // Entries are never deleted; components keep the order they came in.
  mutable Table m_table;
  SUM_ComponentList m_order;
  mutable SUM_BaselineList m_unlabelled;
  mutable int m_unlabelled_known = 0;
  mutable SUM_FoundConflictList m_conflicts;
  mutable int m_conflicts_known = 0;
  mutable int m_damaged = 0;
};

// The "sum/foundation" catalog (facility 18).
extern "C" const imsg_catalog_t* _sum_foundation_msg_table_adr(void);
enum {
  SUM_FDN_MSG_COMPONENT = 0,
  SUM_FDN_MSG_NO_COMPONENT = 2,
  SUM_FDN_MSG_NOT_EXPLICIT = 3,
  SUM_FDN_MSG_NO_MEMBER = 4,
  SUM_FDN_MSG_REMOVE_FAILED = 6,
  SUM_FDN_MSG_UNECLIPSE_FAILED = 7,
  SUM_FDN_MSG_ENTER_FAILED = 8,
  SUM_FDN_MSG_NO_UNLABELLED = 9,
  SUM_FDN_MSG_NO_VALIDITY = 10,
  SUM_FDN_MSG_INVALID = 11,
  SUM_FDN_MSG_NO_CONFLICTS = 12,
  SUM_FDN_MSG_CONFLICTS = 13,
  SUM_FDN_MSG_CONFLICT_COMPONENT = 14,
  SUM_FDN_MSG_MEMBER_OF = 15,
  SUM_FDN_MSG_QUOTED = 16,
  SUM_FDN_MSG_CANNOT_EVALUATE = 17,
  SUM_FDN_MSG_UNLABELLED = 18,
  SUM_FDN_MSG_NO_CONFLICT_SELECTOR = 19,
  SUM_FDN_MSG_NO_COMPOSITE = 20,
  SUM_FDN_MSG_NO_COMPOSITE_SELECTOR = 21,
  SUM_FDN_MSG_SAME_COMPONENT = 22,
  SUM_FDN_MSG_OVERRIDES = 23,
  SUM_FDN_MSG_NOT_IN_CONFIG = 24,
  SUM_FDN_MSG_CYCLE = 25,
  SUM_FDN_MSG_UNKNOWN_COMPOSITE = 26,
  SUM_FDN_MSG_COUNT = 27
};
