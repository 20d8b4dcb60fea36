// sumui_deliver.cpp - the interactive deliver's engine side: new or
// resumed deliver, the preview and its answer, the merge start, cancel and
// complete; the catalog "sumui_deliver" (facility 19).
#include "sum/sumui_deliver.h"

#include <memory>
#include <string>
#include <utility>

#include "ks/pfm.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"

namespace {

const char* const kTexts[] = {
    "Tolvane WKF Deliver",
    "Deliver from Stream",
    "The stream doesn't have a default target stream.\n\n%s",
    "Can't get the default target stream for the deliver operation.\n\n%s",
    "Unable to check whether the view is attached to the target stream.\n\n%s",
    "The supplied view (%s) is not attached to the target stream.\n\n%s",
    "Unable to obtain the stream's deliver status.",
    "Unable to obtain the stream's mastership status.",
    "The deliver operation for this stream is being posted from a different replica.\nThat "
    "operation has not reached a point at which it can be completed at\nthis replica.  To "
    "continue, you will need to resume (or cancel) the deliver\nfrom the originating replica.",
    "The deliver operation for this stream must be integrated at a different replica.\nTo "
    "continue, you will need to resume (or cancel) the deliver from the\nreplica that currently "
    "masters this stream.",
    "Unable to access stream information.",
    "Unable to cancel the deliver operation.\n\n%s",
    "The deliver operation was successfully canceled.",
    "Unable to resume the deliver operation.",
    "Unable to start the deliver operation.",
    "Unable to prepare the deliver operation.",
    "Unable to deliver streams with checkedout files.  Please check in files.",
    "Unable to get the list of default views.\n\n%s",
    "Unable to get the list of deliverable activities.\n\n%s",
    "Unable to validate the selected activities for completeness.\n\n%s",
    "%s\nThe selected activities cannot be delivered without the\nfollowing activities:\n%s",
    "At least one activity must be selected in order to deliver.",
    "Please select a view for the deliver operation.",
    "Unable to prepare the view for the deliver operation.\nTry to select another view.\n\n%s",
    "Unable to complete the resumed deliver operation.\n\n%s",
    "Unable to complete the deliver operation.\n\n%s",
    "The deliver operation has completed successfully.",
    "Select a stream to deliver:",
    "Unable to get the project VOBs from registry.\n\n%s",
    "You're delivering from and to the same stream: %s",
    "The project's or the stream's policy doesn't allow this non-default deliver.",
    "Can't perform this non-default deliver.",
    "Unable to retrieve the latest baselines from the stream.\n\n%s",
    "Unable to retrieve some of the latest baselines from the stream.\n\n%s",
    "Unable to deliver stream \"%s\".",
    "Unable to post deliver stream \"%s\".",
    "Please select at least one baseline to deliver.",
    "It appears that you have never before accessed the snapshot view (%s).\nAs a result, we're "
    "unable to locate the view's path name.\n\nPlease 'cd' to the snapshot view's root directory "
    "and do a 'tolvtool update'.\nThis will establish yourself as a user of the view.",
    "<Unknown>",
    "The project/stream policy settings don't allow you to deliver the\nbaselines you've selected. "
    "Please see the details below.\n\nYou may edit the baseline list and try again.",
    "Unable to deliver the currently selected set of activities. You need\nto deliver the full set "
    "of activities.",
    "The target of this deliver: '%s' is currently locked.\nYou'll need to retry the operation "
    "later, after the stream is unlocked.",
    "The source stream \"%s\" is read only.\nUnable to deliver stream \"%s\".",
    "The deliver operation has completed successfully with following messages:\n\n%s",
};
const imsg_catalog_t kCatalog = {"sum_lib", "sumui_deliver", 19, 44, kTexts, nullptr};

enum {
  M_TITLE_STREAM = 1,
  M_NOT_ATTACHED_CHECK = 4,
  M_NOT_ATTACHED = 5,
  M_STATUS = 6,
  M_MASTERSHIP = 7,
  M_POSTED_ELSEWHERE = 8,
  M_INTEGRATE_ELSEWHERE = 9,
  M_STREAM_INFO = 10,
  M_CANCEL_FAILED = 11,
  M_CANCELED = 12,
  M_RESUME_FAILED = 13,
  M_START_FAILED = 14,
  M_PREPARE_FAILED = 15,
  M_CHECKEDOUT = 16,
  M_DEFAULT_VIEWS = 17,
  M_SELECT_ONE = 21,
  M_SELECT_VIEW = 22,
  M_PREPARE_VIEW = 23,
  M_COMPLETE_FAILED = 25,
  M_COMPLETED = 26,
  M_SELECT_STREAM = 27,
  M_SAME_STREAM = 29,
  M_POLICY_REFUSES = 30,
  M_CANNOT_NONDEF = 31,
  M_DELIVER_FAILED = 34,
  M_POST_FAILED = 35,
  M_INCOMPLETE_SELECTION = 40,
  M_LOCKED = 41,
  M_READ_ONLY = 42,
  M_COMPLETED_WITH = 43,
  M_LATEST_FAILED = 32,
  M_LATEST_PARTIAL = 33,
  M_SELECT_BASELINE = 36,
  M_BASELINES_REFUSED = 39
};

std::string fmt(int index, const char* a = "", const char* b = "") {
  char buf[16384];
  imsg_sprintf(buf, sizeof buf, &kCatalog, index, a, b);
  return buf;
}

const char* nm(const SUM_VobObject& o) {
  return o.is_null() ? "" : o.any_name();
}

}  // namespace

