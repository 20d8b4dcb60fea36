// sum_vob.h - SUM_Vob, the method model's value for one open repository: a
// borrowed handle of the repository client library, never closed here.
#pragma once

#include "sum/sum_hashtab.h"
#include "sum/sum_list.h"
#include "sum/sum_string.h"
#include "tbs/oid.h"
#include "vob/vob.h"

class SUM_Vob {
 public:
  enum OidType { FAMILY = 0, REPLICA = 1 };

  SUM_Vob() = default;
  SUM_Vob(vob_vob_h_t_struct* handle) : m_handle(handle) {}
  SUM_Vob(const SUM_Vob&) = default;
  SUM_Vob& operator=(const SUM_Vob&) = default;
  virtual ~SUM_Vob() = default;

  static int construct_from_oid(const tbs_oid_s& oid, OidType type, SUM_Vob& out);
  static int construct_from_handle(vob_vob_h_t_struct* handle, SUM_Vob& out);
  static int construct_from_pname_or_tag(const char* name, int flag, SUM_Vob& out);

  int operator==(const SUM_Vob& o) const { return m_handle == o.m_handle ? 1 : 0; }
  int operator!=(const SUM_Vob& o) const { return m_handle != o.m_handle ? 1 : 0; }
  int is_null() const { return m_handle ? 0 : 1; }
  vob_vob_h_t_struct* const& handle() const { return m_handle; }

  // A printable name that never fails; the 4 most recent stay valid.
  const char* any_name() const;
  int tag(SUM_String& tag) const;
  int replica_oid(tbs_oid_s& oid) const;
  int family_oid(tbs_oid_s& oid) const;
  int vob_type(vob_vob_type_t& type) const;
  int is_sum_pvob(int& answer) const;
  int is_replicated(int& answer) const;

  int feature_level(int& level) const;
  int is_feature_level_lt(const int& level, int& answer) const;
  int is_feature_level_ge(const int& level, int& answer) const;
  int supports_fc_objs() const;

  int wk_obj(vob_wkobj_t number, unsigned int& dbid) const;
  // The repository's (first, direct) administrative repository; 1002 when
  // it has none (it is its own).  The flag is taken and unused.
  int admin_vob(SUM_Vob& out, int flag) const;

 private:
  vob_vob_h_t_struct* m_handle = nullptr;  // borrowed; null: the null VOB
};

template <>
struct SUM_HashKey<SUM_Vob> {
  static uint32_t hash(const SUM_Vob& k) {
    return SUM_HashKey<vob_vob_h_t_struct*>::hash(k.handle());
  }
  static int equal(const SUM_Vob& a, const SUM_Vob& b) { return a == b; }
};

SUM_DECLARE_LIST(SUM_VobList, SUM_Vob);
