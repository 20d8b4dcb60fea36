// sum_vob.cpp - SUM_Vob: identity, feature level and well-known objects of
// one repository, asked of the repository client library when needed.

#include "sum/sum_vob.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sum/sum_cache.h"
#include "sum/sum_msg.h"
#include "sum/sum_oid.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob_ver.h"

namespace {

// The feature level is asked by nearly every method: remembered per
// repository, and entered also while caching is off.
SUM_Cache<SUM_Vob, int>* flevel_cache = nullptr;

char name_ring[4][1024];
unsigned name_next = 0;

int failed(const SUM_Trace& t, int line, int status) {
  sum_trace_failure(t, line, status);
  return status;
}

}  // namespace

#define SUM_VOB_GUARD() \
  if (!m_handle) return SUM_LOG_INT_ERROR()

int SUM_Vob::construct_from_oid(const tbs_oid_s& oid, OidType type, SUM_Vob& out) {
  SUM_Trace t("SUM_Vob::construct_from_oid");
  if (tbs_oid_eq(&oid, &TBS_OID_NULL)) return SUM_LOG_INT_ERROR();
  vob_vob_h_t_struct* h = nullptr;
  int st;
  if (type == FAMILY) {
    int flag = 0;
    st = vob_ob_vob_oid_to_vobh(&oid, &h, &flag);
  } else {
    tbs_uuid_t uuid;
    tbs_oid_to_uuid(&oid, &uuid);
    st = vob_ob_register_replica(&uuid, TBS_OID_NULL, nullptr, nullptr, 0, &h);
  }
  if (st) return failed(t, __LINE__, st);
  out.m_handle = h;
  return 0;
}

int SUM_Vob::construct_from_handle(vob_vob_h_t_struct* handle, SUM_Vob& out) {
  if (!handle) return SUM_LOG_INT_ERROR();
  out.m_handle = handle;
  return 0;
}

int SUM_Vob::construct_from_pname_or_tag(const char* name, int flag, SUM_Vob& out) {
  SUM_Trace t("SUM_Vob::construct_from_pname_or_tag");
  if (!name) return SUM_LOG_INT_ERROR();
  vob_vob_h_t_struct* h = nullptr;
  int st = vob_resolve_vob(name, flag, &h);
  if (st) return failed(t, __LINE__, st);
  out.m_handle = h;
  return 0;
}

const char* SUM_Vob::any_name() const {
  char* buf = name_ring[name_next];
  name_next = (name_next + 1) % 4;
  if (!m_handle) {
    std::snprintf(buf, sizeof name_ring[0], "%s", "<null VOB>");
    return buf;
  }
  if (vob_ob_get_tag(m_handle, 0, 256, buf) == 0) return buf;
  SUM_Oid oid;
  tbs_oid_s& raw = oid;
  if (vob_ob_get_replica_oid(m_handle, &raw) == 0)
    std::snprintf(buf, sizeof name_ring[0], "vob:%s", static_cast<const char*>(oid.string()));
  else
    std::snprintf(buf, sizeof name_ring[0], "%s", "vob:???");
  return buf;
}

int SUM_Vob::tag(SUM_String& tag) const {
  SUM_Trace t("SUM_Vob::tag");
  SUM_VOB_GUARD();
  char buf[256];
  int st = vob_ob_get_tag(m_handle, 0, sizeof buf, buf);
  if (st) return failed(t, __LINE__, st);
  tag = buf;
  return 0;
}

int SUM_Vob::replica_oid(tbs_oid_s& oid) const {
  SUM_Trace t("SUM_Vob::replica_oid");
  SUM_VOB_GUARD();
  tbs_oid_s o;
  int st = vob_ob_get_replica_oid(m_handle, &o);
  if (st) return failed(t, __LINE__, st);
  oid = o;
  return 0;
}

int SUM_Vob::family_oid(tbs_oid_s& oid) const {
  SUM_Trace t("SUM_Vob::family_oid");
  SUM_VOB_GUARD();
  tbs_oid_s o;
  int st = vob_ob_get_vob_oid(m_handle, &o);
  if (st) return failed(t, __LINE__, st);
  oid = o;
  return 0;
}

