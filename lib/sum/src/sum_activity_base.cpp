// sum_activity_base.cpp - SUM_ActivityBase: process variables on either
// storage scheme and the older activity record.

#include "sum/sum_activity_base.h"

#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_trace.h"
#include "sum_id_iter.h"
#include "sum_int_error.h"
#include "vob/vob_info.h"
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

int SUM_ActivityBase::test_and_set_pvar(const char* name, const char* old_value,
                                        const char* new_value, vob_op_t op) const {
  SUM_Trace t("SUM_ActivityBase::test_and_set_pvar");
  SUM_OBJ_GUARD();
  if (!name || !new_value) return SUM_LOG_INT_ERROR();
  SUM_EventInfo ev(nullptr, vob(), op);
  return vob_obj_test_and_set_process_var(vob().handle(), dbid(), name, old_value, new_value, ev);
}

int SUM_ActivityBase::set_pvar_local(const char* name, const char* value, vob_op_t op,
                                     const char* comment) const {
  return set_pvar(name, value, op, comment);
}

int SUM_ActivityBase::delete_pvar_local(const char* name, vob_op_t op) const {
  return delete_pvar(name, op);
}

namespace {

// Operation codes go into event records from feature level 4 on.
vob_op_t op_at_level(const SUM_Vob& vob, vob_op_t op) {
  int lower = 0;
  return vob.is_feature_level_lt(4, lower) == 0 && lower ? 0 : op;
}

}  // namespace

#define SUM_NODE_GUARD() \
  if (is_null() || vob().supports_fc_objs()) return SUM_LOG_INT_ERROR()

SUM_ActivityBaseIter* SUM_ActivityBase::children() const {
  const unsigned id = dbid();
  auto read = [id](vob_vob_h_t_struct* h, vob_cursor_h_t_struct** c, int max, uint32_t* out,
                   int* n) { return vob_act_next_child_activities(h, id, c, max, out, n); };
  auto make = [](const SUM_Vob& v, unsigned d) { return SUM_ActivityBase(v, d); };
  const bool node = !is_null() && !vob().supports_fc_objs();
  if (!node) SUM_LOG_INT_ERROR();
  return new SUM_IdIter<SUM_ActivityBaseIter, SUM_ActivityBase>(vob(), read, make, false,
                                                                node ? 0 : SUM_INT_ERROR);
}

int SUM_ActivityBase::has_children(int& out) const {
  SUM_NODE_GUARD();
  out = 0;
  vob_cursor_h_t_struct* cursor = nullptr;
  uint32_t one = 0;
  int n = 0;
  int st = vob_act_next_child_activities(vob().handle(), dbid(), &cursor, 1, &one, &n);
  if (cursor) vob_ob_cursor_close(vob().handle(), &cursor);
  if (st) return SUM_FAILED;
  out = n > 0 ? 1 : 0;
  return 0;
}

int SUM_ActivityBase::title(SUM_String& out) const {
  SUM_NODE_GUARD();
  const vob_act_info_t* i = info(0x1);
  if (!i) return SUM_FAILED;
  out = i->title ? i->title : "";
  return 0;
}

int SUM_ActivityBase::set_title(const char* title, const char* comment, vob_op_t op) const {
  SUM_Trace t("SUM_ActivityBase::set_title");
  SUM_NODE_GUARD();
  SUM_EventInfo ev(comment, vob(), op);
  return vob_act_update(vob().handle(), dbid(), 0x1, title ? title : "", nullptr, 0, nullptr, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, ev);
}

int SUM_ActivityBase::set_display_name(const char* name, const char* comment) const {
  return set_title(name, comment, 0);
}

int SUM_ActivityBase::make_active(int& out, const char* text, const char* comment,
                                  vob_op_t op) const {
  SUM_Trace t("SUM_ActivityBase::make_active");
  SUM_NODE_GUARD();
  out = 0;
  SUM_EventInfo ev(comment, vob(), op);
  int st = vob_act_auto_trans_active(vob().handle(), dbid(), text, ev, &out);
  if (st) {
    char n[256] = "";
    if (name(n)) n[0] = '\0';
    imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), 5, n);
  }
  return st;
}

int SUM_ActivityBase::reparent(const SUM_ActivityBase& new_parent, const char* /*text*/,
                               const char* comment, vob_op_t op) const {
  SUM_Trace t("SUM_ActivityBase::reparent");
  SUM_NODE_GUARD();
  if (!is_reparent_ok()) return SUM_FAILED;
  if (new_parent.is_null() || new_parent.vob() != vob()) return SUM_LOG_INT_ERROR();
  SUM_EventInfo ev(comment, vob(), op_at_level(vob(), op));
  return vob_act_move(vob().handle(), dbid(), new_parent.dbid(), ev);
}

int SUM_ActivityBase::destroy_util(int flag, const char* text, const char* comment, vob_op_t op) {
  SUM_Trace t("SUM_ActivityBase::destroy_util");
  SUM_NODE_GUARD();
  int ok = 0;
  int st = ok_to_destroy(ok);
  if (st) return st;
  if (!ok) return SUM_FAILED;
  SUM_EventInfo ev(comment, vob(), op_at_level(vob(), op));
  return vob_act_delete(vob().handle(), dbid(), flag, 0, 0, text, ev);
}
