// sumui_rebase.cpp - the interactive rebase's engine side: the new
// foundation (recommended, the stream's own, or named baselines), its
// validation into a new configuration, the preview and its answer, the
// start, cancel and complete of the rebase; the catalog "sumui_rebase"
// (facility 20).
#include "sum/sumui_rebase.h"

#include <string>

#include "ks/pfm.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"

namespace {

const char* const kTexts[] = {
    "Tolvane WKF Rebase",
    "Rebasing the Stream",
    "The current view is not attached to the specified stream.\n\n%s",
    "Unable to check whether the view is attached to the target stream.\n\n%s",
    "Unable to obtain the stream's rebase status.\n\n%s",
    "Unable to access stream information.\n\n%s",
    "Unable to cancel the rebase operation.\n\n%s",
    "Unable to resume the rebase operation.\n\n%s",
    "The rebase operation was successfully canceled.",
    "Unable to start the rebase operation.\n\n%s",
    "Unable to complete the rebase operation.\n\n%s",
    "Unable to validate the new baselines configuration.\n\n%s",
    "This stream is currently up-to-date with respect\nto the project's recommended "
    "baselines.\n\nIf desired, you may select alternate baselines by\n clicking the "
    "\"Advanced...\" button.",
    "This stream is currently up-to-date with respect\nto the selected baselines.\n\nIf desired, "
    "you may select alternate baselines by\nclicking the \"Advanced...\" button.",
    "The rebase operation has completed successfully.",
    "While this view contains check outs, it cannot be used for\nperforming the rebase operation "
    "(and the check outs may\ninterfere with merges required during the rebase).\n\nYou may "
    "change the rebase view, or check in/uncheck out the\nchecked out files.",
    "All new work has been successfully merged (and is currently\nchecked out) in your "
    "development view.\n\nWhen you're satisfied with the results of the merges, click\nthe "
    "'Complete' button to check-in all files and record the rebase for\nthis stream.",
    "There're still versions require merging and they're checked out in your\ndevelopment view. "
    "You can merge them individually. Or, you can exit \nnow and do the merges later.",
    "Unable to complete the resumed rebase operation.\n\n%s",
    "Complete",
    "Close",
    "Help",
    "Restart",
    "There're still versions require merging. You would need\nto resume the rebase by rebasing "
    "the stream again.",
    "You have not completed the rebase. You would need\nto resume the rebase by rebasing the "
    "stream again\nto complete the operation.",
    "Select a stream to rebase:",
    "Unable to obtain the view from the view tag.\n\n%s",
    "All new work has been successfully merged (and is currently\nchecked out) in your "
    "development view. However, there're items\nthat require hand merging (Element merge Type "
    "of 'user'.)\n\nWhen you're satisfied with the results of the merges, click\nthe 'Complete' "
    "button to check-in all files and record the rebase for this\nstream.",
    "You can't rebase the integration stream to the\nproject's recommended baselines.",
    "'%s' is not a supported command line option.\n\nUsage: rebase -graphical [-view "
    "rebase-view-tag]\n",
    "Can't convert the specified baseline-selector (%s) to a valid baseline.\n\n%s",
    "Your stream has been advanced to the selected\nbaseline(s). No versions require merging in "
    "the stream.\n\nClick the 'Complete' button to record the rebase for\nthis stream.",
    "Unable to get the foundation baselines for stream '%s'.\n\n%s",
    "The foundation configuration is invalid.\n\n%s",
    "Unable to add baselines to foundation.\n\n%S",
    "Unable to drop baselines from foundation.\n\n%s",
    "Unable to start the rebase operation with current configuration.\n\n%s",
    "The specified view, \"%s\", is not attached to the specified stream: \"%s\"",
    "Unable to get view information.\n\n%s",
    "Unable to rebase the stream \"%s\".",
    "Please select a view for the rebase operation.",
    "The recommended baseline list of the %s stream\nis currently set to NULL.\n\n(To recommend "
    "baselines, go to the stream's context menu in the\nproject explorer.)",
    "<Unavailable>",
    "The baseline configuration is not valid. Unable to get the activities.",
    "The rebase operation has completed successfully.\n\nThis stream has more than one attached "
    "view.\n\nEach of these views will need to be 'synchronized' before it can be used.\n\nThe "
    "synchronize operation is available from the view 'General'\nproperty page.",
};
const imsg_catalog_t kCatalog = {"sum_lib", "sumui_rebase", 20, 45, kTexts, nullptr};

enum {
  M_TITLE_STREAM = 1,
  M_STATUS = 4,
  M_STREAM_INFO = 5,
  M_CANCEL_FAILED = 6,
  M_RESUME_FAILED = 7,
  M_CANCELED = 8,
  M_START_FAILED = 9,
  M_COMPLETE_FAILED = 10,
  M_VALIDATE_FAILED = 11,
  M_UP_TO_DATE_RECOMMENDED = 12,
  M_UP_TO_DATE_SELECTED = 13,
  M_COMPLETED = 14,
  M_VIEW_CHECKOUTS = 15,
  M_SELECT_STREAM = 25,
  M_BAD_SELECTOR = 30,
  M_FOUNDATION = 32,
  M_INVALID_FOUNDATION = 33,
  M_ADD_FAILED = 34,
  M_DROP_FAILED = 35,
  M_START_CONFIG_FAILED = 36,
  M_NOT_ATTACHED = 37,
  M_VIEW_INFO = 38,
  M_REBASE_FAILED = 39,
  M_SELECT_VIEW = 40,
  M_NONE_RECOMMENDED = 41,
  M_UNAVAILABLE = 42,
  M_NO_ACTIVITIES = 43,
  M_COMPLETED_VIEWS = 44
};

// The basic-services common catalog's message 1: ends a line.
constexpr const char kEndLine[] = "\n";

std::string nm(const SUM_VobObject& o) {
  if (o.is_null()) return "";
  const char* n = o.any_name();
  return n ? n : "";
}

std::string text_of(const SUM_ImsgRedirector& r) {
  return static_cast<const char*>(r.messages());
}

// The trace line of an operation that returns a failure.
int traced(const SUM_Trace& t, int line, int st) {
  if (st) sum_trace_failure(t, line, st);
  return st;
}
#define TRACED(st) traced(t, __LINE__, (st))

}  // namespace

