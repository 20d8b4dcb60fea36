// sum_config_change.h - a stream's proposed configuration (SUM_NewConfig)
// and its per-component foundation changes.
//
// A configuration holds one change per component that is in the stream's
// current foundation closure, in the requested one, or in both.  Each
// change checks whether its move is allowed and keeps the refusal as a
// status with a text of the catalog "sum/config_change"
// (sum_config_change_check.cpp); a rebase commits the changes into the
// stream's hyperlinks and may take them back (sum_config_change_commit.cpp);
// the configuration of a rebase in progress is kept as the one-line text
// "<ncfg>...</ncfg>" (sum_ncfg.cpp).  The first configuration of a new
// stream is sum_config_change.cpp's.
//
// Two change classes: SUM_ConfigChange for a stream's foundation (rebase,
// new streams), SUM_RecommendChange for its recommended baselines, which is
// only validated, never written.
#pragma once

#include <cstdint>

#include "sum/sum_baseline.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_component.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_lists.h"
#include "sum/sum_stream.h"
#include "sum/sum_string.h"

class SUM_Foundation;
class SUM_NewConfig;
class XML_Element;

// The parsed "<ncfg>" text is refused (1072) beyond these bounds: a
// configuration has one change per component, and no project holds more.
enum { SUM_NCFG_MAX_TEXT = 1 << 20, SUM_NCFG_MAX_CHANGES = 8192 };

class SUM_FoundationChange {
 public:
  // The names are also the texts of the saved form ("cha_kind").
  enum Kind {
    none = 0,
    add = 1,
    remove = 2,
    forward = 3,
    backward = 4,
    sideways = 5,
    changing_implied = 6,
    rootless_sideways = 7
  };
  enum { KIND_COUNT = 8 };
  // The kind's name, or null for a value that is no kind (-1 and others).
  static const char* kind_name(int kind);
  // The kind whose name is text, or -1.
  static int kind_from_name(const char* text);

  SUM_FoundationChange() = default;
  SUM_FoundationChange(const SUM_FoundationChange&) = default;
  SUM_FoundationChange& operator=(const SUM_FoundationChange&) = default;
  virtual ~SUM_FoundationChange() = default;

  int kind() const { return m_kind; }
  const SUM_Baseline& current_baseline() const { return m_current; }
  const SUM_Baseline& new_baseline() const { return m_new; }
  const SUM_Component& component() const { return m_component; }
  int new_baseline_implied() const { return m_implied; }
  int component_modifiable() const { return m_modifiable; }
  const SUM_NewConfig* config() const { return m_config; }

  // Virtual operations in their order; the base checks and writes nothing.
  virtual SUM_String status_msg() const;
  virtual int is_valid() const { return 0; }
  virtual int validate() { return 0; }
  virtual int commit() { return 0; }
  virtual int undo_commit() { return 0; }
  virtual int save(XML_Element&) const { return 0; }

 protected:
  friend class SUM_NewConfig;
  explicit SUM_FoundationChange(SUM_NewConfig* config) : m_config(config) {}

  SUM_NewConfig* m_config = nullptr;  // the owning configuration (not owned)
  int32_t m_kind = none;              // what happens to the component (-1: no kind)
  SUM_Baseline m_current;             // null for add
  SUM_Baseline m_new;                 // null for a stream-foundation remove
  int32_t m_implied = 0;              // the new baseline is only a composite's member
  SUM_Component m_component;
  int32_t m_modifiable = 0;  // one of the project's modifiable components
};

class SUM_ConfigChange : public SUM_FoundationChange {
 public:
  enum SumOpStatus {
    status_ok = 0,
    bl_not_labeled = 1,
    bl_created_in_stream = 2,
    dev_stream_needs_parent_bl = 3,
    int_stream_needs_int_bl = 4,
    remove_maybe_modified_in_project = 5,
    remove_modified_in_stream = 6,
    revert_maybe_changed_in_project = 7,
    revert_changed_in_stream = 8,
    switch_maybe_changed_in_project = 9,
    switch_changed_in_stream = 10,
    bl_not_from_parent = 11,
    int_bl_from_own_project = 13,
    not_appropriate_ancestor = 16,
    not_ancestor = 17
  };

