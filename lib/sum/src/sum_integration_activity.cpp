// sum_integration_activity.cpp - the activity an integration operation
// checks its merges in under: made for the operation, set in its view,
// checked on resume, unset and completed at the end, removed when empty;
// in a tracked view each step also drives the activity's tracking record.
#include <string>
#include <utility>

#include "ks/date_fmt.h"
#include "nimbocore/nimbo_ca.h"
#include "sum/sum_blname.h"
#include "sum/sum_event_info.h"
#include "sum/sum_integration.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"

namespace {

enum {
  MSG_ACT_NAME = 0,
  MSG_ACT_HEADLINE = 1,
  MSG_ACT_COMMENT = 2,
  MSG_SETACT_COMMENT = 3,
  MSG_REMOVE_FAILED = 13
};
// The activity metatype that names are looked up under (either scheme).
enum { ACTIVITY_KIND = 38 };

SUM_String compose(int index, const char* a, const char* b = "", const char* c = "") {
  char buf[2048];
  imsg_snprintf(buf, sizeof buf, _sum_integration_sum_msg_table_adr(), index, a, b, c);
  return SUM_String(buf);
}

// Starting work on the integration activity's own record: the record is
// bound to that activity already, so nothing is looked for or made.
class IntegrationStartWork : public CNimbo_StartWorkHost {
 public:
  IntegrationStartWork(std::string db, std::string id, std::string activity)
      : m_db(std::move(db)), m_id(std::move(id)), m_activity(std::move(activity)) {}
  std::string user_database() override { return m_db; }
  int find_linked(const std::string& id, std::string& activity) override {
    activity = id == m_id ? m_activity : "";
    return 0;
  }
  int create_linked(const std::string&, const std::string&, const std::string&, const std::string&,
                    std::string&) override {
    return SUM_FAILED;
  }

 private:
  std::string m_db, m_id, m_activity;
};

}  // namespace

int SUM_Integration::tracking_check(int& enabled) {
  enabled = 0;
  SUM_Stream s;
  // The view's stream decides; a view attached to none is not tracked.
  int st = m_target_view.stream(s);
  if (st == SUM_NOT_FOUND) return 0;
  if (st || s.is_ov_enabled(enabled)) return record_err_status();
  if (enabled && CNimbo_CA_GetInfo::ChkForOstrovaSupport() != 0)
    return record_status(st_ov_not_supported);
  return 0;
}

int SUM_Integration::create_integration_activity(SUM_Stream& s) {
  if (m_stream.is_null() || m_target_view.is_null() || !m_integration_activity.is_null() ||
      s.is_null())
    return SUM_LOG_INT_ERROR();
  int tracked = 0;
  if (int st = tracking_check(tracked)) return st;
  SUM_String stream_name, title, lc;
  if (m_stream.name(stream_name) || m_stream.title(title)) return record_err_status();
  operation_name_lc(lc);
  char token[64] = "", when[64] = "";
  date_fmt_token_numeric(m_restart_time, 1, sizeof token, token);
  date_fmt_token_short_date_time(m_restart_time, sizeof when, when);
  SUM_String wanted = compose(MSG_ACT_NAME, lc, stream_name, token), name;
  // A name that cannot be made unique stays empty and the creation fails.
  sum_utl_generate_unique_obj_name(wanted, ACTIVITY_KIND, 0, s.vob(), name);
  SUM_String headline = compose(MSG_ACT_HEADLINE, lc, title, tracked ? token : when);
  SUM_String comment = compose(MSG_ACT_COMMENT, lc, when);
  SUM_String tag;
  if (m_target_view.tag(tag, 1)) return record_err_status();
  SUM_Activity made;
  int st = name.IsEmpty() ? SUM_FAILED
           : s.vob().supports_fc_objs()
               ? SUM_Activity::wkf_create(name, headline, s, 1, tag, comment, made)
               : SUM_Activity::create(name, headline, s, 1, tag, comment, made);
  if (st || made.init_integration_act()) return record_status(st_act_not_created);
  m_integration_activity = made;
  if (tracked) {
    SUM_String sel;
    if (made.selector(sel) != 0 ||
        CNimbo_CA_LiteOVAct::CreateAndBindSetView(std::string(sel), std::string(tag)) != 0) {
      // An activity without its record is taken back: no longer running,
      // current in no view, then removed.
      if (made.complete_integration_act() != 0 || made.unset_from_all_views(nullptr, 0, 1) != 0 ||
          made.destroy(tag, nullptr, static_cast<SUM_NamedObject::OVBehavior>(2)) != 0)
        return record_status(st_act_not_removed);
      m_integration_activity = SUM_Activity();
      return record_status(st_ov_connect_failed);
    }
  }
  return set_status_ok();
}