extern "C" const imsg_catalog_t* _sumui_rebase_sum_msg_table_adr(void) {
  return &kCatalog;
}

SUMUI_Rebase::SUMUI_Rebase() {
  SUM_Trace t("SUMUI_Rebase::SUMUI_Rebase", 4);
}

SUMUI_Rebase::~SUMUI_Rebase() = default;

int SUMUI_Rebase::selectors_to_baselines(const SUM_StringList& selectors, SUM_BaselineList& out) {
  for (unsigned i = 0; i < selectors.length(); i++) {
    SUM_ImsgRedirector r;
    SUM_Baseline b;
    int st = SUM_Baseline::construct_from_selector(selectors[i], m_stream.vob(), b);
    if (st == 0 && b.is_null()) st = SUM_FAILED;
    if (test_show_message(st != 0, IMSG_ERROR, &kCatalog, M_BAD_SELECTOR,
                          static_cast<const char*>(selectors[i]), text_of(r).c_str()))
      return st;
    out.append(b);
  }
  return 0;
}

int SUMUI_Rebase::own_foundation(SUM_Foundation& out) const {
  SUM_BaselineList current;
  int unavailable = 0;
  int st = m_stream.foundation_baselines(current, unavailable);
  if (st == 0) st = SUM_Foundation::construct_from_baselines(current, out);
  return st;
}

int SUMUI_Rebase::recommended_foundation(SUM_Foundation& out) const {
  // The stream's own foundation moved onto the recommended baselines of the
  // stream it rebases from, component by component.
  SUM_Stream from;
  SUM_BaselineList rec;
  int st = m_stream.rebase_stream(from);
  if (st == 0) st = from.recbls(rec);
  if (st == 0) st = own_foundation(out);
  if (st == 0) st = out.add_baselines(rec);
  return st;
}