  SUM_ConfigChange() = default;
  SUM_ConfigChange(const SUM_ConfigChange&) = default;
  SUM_ConfigChange& operator=(const SUM_ConfigChange&) = default;

  SUM_String status_msg() const override;
  int is_valid() const override { return m_status == status_ok ? 1 : 0; }
  int validate() override;
  int commit() override;
  int undo_commit() override;
  int save(XML_Element& out) const override;
  SumOpStatus status() const { return m_status; }

  // One "cha" element of an "<ncfg>" text read back for config.
  static int restore(const XML_Element& element, SUM_NewConfig* config, SUM_ConfigChange*& out);

 protected:
  friend class SUM_NewConfig;
  explicit SUM_ConfigChange(SUM_NewConfig* config) : SUM_FoundationChange(config) {}

  // The checks: a refusal sets m_status and returns 0; a nonzero status is
  // a failed call or a missing object (1072).
  int check_new_baseline();
  int check_devstream_baseline();
  int check_intstream_baseline();
  int check_forward_or_backward();
  int check_ok_to_move_backward();
  int check_ok_to_move_sideways();
  int check_ok_to_remove();
  int has_comp_been_modified_in_stream(const SUM_Stream& stream, int& modified) const;
  int has_comp_been_modified_in_str_hier(int& modifiable, int& modified) const;
  static int comp_visible_in_child_streams(SUM_Component component, SUM_Stream stream,
                                           int& visible);

  // The moves that commit writes.
  int add_component();
  int remove_component();
  int move_forward();
  int move_backward();
  int move_sideways();
  int move_rootless_sideways();
  int set_uses_bl_hlink();

  SumOpStatus m_status = status_ok;
};

class SUM_RecommendChange : public SUM_FoundationChange {
 public:
  enum SumOpStatus {
    status_ok = 0,
    rec_not_on_stream = 1,
    rec_not_containing_current = 2,
    rec_not_from_foundation_or_project = 3,
    not_appropriate_ancestor = 4,
    not_ancestor = 5
  };

  SUM_RecommendChange() = default;
  SUM_RecommendChange(const SUM_RecommendChange&) = default;
  SUM_RecommendChange& operator=(const SUM_RecommendChange&) = default;

  SUM_String status_msg() const override;
  int is_valid() const override { return m_status == status_ok ? 1 : 0; }
  int validate() override;
  SumOpStatus status() const { return m_status; }

 protected:
  friend class SUM_NewConfig;
  explicit SUM_RecommendChange(SUM_NewConfig* config) : SUM_FoundationChange(config) {}

  int check_new_baseline();
  int check_forward_or_backward();
  int check_ok_to_remove();
  // No recommended baseline moves backward or sideways: internal errors.
  int check_ok_to_move_backward();
  int check_ok_to_move_sideways();

  SumOpStatus m_status = status_ok;
};

// The hooks a validation reports through: each change (its result 1 stops
// the validation, any other nonzero result leaves the configuration not
// valid), and each activity whose change set lacks versions, which the
// operation using the configuration calls.  Either may be null.
struct SUM_NewConfigCBs {
  int (*config_change)(const SUM_FoundationChange& change, void* cookie) = nullptr;
  void* config_change_cookie = nullptr;
  int (*change_set)(const SUM_Activity& activity, int missing_versions, void* cookie) = nullptr;
  void* change_set_cookie = nullptr;
};

class SUM_NewConfig {
 public:
  // A configuration made by the caller serves the first foundation of a
  // stream still to be created; the others come from the factories.
  SUM_NewConfig() = default;
  SUM_NewConfig(const SUM_NewConfig&) = delete;
  SUM_NewConfig& operator=(const SUM_NewConfig&) = delete;
  ~SUM_NewConfig();

  // ---- the first configuration of a new stream ----
  // An integration stream's: one baseline per component; two baselines of
  // one component are refused (1001).
  int validate_new_istream_config(const SUM_BaselineList& foundation);
  // A development stream's: the parent's foundation when none is given.
  int validate_new_dstream_config(const SUM_Stream& parent, const SUM_BaselineList& foundation,
                                  int read_only);
  int is_integration() const { return m_integration; }
  const SUM_BaselineList& foundation() const { return m_foundation; }
  // Founds the new stream's timeline of each component on its baseline and
  // links the stream to those baselines (uses-baseline, in one call); a
  // stream that has a foundation already is refused (1072).
  int new_stream_commit(const SUM_Stream& stream);

