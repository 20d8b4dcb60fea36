// sum_integration_view.cpp - the view steps an integration operation shares:
// taking a view as the target view once it is free and can be reached, and
// the checks an operation in progress makes of its view and integration
// activity before it goes on.
#include "sum/sum_cache_control.h"
#include "sum/sum_integration.h"
#include "sum_int_error.h"

namespace {

enum {
  MSG_START_VIEW = 20,
  MSG_IS_SNAPSHOT = 57,
  MSG_VIEW_ROOT = 58,
  MSG_INACCESSIBLE = 63,
  MSG_VIEW_TAG = 68,
  MSG_USE_VIEW = 96
};

void err(int index, const char* a = nullptr) {
  imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), index, a);
}

// The inaccessible-view message, or the tag one when the tag is unreadable.
void say_inaccessible(const SUM_View& view) {
  SUM_String tag;
  if (view.tag(tag, 1) == 0)
    err(MSG_INACCESSIBLE, tag);
  else
    err(MSG_VIEW_TAG);
}

}  // namespace

int SUM_Integration::verify_view_access(SUM_View& view) {
  if (view.is_null() || m_stream.is_null()) return SUM_LOG_INT_ERROR();
  int snapshot = 0;
  if (view.is_snapshot(snapshot)) {
    record_err_status();
    unset_target_view();
    err(MSG_IS_SNAPSHOT, view.any_name());
    return SUM_FAILED;
  }
  if (snapshot) {
    SUM_String root;
    if (view.view_root(root)) {
      record_status(st_snapshot_root_missing);
      unset_target_view();
      err(MSG_VIEW_ROOT, view.any_name());
      return SUM_FAILED;
    }
    return set_status_ok();
  }
  if (view.start() == 0) return set_status_ok();
  record_status(st_view_not_started);
  unset_target_view();
  err(MSG_START_VIEW, view.any_name());
  return SUM_FAILED;
}

int SUM_Integration::prepare_view_common(const SUM_View& view) {
  m_target_view = view;
  int active = 0;
  int st = view.has_active_integration_activity(active, m_integration_activity);
  if (st && st != SUM_NOT_FOUND) {
    if (active) {
      record_status(st_view_in_use);
      unset_target_view();
    } else {
      record_err_status();
      unset_target_view();
      err(MSG_USE_VIEW);
    }
    return SUM_FAILED;
  }
  SUM_View copy = view;
  if ((st = verify_view_access(copy)) != 0) {
    say_inaccessible(view);
    return st;
  }
  return set_status_ok();
}

int SUM_Integration::check_operation_common(const SUM_Stream& stream) {
  SUM_CacheControl caches;
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  if (!m_target_view.is_null()) {
    if (m_state < integact_set) {
      int has = 0;
      if (m_target_view.has_checkouts(has)) return record_err_status();
      if (has) return record_status(st_view_checkouts);
    } else if (m_state <= integarc_drawn) {
      if (int st = check_integration_activity()) return st;
    }
    SUM_View copy = m_target_view;
    if (int st = verify_view_access(copy)) {
      say_inaccessible(copy);
      return st;
    }
  }
  if (!m_integration_activity.is_null()) {
    SUM_Stream of;
    if (m_integration_activity.stream(of)) return record_err_status();
    if (!(of == stream)) return record_status(st_act_moved);
  }
  return set_status_ok();
}
