// sum_activity_view.cpp - an activity's side of the views it is set in:
// which view that is, and unsetting it from every view.

#include <cstring>
#include <vector>

#include "ks/fileutl.h"
#include "nimbocore/nimbo_ca.h"
#include "sum/sum_activity.h"
#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_cspec.h"
#include "xdr2/rgy.h"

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

namespace {

// The identities of the views whose registry tag names this host (or no
// host), in the registry's order.  A view without identity is kept as a
// null one: it takes a place but can name nothing.
int host_view_uuids(std::vector<tbs_uuid_t>& out) {
  rgy_cursor_t cursor = 0;
  rgy_entry_t entries[16];
  for (;;) {
    int32_t n = 0;
    int32_t st = rgy_get_entry(RGY_CLASS_VIEW_TAG, nullptr, nullptr, &cursor, 16, entries, &n);
    if (st == RGY_ST_NOT_FOUND) break;
    if (st != 0) {
      if (cursor) rgy_close_cursor(&cursor);
      return st;
    }
    for (int32_t i = 0; i < n; i++) {
      const char* host = nullptr;
      if (rgy_getstring_from_entry_const(entries[i], RGY_F_HOST, &host) != 0) host = nullptr;
      if (!host || !*host || fileutl_is_localhost(host)) {
        tbs_uuid_t u{};
        if (rgy_getuuid_from_entry(entries[i], RGY_F_VIEW_UUID, &u) != 0) u = tbs_uuid_t{};
        out.push_back(u);
      }
      rgy_delete_entry(&entries[i]);
    }
    if (n == 0 || !cursor) break;
  }
  if (cursor) rgy_close_cursor(&cursor);
  return 0;
}

bool holds(const std::vector<tbs_uuid_t>& list, const tbs_uuid_t& u) {
  for (const tbs_uuid_t& x : list)
    if (!tbs_uuid_is_null(&x) && std::memcmp(&x, &u, sizeof u) == 0) return true;
  return false;
}

}  // namespace

int SUM_Activity::name_resolver_view(SUM_View& out) const {
  SUM_Trace t("SUM_Activity::name_resolver_view");
  out = SUM_View();
  if (is_null()) return SUM_LOG_INT_ERROR();
  std::vector<tbs_uuid_t> here;
  int st = host_view_uuids(here);
  if (st) return st;
  if (here.empty()) return 1002;
  // The stream's views, in the order they were attached.
  SUM_Stream s;
  SUM_ValueList<SUM_View> views;
  if (stream(s) == 0 && !s.is_null() && s.views(views) == 0) {
    for (unsigned i = 0; i < views.length(); i++) {
      tbs_uuid_t u{};
      if (views[i].is_null() || views[i].uuid(u) != 0) continue;
      if (holds(here, u)) {
        out = views[i];
        return 0;
      }
    }
  }
  if (current_view(out) == 0) return 0;
  out = SUM_View();
  for (const tbs_uuid_t& u : here)
    if (!tbs_uuid_is_null(&u)) return SUM_View::construct_from_uuid(u, out);
  return 1002;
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