  // ---- factories: null when a step fails or the callback cancels ----
  // The change that takes stream to the foundation's closure.
  static SUM_NewConfig* validate_config_change(const SUM_Stream& stream,
                                               const SUM_Foundation& foundation,
                                               const SUM_NewConfigCBs& callbacks, int& cancelled);
  // A change of the stream's recommended baselines to the closure of
  // proposed; only validated and inspected, never committed or saved.
  static SUM_NewConfig* validate_new_recommend(const SUM_Foundation& proposed,
                                               const SUM_Stream& stream,
                                               const SUM_NewConfigCBs& callbacks, int& cancelled);

  // ---- queries ----
  int is_valid(int& valid) const {
    valid = m_valid;
    return 0;
  }
  int is_different(int& different) const;
  int is_recommend() const { return m_is_recommend; }
  int is_integration_stream() const { return m_integration; }
  const SUM_Stream& stream() const { return m_stream; }
  const SUM_Stream& rebase_stream() const { return m_rebase_stream; }
  const SUM_FoundationChangeList& changes() const { return m_changes; }
  // Baselines in change order: the current ones, the new ones, and the new
  // ones of the changes that move (add, forward, backward, sideways,
  // rootless_sideways).
  int current_config(SUM_BaselineList& out) const;
  int new_config(SUM_BaselineList& out) const;
  int changed_baselines(SUM_BaselineList& out) const;
  // The whole configuration after the change (new_config).
  int new_foundation(SUM_BaselineList& out) const { return new_config(out); }
  // The new baselines of the forward changes and their components.
  int baselines_moving_forward(SUM_BaselineList& bls, SUM_ComponentList& comps) const;
  // The activities the changed baselines bring, computed once.
  int baseline_diffs(BaselineDiffList& out) const;
  // The elements those activities changed in the components of the set.
  int baseline_diffs_forward(const SUM_HashTab<SUM_Component, int>& comps,
                             SUM_HashTab<SUM_Element, int>& elements, int& count) const;
  // Splits two lists (appended to, not cleared); always 0.
  static int diff_bl_lists(const SUM_BaselineList& old_list, const SUM_BaselineList& new_list,
                           SUM_BaselineList& only_old, SUM_BaselineList& only_new,
                           SUM_BaselineList& both);

  // ---- writing ----
  // Every change written in change order, then the stream's config spec
  // regenerated; undo_commit writes the opposite moves.
  int commit();
  int undo_commit();

  // ---- the text "<ncfg>...</ncfg>" kept in the rebase record ----
  int save(SUM_String& out) const;
  // Reads a text of save back; on failure out stays null (1072 for a text
  // that is not a configuration's).
  static int restore(const SUM_String& text, SUM_NewConfig*& out);

 protected:
  int init(const SUM_Foundation& requested);
  int init_recommend(const SUM_Foundation& proposed);
  int validate(int skip_checks, int& cancelled, const SUM_Foundation& requested);
  int validate_baselines(int& valid, int& last_result);

 private:
  friend class SUM_ConfigChange;
  int take(const SUM_BaselineList& foundation);
  int set_uses_bl_hlink_mkstream();
  void clear_changes();
  int uses_baseline(const SUM_Component& component, SUM_Baseline& out) const;

  int32_t m_is_recommend = 0;
  SUM_Stream m_stream;         // null for a stream not yet created
  SUM_Stream m_rebase_stream;  // the parent whose baselines the stream takes
  int32_t m_integration = 0;
  int32_t m_initialized = 0;
  int32_t m_validated = 0;
  int32_t m_valid = 0;
  SUM_FoundationChangeList m_changes;  // owned, one per component
  mutable BaselineDiffList m_diff_cache;
  mutable int32_t m_diffs_done = 0;
  SUM_NewConfigCBs m_callbacks;
  SUM_BaselineList m_foundation;  // a new stream's first foundation
};
