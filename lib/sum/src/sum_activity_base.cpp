// sum_activity_base.cpp - SUM_ActivityBase: process variables on either
// storage scheme and the older activity record.

#include "sum/sum_activity_base.h"

#include "sum/sum_event_info.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"

#define SUM_OBJ_GUARD() \
  if (is_null()) return SUM_LOG_INT_ERROR()

SUM_ActivityBase& SUM_ActivityBase::operator=(const SUM_ActivityBase& other) {
  if (this == &other) return *this;
  drop_info();
  SUM_NamedObject::operator=(other);
  return *this;
}

SUM_ActivityBase::~SUM_ActivityBase() {
  drop_info();
}

void SUM_ActivityBase::drop_info() const {
  vob_act_free_info(m_info);
  m_info = nullptr;
}

int SUM_ActivityBase::pvar(const char* name, SUM_String& value) const {
  SUM_Trace t("SUM_ActivityBase::pvar");
  SUM_OBJ_GUARD();
  if (!name) return SUM_LOG_INT_ERROR();
  char* v = nullptr;
  int st = vob().supports_fc_objs()
               ? vob_obj_get_process_var(vob().handle(), dbid(), name, nullptr, &v)
               : vob_act_get_process_var(vob().handle(), dbid(), name, nullptr, &v);
  if (st == SUM_NOT_FOUND) {
    value = "";
    return 0;
  }
  if (st) return st;
  value = v;
  stg_free(v);
  return 0;
}

int SUM_ActivityBase::pvar_exists(const char* name, int& exists) const {
  SUM_OBJ_GUARD();
  if (!name) return SUM_LOG_INT_ERROR();
  char* v = nullptr;
  int st = vob_obj_get_process_var(vob().handle(), dbid(), name, nullptr, &v);
  stg_free(v);
  if (st && st != SUM_NOT_FOUND) return st;
  exists = st == 0 ? 1 : 0;
  return 0;
}

int SUM_ActivityBase::set_pvar(const char* name, const char* value, vob_op_t op,
                               const char* comment) const {
  SUM_Trace t("SUM_ActivityBase::set_pvar");
  SUM_OBJ_GUARD();
  if (!name || !value) return SUM_LOG_INT_ERROR();
  SUM_EventInfo ev(comment, vob(), op);
  return vob().supports_fc_objs()
             ? vob_obj_set_process_var(vob().handle(), dbid(), name, value, ev)
             : vob_act_set_process_var(vob().handle(), dbid(), name, value, ev);
}

int SUM_ActivityBase::delete_pvar(const char* name, vob_op_t op) const {
  SUM_OBJ_GUARD();
  if (!name) return SUM_LOG_INT_ERROR();
  SUM_EventInfo ev(nullptr, vob(), op);
  return vob_obj_delete_process_var(vob().handle(), dbid(), name, ev);
}

const vob_act_info_t* SUM_ActivityBase::info(unsigned mask) const {
  if (is_null()) return nullptr;
  drop_info();
  int32_t count = 0;
  vob_act_info_t* got = nullptr;
  if (vob_act_get_info(vob().handle(), dbid(), mask, nullptr, &got, &count)) return nullptr;
  m_info = got;
  m_mod_count = static_cast<unsigned>(count);
  return m_info;
}

int SUM_ActivityBase::parent(SUM_ActivityBase& out) const {
  SUM_OBJ_GUARD();
  const vob_act_info_t* i = info(INFO_PARENT);
  if (!i) return SUM_FAILED;
  if (!i->parent) return SUM_NOT_FOUND;
  out = SUM_ActivityBase(vob(), i->parent);
  return 0;
}
