// sum_plevel.cpp - SUM_PLevel: the promotion levels of a project repository
// read from and written to its promotion-level attribute type, and the
// order of two levels.

#include "sum/sum_plevel.h"

#include <string>
#include <vector>

#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_oid.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

const char* const kTexts[1] = {"Promotion level %s not found.\n"};
const uint16_t kNumbers[1] = {1};
const imsg_catalog_t kCatalog = {"sum_lib", "sum/plevel", 10, 1, kTexts, kNumbers};

enum { MSG_NOT_FOUND = 0 };
enum { SUM_MSG_NOT_PVOB = 40 };  // "Operation not valid in non-WKF project VOB.\n"

int failed(const SUM_Trace& t, int line, int status) {
  sum_trace_failure(t, line, status);
  return status;
}

// 0 when the repository is a project repository, else 1001 after the
// error (or the failing status).
int require_pvob(const SUM_Vob& vob) {
  int pvob = 0;
  int st = vob.is_sum_pvob(pvob);
  if (st) return st;
  if (!pvob) {
    imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), SUM_MSG_NOT_PVOB);
    return SUM_FAILED;
  }
  return 0;
}

// The promotion-level attribute type's description, freed with the holder.
struct Info {
  vob_attype_info_t v{};
  ~Info() { vob_attype_free_info(&v); }
};

int read_info(const SUM_Vob& vob, Info& info) {
  unsigned attype = 0;
  int st = vob.wk_obj(VOB_WKOBJ_ATTYPE_PLEVEL, attype);
  if (st) return st;
  return vob_attype_get_info(vob.handle(), attype, nullptr, &info.v);
}

SUM_String text_of(const vob_attr_value_t& v) {
  return SUM_String(v.s ? v.s : "", v.s ? v.len : 0);
}

}  // namespace

extern "C" const imsg_catalog_t* _sum_plevel_sum_msg_table_adr(void) {
  return &kCatalog;
}

int SUM_PLevel::get_plevels(const SUM_Vob& vob, SUM_PLevelList& levels) {
  SUM_Trace t("SUM_PLevel::get_plevels");
  if (vob.is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  int st = require_pvob(vob);
  if (st) return failed(t, __LINE__, st);
  Info info;
  st = read_info(vob, info);
  if (st) return failed(t, __LINE__, st);
  levels.clear();
  for (int i = 0; i < info.v.enum_count; i++)
    levels.append(SUM_PLevel(vob, text_of(info.v.enums[i]), 1));
  return 0;
}

int SUM_PLevel::set_plevels(const SUM_Vob& vob, const SUM_StringList& levels,
                            const SUM_String& default_level, const char* comment) {
  SUM_Trace t("SUM_PLevel::set_plevels");
  if (vob.is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  int st = require_pvob(vob);
  if (st) return failed(t, __LINE__, st);
  SUM_EventInfo ev(comment, vob, 0);
  // Names pass quoted, unchecked: the repository library decides what it
  // accepts as levels and default.
  std::vector<std::string> quoted;
  for (unsigned i = 0; i < levels.length(); i++)
    quoted.push_back(std::string("\"") + static_cast<const char*>(levels[i]) + "\"");
  std::vector<const char*> ptrs;
  for (const auto& q : quoted) ptrs.push_back(q.c_str());
  std::string def = std::string("\"") + static_cast<const char*>(default_level) + "\"";
  vob_attype_vinfo_t vinfo{};
  st = vob_attype_strs_to_vinfo("string", def.c_str(), nullptr, 0, nullptr, 0, ptrs.data(),
                                static_cast<int>(ptrs.size()), nullptr, &vinfo);
  unsigned attype = 0;
  if (st == 0) st = vob.wk_obj(VOB_WKOBJ_ATTYPE_PLEVEL, attype);
  if (st == 0) st = vob_attype_redefine(vob.handle(), attype, 0, 0, 0, 1, &vinfo, nullptr, ev);
  vob_attype_free_vinfo(&vinfo);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_PLevel::get_def_plevel(const SUM_Vob& vob, SUM_PLevel& level) {
  SUM_Trace t("SUM_PLevel::get_def_plevel");
  if (vob.is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  Info info;
  int st = read_info(vob, info);
  if (st) return failed(t, __LINE__, st);
  if (!info.v.deflt) return failed(t, __LINE__, SUM_NOT_FOUND);
  level = SUM_PLevel(vob, text_of(*info.v.deflt), 1);
  return 0;
}

int SUM_PLevel::construct_from_string(const SUM_String& name, const SUM_Vob& vob, int report,
                                      SUM_PLevel& level) {
  SUM_Trace t("SUM_PLevel::construct_from_string");
  SUM_PLevelList levels;
  if (get_plevels(vob, levels)) return failed(t, __LINE__, SUM_FAILED);
  for (unsigned i = 0; i < levels.length(); i++) {
    if (levels[i].m_name == name) {
      level = levels[i];
      return 0;
    }
  }
  level = SUM_PLevel(vob, name, 0);
  if (report) imsg_print(IMSG_ERROR, &kCatalog, MSG_NOT_FOUND, static_cast<const char*>(name));
  return SUM_NOT_FOUND;
}

int SUM_PLevel::compare(const SUM_PLevel& a, const SUM_PLevel& b, const SUM_PLevelList& levels) {
  SUM_Trace t("SUM_PLevel::compare");
  SUM_Oid fa, fb;
  tbs_oid_s& ra = fa;
  tbs_oid_s& rb = fb;
  if (a.m_vob.family_oid(ra) || b.m_vob.family_oid(rb) || fa != fb)
    return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  if (a == b) return 0;
  int pa = -1, pb = -1;
  for (unsigned i = 0; i < levels.length(); i++) {
    SUM_Oid fi;
    tbs_oid_s& ri = fi;
    if (levels[i].m_vob.family_oid(ri) || fi != fa) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
    if (levels[i] == a) pa = static_cast<int>(i);
    if (levels[i] == b) pb = static_cast<int>(i);
  }
  return pa > pb ? 1 : pa < pb ? -1 : 0;
}