int SUMUI_Rebase::init_operation() {
  SUM_CacheControl caches;
  SUM_Trace t("SUMUI_Rebase::init_operation", 4);
  SUMUI_Integration::init_operation();
  if (!m_view.is_null() && !m_stream.is_null()) {
    SUM_ImsgRedirector r;
    int attached = 0;
    int st = m_view.is_attached(m_stream, attached);
    if (test_show_message(st != 0, IMSG_ERROR, &kCatalog, M_VIEW_INFO, text_of(r).c_str()))
      return TRACED(st);
    if (test_show_message(!attached, IMSG_ERROR, &kCatalog, M_NOT_ATTACHED,
                          static_cast<const char*>(m_view.any_name()), nm(m_stream).c_str()))
      return TRACED(1001);
  } else if (!m_view.is_null()) {
    SUM_ImsgRedirector r;
    if (m_view.stream(m_stream) != 0) {
      test_show_message(true, IMSG_ERROR, &kCatalog, M_VIEW_INFO, text_of(r).c_str());
      m_stream = SUM_Stream();
    }
  }
  if (m_stream.is_null()) {
    int st = helper()->select_stream(kTexts[M_TITLE_STREAM], kTexts[M_SELECT_STREAM], m_stream);
    if (st) return TRACED(st);
    if (m_stream.is_null()) pfm_assert_fail("!m_stream.is_null()", "sumui_rebase", __LINE__);
  }
  if (m_baseline_selectors.length()) {
    SUM_BaselineList bls;
    int st = selectors_to_baselines(m_baseline_selectors, bls);
    if (st) return TRACED(st);
    SUM_Foundation f;
    st = SUM_Foundation::construct_from_baselines(bls, f);
    if (st == 0) m_foundation = f;
    return TRACED(st);
  }
  SUM_BaselineList add, drop;
  int st = selectors_to_baselines(m_add_selectors, add);
  if (st == 0) st = selectors_to_baselines(m_drop_selectors, drop);
  if (st) return TRACED(st);
  if (add.length() == 0 && drop.length() == 0) return 0;
  SUM_ImsgRedirector r;
  SUM_Foundation f;
  st = own_foundation(f);
  if (test_show_message(st != 0, IMSG_ERROR, &kCatalog, M_FOUNDATION, nm(m_stream).c_str(),
                        text_of(r).c_str()))
    return TRACED(st);
  if (add.length() && (st = f.add_baselines(add)) != 0) {
    // The catalog's placeholder is "%S"; the captured messages are a
    // narrow string and are formatted as one.
    std::string format = kTexts[M_ADD_FAILED];
    format.replace(format.rfind("%S"), 2, "%s");
    test_show_message(true, IMSG_ERROR, reinterpret_cast<const imsg_catalog_t*>(format.c_str()), -1,
                      text_of(r).c_str());
    return TRACED(st);
  }
  if (drop.length() && (st = f.remove_baselines(drop)) != 0) {
    test_show_message(true, IMSG_ERROR, &kCatalog, M_DROP_FAILED, text_of(r).c_str());
    return TRACED(st);
  }
  m_foundation = f;
  return 0;
}

int SUMUI_Rebase::prepare_operation() {
  SUM_Trace t("SUMUI_Rebase::prepare_operation", 4);
  if (m_stream.is_null()) pfm_assert_fail("!m_stream.is_null()", "sumui_rebase", __LINE__);
  SUM_ImsgRedirector r;
  int in_progress = 0;
  int st = SUM_Rebase::has_rebase_in_progress(m_stream, in_progress);
  if (st) {
    test_show_message(true, st == 1001 ? IMSG_ERROR : IMSG_OUTPUT, &kCatalog, M_STATUS,
                      text_of(r).c_str());
    return TRACED(st);
  }
  if (!in_progress) return TRACED(startNewRebase());
  SUM_String title;
  if ((st = m_stream.title(title)) != 0) {
    test_show_message(true, st == 1001 ? IMSG_ERROR : IMSG_OUTPUT, &kCatalog, M_STREAM_INFO,
                      text_of(r).c_str());
    return TRACED(st);
  }
  // Paused: the operation object in hand stays, the following start
  // continues it.
  if (monitor()->ui_is_paused()) return TRACED(startNewRebase());
  int cancel = 0;
  if (ui_ask_resume(cancel)) {
    ui_end_ask_resume();
    r.clear();
    return TRACED(1001);
  }
  SUM_Rebase* raw = nullptr;
  st = SUM_Rebase::rebase_in_progress(m_stream, raw, 1);
  std::unique_ptr<SUM_Rebase> found(raw);
  if (st) {
    ui_end_ask_resume();
    test_show_message(true, st == 1001 ? IMSG_ERROR : IMSG_OUTPUT, &kCatalog, M_STATUS,
                      text_of(r).c_str());
    return TRACED(st);
  }
  m_rebase = std::move(found);
  if (cancel) {
    cancelRebase();
    ui_end_ask_resume();
    r.clear();
    return TRACED(1001);
  }
  ui_end_ask_resume();
  return TRACED(resumeRebase());
}

