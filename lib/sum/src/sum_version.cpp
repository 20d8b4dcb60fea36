// sum_version.cpp - SUM_Element and SUM_Version over the repository client
// library.

#include "sum/sum_version.h"

#include "sum/sum_activity.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

#define SUM_OBJ_GUARD() \
  if (is_null()) return SUM_LOG_INT_ERROR()

SUM_Element SUM_Element::convert(const SUM_VobObject& object) {
  vob_mtype_t m = 0;
  if (object.is_null() || object.metatype(m)) return SUM_Element();
  if (m != 2 && m != 4 && m != 5) return SUM_Element();
  return SUM_Element(object.vob(), object.dbid());
}

int SUM_Element::is_crde(int& answer) const {
  SUM_Trace t("SUM_Element::is_crde");
  return has_hyperlink(VOB_WKOBJ_HLTYPE_COMP_ROOT, 0, answer);
}

int SUM_Version::element(SUM_Element& out) const {
  SUM_OBJ_GUARD();
  if (!m_element.is_null()) {
    out = m_element;
    return 0;
  }
  uint32_t e = 0;
  int st = vob_ver_get_elem(vob().handle(), dbid(), &e);
  if (st) return st;
  out = SUM_Element(vob(), e);
  return 0;
}

int SUM_Version::activity(SUM_Activity& out) const {
  SUM_Trace t("SUM_Version::activity");
  SUM_OBJ_GUARD();
  SUM_VobObject from;
  int st = single_hyperlinked_object(VOB_WKOBJ_HLTYPE_CHANGE_SET, from, 0);
  if (st) return st;
  out = SUM_Activity::convert(from);
  return out.is_null() ? SUM_NOT_FOUND : 0;
}

int SUM_Version::is_checked_out(int& answer) const {
  SUM_OBJ_GUARD();
  int a = 0;
  int st = vob_ver_is_checked_out(vob().handle(), dbid(), &a);
  if (st) return st;
  answer = a ? 1 : 0;
  return 0;
}

int SUM_Version::version_number(unsigned& number) const {
  SUM_OBJ_GUARD();
  int32_t n = 0;
  int st = vob_ver_get_ver_num(vob().handle(), dbid(), &n);
  if (st) return st;
  number = static_cast<unsigned>(n);
  return 0;
}

int SUM_Version::pred_version_number(unsigned& number) const {
  SUM_OBJ_GUARD();
  uint32_t pred = 0;
  int st = vob_ver_get_pred_ver(vob().handle(), dbid(), &pred);
  if (st) return st;
  return SUM_Version(vob(), pred).version_number(number);
}
