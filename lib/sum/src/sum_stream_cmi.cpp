// sum_stream_cmi.cpp - what the change-management integration layer asks of
// streams, branch types and views: a stream's tracker provider list in its
// process variable TV_CMI_CONTEXT and the list it inherits, resolving stream
// selectors, and the change-stream trigger around changing a list.
#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum_int_error.h"
#include "sum/sum_stg_area.h"
#include "vob/vob_info.h"
#include "vob/vob_wkf.h"
#include "vob/vob_ver.h"

extern "C" const imsg_catalog_t* _sum_stream_sum_msg_table_adr(void);

namespace {

const char* const kProviderVar = "TV_CMI_CONTEXT";
// A walk up more parents than any real stream tree has is a cycle in
// damaged records; it ends as a failure instead of spinning.
constexpr int kMaxDepth = 4096;
constexpr int kMsgCannotSetProvider = 88;
constexpr int kMsgRoProvider = 89;

}  // namespace

int SUM_Stream::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                        SUM_Stream& out) {
  SUM_Trace t("SUM_Stream::construct_from_selector");
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  int st =
      vob_resolve_general(selector, VOB_OBJSEL_STREAM, vob.handle(), flag ? 1 : 0, &h, &d, 0, 0);
  if (st) return st;
  out = convert(SUM_VobObject(SUM_Vob(h), d));
  return out.is_null() ? SUM_FAILED : 0;
}

int SUM_Stream::parent_stream(SUM_Stream& out) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_StgArea area;
  vob_wkf_stream_info_t info{};
  int st = vob_wkf_stream_get_info(vob().handle(), dbid(), area, &info);
  if (st) return st;
  if (info.parent_kind != 39 || info.parent == 0) {
    out = SUM_Stream();
    return SUM_FAILED;
  }
  out = SUM_Stream(vob(), info.parent);
  return 0;
}

int SUM_Stream::has_task_provider(int& out) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  out = 0;
  if (!vob().supports_fc_objs()) return 0;
  return pvar_exists(kProviderVar, out);
}

int SUM_Stream::get_task_provider_conf(SUM_String& conf, SUM_Stream& owner) const {
  SUM_Trace t("SUM_Stream::get_task_provider_conf");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (!vob().supports_fc_objs()) return SUM_NOT_FOUND;
  SUM_Stream at(*this);
  for (int depth = 0; depth < kMaxDepth; depth++) {
    int integration = 0, has = 0;
    int st = at.is_integration_stream(integration);
    if (st == 0) st = at.pvar_exists(kProviderVar, has);
    if (st) return st;
    if (has) {
      SUM_String text;
      st = at.pvar(kProviderVar, text);
      if (st) return st;
      if (text.IsEmpty()) return SUM_NOT_FOUND;
      conf = text;
      owner = at;
      return 0;
    }
    if (integration) return SUM_NOT_FOUND;
    SUM_Stream parent;
    st = at.parent_stream(parent);
    if (st) return st;
    at = parent;
  }
  return SUM_FAILED;
}

int SUM_Stream::get_task_provider_conf(SUM_String& conf) const {
  SUM_Stream owner;
  return get_task_provider_conf(conf, owner);
}

int SUM_Stream::set_task_provider_conf(const SUM_String& conf, const char* comment,
                                       int fire_triggers) {
  SUM_Trace t("SUM_Stream::set_task_provider_conf");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (!vob().supports_fc_objs()) return SUM_FAILED;
  SUM_TrigChStream trig(*this, SUM_String(comment ? comment : ""));
  int ro = 0;
  int st = is_read_only(ro);
  if (st) return st;
  if (ro) {
    imsg_print(IMSG_ERROR, _sum_stream_sum_msg_table_adr(), kMsgRoProvider,
               static_cast<const char*>(any_name()));
    return SUM_FAILED;
  }
  // A stream does not copy the list it already inherits.
  SUM_String now;
  st = get_task_provider_conf(now);
  if (st && st != SUM_NOT_FOUND) return st;
  if (st == 0 && !now.IsEmpty() && now.Compare(conf) == 0) return 0;
  if (fire_triggers && (st = trig.fire_preop()) != 0) return st;
  if ((st = check_permission()) != 0) return st;
  if ((st = set_pvar(kProviderVar, conf, 0, comment)) != 0) {
    imsg_print(IMSG_ERROR, _sum_stream_sum_msg_table_adr(), kMsgCannotSetProvider,
               static_cast<const char*>(any_name()));
    return st;
  }
  if (fire_triggers) trig.fire_postop(SUM_VobObject());
  return 0;
}