int SUMUI_Rebase::startNewRebase() {
  SUM_CacheControl caches;
  SUM_Trace t("SUMUI_Rebase::startNewRebase", 4);
  SUM_ImsgRedirector r;
  int integration = 0;
  int st = m_stream.is_integration_stream(integration);
  if (test_show_message(st != 0, IMSG_ERROR, &kCatalog, M_STREAM_INFO, text_of(r).c_str()))
    return TRACED(st);
  if (m_baseline_selectors.length() || m_add_selectors.length() || m_drop_selectors.length()) {
    m_use_recommended = 0;
  } else {
    SUM_Foundation f;
    if (integration) {
      st = own_foundation(f);
    } else {
      SUM_Stream from;
      st = m_stream.rebase_stream(from);
      if (test_show_message(st != 0, IMSG_ERROR, &kCatalog, M_STREAM_INFO, text_of(r).c_str()))
        return TRACED(st);
      st = recommended_foundation(f);
    }
    m_use_recommended = 1;
    if (test_show_message(st != 0, IMSG_ERROR, &kCatalog, M_FOUNDATION, nm(m_stream).c_str(),
                          text_of(r).c_str()))
      return TRACED(st);
    m_foundation = f;
  }
  m_show_preview = 1;
  return 0;
}

int SUMUI_Rebase::resumeRebase() {
  SUM_Trace t("SUMUI_Rebase::resumeRebase", 4);
  if (!m_rebase) return TRACED(SUM_LOG_INT_ERROR());
  if (m_view.is_null()) {
    m_view = m_rebase->op_target_view();
  } else {
    SUM_ImsgRedirector r;
    int st = m_rebase->verify_view_is_rip_view(m_view);
    r.clear();
    if (test_show_message(st != 0, IMSG_ERROR, &kCatalog, M_RESUME_FAILED,
                          static_cast<const char*>(m_view.any_name())))
      return TRACED(st);
  }
  m_show_preview = 0;
  return 0;
}

int SUMUI_Rebase::preview_operation() {
  SUM_Trace t("SUMUI_Rebase::preview_operation", 4);
  // The candidates are the views the stream keeps; a stream that keeps
  // none offers its only view when it can be found.
  SUM_ViewList views;
  SUM_ImsgRedirector r;
  candidate_views(m_stream, m_view, views);
  if (m_view.is_null() && SUM_View::unique_view(m_stream, m_view) == 0) views.append(m_view);
  r.clear();
  ui_show_preview(m_stream, m_view, views);
  return 0;
}

int SUMUI_Rebase::validate_new_config(const SUM_Foundation& foundation, int& has_conflict,
                                      int& is_valid) {
  SUM_CacheControl caches;
  SUM_Trace t("SUMUI_Rebase::validate_new_config", 4);
  helper()->begin_busy();
  m_config_differs = 1;
  has_conflict = 0;
  is_valid = 0;
  int st = 0;
  if (foundation.diagnose_conflicts() != 0) {
    has_conflict = 1;
  } else {
    SUM_NewConfigCBs callbacks;
    monitor()->registerNewConfigCallbacks(callbacks);
    int invalid = 0;
    m_new_config.reset(
        SUM_NewConfig::validate_config_change(m_stream, foundation, callbacks, invalid));
    if (!m_new_config || invalid) {
      st = 1001;
    } else {
      st = m_new_config->is_valid(is_valid);
      if (st == 0 && is_valid) st = m_new_config->is_different(m_config_differs);
    }
  }
  helper()->end_busy();
  return TRACED(st);
}

int SUMUI_Rebase::setNewFoundation(const SUM_Foundation& foundation, int& has_conflict,
                                   int& is_valid) {
  SUM_Trace t("SUMUI_Rebase::setNewFoundation(SUM_Foundation, has_conflict, is_valid)", 4);
  m_foundation = foundation;
  int st = validate_new_config(m_foundation, has_conflict, is_valid);
  m_config_invalid = (st || !is_valid || has_conflict) ? 1 : 0;
  m_preview_activities_valid = 0;
  m_preview_activities = SUM_ActivityList();
  return TRACED(st);
}

