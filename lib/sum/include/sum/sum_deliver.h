// sum_deliver.h - SUM_Deliver, the deliver of a development stream's
// activities or baselines into a target stream: its analysis and policies,
// the record it keeps in the source stream's "WKF_DELIVER" attribute, its
// state steps from start to completion, posting to the target's replica
// and cancel.  The record lets another process show, resume, complete or
// cancel the operation.
#pragma once

#include "ks/imsg.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_component.h"
#include "sum/sum_integration.h"
#include "sum/sum_integration_merge.h"
#include "sum/sum_progress_cb.h"
#include "sum/sum_virtual_baseline.h"

extern "C" const imsg_catalog_t* _sum_deliver_sum_msg_table_adr(void);

// Asked with each step's progress text; 1 interrupts the operation.
struct SUM_TrigIntegration;

class SUM_ActionCB {
 public:
  using Fn = int (*)(void* cookie, const char* text);
  SUM_ActionCB() = default;
  SUM_ActionCB(Fn fn, void* cookie) : m_fn(fn), m_cookie(cookie) {}
  int invoke(const char* text) const { return m_fn ? m_fn(m_cookie, text) : 0; }

 private:
  Fn m_fn = nullptr;
  void* m_cookie = nullptr;
};

// The caller's callbacks, in their fixed order.  The element and sorted
// version list callbacks are the merge engine's and pass through untouched.
struct SUM_DeliverCB {
  SUM_ProgressCB progress;
  SUM_ActivityListCB activity_list;
  SUM_ElementCB element;
  SUM_SortedVersionListCB sorted_version_list;
  SUM_ActionCB action;
  cmd_findmerge_cb* version_control = nullptr;
};

// The merge steps of an integration.  The merge engine installs its own;
// until then a merge finds nothing to merge and a check-in nothing to
// check in.  op_kind is the trigger operation of the step (89 merging, 90
// checking in, 91 undoing).
struct SUM_IntegrationMergeSteps {
  int (*do_merge)(SUM_Integration& op, int op_kind, int& files_merged, int& dirs_merged);
  int (*do_checkin)(SUM_Integration& op, int op_kind);
  int (*undo_checkin)(SUM_Integration& op);
  int (*undo_merge)(SUM_Integration& op, int op_kind);
};
void sum_set_integration_merge_steps(const SUM_IntegrationMergeSteps& steps);
const SUM_IntegrationMergeSteps& sum_integration_merge_steps();

class SUM_Deliver : public SUM_Integration {
 public:
  SUM_Deliver();
  SUM_Deliver(const SUM_Deliver&) = default;
  SUM_Deliver& operator=(const SUM_Deliver&) = default;
  ~SUM_Deliver() override;

  // ---- the operation's slots ----
  int operation_name_lc(SUM_String& out) const override;
  int operation_name_cap(SUM_String& out) const override;
  SUM_String status_msg() const override;
  int check_operation_pvar() override;
  int initialize_format() override;
  int posted(int& out) override;
  int optype(DeliverOpType& out) override;
  int selectedbls(int& out) override;
  int target_stream(SUM_Stream& out) override;
  SUM_Stream target_stream() override { return m_target_stream; }
  int baselines(SUM_BaselineList& out) override;
  int bls_created(SUM_BaselineList& out) override;
  int fdn_bls_in_stream_bls(SUM_BaselineList& out) override;
  int orig_replica(SUM_Replica& out) override;
  int integrator(SUM_String& out) override;
  int ov_remastered_acts(SUM_ActivityList& out) override;
  int set_baselines(const SUM_BaselineList& bls) override;
  int set_target_stream(const SUM_Stream& s) override;
  int set_bls_created(const SUM_BaselineList& bls) override;
  int set_fdn_bls_in_stream_bls(const SUM_BaselineList& bls) override;
  int set_posted(const int& posted) override;
  int set_optype(const DeliverOpType& type) override;
  int set_orig_replica(const SUM_Replica& r) override;
  int set_integrator(const SUM_String& name) override;
  int set_ov_remastered_acts(const SUM_ActivityList& acts) override;
  int get_state_from_pvar(OpnState& out) override;
  int get_details(const SUM_Stream& stream, int& in_progress) override;
  int start(const SUM_Stream& source) override;
  int restart(const SUM_Stream& source) override { return restart(source, 0); }
  int prepare_view(const SUM_View& view) override;
  int activities(SUM_ActivityList& out) const override;
  int check_merge() override;
  int cancel() override;
  int do_integration(OpnState target) override;
  int versions_to_merge(SUM_VersionList& out, int& flag) const override;
  int augment_context_merge(SUM_ContextMerge& merge) override;
  int restore_from_pvar(const int& lenient) override;
  int save_to_pvar() override;