int SUM_Vob::vob_type(vob_vob_type_t& type) const {
  SUM_Trace t("SUM_Vob::vob_type");
  SUM_VOB_GUARD();
  vob_vob_type_t v = 0;
  int st = vob_ob_get_vob_type(m_handle, &v);
  if (st) return failed(t, __LINE__, st);
  type = v;
  return 0;
}

int SUM_Vob::is_sum_pvob(int& answer) const {
  SUM_Trace t("SUM_Vob::is_sum_pvob");
  vob_vob_type_t v = 0;
  int st = vob_type(v);
  if (st) return failed(t, __LINE__, st);
  answer = v == VOB_TYPE_PROJECT ? 1 : 0;
  return 0;
}

int SUM_Vob::is_replicated(int& answer) const {
  SUM_Trace t("SUM_Vob::is_replicated");
  SUM_VOB_GUARD();
  int a = 0;
  int st = vob_ob_is_replicated(m_handle, &a);
  if (st) return failed(t, __LINE__, st);
  answer = a;
  return 0;
}

int SUM_Vob::feature_level(int& level) const {
  SUM_Trace t("SUM_Vob::feature_level");
  SUM_VOB_GUARD();
  int l = 0;
  // Outside every cache scope nothing entered would stay valid (each enter
  // would empty the table again); the repository library keeps the level
  // for its read.
  if (!SUM_CacheControl::token()) {
    int st = vob_ob_get_feature_level(m_handle, &l);
    if (st) return failed(t, __LINE__, st);
    level = l;
    return 0;
  }
  if (!flevel_cache) flevel_cache = new SUM_Cache<SUM_Vob, int>(SUM_String("Vob_to_flevel"), 1);
  if (flevel_cache->lookup(*this, l)) {
    level = l;
    return 0;
  }
  int st = vob_ob_get_feature_level(m_handle, &l);
  if (st) return failed(t, __LINE__, st);
  flevel_cache->enter(*this, l);
  level = l;
  return 0;
}

int SUM_Vob::is_feature_level_lt(const int& level, int& answer) const {
  SUM_Trace t("SUM_Vob::is_feature_level_lt");
  int l = 0;
  int st = feature_level(l);
  if (st) {
    imsg_print(6, _sum_sum_msg_table_adr(), 51);
    return failed(t, __LINE__, st);
  }
  answer = l < level ? 1 : 0;
  return 0;
}

int SUM_Vob::is_feature_level_ge(const int& level, int& answer) const {
  SUM_Trace t("SUM_Vob::is_feature_level_ge");
  int lt = 0;
  int st = is_feature_level_lt(level, lt);
  if (st) return failed(t, __LINE__, st);
  answer = lt ? 0 : 1;
  return 0;
}

int SUM_Vob::supports_fc_objs() const {
  SUM_Trace t("SUM_Vob::supports_fc_objs");
  int lt = 1;
  if (is_feature_level_lt(7, lt)) return 0;
  return lt ? 0 : 1;
}

int SUM_Vob::admin_vob(SUM_Vob& out, int) const {
  SUM_Trace t("SUM_Vob::admin_vob");
  SUM_VOB_GUARD();
  int count = 0;
  vob_vob_h_t_struct** admins = nullptr;
  int st = vob_ob_get_admin_vobs(m_handle, 0, 0, &count, &admins);
  if (st == 0 && count > 0) out = SUM_Vob(admins[0]);
  std::free(admins);
  if (st) return failed(t, __LINE__, st);
  return count > 0 ? 0 : SUM_NOT_FOUND;
}

int SUM_Vob::wk_obj(vob_wkobj_t number, unsigned int& dbid) const {
  SUM_VOB_GUARD();
  uint32_t d = 0;
  int st = vob_ob_get_wk_obj(m_handle, number, &d);
  if (st) return st;
  dbid = d;
  return 0;
}