int SUMUI_Rebase::get_preview_info(SUM_Foundation& foundation, int& has_conflict) {
  SUM_Trace t("SUMUI_Rebase::get_preview_info", 4);
  SUM_ImsgRedirector r;
  int is_valid = 0;
  int st = validate_new_config(m_foundation, has_conflict, is_valid);
  m_config_invalid = (st || !is_valid || has_conflict) ? 1 : 0;
  test_show_message(st != 0, IMSG_ERROR, &kCatalog, M_VALIDATE_FAILED, text_of(r).c_str());
  if (m_use_recommended) {
    SUM_Stream from;
    SUM_BaselineList rec;
    std::string name = kTexts[M_UNAVAILABLE];
    if (m_stream.rebase_stream(from) == 0 && !from.is_null()) {
      SUM_String title;
      name = from.title(title) == 0 && !title.IsEmpty() ? std::string(title) : nm(from);
    }
    // No explicit recommended baselines: the foundation is the stream's own.
    if (from.is_null() || from.recbls(rec) != 0 || rec.length() == 0)
      test_show_message(true, IMSG_WARNING, &kCatalog, M_NONE_RECOMMENDED, name.c_str());
    r.clear();
  }
  foundation = m_foundation;
  return TRACED(st);
}

int SUMUI_Rebase::get_preview_activities(SUM_ActivityList& activities) {
  SUM_Trace t("SUMUI_Rebase::get_preview_activities(SUM_ActivityList)", 4);
  if (test_show_message(!m_new_config, IMSG_ERROR, &kCatalog, M_NO_ACTIVITIES)) return 0;
  activities = SUM_ActivityList();
  helper()->begin_busy();
  int st = 0;
  if (m_preview_activities_valid) {
    activities = m_preview_activities;
  } else if (m_config_differs) {
    BaselineDiffList diffs;
    st = m_new_config->baseline_diffs(diffs);
    if (st == 0) {
      for (unsigned i = 0; i < diffs.length(); i++)
        m_preview_activities.append(diffs[i].change_set());
      m_preview_activities_valid = 1;
      activities = m_preview_activities;
    }
  }
  helper()->end_busy();
  return TRACED(st);
}

int SUMUI_Rebase::preview_dialog_done(int ok, const SUM_View& view) {
  SUM_Trace t("SUMUI_Rebase::preview_dialog_done", 4);
  if (!ok) {
    ui_preview_closed();
    return TRACED(1001);
  }
  m_view = view;
  if (test_show_message(m_view.is_null(), IMSG_ERROR, &kCatalog, M_SELECT_VIEW))
    return TRACED(1001);
  if (m_config_invalid) {
    SUM_ImsgRedirector r;
    int has_conflict = 0, is_valid = 0;
    helper()->begin_busy();
    int st = validate_new_config(m_foundation, has_conflict, is_valid);
    helper()->end_busy();
    if (st)
      test_show_message(true, IMSG_ERROR, &kCatalog, M_VALIDATE_FAILED, text_of(r).c_str());
    else if (has_conflict || !is_valid)
      test_show_message(true, IMSG_ERROR, &kCatalog, M_INVALID_FOUNDATION, text_of(r).c_str());
    return TRACED(1001);
  }
  if (!m_config_differs) {
    helper()->show_message(
        IMSG_OUTPUT, kTexts[m_use_recommended ? M_UP_TO_DATE_RECOMMENDED : M_UP_TO_DATE_SELECTED]);
    return 0;
  }
  SUM_ImsgRedirector r;
  helper()->begin_busy();
  m_rebase.reset(SUM_Rebase::start_new_rebase(m_new_config));
  helper()->end_busy();
  if (!m_rebase) {
    test_show_message(true, IMSG_ERROR, &kCatalog, M_START_CONFIG_FAILED, text_of(r).c_str());
    return TRACED(1001);
  }
  // The configuration now belongs to the rebase.
  (void)m_new_config.release();
  helper()->begin_busy();
  int st = m_rebase->prepare_view(m_view);
  helper()->end_busy();
  if (st) {
    if (m_rebase->op_status() == SUM_Integration::st_view_checkouts)
      helper()->show_message(IMSG_OUTPUT, kTexts[M_VIEW_CHECKOUTS]);
    else
      test_show_message(true, IMSG_ERROR, &kCatalog, M_START_FAILED, text_of(r).c_str());
    return TRACED(1001);
  }
  ui_preview_closed();
  return TRACED(start_operation());
}

