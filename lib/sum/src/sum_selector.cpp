// sum_selector.cpp - selectors of method objects by OID, and their
// resolution (see sum_selector.h).
#include "sum_selector.h"

#include <cstring>

#include "sum/sum_oid.h"
#include "sum_int_error.h"
#include "vob/vob_wkf_bl.h"

int sum__oid_selector(const SUM_VobObject& object, SUM_String& out) {
  SUM_String usel;
  int st = object.univ_selector(usel);
  if (st) return st;
  int at = usel.Find('@');
  int colon = usel.Find(':');
  tbs_oid_s oid;
  if ((st = object.oid(oid)) != 0) return st;
  char text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&oid, text, sizeof text);
  SUM_String kind = colon > 0 && (at < 0 || colon < at) ? usel.Left(colon) : SUM_String("oid");
  out = kind == "oid" ? SUM_String() : kind + ":";
  out += "oid:";
  out += text;
  if (at >= 0) out += usel.Mid(at);
  return 0;
}

int sum__resolve_vob_part(const char* vob_part, const SUM_Vob& scope, SUM_Vob& out) {
  vob_vob_h_t_struct* h = nullptr;
  int st;
  if (!vob_part || !*vob_part) {
    if (scope.is_null()) return SUM_NOT_FOUND;
    out = scope;
    return 0;
  }
  if (std::strncmp(vob_part, "vobuuid:", 8) == 0) {
    tbs_uuid_t uuid;
    if (tbs_str_to_uuid(vob_part + 8, &uuid)) return SUM_INT_ERROR;
    tbs_oid_t family;
    tbs_uuid_to_oid(&uuid, &family);
    int flag = 0;
    st = vob_ob_vob_oid_to_vobh(&family, &h, &flag);
  } else {
    st = vob_resolve_vob(vob_part, 0, &h);
  }
  if (st) return st;
  out = SUM_Vob(h);
  return 0;
}

int sum__lookup_object_part(const SUM_Vob& vob, vob_objsel_kind_t kind, const char* object_part,
                            unsigned& dbid, vob_mtype_t* mtype) {
  const char* text = object_part;
  if (kind != VOB_OBJSEL_OID) {
    if (std::strncmp(object_part, "oid:", 4) != 0) return SUM_INT_ERROR;
    text += 4;
  }
  SUM_Oid oid;
  if (SUM_Oid::construct_from_string(text, oid)) return SUM_INT_ERROR;
  uint32_t id = 0;
  if (mtype) {
    // The object and its kind in one read; any failure but "none" is told
    // by the lookup alone, as when the kind is asked afterwards.
    *mtype = 0;
    vob_mtype_t m = 0;
    int st = vob_obj_oid_get_mtype(vob.handle(), &oid, &id, &m);
    if (st == 0) {
      dbid = id;
      *mtype = m;
      return 0;
    }
    if (st == VOB_ST_NOT_FOUND) return st;
  }
  int st = vob_obj_oid_to_dbid(vob.handle(), &oid, &id);
  if (st) return st;
  dbid = id;
  return 0;
}