  // ---- the kinds of deliver ----
  enum { optype_unset = 0, optype_stream = 1, optype_acts = 2, optype_bls = 3 };

  // ---- the steps ----
  int start(const SUM_Stream& source, const SUM_Stream& target);
  int restart(const SUM_Stream& source, int cancelling);
  int prepare(const SUM_BaselineList& selected);
  int prepare() { return prepare(SUM_BaselineList()); }
  int prepare_preview(const SUM_View& view);
  int do_deliver();
  // Narrows a prepared deliver to the selected activities; lacking gets
  // the activities they depend on that the selection leaves out.
  int prepare_acts(const SUM_ActivityList& selected, SUM_ActivityList& lacking);
  void clear_selected_acts();

  // ---- what is delivered ----
  int stream_activities(SUM_ActivityList& out) const;
  int baselines_selected(SUM_BaselineList& out) const;
  int has_changes_in_foundation() const;
  int is_intraproject(int& answer) const;
  int is_interproject(int& answer) const;
  // Checked-out versions: the activities of the deliver and the others.
  int acts_wcos(SUM_ActivityList& in_deliver, SUM_ActivityList& others);
  int acts_wcos_policy(int& prevent_all, int& prevent_selected);
  // 1038 after a report: status 44 or 79 stops the deliver.
  int check_acts_wcos_policy(int warn_only, SUM_ActivityList& acts, SUM_ActivityList& excluded);

  // ---- printing ----
  static int print_baselines(const SUM_BaselineList& bls, const int& long_form);
  int print_foundation_baselines(const int& long_form) const;
  int print_real_baselines(const int& long_form) const;
  int print_details(const SUM_Stream& stream, const int& long_form);
  int report_deliver_state(SUM_Stream& stream, SUM_String& state_text);

  // ---- states and queries ----
  int posting_state() const { return m_posted && state() < stream_posted; }
  int integrating_state() const { return m_posted && state() > op_committed; }
  int ready_to_integrate_state() const { return m_posted && state() == stream_posted; }
  static int has_deliver_in_progress(const SUM_Stream& stream, int& in_progress);
  static int has_deliver_in_progress(const SUM_Stream& stream, int& in_progress, OpnState& state,
                                     int& posted);
  static int has_deliver_in_progress(const SUM_Stream& stream, int& in_progress, OpnState& state,
                                     int& posted, SUM_View& view);
  static int reset_deliver_state(SUM_Stream& stream);
  static int must_post_deliver(const SUM_Stream& source, const SUM_Stream& target, int& must_post);
  static int must_post_deliver(const SUM_Stream& source, int& must_post);
  static int last_deliver_view(const SUM_Stream& stream, SUM_View& view);
  static int current_deliver_view(const SUM_Stream& stream, SUM_View& view);
  static int default_deliver_view(const SUM_Stream& stream, SUM_View& view);
  static int reset_deliver_view(SUM_Stream& stream, const SUM_View& view, int flag);