extern "C" const imsg_catalog_t* _sumui_deliver_sum_msg_table_adr(void) {
  return &kCatalog;
}

SUMUI_Deliver::SUMUI_Deliver() : m_deliver(std::make_unique<SUM_Deliver>()) {}

SUMUI_Deliver::~SUMUI_Deliver() = default;

void SUMUI_Deliver::report(int status, const SUM_ImsgRedirector& r, const char* summary) {
  const int kind = status == 1001 ? IMSG_ERROR : IMSG_OUTPUT;
  if (r.count() > 0) {
    std::string text = static_cast<const char*>(r.messages());
    text += "\n";
    helper()->show_detailed_message(kind, text.c_str(), summary ? summary : "");
  } else if (summary && *summary) {
    helper()->show_message(kind, summary);
  }
}

int SUMUI_Deliver::init_operation() {
  SUM_CacheControl caches;
  SUM_Trace t("SUMUI_Deliver::init_operation");
  SUMUI_Integration::init_operation();
  monitor()->registerDeliverCallbacks(*m_deliver);
  if (m_stream.is_null()) {
    int st = helper()->select_stream(kTexts[M_TITLE_STREAM], kTexts[M_SELECT_STREAM], m_stream);
    if (st) return st;
    if (m_stream.is_null()) pfm_assert_fail("!m_stream.is_null()", "sumui_deliver", __LINE__);
  }
  int ro = 0;
  int st = m_stream.is_read_only(ro);
  if (test_show_message(st != 0, IMSG_ERROR, &kCatalog, M_STREAM_INFO)) return st;
  if (test_show_message(ro != 0, IMSG_WARNING, &kCatalog, M_READ_ONLY, nm(m_stream), nm(m_stream)))
    return 1001;
  SUM_Stream def;
  st = m_stream.deliver_stream(def);
  if (test_show_message(st != 0 && st != 1002, IMSG_ERROR, &kCatalog, M_STREAM_INFO)) return st;
  if (st) def = SUM_Stream();
  if (m_target_stream.is_null()) {
    m_target_stream = def;
    m_default_target = 1;
  } else {
    m_default_target = (!def.is_null() && m_target_stream == def) ? 1 : 0;
  }
  if (test_show_message(m_stream == m_target_stream, IMSG_ERROR, &kCatalog, M_SAME_STREAM,
                        nm(m_stream)))
    return 1001;
  if (m_view.is_null()) return 0;
  SUM_ImsgRedirector r;
  SUM_String tag;
  st = m_view.tag(tag, 1);
  SUM_Stream vs;
  int vst = st ? st : m_view.stream(vs);
  if (test_show_message(vst != 0 && vst != 1002, IMSG_ERROR, &kCatalog, M_NOT_ATTACHED_CHECK,
                        static_cast<const char*>(r.messages())))
    return vst;
  if (test_show_message(!(vs == m_target_stream), IMSG_ERROR, &kCatalog, M_NOT_ATTACHED,
                        static_cast<const char*>(tag), static_cast<const char*>(r.messages())))
    return 1001;
  return 0;
}

