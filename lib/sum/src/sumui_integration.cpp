// sumui_integration.cpp - the driver base of the interactive integrations,
// the monitor's progress, pause and merge decisions, and the catalog
// "sumui_integration" (facility 21).
#include "sum/sumui_integration.h"

#include <stdarg.h>
#include <stdio.h>

#include <string>

#include "cmd/cmd_findmerge.h"
#include "ks/pfm.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"

namespace {

const char* const kTexts[] = {
    "Updating view \"%s\"... ",
    "Processing: ",
    "<Data Unavailable>",
    "%s paused. (click 'Resume' to continue)",
};
const uint16_t kNumbers[] = {1, 2, 3, 4};
const imsg_catalog_t kCatalog = {"sum_lib", "sumui_integration", 21, 4, kTexts, kNumbers};

constexpr size_t kMessageBuffer = 8192;
constexpr size_t kProgressBuffer = 512;

// A text cut to its buffer is shown cut; the cut is logged as an internal
// error with the start of the text.
void log_overrun(const char* text) {
  imsg_print(IMSG_ERROR, nullptr, -1,
             "SUMUI_Integration: Internal string buffer overrun.  String fragment: %.64s\n", text);
}

// Message index of the catalog with one text argument, for the progress
// line.
std::string progress_text(int index, const char* arg) {
  char buf[kProgressBuffer];
  const int n = imsg_snprintf(buf, sizeof buf, &kCatalog, index, arg ? arg : "");
  if (n < 0) return "";
  if (static_cast<size_t>(n) >= sizeof buf) log_overrun(buf);
  return buf;
}

}  // namespace

extern "C" const imsg_catalog_t* _sumui_intg_sum_msg_table_adr(void) {
  return &kCatalog;
}

// ---- the monitor ----

SUMUI_IntgMonitor::SUMUI_IntgMonitor(SUMUI_Integration* integration) : m_integration(integration) {
  SUM_Trace t("SUMUI_IntgMonitor::SUMUI_IntgMonitor");
}

SUMUI_IntgMonitor::~SUMUI_IntgMonitor() {
  SUM_Trace t("SUMUI_IntgMonitor::~SUMUI_IntgMonitor");
  delete m_record;
}

void SUMUI_IntgMonitor::begin_monitor() {
  SUM_Trace t("SUMUI_IntgMonitor::begin_monitor");
  if (m_paused) {
    // A resume after a pause keeps the remembered choices and counters.
    m_paused = 0;
    show_progress(nullptr, m_total_merge_work, m_merge_work_done, 0);
  } else {
    m_always_gmerge = m_always_skip = m_always_copy = m_always_keep = 0;
    m_remember_merge_choice = 0;
    m_total_merge_work = m_merge_work_done = 0;
    m_ask_gmerge = 1;
    show_progress(nullptr, 0, 0, 0);
  }
  if (!m_redirector) m_redirector = std::make_unique<SUM_ImsgRedirector>();
}

void SUMUI_IntgMonitor::end_monitor() {
  SUM_Trace t("SUMUI_IntgMonitor::end_monitor");
  if (m_paused) {
    const std::string text = progress_text(3, operation_label());
    show_progress(text.c_str(), m_total_merge_work, m_merge_work_done, 0);
  } else {
    show_progress(nullptr, 1, 1, 0);
  }
  if (m_redirector) {
    m_redirector->clear();
    m_redirector.reset();
  }
}

void SUMUI_IntgMonitor::pause_resume_button_pressed() {
  SUM_Trace t("SUMUI_IntgMonitor::pause_resume_button_pressed");
  if (!m_paused) {
    m_paused = 1;
    return;
  }
  show_progress(nullptr, m_total_merge_work, m_merge_work_done, 0);
  if (m_integration) m_integration->resume_operation();
}

SUM_String SUMUI_IntgMonitor::getRedirectedMessages() const {
  return m_redirector ? m_redirector->messages() : SUM_String();
}

int SUMUI_IntgMonitor::WKF_action_cb(void* cookie, const char* text) {
  SUM_Trace t("SUMUI_IntgMonitor::WKF_action_cb");
  auto* m = static_cast<SUMUI_IntgMonitor*>(cookie);
  m->show_progress(text, 0, 0, 0);
  m->on_action(text);
  return 0;
}

void SUMUI_IntgMonitor::WKF_progress_cb(SUM_ProgressCB& cb, int& stop) {
  SUM_Trace t("SUMUI_IntgMonitor::WKF_progress_cb");
  auto* m = static_cast<SUMUI_IntgMonitor*>(cb.cookie());
  m->show_progress(cb.text(), cb.n(), cb.i(), 0);
  m->on_progress(cb);
  stop = m->m_paused;
}

