// sumui_deliver.h - SUMUI_Deliver: the engine side of the interactive
// deliver.  It owns one SUM_Deliver and drives it through init, prepare,
// preview, start, and later cancel or complete, asking the client through
// its pure operations and showing each failure with a catalog message.
#pragma once

#include "sum/sumui_integration.h"

extern "C" const imsg_catalog_t* _sumui_deliver_sum_msg_table_adr(void);

class SUMUI_Deliver : public SUMUI_Integration {
 public:
  SUMUI_Deliver();
  ~SUMUI_Deliver() override;

  int init_operation() override;
  int prepare_operation() override;
  int start_operation() override;
  int preview_operation() override;

  virtual int ui_confirm_activity_messages(SUM_String& messages) = 0;
  virtual void ui_show_required_activities(SUM_ActivityList& required, int& full_set) = 0;
  virtual int ui_show_foundation_baselines(const SUM_BaselineList& fdn_bls,
                                           const SUM_BaselineList& fdn_bls_in_stream_bls) = 0;
  virtual void ui_show_preview(const SUM_Stream& source, const SUM_Stream& target, SUM_View& view,
                               SUM_ViewList& views) = 0;
  virtual void ui_prepared() = 0;
  virtual void ui_preview_closed() = 0;
  virtual int cancelDeliver();
  virtual int completeDeliver();

  // The preview's activities: selected gets what may go, problems what
  // has checked-out versions; ok is 1 when the selection may be delivered.
  int get_preview_activities(SUM_ActivityList& selected, SUM_ActivityList& problems, int& ok);
  // The preview's answer; ok 0 when the user cancelled.
  int preview_dialog_done(int ok, const SUM_View& view, const SUM_ActivityList& activities,
                          int activities_given);
  // The baselines preview: the baselines offered; and its answer (changed:
  // the user edited the list), which starts a new deliver of the baselines
  // when they were edited or must be chosen again.
  int get_preview_baselines(SUM_BaselineList& baselines);
  int preview_dialog_done(int ok, const SUM_View& view, const SUM_BaselineList& baselines,
                          int changed);
  int prepare_restart_operation();

  void set_stream(const SUM_Stream& s) { m_stream = s; }
  void set_target_stream(const SUM_Stream& s) { m_target_stream = s; }
  void set_view(const SUM_View& v) { m_view = v; }
  void set_no_current_view(int on) { m_no_current_view = on; }
  void set_deliver_baselines(int on) { m_deliver_baselines = on; }
  const SUM_Deliver& deliver() const { return *m_deliver; }

 protected:
  int integrated_here() const { return !m_deliver->op_posted() || m_resuming; }
  int isTargetLocked() const;
  int initNewDeliver();
  void show_nondef_deliver_errors(const SUM_ImsgRedirector& r, int& refused, int always_show);
  // Shows a step's outcome: its captured messages with the summary, or
  // the summary alone.
  void report(int status, const SUM_ImsgRedirector& r, const char* summary);
  // The latest baseline made in the source stream of each component of
  // its foundation; partial is set when a component is left out.  0 when
  // at least one was found, else the last lookup's failure.
  int latest_stream_baselines(SUM_BaselineList& out, int& partial) const;
  // The view half of a preview's answer: the view given, the target's
  // lock; 0 to go on, else the status to return.
  int check_answer_view(const SUM_View& view);
  // Prepares the chosen view of a deliver integrated here; 0 or the
  // failure, shown.
  int prepare_answer_view();

  std::unique_ptr<SUM_Deliver> m_deliver;
  int m_resuming = 0;
  int m_default_target = 1;
  int m_deliver_baselines = 0;
  int m_rechoose_baselines = 0;
  int m_selection_blocked = 0;
};