int SUMUI_Deliver::prepare_operation() {
  SUM_Trace t("SUMUI_Deliver::prepare_operation");
  SUM_ImsgRedirector r;
  int busy = 0, posted = 0;
  SUM_Integration::OpnState state = SUM_Integration::no_state;
  int st = SUM_Deliver::has_deliver_in_progress(m_stream, busy, state, posted);
  if (st == 1001) {
    report(1001, r, kTexts[M_STATUS]);
    return 1001;
  }
  if (busy) {
    if (posted) {
      int local = 0;
      if ((st = m_stream.check_local_mastership(0, local)) != 0) {
        report(1001, r, kTexts[M_MASTERSHIP]);
        return st;
      }
      if (!local) {
        report(1001, r,
               kTexts[state < SUM_Integration::stream_posted ? M_POSTED_ELSEWHERE
                                                             : M_INTEGRATE_ELSEWHERE]);
        return 1001;
      }
    }
    if (monitor()->ui_is_paused()) {
      m_resuming = 1;
    } else {
      int cancel = 0;
      if (ui_ask_resume(cancel)) {
        ui_end_ask_resume();
        r.clear();
        return 1001;
      }
      if (cancel) {
        cancelDeliver();
        ui_end_ask_resume();
        r.clear();
        return 1001;
      }
      ui_end_ask_resume();
      m_resuming = 1;
    }
  }
  if (m_resuming) {
    m_deliver = std::make_unique<SUM_Deliver>();
    monitor()->registerDeliverCallbacks(*m_deliver);
    if ((st = m_deliver->restart(m_stream, 0)) != 0) {
      report(1001, r, kTexts[M_RESUME_FAILED]);
      return st;
    }
    if (!m_deliver->op_target_view().is_null()) m_view = m_deliver->op_target_view();
    m_target_stream = m_deliver->op_target_stream();
    if ((m_deliver->integrating_state() || m_deliver->op_target_view().is_null()) &&
        m_view.is_null()) {
      preview_operation();
      ui_prepared();
    } else {
      m_show_preview = 0;
      r.clear();
    }
    return 0;
  }
  return initNewDeliver();
}

int SUMUI_Deliver::initNewDeliver() {
  SUM_Trace t("SUMUI_Deliver::initNewDeliver()");
  SUM_ImsgRedirector r;
  auto finish = [&](int status) {
    ui_prepared();
    helper()->end_busy();
    return status;
  };
  int st =
      m_default_target ? m_deliver->start(m_stream) : m_deliver->start(m_stream, m_target_stream);
  if (st) {
    report(1001, r, kTexts[M_START_FAILED]);
    return finish(st);
  }
  m_target_stream = m_deliver->op_target_stream();
  preview_operation();
  helper()->begin_busy();
  SUM_BaselineList chosen;
  if (m_deliver_baselines) {
    // Nothing to offer: the client chooses the baselines (the busy state
    // stays for that choice).
    int partial = 0;
    if (latest_stream_baselines(chosen, partial) != 0) {
      m_rechoose_baselines = 1;
      return 0;
    }
  }
  st = m_deliver->prepare(chosen);
  if (!m_default_target) {
    if (st) {
      helper()->end_busy();
      int refused = 0;
      show_nondef_deliver_errors(r, refused, 0);
      if (!refused) return st;
      st = 0;
      r.clear();
      return finish(st);
    }
    if (m_deliver->op_fdn_bls().length() || m_deliver->op_fdn_bls_in_stream_bls().length()) {
      st = ui_show_foundation_baselines(m_deliver->op_fdn_bls(),
                                        m_deliver->op_fdn_bls_in_stream_bls());
      r.clear();
    }
  } else if (st) {
    if (m_deliver_baselines) {
      // The baselines are chosen again in the preview.
      report(0, r, kTexts[M_PREPARE_FAILED]);
      m_rechoose_baselines = 1;
      return finish(0);
    }
    report(1001, r, kTexts[M_PREPARE_FAILED]);
    return finish(st);
  }
  if (m_deliver_baselines && m_deliver->op_state() == SUM_Integration::no_work_todo) {
    report(0, r, m_deliver->status_msg());
    return finish(0);
  }
  if (st) report(st, r, "");
  return finish(st);
}