void SUMUI_IntgMonitor::WKF_element_cb(SUM_ElementCB& cb, int& stop) {
  SUM_Trace t("SUMUI_IntgMonitor::WKF_element_cb");
  auto* m = static_cast<SUMUI_IntgMonitor*>(cb.cookie());
  m->on_element(cb);
  stop = m->m_paused;
}

void SUMUI_IntgMonitor::WKF_sorted_list_cb(SUM_SortedVersionListCB& cb, int& stop) {
  SUM_Trace t("SUMUI_IntgMonitor::WKF_sorted_list_cb");
  auto* m = static_cast<SUMUI_IntgMonitor*>(cb.cookie());
  m->m_total_merge_work += static_cast<int>(cb.dir_count() + cb.file_count());
  m->show_progress(nullptr, m->m_total_merge_work, m->m_merge_work_done, 0);
  m->on_sorted_list(cb);
  stop = m->m_paused;
}

void SUMUI_IntgMonitor::WKF_verctl_cb(cmd_findmerge_cb* cb, int* stop) {
  SUM_Trace t("SUMUI_IntgMonitor::WKF_verctl_cb");
  auto* m = static_cast<SUMUI_IntgMonitor*>(cb->verctl.context);
  if (!m) return;
  if (!m->m_redirector) m->m_redirector = std::make_unique<SUM_ImsgRedirector>();
  m->on_verctl(&cb->verctl);
  *stop = m->m_paused;
}

void SUMUI_IntgMonitor::WKF_merge_cb(cmd_findmerge_info* info, int* answer, int* stop) {
  auto* m = static_cast<SUMUI_IntgMonitor*>(info->context);
  if (!m) return;
  // The engine reads what was decided from the record's step word.
  int kind = info->step;
  m->decide_merge(info->pname ? info->pname : "", kind, *answer, *stop);
  info->step = kind;
}

int SUMUI_IntgMonitor::WKF_view_update_cb(const SUM_View& view, void* cookie) {
  SUM_Trace t("SUMUI_IntgMonitor::WKF_view_update_cb");
  auto* m = static_cast<SUMUI_IntgMonitor*>(cookie);
  if (view.is_null()) return 0;
  SUM_String tag;
  const bool known = view.tag(tag, 1) == 0;
  const std::string text = progress_text(0, known ? static_cast<const char*>(tag) : kTexts[2]);
  m->show_progress(text.c_str(), m->m_total_merge_work, m->m_merge_work_done, 0);
  int st = m->on_view_update(view);
  m->show_progress(nullptr, m->m_total_merge_work, m->m_merge_work_done, 1);
  return st;
}

int SUMUI_IntgMonitor::WKF_comp_cb(void* cookie, const SUM_Component& component) {
  SUM_Trace t("SUMUI_IntgMonitor::WKF_comp_cb");
  auto* m = static_cast<SUMUI_IntgMonitor*>(cookie);
  SUM_String name;
  std::string text = kTexts[1];
  text += component.name(name) == 0 ? static_cast<const char*>(name) : kTexts[2];
  m->show_progress(text.c_str(), 0, 0, 0);
  m->on_component(component);
  return m->m_paused;
}

void SUMUI_IntgMonitor::WKF_activities_cb(SUM_ActivityListCB& cb, int& stop) {
  SUM_Trace t("SUMUI_IntgMonitor::WKF_activities_cb");
  auto* m = static_cast<SUMUI_IntgMonitor*>(cb.cookie());
  m->show_progress(nullptr, 0, 0, 0);
  m->on_activities(cb);
  stop = m->m_paused;
}

int SUMUI_IntgMonitor::WKF_config_change_cb(const SUM_FoundationChange& change, void* cookie) {
  SUM_Trace t("SUMUI_IntgMonitor::WKF_config_change_cb");
  auto* m = static_cast<SUMUI_IntgMonitor*>(cookie);
  m->show_progress(nullptr, 0, 0, 0);
  if (change.kind() != 0)
    imsg_print(change.is_valid() ? IMSG_OUTPUT : IMSG_ERROR, nullptr, -1, "%s",
               static_cast<const char*>(change.status_msg()));
  return m->m_paused;
}

int SUMUI_IntgMonitor::WKF_check_cset_cb(const SUM_Activity&, int, void* cookie) {
  SUM_Trace t("SUMUI_IntgMonitor::WKF_check_cset_cb");
  auto* m = static_cast<SUMUI_IntgMonitor*>(cookie);
  m->show_progress(nullptr, 0, 0, 0);
  return m->m_paused;
}

