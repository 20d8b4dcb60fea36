// sum_integration_steps.cpp - the common first steps of a new or resumed
// integration operation, the save check, completion, and the reports of an
// operation in progress ("-status" and the activity and version lists of
// "-preview").
#include <time.h>

#include <string>

#include "ks/date_fmt.h"
#include "ks/fileutl.h"
#include "nimbocore/nimbo_ca.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_folder.h"
#include "sum/sum_integration.h"
#include "sum/sum_oid.h"
#include "sum_int_error.h"
#include "vob/vob.h"

namespace {

enum {
  MSG_IN_PROGRESS = 46,
  MSG_STARTED_ON = 47,
  MSG_NO_ACTIVITY = 48,
  MSG_USING_ACTIVITY = 49,
  MSG_NO_VIEW = 50,
  MSG_USING_VIEW = 51,
  MSG_NO_ACTIVITIES = 52,
  MSG_NO_VERSIONS = 39,
  MSG_NEED_VIEW = 53,
  MSG_VERSION_PATH = 75,
  MSG_PRINT_VERSIONS = 77,
  MSG_VERSIONS_HEADING = 102,
  MSG_STREAM_SELECTOR = 66,
  MSG_VIEW_TAG = 68,
  MSG_GET_ACTIVITIES = 70,
  MSG_ACT_SELECTOR = 71,
  MSG_ACT_TITLE = 72,
  MSG_ACT_OWNER = 73,
  MSG_LOGIN_NAME = 74,
  MSG_PRINT_ACTIVITIES = 76,
  MSG_ACTIVITIES_HEADING = 97,
  MSG_STARTED_UNKNOWN = 99,
  MSG_BEING_CANCELLED = 103,
  MSG_COMPLETE_FAILED = 108
};

const imsg_catalog_t* cat() {
  return _sum_integration_sum_msg_table_adr();
}

void out(int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(IMSG_OUTPUT, cat(), index, a, b);
}
void err(int index) {
  imsg_print(IMSG_ERROR, cat(), index);
}
// One item line of a list: an indentation, then the text.
void item(const char* text) {
  imsg_print(IMSG_OUTPUT, cat(), -1, "    %s\n", text);
}

}  // namespace

int SUM_Integration::start_common(const SUM_Stream& s) {
  SUM_CacheControl caches;
  if (s.is_null()) return SUM_LOG_INT_ERROR();
  m_stream = s;
  SUM_Project project;
  int enabled = 0;
  if (s.project(project) || project.is_ov_enabled(enabled, 1)) return record_err_status();
  if (enabled) {
    SUM_String sel;
    if (project.selector(sel)) return record_err_status();
    if (!CNimbo_CA_GetInfo::IsOstrovaInstalled(std::string(sel), 0))
      return record_status(st_ov_not_installed);
  }
  int local = 0;
  if (s.check_local_mastership(0, local)) return record_err_status();
  if (!local) return record_status(st_not_mastered);
  m_start_time = m_restart_time = static_cast<long long>(time(nullptr));
  const char* me = sysutl_myloginname();
  m_owner = me ? me : "";
  return set_status_ok();
}

int SUM_Integration::restart_common(const SUM_Stream& s) {
  if (s.is_null()) return SUM_LOG_INT_ERROR();
  m_restart_time = static_cast<long long>(time(nullptr));
  m_stream = s;
  int local = 0;
  if (s.check_local_mastership(0, local)) return record_err_status();
  if (!local) return record_status(st_not_mastered);
  return set_status_ok();
}

int SUM_Integration::validate_common() const {
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  return m_state == no_state ? SUM_FAILED : 0;
}

int SUM_Integration::complete() {
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  int st = do_integration(completed);
  if (st) {
    err(MSG_COMPLETE_FAILED);
    return st;
  }
  return set_status_ok();
}