int SUMUI_Deliver::preview_operation() {
  SUM_CacheControl caches;
  SUM_Trace t("SUMUI_Deliver::preview_operation");
  SUM_ViewList views;
  int st = 0;
  if (integrated_here()) {
    if (m_default_target && m_view.is_null()) {
      SUM_ImsgRedirector r;
      if (SUM_Deliver::last_deliver_view(m_stream, m_view) != 0) {
        m_view = SUM_View();
        r.clear();
      }
    }
    // The candidates are the target's views; the first stands in for a
    // view the last deliver did not leave.
    SUM_ImsgRedirector r;
    st = candidate_views(m_target_stream, m_view, views);
    test_show_message(st != 0, IMSG_ERROR, &kCatalog, M_DEFAULT_VIEWS,
                      static_cast<const char*>(r.messages()));
  } else {
    m_view = SUM_View();
  }
  ui_show_preview(m_stream, m_target_stream, m_view, views);
  return st;
}

int SUMUI_Deliver::get_preview_activities(SUM_ActivityList& selected, SUM_ActivityList& problems,
                                          int& ok) {
  SUM_Trace t("SUMUI_Deliver::get_preview_activities");
  ok = 1;
  const auto state = m_deliver->op_state();
  if (state != SUM_Integration::no_work_todo && state != SUM_Integration::prepared) return 0;
  helper()->begin_busy();
  SUM_ImsgRedirector r;
  SUM_String status_text;
  if (state == SUM_Integration::no_work_todo) status_text = m_deliver->status_msg();
  SUM_ActivityList required;
  SUM_ActivityList only = m_deliver->op_acts_wcos_only();
  int st = m_deliver->check_acts_wcos_policy(1, selected, required);
  const char* summary = "";
  if (st == 0) {
    if (selected.length() == 0 && required.length() == 0) {
      if (state == SUM_Integration::no_work_todo) {
        ok = 0;
        report(0, r, status_text);
      }
      helper()->end_busy();
      return 0;
    }
    for (unsigned i = 0; i < required.length(); i++) selected.append(required[i]);
    for (unsigned i = 0; i < only.length(); i++) problems.append(only[i]);
    if (state == SUM_Integration::no_work_todo) {
      ok = 0;
      report(0, r, status_text);
    } else {
      SUM_String messages = r.messages();
      messages += "\n";
      int answer = ui_confirm_activity_messages(messages);
      if (answer) ok = 0;
      helper()->end_busy();
      return answer;
    }
  } else if (st == 1038) {
    for (unsigned i = 0; i < required.length(); i++) problems.append(required[i]);
    for (unsigned i = 0; i < only.length(); i++) problems.append(only[i]);
    const int s = m_deliver->status();
    if (s == 44 || s == 76) ok = 0;
    if (s == 79) {
      if (selected.length() == 0)
        ok = 0;
      else
        m_selection_blocked = 1;
    }
    summary = kTexts[M_CHECKEDOUT];
    st = 0;
  } else {
    ok = 0;
  }
  report(st, r, summary);
  helper()->end_busy();
  return st;
}

int SUMUI_Deliver::preview_dialog_done(int ok, const SUM_View& view,
                                       const SUM_ActivityList& activities, int activities_given) {
  SUM_Trace t("SUMUI_Deliver::preview_dialog_done");
  if (!ok) {
    ui_preview_closed();
    return 1001;
  }
  if (int st = check_answer_view(view)) return st;
  if (activities_given) {
    if (test_show_message(activities.length() == 0, IMSG_ERROR, &kCatalog, M_SELECT_ONE))
      return 1001;
    SUM_ImsgRedirector r;
    helper()->begin_busy();
    SUM_ActivityList required;
    int st = m_deliver->prepare_acts(activities, required);
    helper()->end_busy();
    if (st) {
      if (r.count())
        helper()->show_detailed_message(IMSG_ERROR, r.messages(), kTexts[M_INCOMPLETE_SELECTION]);
      else
        helper()->show_message(IMSG_ERROR, kTexts[M_INCOMPLETE_SELECTION]);
      r.clear();
      return st;
    }
    if (required.length()) {
      int a = 0, b = 0;
      if ((st = m_deliver->acts_wcos_policy(a, b)) != 0) return st;
      int full = a || b;
      ui_show_required_activities(required, full);
      return 1001;
    }
    m_deliver->set_optype(static_cast<SUM_Integration::DeliverOpType>(SUM_Deliver::optype_acts));
  }
  if (int st = prepare_answer_view()) return st;
  ui_preview_closed();
  return start_operation();
}

