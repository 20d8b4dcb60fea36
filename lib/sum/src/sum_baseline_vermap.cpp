// sum_baseline_vermap.cpp - a baseline's version map: the label type that
// labels its versions, linked from the baseline by the well-known hyperlink
// type 69; the version it selects for an element, the text a stream's
// config spec selects it by, and whether a labeling run is still under way.
#include <string.h>

#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_component.h"
#include "sum/sum_trace.h"
#include "sum/sum_version.h"
#include "sum_int_error.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"

namespace {

enum { WK_HLTYPE_VERMAP = 69 };

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

}  // namespace

int SUM_Baseline::vermap(SUM_VobObject& map) const {
  SUM_Trace t("SUM_Baseline::vermap");
  int unavailable = 0;
  int st = vermap(map, unavailable);
  if (st) return failed(t, __LINE__, st);
  if (unavailable) {
    SUM_String n;
    name(n);
    imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_VERMAP_UNAVAILABLE,
               static_cast<const char*>(n));
    return failed(t, __LINE__, SUM_FAILED);
  }
  return 0;
}

int SUM_Baseline::set_vermap(const SUM_VobObject& map) const {
  SUM_Trace t("SUM_Baseline::set_vermap");
  if (is_null() || map.is_null()) return SUM_LOG_INT_ERROR();
  int has = 0, served = 0;
  int st = has_hyperlink(WK_HLTYPE_VERMAP, 1, has);
  if (st == 0) st = map.has_hyperlink(WK_HLTYPE_VERMAP, 0, served);
  if (st) return failed(t, __LINE__, st);
  // A baseline has one map and a map serves one baseline.
  if (has || served) return SUM_LOG_INT_ERROR();
  st = create_hyperlink_to(map, WK_HLTYPE_VERMAP, nullptr, nullptr, nullptr);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Baseline::selected_version(const SUM_Element& element, SUM_Version& out) const {
  SUM_Trace t("SUM_Baseline::selected_version");
  if (is_null() || element.is_null()) return SUM_LOG_INT_ERROR();
  SUM_VobObject map;
  int st = vermap(map);
  if (st) return failed(t, __LINE__, st);
  // The map labels versions of its own repository only.
  if (map.vob() != element.vob()) return SUM_NOT_FOUND;
  uint32_t ver = 0;
  st = vob_vermap_lookup_ver(map.vob().handle(), map.dbid(), element.dbid(), &ver);
  if (st) return st == SUM_NOT_FOUND ? st : failed(t, __LINE__, st);
  out = SUM_Version(element.vob(), ver, element);
  return 0;
}

int SUM_Baseline::config_str(SUM_String& out) const {
  SUM_Trace t("SUM_Baseline::config_str");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int has = 0;
  int st = has_vermap(has);
  if (st) return failed(t, __LINE__, st);
  if (has) {
    SUM_VobObject map;
    SUM_String text;
    if ((st = vermap(map)) == 0) st = SUM_NamedObject(map.vob(), map.dbid()).name(text);
    if (st) return failed(t, __LINE__, st);
    out = text;
    return 0;
  }
  int initial = 0;
  if ((st = is_initial(initial)) != 0) return failed(t, __LINE__, st);
  if (!initial) {
    SUM_String n;
    name(n);
    imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_NOT_LABELED_CSPEC,
               static_cast<const char*>(n));
    return failed(t, __LINE__, SUM_FAILED);
  }
  // The initial baseline selects version 0 of the main branch.
  SUM_Component comp;
  SUM_Element root;
  unsigned brtype = 0;
  SUM_String brname;
  st = component(comp);
  if (st == 0) st = comp.crde(root);
  if (st == 0) st = root.vob().wk_obj(VOB_WKOBJ_MAIN_BRTYPE, brtype);
  if (st == 0) st = SUM_NamedObject(root.vob(), brtype).name(brname);
  if (st) return failed(t, __LINE__, st);
  out.Format("%c%s%c%c", '/', static_cast<const char*>(brname), '/', '0');
  return 0;
}

int SUM_Baseline::is_in_progress(int& answer) const {
  SUM_Trace t("SUM_Baseline::is_in_progress");
  LabelingStatus status;
  int st = labeling_status(status);
  if (st) return failed(t, __LINE__, st);
  if (status == NOT_LABELED || status == IS_INITIAL || status == NO_VERSIONS_TO_LABEL) {
    answer = 0;
    return 0;
  }
  SUM_VobObject map;
  SUM_String text;
  if ((st = vermap(map)) == 0) st = SUM_NamedObject(map.vob(), map.dbid()).name(text);
  if (st) return failed(t, __LINE__, st);
  answer = strstr(text, "_in_progress") ? 1 : 0;
  return 0;
}