int SUMUI_Rebase::start_operation() {
  SUM_Trace t("SUMUI_Rebase::start_operation", 4);
  if (!m_rebase) return TRACED(SUM_LOG_INT_ERROR());
  SUMUI_IntgMonitor* m = monitor();
  m->set_stream(m_stream);
  m->set_view(m_view);
  m->set_in_complete_phase(0);
  m->registerRebaseCallbacks(*m_rebase);
  m->begin_monitor();
  if (merge_action() != MERGE_DEFAULT)
    m_rebase->set_merge_options(0, 1, query_mode(merge_action()), 0);
  int st = m_rebase->do_rebase();
  // Paused or skipped merges leave the rebase open, not failed.
  if (st && (m->ui_is_paused() || m->has_user_skipped_merges())) st = 0;
  if (st && m->is_user_aborted()) {
    st = cancelRebase();
    m->end_monitor();
    return TRACED(st);
  }
  SUM_String messages = m->getRedirectedMessages();
  m->end_monitor();
  if (st) {
    const std::string summary = format_message(&kCatalog, M_REBASE_FAILED, nm(m_stream).c_str());
    if (!messages.IsEmpty()) {
      std::string text = static_cast<const char*>(messages);
      text += kEndLine;
      helper()->show_detailed_message(IMSG_ERROR, text.c_str(), summary.c_str());
    } else {
      helper()->show_message(IMSG_ERROR, summary.c_str());
    }
  }
  return TRACED(st);
}

int SUMUI_Rebase::cancelRebase() {
  SUM_Trace t("SUMUI_Rebase::cancelRebase", 4);
  helper()->begin_busy();
  SUM_ImsgRedirector r;
  int st = m_rebase ? m_rebase->cancel() : SUM_LOG_INT_ERROR();
  helper()->end_busy();
  if (st) {
    test_show_message(true, IMSG_ERROR, &kCatalog, M_CANCEL_FAILED, text_of(r).c_str());
  } else {
    r.clear();
    helper()->show_message(IMSG_OUTPUT, kTexts[M_CANCELED]);
  }
  return TRACED(st);
}

int SUMUI_Rebase::completeRebase() {
  SUM_Trace t("SUMUI_Rebase::completeRebase", 4);
  if (!m_rebase) return TRACED(SUM_LOG_INT_ERROR());
  helper()->begin_busy();
  SUMUI_IntgMonitor* m = monitor();
  m->set_in_complete_phase(1);
  SUM_ImsgRedirector r;
  int st = m_rebase->check_operation_pvar();
  if (st == 0) st = m_rebase->check_merge();
  if (st == 0) st = m_rebase->complete();
  if (st) m->set_in_complete_phase(0);
  helper()->end_busy();
  std::string text;
  if (st) {
    text = format_message(&kCatalog, M_COMPLETE_FAILED, text_of(r).c_str());
    test_show_message(true, IMSG_ERROR, reinterpret_cast<const imsg_catalog_t*>("%s"), -1,
                      text.c_str());
  } else {
    int views = 0;
    const int index =
        m_stream.num_of_views(views) == 0 && views > 1 ? M_COMPLETED_VIEWS : M_COMPLETED;
    text = kTexts[index];
    helper()->show_message(IMSG_OUTPUT, text.c_str());
  }
  m->show_progress(text.c_str(), 0, 0, 0);
  return TRACED(st);
}

int SUMUI_Rebase::prepare_restart_operation() {
  SUM_Trace t("SUMUI_Rebase::prepare_restart_operation", 4);
  SUM_Rebase* raw = nullptr;
  int st = SUM_Rebase::rebase_in_progress(m_stream, raw, 1);
  std::unique_ptr<SUM_Rebase> found(raw);
  if (st == 0) m_rebase = std::move(found);
  return TRACED(st);
}
