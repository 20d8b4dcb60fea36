// sum_config_change.h - a stream's configuration change: the first
// configuration of a new stream (the foundation baselines it starts from,
// validated before the stream is made and committed once it exists,
// sum_config_change.cpp), and the change of an existing stream's foundation
// that a rebase carries out (sum_config_change_rebase.cpp): per component
// the current and the new baseline, committed and undone as foundation
// arcs, kept in the rebase record as text.
#pragma once

#include <vector>

#include "sum/sum_baseline.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_component.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_lists.h"
#include "sum/sum_stream.h"
#include "sum/sum_string.h"

class SUM_Foundation;

// One component's change: its current baseline (null for a component the
// stream does not have yet) and the new one.
class SUM_FoundationChange {
 public:
  SUM_FoundationChange() = default;
  SUM_FoundationChange(const SUM_Component& c, const SUM_Baseline& current, const SUM_Baseline& nbl)
      : m_component(c), m_current(current), m_new(nbl) {}
  // 0: no change; 1: the component's baseline changes.
  int kind() const { return m_new == m_current ? 0 : 1; }
  int is_valid() const { return m_new.is_null() ? 0 : 1; }
  SUM_String status_msg() const;
  const SUM_Component& component() const { return m_component; }
  const SUM_Baseline& current_baseline() const { return m_current; }
  const SUM_Baseline& new_baseline() const { return m_new; }

 private:
  SUM_Component m_component;
  SUM_Baseline m_current, m_new;
};

// The hooks a validation reports through: each change, and each activity
// whose change set lacks versions.  Either may be null.
struct SUM_NewConfigCBs {
  int (*config_change)(const SUM_FoundationChange& change, void* cookie) = nullptr;
  void* config_change_cookie = nullptr;
  int (*change_set)(const SUM_Activity& activity, int missing_versions, void* cookie) = nullptr;
  void* change_set_cookie = nullptr;
};

class SUM_NewConfig {
 public:
  SUM_NewConfig() = default;
  // An integration stream's configuration: one baseline per component;
  // two baselines of one component are refused (1001).
  int validate_new_istream_config(const SUM_BaselineList& foundation);
  // A development stream's: the parent's foundation when none is given.
  int validate_new_dstream_config(const SUM_Stream& parent, const SUM_BaselineList& foundation,
                                  int read_only);
  int is_valid(int& valid) const {
    valid = m_valid;
    return 0;
  }
  int is_integration() const { return m_integration; }
  const SUM_BaselineList& foundation() const { return m_foundation; }
  // Makes the stream's timeline of each component founded on its baseline.
  int new_stream_commit(const SUM_Stream& stream);

  // ---- the change of an existing stream's foundation (a rebase) ----
  // The change that moves the stream to the foundation's effective
  // configuration; null (invalid set) when it cannot be computed.  The
  // caller owns the result.
  static SUM_NewConfig* validate_config_change(const SUM_Stream& stream,
                                               const SUM_Foundation& foundation,
                                               const SUM_NewConfigCBs& callbacks, int& invalid);
  int is_different(int& different) const {
    different = m_changes.empty() ? 0 : 1;
    return 0;
  }
  const SUM_Stream& stream() const { return m_stream; }
  const std::vector<SUM_FoundationChange>& changes() const { return m_changes; }
  // The current and the new baselines of the changes, in change order.
  int current_config(SUM_BaselineList& out) const;
  int new_config(SUM_BaselineList& out) const;
  // The whole foundation after the change: the stream's with the changes.
  int new_foundation(SUM_BaselineList& out) const;
  // The new baselines that move the stream forward and their components.
  int baselines_moving_forward(SUM_BaselineList& bls, SUM_ComponentList& comps) const;
  // The activities between the current and the new baselines.
  int baseline_diffs(BaselineDiffList& out) const;
  // The elements those activities changed in the components of the set.
  int baseline_diffs_forward(const SUM_HashTab<SUM_Component, int>& comps,
                             SUM_HashTab<SUM_Element, int>& elements, int& count) const;
  // Founds each changed component's timeline on its new baseline (undo:
  // back on the current one) and gives the stream's config spec its next
  // version.
  int commit();
  int undo_commit();
  // The text kept in the rebase record, and the change read back from it
  // (null and 1001 for a text that does not name a change).
  int save(SUM_String& out) const;
  static int restore(const SUM_String& text, SUM_NewConfig*& out);

 private:
  int take(const SUM_BaselineList& foundation);
  int found_on(int use_new);
  SUM_BaselineList m_foundation;
  int m_valid = 0, m_integration = 0;
  SUM_Stream m_stream;
  std::vector<SUM_FoundationChange> m_changes;
};