namespace {

int rebase_action(const char* text, void* cookie) {
  return SUMUI_IntgMonitor::WKF_action_cb(cookie, text);
}

}  // namespace

cmd_findmerge_cb* SUMUI_IntgMonitor::fresh_merge_record() {
  if (!m_record) m_record = new cmd_findmerge_cb();
  *m_record = cmd_findmerge_cb();
  m_record->verctl.context = this;
  m_record->verctl_fn = &SUMUI_IntgMonitor::WKF_verctl_cb;
  m_record->merge_fn = &SUMUI_IntgMonitor::WKF_merge_cb;
  m_record->merge_context = this;
  return m_record;
}

void SUMUI_IntgMonitor::registerRebaseCallbacks(SUM_Rebase& rebase) {
  fresh_merge_record();
  SUM_RebaseCB cb;
  cb.view_update = &SUMUI_IntgMonitor::WKF_view_update_cb;
  cb.view_update_cookie = this;
  cb.action = rebase_action;
  cb.action_cookie = this;
  cb.verctl = m_record;
  cb.element = SUM_ElementCB(&SUMUI_IntgMonitor::WKF_element_cb, this);
  cb.sorted_list = SUM_SortedVersionListCB(&SUMUI_IntgMonitor::WKF_sorted_list_cb, this);
  rebase.set_callbacks(cb);
}

void SUMUI_IntgMonitor::registerNewConfigCallbacks(SUM_NewConfigCBs& callbacks) {
  callbacks.config_change = &SUMUI_IntgMonitor::WKF_config_change_cb;
  callbacks.config_change_cookie = this;
  callbacks.change_set = &SUMUI_IntgMonitor::WKF_check_cset_cb;
  callbacks.change_set_cookie = this;
}

void SUMUI_IntgMonitor::registerDeliverCallbacks(SUM_Deliver& deliver) {
  SUM_DeliverCB cb;
  cb.progress = SUM_ProgressCB(&SUMUI_IntgMonitor::WKF_progress_cb, this);
  cb.activity_list = SUM_ActivityListCB(&SUMUI_IntgMonitor::WKF_activities_cb, this);
  cb.action = SUM_ActionCB(&SUMUI_IntgMonitor::WKF_action_cb, this);
  cb.element = SUM_ElementCB(&SUMUI_IntgMonitor::WKF_element_cb, this);
  cb.sorted_version_list = SUM_SortedVersionListCB(&SUMUI_IntgMonitor::WKF_sorted_list_cb, this);
  // The merge engine's record: its version-control steps and merge
  // questions reach the monitor as a rebase's do.
  cb.version_control = fresh_merge_record();
  deliver.set_callbacks(cb);
}

void SUMUI_IntgMonitor::decide_merge(const char* element, int& kind, int& answer, int& stop) {
  SUM_Trace t("SUMUI_IntgMonitor::WKF_merge_cb");
  stop = 0;
  answer = 0;
  if (kind == 3) {
    if (m_in_complete_phase) {
      if (!m_complete_phase_asked) {
        int merge = 0, remember = 0;
        ask_complete_phase_merge(element, merge, remember);
        m_complete_phase_merge = merge;
        m_complete_phase_asked = remember;
      }
      if (m_complete_phase_merge && merge_by_hand(element) == 0) kind = 5;
      answer = kind == 5 ? 1 : 0;
    } else if (m_remember_merge_choice) {
      if (m_always_skip) {
        kind = 10;
        m_user_skipped_merges = 1;
      } else if (m_always_copy) {
        kind = 11;
      } else if (m_always_keep) {
        kind = 12;
      }
    } else {
      int choice = 0, remember = 0;
      ask_user_merge(element, choice, remember);
      if (choice == 0) {
        kind = 10;
        m_user_skipped_merges = 1;
        if (remember) m_always_skip = 1;
      } else if (choice == 3) {
        kind = 11;
        if (remember) m_always_copy = 1;
      } else if (choice == 4) {
        kind = 12;
        if (remember) m_always_keep = 1;
      } else {
        m_user_aborted = 1;
        stop = 1;
      }
      if (choice == 0 || choice == 3 || choice == 4) m_remember_merge_choice = remember;
    }
  } else if (kind == 7) {
    if (!m_ask_gmerge) {
      answer = m_always_gmerge;
    } else {
      int choice = 0, remember = 0;
      ask_graphical_merge(element, choice, remember);
      m_ask_gmerge = remember ? 0 : 1;
      if (choice == 1) {
        answer = 1;
        if (remember) m_always_gmerge = 1;
      } else if (choice == 0) {
        m_user_skipped_merges = 1;
        if (remember) m_always_gmerge = 0;
      } else {
        m_user_aborted = 1;
        stop = 1;
      }
    }
  }
  on_merge_result(element, kind);
  if (!m_user_aborted) stop = m_paused;
}