  // ---- access ----
  void set_callbacks(const SUM_DeliverCB& cb) { m_callbacks = cb; }
  const SUM_DeliverCB& callbacks() const { return m_callbacks; }
  const SUM_BaselineList& op_baselines() const { return m_bls; }
  const SUM_BaselineList& op_bls_created() const { return m_bls_created; }
  const SUM_BaselineList& op_fdn_bls() const { return m_fdn_bls; }
  const SUM_BaselineList& op_fdn_bls_in_stream_bls() const { return m_fdn_bls_in_stream_bls; }
  const SUM_Stream& op_target_stream() const { return m_target_stream; }
  const int& op_is_default() const { return m_is_default; }
  const int& op_posted() const { return m_posted; }
  const int& op_optype() const { return m_optype; }
  const SUM_Replica& op_orig_replica() const { return m_orig_replica; }
  const SUM_String& op_integrator() const { return m_integrator; }
  const SUM_ActivityList& op_acts_wcos() const { return m_acts_wcos; }
  const SUM_ActivityList& op_acts_wcos_only() const { return m_acts_wcos_only; }
  int op_selectedbls() const { return m_optype == optype_bls ? 1 : 0; }
  const BaselineDiffList& op_diffs() const { return m_diffs; }
  int needs_prepare() const { return m_needs_prepare; }
  // Records status s as the operation's (its message printed where the
  // status has one); the command layer reports through it.
  int report_status(int s) { return record_status(static_cast<IntegrationStatus>(s)); }
  // The status of the last step.
  int status() const { return op_status(); }

  // The texts of the operation's record: packs the fields (no repository
  // write) and reads a record back into this object.
  int restore_record_text(const SUM_String& text, const int& lenient);

 protected:
  int missing_tgtcomps(SUM_ComponentList& out) const {
    out = m_comps[1];
    return 0;
  }
  int set_opn_default();
  int set_deliver_view(const SUM_View& view);
  int analyze_selected_bls(const SUM_BaselineList& selected, SUM_BaselineList& closure);
  int analyze(const SUM_BaselineList& closure);
  int compare_streams(const SUM_BaselineList& closure);
  int compare_default(const SUM_BaselineList& bls);

 public:
  int do_compare();

 protected:
  int do_compare_start(SUM_BaselineVRList& vrs);
  int add_mergeless_baselines(const SUM_BaselineList& bls);
  int remove_baselines(int warn);
  int rebase_reqd_policy(int& required) const;
  int missing_comps_policy(int& allowed) const;
  int nonmod_comps_policy(int& allowed) const;
  int deliver_fdn_policy(int& allowed) const;
  int check_rebase_policy(const SUM_BaselineList& closure);
  int check_comps_modifiable(int& all, SUM_Component& first_nonmod);
  int set_acts_wcos();
  int opn_at_orig_replica(int& at_orig) const;
  int post_stream();
  int send_stream();
  int return_stream();
  int undo_post_stream();
  int draw_integration_arc();
  int remove_integration_arc();
  int make_baselines();
  int unset_activities();
  int do_context_merge();

 private:
  int start_half(OpnState target);
  int completion_half(OpnState target);
  // What the start and completion triggers are told of the deliver.
  SUM_TrigIntegration trigger_parts();
  // Saves a reached state, saying so when it cannot.
  int save_state(OpnState s);
  int action(const char* text);
  int policy_on(const SUM_Stream& s, int policy, const char* value, int& on) const;
  int source_foundation(SUM_BaselineList& out, const SUM_Stream& s);
  int classify_component(const SUM_Component& c, int& has_root);

  SUM_BaselineList m_bls;
  SUM_BaselineList m_bls_created;
  SUM_Stream m_target_stream;
  SUM_Replica m_orig_replica;
  int m_posted = 0;
  int m_optype = 0;
  SUM_String m_integrator;
  SUM_ActivityList m_ov_remastered_acts;
  SUM_DeliverCB m_callbacks;
  SUM_ActivityList m_stream_acts;
  // The analysis lists 1 to 6 (index 0 to 5).
  SUM_ComponentList m_comps[6];
  SUM_ActivityList m_acts_wcos;
  SUM_ActivityList m_acts_wcos_only;
  BaselineDiffList m_diffs;
  SUM_BaselineVRList m_bl_vrs;
  SUM_VirtualConfig m_config;
  SUM_BaselineVRList m_selact_bl_vrs;
  SUM_VirtualConfig m_selact_config;
  BaselineDiffList m_selact_diffs;
  SUM_BaselineList m_fdn_bls;
  SUM_BaselineList m_fdn_bls_in_stream_bls;
  SUM_BaselineList m_selected_bls;
  int m_is_default = 0;
  int m_needs_prepare = 1;
  int m_have_config = 0;
  int m_have_selact_config = 0;
};
