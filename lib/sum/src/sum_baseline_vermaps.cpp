// sum_baseline_vermaps.cpp - SUM_Vermap, a baseline's version map, over the
// repository library's version maps, and the labeling runs' callback.
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_event_info.h"
#include "sum/sum_trace.h"
#include "sum/sum_vermap.h"
#include "sum/sum_version.h"
#include "sum_int_error.h"
#include "sum_vermap_stubs.h"
#include "vob/vob_wkf_bl.h"

namespace {

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

}  // namespace

int sum_percent(int i, int n) {
  if (n <= 0) return 0;
  return static_cast<int>((i * 100.0) / n + 0.5);
}

int LabelBaselinesCb::invoke(const SUM_Baseline& baseline, int pass, SumOpStatus status,
                             int percent) {
  m_baseline = &baseline;
  m_pass = pass;
  m_status = status;
  m_percent = percent;
  int answer = 0;
  if (m_fn) m_fn(*this, answer);
  m_baseline = nullptr;
  return answer;
}

int sum_vermap_is_incremental(const SUM_VobObject& map, int& incremental) {
  return SUM_Vermap(map.vob(), map.dbid()).is_incremental(incremental);
}

SUM_Vermap SUM_Vermap::convert(const SUM_VobObject& object) {
  vob_mtype_t m;
  if (object.is_null() || object.metatype(m) != 0 || m != 20)  // a label type
    return SUM_Vermap();
  return SUM_Vermap(object.vob(), object.dbid());
}

int SUM_Vermap::is_incremental(int& answer) const {
  SUM_Trace t("SUM_Vermap::is_incremental");
  if (is_null()) return SUM_LOG_INT_ERROR();
  uint32_t base = 0;
  int st = vob_vermap_get_info(vob().handle(), dbid(), &answer, &base);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Vermap::lookup_version(const SUM_Element& element, SUM_Version& out) const {
  SUM_Trace t("SUM_Vermap::lookup_version");
  if (is_null() || element.is_null()) return SUM_LOG_INT_ERROR();
  // A map labels versions of its own repository only.
  if (element.vob() != vob()) return SUM_NOT_FOUND;
  uint32_t ver = 0;
  int st = vob_vermap_lookup_ver(vob().handle(), dbid(), element.dbid(), &ver);
  if (st) return st == SUM_NOT_FOUND ? st : failed(t, __LINE__, st);
  out = SUM_Version(element.vob(), ver, element);
  return 0;
}

int SUM_Vermap::create(const SUM_Vob& vob, const char* name, const SUM_Vermap& base,
                       const SUM_VersionList& versions, int base_is_initial, const char*,
                       const char* comment, void*, Callback, SUM_Vermap& out) {
  SUM_Trace t("SUM_Vermap::create");
  if (vob.is_null() || !name || !*name) return SUM_LOG_INT_ERROR();
  if (!base_is_initial && !base.is_null() && base.vob() != vob) return SUM_LOG_INT_ERROR();
  std::vector<uint32_t> vers, elems;
  vers.reserve(versions.length());
  elems.reserve(versions.length());
  for (unsigned i = 0; i < versions.length(); i++) {
    // Versions of another repository cannot carry this map's label.
    if (versions[i].vob() != vob) return SUM_LOG_INT_ERROR();
    vers.push_back(versions[i].dbid());
    // The element a version came with (0: the repository reads it).
    elems.push_back(versions[i].known_element());
  }
  SUM_EventInfo event(comment, vob, VOB_OP_NONE);
  uint32_t made = 0;
  int st =
      vob_vermap_create_elems(vob.handle(), name, base_is_initial ? 0 : base.dbid(), vers.data(),
                              elems.data(), static_cast<int>(vers.size()), event, &made);
  if (st) return failed(t, __LINE__, st);
  out = SUM_Vermap(vob, made);
  return 0;
}

int SUM_Vermap::promote(const char*, const char* comment, void*, Callback) const {
  SUM_Trace t("SUM_Vermap::promote");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_EventInfo event(comment, vob(), VOB_OP_NONE);
  int st = vob_vermap_promote(vob().handle(), dbid(), event);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Vermap::import_lbtype(const SUM_VobObject& lbtype, const char*, const SUM_Component&,
                              const char*, const char* comment, SUM_Vermap& out) {
  SUM_Trace t("SUM_Vermap::import_lbtype");
  if (lbtype.is_null()) return SUM_LOG_INT_ERROR();
  SUM_EventInfo event(comment, lbtype.vob(), VOB_OP_NONE);
  uint32_t map = 0;
  int st = vob_vermap_import_lbtype(lbtype.vob().handle(), lbtype.dbid(), event, &map);
  if (st) return failed(t, __LINE__, st);
  out = SUM_Vermap(lbtype.vob(), map);
  return 0;
}

int SUM_Vermap::export_lbtype(const char*, const char* comment) const {
  SUM_Trace t("SUM_Vermap::export_lbtype");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_EventInfo event(comment, vob(), VOB_OP_NONE);
  int st = vob_vermap_export(vob().handle(), dbid(), event);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Vermap::destroy(const char*, const char* comment) const {
  SUM_Trace t("SUM_Vermap::destroy");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_EventInfo event(comment, vob(), VOB_OP_NONE);
  int st = vob_vermap_delete(vob().handle(), dbid(), event);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Vermap::ok_to_destroy(int& ok) const {
  SUM_Trace t("SUM_Vermap::ok_to_destroy");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int st = vob_vermap_check_delete(vob().handle(), dbid(), &ok);
  if (st) return failed(t, __LINE__, st);
  if (!ok) {
    SUM_String n;
    name(n);
    imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_CANNOT_REMOVE_VERMAP,
               static_cast<const char*>(n));
  }
  return 0;
}

int SUM_Vermap::modmaster_blocked(int& blocked) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  blocked = 0;
  return 0;
}
