// sumui_rebase.h - SUMUI_Rebase: the engine side of the interactive
// rebase.  It computes the stream's new foundation (the recommended
// baselines, the stream's own, or baselines the client names), validates it
// into a new configuration, creates or resumes the SUM_Rebase, shows the
// preview, and starts, cancels or completes the rebase, showing each
// failure with a message of the catalog "sumui_rebase".
#pragma once

#include <memory>

#include "sum/sum_config_change.h"
#include "sum/sum_foundation.h"
#include "sum/sum_rebase.h"
#include "sum/sumui_integration.h"

extern "C" const imsg_catalog_t* _sumui_rebase_sum_msg_table_adr(void);

class SUMUI_Rebase : public SUMUI_Integration {
 public:
  SUMUI_Rebase();
  ~SUMUI_Rebase() override;

  int init_operation() override;
  int prepare_operation() override;
  int start_operation() override;
  int preview_operation() override;

  virtual void ui_show_preview(const SUM_Stream& stream, SUM_View& view, SUM_ViewList& views) = 0;
  virtual void ui_preview_closed() = 0;

  void set_stream(const SUM_Stream& s) { m_stream = s; }
  void set_view(const SUM_View& v) { m_view = v; }
  void set_no_current_view(int on) { m_no_current_view = on; }
  // The rebase started or found in progress (null before).
  const SUM_Rebase* rebase() const { return m_rebase.get(); }
  const SUM_Foundation& foundation() const { return m_foundation; }

 protected:
  int startNewRebase();
  int resumeRebase();
  int cancelRebase();
  int completeRebase();
  int get_preview_activities(SUM_ActivityList& activities);
  int get_preview_info(SUM_Foundation& foundation, int& has_conflict);
  int setNewFoundation(const SUM_Foundation& foundation, int& has_conflict, int& is_valid);
  int validate_new_config(const SUM_Foundation& foundation, int& has_conflict, int& is_valid);
  int preview_dialog_done(int ok, const SUM_View& view);
  int prepare_restart_operation();

  int m_use_recommended = 1;
  SUM_StringList m_baseline_selectors;
  SUM_StringList m_add_selectors;
  SUM_StringList m_drop_selectors;
  int m_unused = 1;
  std::unique_ptr<SUM_Rebase> m_rebase;
  std::unique_ptr<SUM_NewConfig> m_new_config;
  int m_config_differs = 1;
  SUM_Foundation m_foundation;
  int m_config_invalid = 1;
  SUM_ActivityList m_preview_activities;
  int m_preview_activities_valid = 0;

 private:
  // The stream's current foundation, or the new one built from the
  // stream the rebase comes from; 0 or the failure.
  int own_foundation(SUM_Foundation& out) const;
  int recommended_foundation(SUM_Foundation& out) const;
  int selectors_to_baselines(const SUM_StringList& selectors, SUM_BaselineList& out);
};