int SUM_Integration::setact_integration_activity() {
  if (m_stream.is_null() || m_target_view.is_null() || m_integration_activity.is_null())
    return SUM_LOG_INT_ERROR();
  int tracked = 0;
  if (int st = tracking_check(tracked)) return st;
  if (tracked) {
    SUM_OVEntityID record;
    if (m_integration_activity.bound_ov_entity_id(record, 0)) return record_err_status();
    SUM_String db, id, sel;
    record.user_database_name(db);
    record.display_name(id);
    // The record was bound when the activity was made.
    if (id.IsEmpty()) return SUM_LOG_INT_ERROR();
    if (m_integration_activity.selector(sel)) return record_err_status();
    IntegrationStartWork host{std::string(db), std::string(id), std::string(sel)};
    std::string chosen;
    if (CNimbo_CA_StartWork::PreambleFromUI(host, "", std::string(id), 0, chosen, 0) != 0)
      return record_status(st_ov_workon_failed);
    if (chosen != std::string(sel)) return SUM_LOG_INT_ERROR();
  }
  SUM_String name, tag, lc;
  if (m_integration_activity.name(name) || m_target_view.tag(tag, 1)) return record_err_status();
  operation_name_lc(lc);
  SUM_String comment = compose(MSG_SETACT_COMMENT, name, tag, lc);
  if (m_integration_activity.start_work(m_target_view, comment))
    return record_status(st_act_not_set);
  return set_status_ok();
}

int SUM_Integration::check_integration_activity() {
  if (m_state < integact_created || m_state > integarc_drawn) return set_status_ok();
  if (m_integration_activity.is_null() || m_target_view.is_null()) return SUM_LOG_INT_ERROR();
  SUM_String tag;
  if (m_target_view.tag(tag, 1)) return record_err_status();
  uint32_t current = 0;
  int st = vob_wkf_view_get_activity(m_integration_activity.vob().handle(), tag, &current);
  if (st == SUM_NOT_FOUND) return record_status(st_view_no_activity);
  if (st) return record_err_status();
  if (current != m_integration_activity.dbid()) return record_status(st_view_other_activity);
  return set_status_ok();
}

int SUM_Integration::undo_setact_integration_activity() {
  if (m_target_view.is_null() || m_integration_activity.is_null()) return set_status_ok();
  if (m_integration_activity.complete_integration_act()) return record_err_status();
  int tracked = 0;
  if (int st = tracking_check(tracked)) return st;
  if (tracked) {
    SUM_String sel;
    if (m_integration_activity.selector(sel) != 0 ||
        CNimbo_CA_LiteOVAct::TransitionToComplete(std::string(sel)) != 0)
      return record_status(st_ov_complete_failed);
  }
  SUM_String tag;
  if (m_target_view.tag(tag, 1)) return record_err_status();
  SUM_EventInfo ev(nullptr, m_integration_activity.vob(), 0);
  int st = vob_wkf_view_set_activity(m_integration_activity.vob().handle(), tag, 0, ev);
  if (st && st != SUM_NOT_FOUND) return record_status(st_act_not_unset);
  return set_status_ok();
}

int SUM_Integration::remove_integration_activity() {
  if (m_integration_activity.is_null()) return set_status_ok();
  int has = 0;
  if (m_integration_activity.has_change_set(has)) return record_err_status();
  if (has) return record_status(st_cset_not_empty);
  SUM_String name = m_integration_activity.any_name();
  if (m_integration_activity.destroy(nullptr, nullptr,
                                     static_cast<SUM_NamedObject::OVBehavior>(1))) {
    // A leftover empty activity does not fail the operation.
    m_status = st_act_not_removed;
    imsg_print(IMSG_OUTPUT, _sum_integration_sum_msg_table_adr(), MSG_REMOVE_FAILED,
               static_cast<const char*>(name));
    return set_status_ok();
  }
  m_integration_activity = SUM_Activity();
  return set_status_ok();
}
