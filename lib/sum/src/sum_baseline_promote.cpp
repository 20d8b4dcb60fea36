// sum_baseline_promote.cpp - a baseline's promotion level, and whether the
// current user may change the baseline.
//
// The level is the value of the promotion-level attribute type (well-known
// object 77) on the baseline, written as a quoted string.  Writing it is one
// repository transaction with its event, so a failed or killed promotion
// leaves the old level.
#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_event_info.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum_int_error.h"
#include "sum_mtypes.h"
#include "sum_stream_policy.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"

namespace {

enum { VTYPE_STRING = 4 };
enum { POLICY_CHSTREAM_UNRESTRICTED = 13 };

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

const imsg_catalog_t* cat() {
  return _sum_baseline_sum_msg_table_adr();
}

}  // namespace

int SUM_Baseline::plevel(SUM_PLevel& out) const {
  SUM_Trace t("SUM_Baseline::plevel");
  if (is_null()) return SUM_LOG_INT_ERROR();
  unsigned attype = 0;
  int st = vob().wk_obj(VOB_WKOBJ_ATTYPE_PLEVEL, attype);
  if (st) return failed(t, __LINE__, st);
  vob_attr_value_t value{};
  st = vob_obj_get_attr(vob().handle(), dbid(), attype, &value);
  if (st) return failed(t, __LINE__, st);
  SUM_String text = value.s ? value.s : "";
  vob_attr_value_free(&value);
  st = SUM_PLevel::construct_from_string(text, vob(), 1, out);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Baseline::set_plevel(const SUM_PLevel& level, const char* comment, int fire_triggers) {
  SUM_Trace t("SUM_Baseline::set_plevel");
  if (is_null()) return SUM_LOG_INT_ERROR();
  return set_plevel_pvt(level, comment, fire_triggers);
}

int SUM_Baseline::set_plevel_pvt(const SUM_PLevel& level, const char* comment, int fire_triggers) {
  SUM_Trace t("SUM_Baseline::set_plevel_pvt");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (!level.is_valid()) {
    imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_INVALID_PLEVEL);
    return SUM_FAILED;
  }
  SUM_TrigChBl trigger(*this, level.string(), comment);
  if (fire_triggers) {
    int st = trigger.fire_preop();
    if (st == 0) st = check_permission();
    if (st) return failed(t, __LINE__, st);
  }
  unsigned attype = 0;
  int st = vob().wk_obj(VOB_WKOBJ_ATTYPE_PLEVEL, attype);
  if (st) return failed(t, __LINE__, st);
  SUM_String quoted;
  quoted.Format("\"%s\"", static_cast<const char*>(level.string()));
  vob_attr_value_t value{};
  if ((st = vob_val_str_to_value(VTYPE_STRING, quoted, &value)) != 0)
    return failed(t, __LINE__, st);
  SUM_EventInfo ev(comment, vob(), 0);
  st = vob_obj_add_attr(vob().handle(), dbid(), attype, &value, ev);
  vob_attr_value_free(&value);
  if (st) return failed(t, __LINE__, st);
  if (fire_triggers) trigger.fire_postop(SUM_Baseline());
  return 0;
}

int SUM_Baseline::check_permission() const {
  SUM_Trace t("SUM_Baseline::check_permission");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_Timeline tl;
  unsigned stream_id = 0;
  int have_stream = timeline(tl) == 0 && tl.stream_id(stream_id) == 0 && stream_id != 0;
  SUM_Stream stream(vob(), stream_id);
  SUM_String policy;
  if (have_stream &&
      sum_stream_policy_in_context(stream, POLICY_CHSTREAM_UNRESTRICTED, policy) == 0 &&
      policy == "ENABLED") {
    // Under an unrestricted stream policy mastership decides.
    int here = 0;
    SUM_Replica master, local;
    int st = has_local_mastership(here, master, local);
    if (st) return failed(t, __LINE__, st);
    if (!here) {
      SUM_String bl_name, master_name, local_name;
      name(bl_name);
      master.name(master_name);
      local.name(local_name);
      imsg_print(IMSG_WARNING, cat(), SUM_BL_MSG_MASTERED_ELSEWHERE,
                 static_cast<const char*>(bl_name), static_cast<const char*>(master_name),
                 static_cast<const char*>(local_name));
      return failed(t, __LINE__, SUM_FAILED);
    }
    int stream_here = 0;
    if ((st = stream.has_local_mastership(stream_here)) != 0) return failed(t, __LINE__, st);
    return stream_here ? 0 : failed(t, __LINE__, SUM_FAILED);
  }
  uint32_t ids[2] = {dbid(), stream_id};
  int kind = have_stream ? 2 : 1;
  int st = vob().supports_fc_objs() ? vob_wkf_baseline_check_permission(vob().handle(), kind, ids)
                                    : vob_chkpnt_check_permission(vob().handle(), kind, ids, kind);
  return st ? failed(t, __LINE__, st) : 0;
}
