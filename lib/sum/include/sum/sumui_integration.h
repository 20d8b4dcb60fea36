// sumui_integration.h - the engine side of the interactive deliver and
// rebase: the driver base SUMUI_Integration, the client's helper, and the
// progress and merge monitor whose callbacks the operation calls.  A client
// derives from them, implements the pure operations (dialogs, progress,
// questions) and calls run_operation.
#pragma once

#include <stdarg.h>

#include <memory>
#include <string>

#include "ks/imsg.h"
#include "sum/sum_deliver.h"
#include "sum/sum_imsg.h"
#include "sum/sum_integration_merge.h"
#include "sum/sum_rebase.h"
#include "sum/sum_stream.h"

// The merge engine's records (cmd/cmd_findmerge.h of libcmd).
struct cmd_findmerge_info;
struct cmd_findmerge_verctl_info;

extern "C" const imsg_catalog_t* _sumui_intg_sum_msg_table_adr(void);

class SUMUI_Integration;

class SUMUI_Helper {
 public:
  virtual void ui_run_thread() {}
  virtual void begin_busy() = 0;
  virtual void end_busy() = 0;
  virtual void show_message(int kind, const char* text) = 0;
  virtual void show_detailed_message(int kind, const char* text, const char* summary) = 0;
  virtual int select_stream(const char* title, const char* prompt, SUM_Stream& stream) = 0;
  // Last, after the operations: a client's helper with members of its own
  // is freed whole through the driver's pointer.
  virtual ~SUMUI_Helper() = default;
};

class SUMUI_IntgMonitor {
 public:
  virtual ~SUMUI_IntgMonitor();
  virtual void show_progress(const char* text, int total, int done, int flag) = 0;
  virtual void begin_monitor();
  virtual void end_monitor();
  virtual void set_stream(const SUM_Stream& s) { m_stream = s; }
  virtual void set_view(const SUM_View& v) { m_view = v; }
  virtual int is_user_aborted() { return m_user_aborted; }
  virtual const char* operation_label() = 0;
  virtual void on_action(const char* text) = 0;
  virtual void on_progress(const SUM_ProgressCB& cb) = 0;
  virtual void on_element(const SUM_ElementCB& cb) = 0;
  virtual void on_sorted_list(const SUM_SortedVersionListCB& cb) = 0;
  // The outcome of a merge decision: the element and the kind reported.
  virtual void on_merge_result(const char* element, int kind) = 0;
  // A version-control step (checkout, checkin, uncheckout) of the engine.
  virtual void on_verctl(cmd_findmerge_verctl_info* info) = 0;
  virtual void on_component(const SUM_Component& component) = 0;
  // Brings the view to its new config spec; 0 goes on, 1 stops.
  virtual int on_view_update(const SUM_View& view) = 0;
  virtual void on_activities(const SUM_ActivityListCB& cb) = 0;
  virtual void ask_graphical_merge(const char* element, int& choice, int& remember) = 0;
  virtual void ask_user_merge(const char* element, int& choice, int& remember) = 0;
  virtual void ask_complete_phase_merge(const char* element, int& merge, int& remember) = 0;
  // Merges one element by hand now; 0 when it was merged.
  virtual int merge_by_hand(const char* element) = 0;

  // The captured messages of the operation that runs (empty outside one).
  SUM_String getRedirectedMessages() const;
  void registerDeliverCallbacks(SUM_Deliver& deliver);
  // Binds the element, sorted-list, view-update and action callbacks and
  // the merge engine's record (its version-control and merge procedures)
  // into the rebase, the monitor as cookie.
  void registerRebaseCallbacks(SUM_Rebase& rebase);
  void registerNewConfigCallbacks(SUM_NewConfigCBs& callbacks);
  // What the merge engine does with one element of the given kind (3 a
  // merge by the user, 7 an automatic merge that failed): the kind is
  // changed to what was decided, answer and stop set.
  void decide_merge(const char* element, int& kind, int& answer, int& stop);

  int is_in_complete_phase() const { return m_in_complete_phase; }
  void set_in_complete_phase(int on) { m_in_complete_phase = on; }
  int ui_is_paused() const { return m_paused; }
  int has_user_skipped_merges() const { return m_user_skipped_merges; }
  int get_total_merge_work() const { return m_total_merge_work; }
  int get_merge_work_done() const { return m_merge_work_done; }
  void set_always_copy(int on) { m_always_copy = on; }
  void set_always_keep(int on) { m_always_keep = on; }
  void set_always_skip(int on) { m_always_skip = on; }
  void set_always_gmerge(int on) { m_always_gmerge = on; }