int SUMUI_Deliver::check_answer_view(const SUM_View& view) {
  if (integrated_here()) {
    m_view = view;
    if (test_show_message(m_view.is_null(), IMSG_ERROR, &kCatalog, M_SELECT_VIEW)) return 1001;
  }
  if (isTargetLocked()) {
    helper()->show_message(IMSG_OUTPUT, fmt(M_LOCKED, nm(m_target_stream)).c_str());
    return 1001;
  }
  return 0;
}

int SUMUI_Deliver::prepare_answer_view() {
  if (!integrated_here()) return 0;
  SUM_ImsgRedirector r;
  helper()->begin_busy();
  int st = m_deliver->prepare_view(m_view);
  helper()->end_busy();
  if (st)
    helper()->show_detailed_message(IMSG_ERROR, r.messages(),
                                    fmt(M_PREPARE_VIEW, r.messages()).c_str());
  return st;
}

int SUMUI_Deliver::latest_stream_baselines(SUM_BaselineList& out, int& partial) const {
  SUM_BaselineList fdn;
  partial = 0;
  int st = m_stream.foundation_baselines(fdn, partial);
  if (st) return st;
  st = SUM_NOT_FOUND;
  for (unsigned i = 0; i < fdn.length(); i++) {
    SUM_Component c;
    SUM_Baseline b;
    st = fdn[i].component(c);
    if (st == 0) st = m_stream.latest_baseline(c, b);
    if (st == 0 && !b.is_null())
      out.append(b);
    else
      partial = 1;
  }
  return out.length() ? 0 : (st ? st : SUM_NOT_FOUND);
}

int SUMUI_Deliver::get_preview_baselines(SUM_BaselineList& baselines) {
  SUM_Trace t("SUMUI_Deliver::get_preview_baselines");
  helper()->begin_busy();
  baselines = SUM_BaselineList();
  SUM_ImsgRedirector r;
  int st = 0;
  if (m_deliver->op_posted() && m_resuming) {
    baselines = m_deliver->op_baselines();
  } else if (m_rechoose_baselines) {
    int partial = 0;
    st = latest_stream_baselines(baselines, partial);
    if (st)
      test_show_message(true, IMSG_ERROR, &kCatalog, M_LATEST_FAILED,
                        static_cast<const char*>(r.messages()));
    else if (partial)
      test_show_message(true, IMSG_WARNING, &kCatalog, M_LATEST_PARTIAL,
                        static_cast<const char*>(r.messages()));
  } else {
    st = m_deliver->baselines_selected(baselines);
  }
  helper()->end_busy();
  if (st) {
    baselines = SUM_BaselineList();
    m_rechoose_baselines = 1;
  }
  if (st) sum_trace_failure(t, __LINE__, st);
  return st;
}

int SUMUI_Deliver::preview_dialog_done(int ok, const SUM_View& view,
                                       const SUM_BaselineList& baselines, int changed) {
  SUM_Trace t("SUMUI_Deliver::preview_dialog_done");
  if (!ok) {
    ui_preview_closed();
    return 1001;
  }
  if (int st = check_answer_view(view)) return st;
  if (m_rechoose_baselines || changed) {
    if (test_show_message(baselines.length() == 0, IMSG_ERROR, &kCatalog, M_SELECT_BASELINE))
      return 1001;
    SUM_ImsgRedirector r;
    helper()->begin_busy();
    auto fresh = std::make_unique<SUM_Deliver>();
    int st = m_default_target ? fresh->start(m_stream) : fresh->start(m_stream, m_target_stream);
    if (st) {
      helper()->show_message(IMSG_ERROR, fmt(M_START_FAILED, r.messages()).c_str());
      helper()->end_busy();
      return st;
    }
    st = fresh->prepare(baselines);
    // The refusal is told from the new operation's status: it stands in
    // for the one in hand while the message is chosen, then goes.
    std::swap(m_deliver, fresh);
    if (st) {
      helper()->end_busy();
      if (m_default_target) {
        helper()->show_message(IMSG_ERROR, fmt(M_PREPARE_FAILED, r.messages()).c_str());
      } else {
        int refused = 0;
        show_nondef_deliver_errors(r, refused, 1);
      }
      std::swap(m_deliver, fresh);
      return st;
    }
    monitor()->registerDeliverCallbacks(*m_deliver);
    m_rechoose_baselines = 0;
    helper()->end_busy();
    if (m_deliver->op_state() == SUM_Integration::no_work_todo) {
      helper()->show_message(IMSG_OUTPUT, m_deliver->status_msg());
      return 1002;
    }
  }
  if (int st = prepare_answer_view()) return st;
  ui_preview_closed();
  return start_operation();
}

