// sum_rebase.h - SUM_Rebase, the integration operation that moves a
// development stream onto new foundation baselines (a SUM_NewConfig): in
// one view of the stream it switches the config spec to the new baselines,
// merges what both the stream and the new baselines changed, checks the
// merges in under an integration activity and at completion commits the new
// configuration.  Every step is recorded in the stream's "WKF_REBASE"
// attribute so that any process can show, resume, complete or cancel it.
#pragma once

#include <memory>

#include "sum/sum_config_change.h"
#include "sum/sum_config_spec_id.h"
#include "sum/sum_integration.h"
#include "sum/sum_integration_merge.h"

struct cmd_findmerge_cb;

// The client's hooks: the view-update hook (0 goes on, 1 stops the
// rebase), the progress hook (told each step's text; 1 interrupts), the
// merge engine's callback record the merges and checkins are told through,
// and the element and sorted-list hooks of each merge run.
// With view_update_loads the view-update hook loads a snapshot view by the
// new spec itself: the step then only stores the spec, so that the view is
// loaded once, and the hook answers 2 when that load fails (the step fails
// as a failed load of the spec does).
struct SUM_RebaseCB {
  int (*view_update)(const SUM_View& view, void* cookie) = nullptr;
  void* view_update_cookie = nullptr;
  bool view_update_loads = false;
  int (*action)(const char* text, void* cookie) = nullptr;
  void* action_cookie = nullptr;
  cmd_findmerge_cb* verctl = nullptr;
  SUM_ElementCB element;
  SUM_SortedVersionListCB sorted_list;
};

class SUM_Rebase : public SUM_Integration {
 public:
  enum RebaseStatus : int32_t {
    st_invalid_baselines = 80,
    st_no_diffs = 81,
    st_config_not_updated = 82,
    st_cspec_not_updated = 83,
    st_config_not_restored = 84,
    st_wrong_view = 85,
    st_deliver_in_progress = 86,
    st_cancel_refused = 87,
    st_preop_refused = 89
  };

  ~SUM_Rebase() override;

  // ---- static entry points ----
  static int has_rebase_in_progress(const SUM_Stream& stream, int& in_progress);
  // Also the recorded view and config-spec identity and, with want_config,
  // the recorded new configuration (the caller owns it).
  static int has_rebase_in_progress(const SUM_Stream& stream, int& in_progress, SUM_View& view,
                                    int want_config, SUM_NewConfig*& config,
                                    SUM_ConfigSpecId& csid);
  // The rebase in progress on the stream, restored (lenient before a
  // cancel); the object belongs to the caller, also after some failures.
  static int rebase_in_progress(const SUM_Stream& stream, SUM_Rebase*& rebase, const int& lenient);
  // A new rebase, started, owning the configuration from the moment the
  // caller's pointer is released; null on failure (the configuration is
  // then still the caller's unless the pointer was released).
  static SUM_Rebase* start_new_rebase(std::unique_ptr<SUM_NewConfig>& config);
  static int reset_rebase_state(const SUM_Stream& stream);
  static int reset_rebase_view(const SUM_Stream& stream, const SUM_View& view, int remove_old);
  static int print_details(const SUM_Stream& stream, int format);
  // The long details and the recorded state's line; state_text gets the
  // state's name.
  static int report_rebase_state(const SUM_Stream& stream, SUM_String& state_text);

  // ---- running ----
  int do_rebase();
  int verify_view_is_rip_view(const SUM_View& view);
  int check_acts_wcos_policy();
  int check_new_merges();
  int set_rebase_misc_pvar();
  int restore_rebase_misc_pvar();
  const SUM_RebaseCB& callbacks() const { return m_callbacks; }
  void set_callbacks(const SUM_RebaseCB& cb) { m_callbacks = cb; }
  const SUM_ConfigSpecId& op_cspec_id() const { return m_cspec_id; }
  const SUM_NewConfig* op_new_config() const { return m_new_config.get(); }
  int force_completion() const { return m_force_completion; }
  void set_force_completion(int f) { m_force_completion = f; }
  int stream_read_only() const { return m_stream_read_only; }

  // ---- the operation's slots ----
  int operation_name_lc(SUM_String& out) const override;
  int operation_name_cap(SUM_String& out) const override;
  SUM_String status_msg() const override;
  int check_operation_pvar() override;
  int initialize_format() override;
  int target_stream(SUM_Stream& out) override;
  SUM_Stream target_stream() override;
  int new_config(SUM_NewConfig*& out) override;
  int cspec_id(SUM_ConfigSpecId& out) override;
  int set_new_config(SUM_NewConfig*& config) override;
  int set_cspec_id(SUM_ConfigSpecId& id) override;
  int get_state_from_pvar(OpnState& out) override;
  int get_details(const SUM_Stream& stream, int& found) override;
  int start(const SUM_Stream& stream) override;
  int restart(const SUM_Stream& stream) override;
  int prepare_view(const SUM_View& view) override;
  int activities(SUM_ActivityList& out) const override;
  int check_merge() override;
  int cancel() override;
  int do_integration(OpnState target) override;
  int versions_to_merge(SUM_VersionList& out, int& flag) const override;
  int augment_context_merge(SUM_ContextMerge& merge) override;
  int restore_from_pvar(const int& lenient) override;
  int save_to_pvar() override;

 protected:
  SUM_Rebase();
  int do_update_cspec();
  int undo_update_cspec();
  int do_update_config();
  int undo_update_config();
  int config_spec_id(SUM_ConfigSpecId& out);
  int do_integration_start(OpnState target);
  int do_integration_complete(OpnState target);
  int rebase_diffs(BaselineDiffList& out) const;

 private:
  int skip_if_single_stream(const SUM_Stream& stream);
  // Tells the progress hook the integration message's text: 1 interrupts.
  int progress(int integration_msg);
  int merge_now();
  int checkin_now();
  int undo_merge_now();
  // One step's writes to the stream's repository in one change: begun where
  // nothing else may write there meanwhile (see sum_rebase_steps.cpp);
  // the end writes them when the step succeeded whole, else drops them.
  void step_begin(bool activity_step);
  int step_end(int st, bool state_saved);
  // The configuration step's writes, up to the cleared record.
  int update_config_step();

  std::unique_ptr<SUM_NewConfig> m_new_config;
  SUM_ConfigSpecId m_cspec_id;
  SUM_RebaseCB m_callbacks;
  int m_force_completion = 0;
  int m_stream_read_only = 0;
  // A step's change is open: its saved state is written when it ends.
  bool m_step_open = false;
};

// The rebase-aware config spec of a stream's view: the new configuration's
// baselines while a rebase runs in that view, else the stream's own.
int sum_rebase_view_config_spec(const SUM_Stream& stream, const SUM_View& view,
                                const SUM_String& view_spec, SUM_String& out);