  static int WKF_action_cb(void* cookie, const char* text);
  static void WKF_progress_cb(SUM_ProgressCB& cb, int& stop);
  static void WKF_element_cb(SUM_ElementCB& cb, int& stop);
  static void WKF_sorted_list_cb(SUM_SortedVersionListCB& cb, int& stop);
  static void WKF_verctl_cb(cmd_findmerge_cb* cb, int* stop);
  static void WKF_merge_cb(cmd_findmerge_info* info, int* answer, int* stop);
  static int WKF_view_update_cb(const SUM_View& view, void* cookie);
  static int WKF_comp_cb(void* cookie, const SUM_Component& component);
  static void WKF_activities_cb(SUM_ActivityListCB& cb, int& stop);
  static int WKF_config_change_cb(const SUM_FoundationChange& change, void* cookie);
  static int WKF_check_cset_cb(const SUM_Activity& activity, int missing, void* cookie);

 protected:
  explicit SUMUI_IntgMonitor(SUMUI_Integration* integration);
  SUMUI_IntgMonitor(const SUMUI_IntgMonitor&) = delete;
  SUMUI_IntgMonitor& operator=(const SUMUI_IntgMonitor&) = delete;
  // The client's pause and resume button.
  void pause_resume_button_pressed();

 private:
  cmd_findmerge_cb* fresh_merge_record();

  std::unique_ptr<SUM_ImsgRedirector> m_redirector;
  // The merge engine's record handed to a rebase or a deliver (owned; made
  // on first use, reset by each registration).
  cmd_findmerge_cb* m_record = nullptr;
  SUM_Stream m_stream;
  SUM_View m_view;
  SUMUI_Integration* m_integration;
  int m_remember_merge_choice = 0;
  int m_complete_phase_asked = 0;
  int m_complete_phase_merge = 0;
  int m_always_copy = 0;
  int m_always_keep = 0;
  int m_always_skip = 0;
  int m_user_aborted = 0;
  int m_in_complete_phase = 0;
  int m_ask_gmerge = 1;
  int m_always_gmerge = 0;
  int m_paused = 0;
  int m_user_skipped_merges = 0;
  int m_total_merge_work = 0;
  int m_merge_work_done = 0;
};

class SUMUI_Integration {
 public:
  enum MergeAction {
    MERGE_DEFAULT = 1,
    MERGE_QUERY = 2,
    MERGE_QUERY_ALL = 3,
    MERGE_QUERY_NONTRIVIAL = 4
  };

  SUMUI_Integration();
  virtual ~SUMUI_Integration();
  SUMUI_Integration(const SUMUI_Integration&) = delete;
  SUMUI_Integration& operator=(const SUMUI_Integration&) = delete;

  virtual int init_operation();
  virtual int prepare_operation() = 0;
  virtual int start_operation() = 0;
  virtual int preview_operation() = 0;
  virtual void ui_init() = 0;
  virtual void ui_start() = 0;
  virtual SUMUI_IntgMonitor* create_monitor() = 0;
  virtual SUMUI_Helper* create_helper() = 0;
  virtual int ui_ask_resume(int& cancel) = 0;
  virtual void ui_end_ask_resume() = 0;
  // Shows the message (index -1: the catalog argument is a plain format)
  // when condition holds, and answers it.
  virtual bool test_show_message(bool condition, int kind, const imsg_catalog_t* cat, int index,
                                 ...);

  int run_operation();
  int resume_operation();
  int get_stream(SUM_Stream& out) const;
  int get_view(SUM_View& out) const;
  void set_merge_action(MergeAction a) { m_merge_action = a; }
  MergeAction merge_action() const { return m_merge_action; }
  int need_to_show_preview() const { return m_show_preview; }
  // The repository option value of a merge action other than the default.
  static int query_mode(MergeAction a);

 protected:
  // Message index of cat with the arguments (index -1: cat is a plain
  // format), cut at 8192 characters; a cut is logged.
  static std::string format_message(const imsg_catalog_t* cat, int index, ...);
  static std::string vformat_message(const imsg_catalog_t* cat, int index, va_list ap);
  SUMUI_IntgMonitor* monitor() const { return m_monitor.get(); }
  SUMUI_Helper* helper() const { return m_helper.get(); }
  // The candidate views of a preview, appended to out: those the stream
  // keeps as attached, in attach order, then view when it is not among
  // them; an empty view becomes the first of them.  0 or the failure of
  // reading them.
  static int candidate_views(const SUM_Stream& stream, SUM_View& view, SUM_ViewList& out);

  std::unique_ptr<SUMUI_IntgMonitor> m_monitor;
  std::unique_ptr<SUMUI_Helper> m_helper;
  SUM_Stream m_stream;
  SUM_Stream m_target_stream;
  SUM_View m_view;
  int m_show_preview = 1;
  MergeAction m_merge_action = MERGE_DEFAULT;
  int m_no_current_view = 0;
};