int SUM_Integration::print_details_common() const {
  SUM_CacheControl caches;
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_String sel, cap;
  int st = m_stream.selector(sel);
  if (st) {
    err(MSG_STREAM_SELECTOR);
    return st;
  }
  operation_name_cap(cap);
  out(MSG_IN_PROGRESS, cap, sel);
  if (m_state == cancelled) out(MSG_BEING_CANCELLED);
  char when[64] = "";
  if (m_start_time != 0 && date_fmt_token_date_time(m_start_time, sizeof when, when) == 0)
    out(MSG_STARTED_ON, m_owner, when);
  else
    out(MSG_STARTED_UNKNOWN, m_owner);
  if (m_integration_activity.is_null())
    out(MSG_NO_ACTIVITY);
  else
    out(MSG_USING_ACTIVITY, m_integration_activity.any_name());
  if (m_target_view.is_null()) {
    out(MSG_NO_VIEW);
  } else {
    SUM_String tag;
    if ((st = m_target_view.tag(tag, 1)) != 0) {
      err(MSG_VIEW_TAG);
      return st;
    }
    out(MSG_USING_VIEW, tag);
  }
  return 0;
}

int SUM_Integration::print_activities(const int& short_form) const {
  SUM_CacheControl caches;
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_ActivityList acts;
  int st = activities(acts);
  if (st) {
    err(MSG_GET_ACTIVITIES);
    return st;
  }
  if (acts.length() == 0) return SUM_NOT_FOUND;
  out(MSG_ACTIVITIES_HEADING);
  // 1002 means "no activities" to the callers: a listing that failed on
  // one of them is a failure.
  st = print_activities_utl(acts, short_form);
  return st == SUM_NOT_FOUND ? SUM_FAILED : st;
}

int SUM_Integration::print_activities_utl(const SUM_ActivityList& acts,
                                          const int& short_form) const {
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  for (unsigned i = 0; i < acts.length(); i++) {
    SUM_String sel;
    int st = acts[i].selector(sel);
    if (st) {
      err(MSG_ACT_SELECTOR);
      return st;
    }
    if (short_form) {
      item(sel);
      continue;
    }
    SUM_String title;
    if ((st = acts[i].title(title)) != 0) {
      err(MSG_ACT_TITLE);
      return st;
    }
    SUM_OsUser user;
    if ((st = acts[i].owner(user)) != 0) {
      err(MSG_ACT_OWNER);
      return st;
    }
    char login[256] = "";
    if ((st = user.login_name(login)) != 0) {
      err(MSG_LOGIN_NAME);
      return st;
    }
    imsg_print(IMSG_OUTPUT, cat(), -1, "    %s    %s    \"%s\"\n", static_cast<const char*>(sel),
               login, static_cast<const char*>(title));
  }
  return 0;
}

int SUM_Integration::print_versions() const {
  SUM_CacheControl caches;
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  // Path names in the view the process runs in, else in the operation's.
  SUM_View view;
  int st = SUM_View::current_view(view);
  if (st == SUM_NOT_FOUND) {
    if (m_target_view.is_null()) {
      err(MSG_NEED_VIEW);
      return SUM_FAILED;
    }
    view = m_target_view;
  } else if (st) {
    return SUM_FAILED;
  }
  SUM_VersionList vers;
  int flag = 0;
  if (versions_to_merge(vers, flag) != 0) {
    SUM_String name;
    m_stream.name(name);
    out(MSG_NO_VERSIONS, name);
    return SUM_NOT_FOUND;
  }
  if (vers.length() == 0) return 0;
  SUM_String tag;
  if ((st = view.tag(tag, 0)) != 0) {
    err(MSG_VIEW_TAG);
    return st;
  }
  out(MSG_VERSIONS_HEADING);
  for (unsigned i = 0; i < vers.length(); i++) {
    char path[4096] = "";
    if ((st = vob_obj_to_pname(vers[i].vob().handle(), vers[i].dbid(), tag, sizeof path, path)) !=
        0) {
      err(MSG_VERSION_PATH);
      return st;
    }
    item(path);
  }
  return 0;
}

int SUM_Integration::print_preview(const int& short_form) const {
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  int st = print_activities(short_form);
  if (st == SUM_NOT_FOUND) {
    SUM_String lc;
    operation_name_lc(lc);
    out(MSG_NO_ACTIVITIES, lc);
    return st;
  }
  if (st) {
    err(MSG_PRINT_ACTIVITIES);
    return st;
  }
  if (short_form) return 0;
  if ((st = print_versions()) != 0) {
    err(MSG_PRINT_VERSIONS);
    return st;
  }
  return 0;
}