int SUM_Stream::replace_task_provider_conf(const SUM_String& conf) {
  SUM_Trace t("SUM_Stream::replace_task_provider_conf");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (!vob().supports_fc_objs()) return SUM_FAILED;
  remove_task_provider_conf();
  return set_pvar(kProviderVar, conf, 0, nullptr);
}

int SUM_Stream::remove_task_provider_conf() const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (!vob().supports_fc_objs()) return SUM_FAILED;
  int has = 0;
  int st = pvar_exists(kProviderVar, has);
  if (st || !has) return st;
  return delete_pvar(kProviderVar, 0);
}

int SUM_Stream::has_effective_task_provider(int& out) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  out = 0;
  if (!vob().supports_fc_objs()) return 0;
  SUM_String conf;
  int st = get_task_provider_conf(conf);
  if (st == 0) out = 1;
  return st == SUM_NOT_FOUND ? 0 : st;
}

int SUM_Stream::search_stream_for_associated_task(const SUM_TaskList& tasks, int first_only,
                                                  int& found, SUM_ActivityList& acts) const {
  SUM_Trace t("SUM_Stream::search_stream_for_associated_task");
  found = 0;
  int has = 0;
  int st = has_effective_task_provider(has);
  if (st || !has) return st;
  SUM_ActivityList mine;
  if ((st = activities(mine)) != 0) return st;
  for (unsigned i = 0; i < mine.length(); i++) {
    SUM_TaskList bound;
    if ((st = mine[i].get_tasks(bound)) != 0) return st;
    for (unsigned j = 0; j < bound.length(); j++) {
      SUM_String uri;
      if ((st = bound[j].get_uri(uri)) != 0) return st;
      for (unsigned k = 0; k < tasks.length(); k++) {
        SUM_String want;
        if ((st = tasks[k].get_uri(want)) != 0) return st;
        if (!(uri == want)) continue;
        found = 1;
        acts.append(mine[i]);
        if (first_only) return 0;
      }
    }
  }
  return 0;
}

// The owner is the stream at the far end of the StreamBranchType link
// arriving here; a repository that never had one bound has no such type.
int SUM_BranchType::stream(SUM_Stream& out) const {
  SUM_Trace t("SUM_BranchType::stream");
  if (is_null()) return SUM_LOG_INT_ERROR();
  out = SUM_Stream();
  // A component repository's local copy answers for its global type.
  vob_vob_h_t_struct* gvob = nullptr;
  uint32_t gtype = 0;
  if (vob_type_find_gtype(vob().handle(), dbid(), &gvob, &gtype) == 0 && gvob && gtype &&
      !(gvob == vob().handle() && gtype == dbid()))
    return SUM_BranchType(SUM_Vob(gvob), gtype).stream(out);
  unsigned type = 0;
  if (vob().wk_obj(VOB_WKOBJ_HLTYPE_STREAM_BRTYPE, type) != 0 || !type) return SUM_NOT_FOUND;
  SUM_VobObject from;
  int st = single_hyperlinked_object(VOB_WKOBJ_HLTYPE_STREAM_BRTYPE, from, 0);
  if (st) return st;
  out = SUM_Stream::convert(from);
  return out.is_null() ? SUM_FAILED : 0;
}
