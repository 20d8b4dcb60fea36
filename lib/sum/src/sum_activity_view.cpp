// sum_activity_view.cpp - an activity's side of the views it is set in:
// which view that is, and unsetting it from every view.

#include "nimbocore/nimbo_ca.h"
#include "sum/sum_activity.h"
#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"

namespace {
enum { MSG_CHECKOUTS = 70 };
}  // namespace

int SUM_Activity::current_view(SUM_View& out) const {
  SUM_Trace t("SUM_Activity::current_view");
  out = SUM_View();
  if (is_null()) return SUM_LOG_INT_ERROR();
  // The relation lives on the view's record in the project repository.
  uint32_t view = 0;
  int st = vob_wkf_activity_get_view_any(vob().handle(), dbid(), &view);
  if (st) return st;
  if (!view) return 1002;
  tbs_uuid_t uuid{};
  if ((st = vob_wkf_view_get_uuid(vob().handle(), view, &uuid)) != 0) return st;
  return SUM_View::construct_from_uuid(uuid, out);
}

int SUM_Activity::unset_from_all_views(const char* comment, int tell, int allow_checkouts) const {
  SUM_Trace t("SUM_Activity::unset_from_all_views");
  if (is_null()) {
    int st = SUM_LOG_INT_ERROR();
    sum_trace_failure(t, __LINE__, st);
    return st;
  }
  SUM_EventInfo ev(comment, vob(), 0);
  int st = 0;
  if (!allow_checkouts) {
    int has = 0;
    if ((st = has_checkouts(has)) != 0) return st;
    if (has) {
      imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), MSG_CHECKOUTS);
      return SUM_FAILED;
    }
  }
  int integ = 0, running = 0;
  if ((st = is_integration_activity(integ, running)) != 0) return st;
  // A running deliver or rebase keeps its views.
  if (integ && running) return 0;
  // Both schemes keep the relation on the view's record in the project
  // repository.
  uint32_t view = 0;
  if ((st = vob_wkf_activity_get_view_any(vob().handle(), dbid(), &view)) != 0) return st;
  if (!view) return 0;
  tbs_uuid_t uuid{};
  if ((st = vob_wkf_view_get_uuid(vob().handle(), view, &uuid)) != 0) return st;
  if ((st = vob_wkf_view_unset_activity(vob().handle(), &uuid, ev)) != 0) return st;
  if (tell) {
    int linked = 0;
    if ((st = is_ov_enabled(linked, 1)) != 0) return st;
    if (linked) CNimbo_CA_Sync::SUM2OV_ActViewChange(any_name(), "");
  }
  return 0;
}