int SUMUI_Deliver::start_operation() {
  SUM_Trace t("SUMUI_Deliver::start_operation");
  SUMUI_IntgMonitor* m = monitor();
  m->set_stream(m_target_stream);
  m->set_view(m_view);
  m->set_in_complete_phase(0);
  m->begin_monitor();
  if (merge_action() != MERGE_DEFAULT)
    m_deliver->set_merge_options(0, 1, query_mode(merge_action()), 0);
  if (m_resuming && m_deliver->op_target_view().is_null() && !m_view.is_null())
    m_deliver->prepare_view(m_view);
  int st = m_deliver->do_deliver();
  if (st && (m->ui_is_paused() || m->has_user_skipped_merges())) st = 0;
  if (st && m->is_user_aborted()) {
    st = cancelDeliver();
    m->end_monitor();
    return st;
  }
  SUM_String messages = m->getRedirectedMessages();
  m->end_monitor();
  if (st) {
    const std::string summary =
        fmt(integrated_here() ? M_DELIVER_FAILED : M_POST_FAILED, nm(m_stream));
    if (!messages.IsEmpty()) {
      std::string text = static_cast<const char*>(messages);
      text += "\n";
      helper()->show_detailed_message(IMSG_ERROR, text.c_str(), summary.c_str());
    } else {
      helper()->show_message(IMSG_ERROR, summary.c_str());
    }
  }
  return st;
}

int SUMUI_Deliver::cancelDeliver() {
  SUM_Trace t("SUMUI_Deliver::cancelDeliver");
  helper()->begin_busy();
  SUM_ImsgRedirector r;
  m_deliver = std::make_unique<SUM_Deliver>();
  int st = m_deliver->restart(m_stream, 1);
  if (st == 0) st = m_deliver->cancel();
  helper()->end_busy();
  if (st) {
    helper()->show_message(IMSG_ERROR, fmt(M_CANCEL_FAILED, r.messages()).c_str());
  } else {
    r.clear();
    helper()->show_message(IMSG_OUTPUT, kTexts[M_CANCELED]);
  }
  return st;
}

int SUMUI_Deliver::completeDeliver() {
  SUM_Trace t("SUMUI_Deliver::completeDeliver");
  helper()->begin_busy();
  SUMUI_IntgMonitor* m = monitor();
  m->set_in_complete_phase(1);
  SUM_ImsgRedirector r;
  int st = m_deliver->check_operation_pvar();
  if (st == 0) st = m_deliver->check_merge();
  if (st == 0) st = m_deliver->complete();
  if (st) m->set_in_complete_phase(0);
  helper()->end_busy();
  std::string text;
  int kind = IMSG_OUTPUT;
  if (st) {
    kind = IMSG_ERROR;
    text = r.count() ? fmt(M_COMPLETE_FAILED, r.messages())
                     : fmt(M_COMPLETE_FAILED, m_deliver->status_msg());
  } else if (r.count()) {
    kind = IMSG_WARNING;
    text = fmt(M_COMPLETED_WITH, r.messages());
  } else {
    text = kTexts[M_COMPLETED];
  }
  helper()->show_message(kind, text.c_str());
  m->show_progress(text.c_str(), 0, 0, 0);
  return st;
}

int SUMUI_Deliver::prepare_restart_operation() {
  m_deliver = std::make_unique<SUM_Deliver>();
  return m_deliver->restart(m_stream, 0);
}

int SUMUI_Deliver::isTargetLocked() const {
  int locked = 0;
  if (m_target_stream.is_null() || m_target_stream.is_locked(locked)) return 0;
  return locked;
}

void SUMUI_Deliver::show_nondef_deliver_errors(const SUM_ImsgRedirector& r, int& refused,
                                               int always_show) {
  refused = 0;
  const int s = m_deliver->status();
  int index = M_CANNOT_NONDEF;
  if (s == 66 && m_deliver_baselines) {
    refused = 1;
    m_rechoose_baselines = 1;
    index = M_BASELINES_REFUSED;
  } else if (s == 43 || s == 44 || s == 45 || s == 47 || s == 57 || s == 58 || s == 60 || s == 66) {
    index = M_POLICY_REFUSES;
  }
  if (!refused || always_show)
    helper()->show_detailed_message(IMSG_ERROR, r.messages(), kTexts[index]);
}