// ---- the driver ----

SUMUI_Integration::SUMUI_Integration() {
  SUM_Trace t("SUMUI_Integration::SUMUI_Integration()");
}

SUMUI_Integration::~SUMUI_Integration() {
  m_helper.reset();
  m_monitor.reset();
}

int SUMUI_Integration::candidate_views(const SUM_Stream& stream, SUM_View& view,
                                       SUM_ViewList& out) {
  SUM_StringList tags;
  int st = stream.view_tags(tags);
  bool listed = false;
  for (unsigned i = 0; st == 0 && i < tags.length(); i++) {
    SUM_View v;
    if (SUM_View::construct_from_tag(tags[i], v) != 0 || v.is_null()) continue;
    if (view.is_null()) view = v;
    if (v == view) listed = true;
    out.append(v);
  }
  if (!view.is_null() && !listed) out.append(view);
  return st;
}

int SUMUI_Integration::query_mode(MergeAction a) {
  return a == MERGE_QUERY ? 9 : a == MERGE_QUERY_ALL ? 11 : 13;
}

int SUMUI_Integration::init_operation() {
  SUM_Trace t("SUMUI_Integration::init_operation");
  ui_init();
  if (!m_no_current_view && m_stream.is_null() && m_view.is_null()) {
    SUM_View current;
    SUM_Stream s;
    if (SUM_View::current_view(current) == 0 && current.stream(s) == 0) m_stream = s;
  }
  return 0;
}

int SUMUI_Integration::run_operation() {
  SUM_Trace t("SUMUI_Integration::run_operation");
  m_helper.reset(create_helper());
  m_monitor.reset(create_monitor());
  ui_start();
  if (!m_helper) pfm_assert_fail("m_helper.get()", "sumui_integration", __LINE__);
  if (!m_monitor) pfm_assert_fail("m_monitor.get()", "sumui_integration", __LINE__);
  int st = init_operation();
  if (st == 0) st = prepare_operation();
  if (st) {
    sum_trace_failure(t, __LINE__, st);
    return st;
  }
  if (!m_show_preview) {
    st = start_operation();
    if (m_monitor->is_user_aborted()) return st;
  } else {
    st = preview_operation();
  }
  m_helper->ui_run_thread();
  return st;
}

int SUMUI_Integration::resume_operation() {
  SUM_Trace t("SUMUI_Integration::resume_operation");
  int st = prepare_operation();
  if (st == 0) st = start_operation();
  if (st) sum_trace_failure(t, __LINE__, st);
  return st;
}

int SUMUI_Integration::get_stream(SUM_Stream& out) const {
  if (m_stream.is_null()) return 0;
  out = m_stream;
  return 1;
}

int SUMUI_Integration::get_view(SUM_View& out) const {
  if (m_view.is_null()) return 0;
  out = m_view;
  return 1;
}

std::string SUMUI_Integration::vformat_message(const imsg_catalog_t* cat, int index, va_list ap) {
  std::string text(kMessageBuffer + 1, '\0');
  int n = 0;
  if (index < 0) {
    const char* format = reinterpret_cast<const char*>(cat);
    n = vsnprintf(text.data(), text.size(), format ? format : "", ap);
  } else {
    n = imsg_vsprintf(text.data(), text.size(), cat, index, ap);
  }
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) > kMessageBuffer) {
    // Cut, shown, and the cut logged.
    text.resize(kMessageBuffer);
    log_overrun(text.c_str());
  } else {
    text.resize(static_cast<size_t>(n));
  }
  return text;
}

std::string SUMUI_Integration::format_message(const imsg_catalog_t* cat, int index, ...) {
  va_list ap;
  va_start(ap, index);
  std::string text = vformat_message(cat, index, ap);
  va_end(ap);
  return text;
}

bool SUMUI_Integration::test_show_message(bool condition, int kind, const imsg_catalog_t* cat,
                                          int index, ...) {
  if (!condition) return false;
  va_list ap;
  va_start(ap, index);
  const std::string text = vformat_message(cat, index, ap);
  va_end(ap);
  if (m_helper) m_helper->show_detailed_message(kind, text.c_str(), "");
  return true;
}
