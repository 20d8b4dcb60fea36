// sum_event_info.cpp - SUM_EventInfo.

#include "sum/sum_event_info.h"

#include "sum/sum_trace.h"

SUM_EventInfo::SUM_EventInfo(const char* comment, const SUM_Vob& vob, vob_op_t op) {
  int st = vob_event_info_get_curr(vob.handle(), m_area, &m_record);
  // A repository that cannot fill the record: the process's own identity.
  if (st && !vob.is_null()) st = vob_event_info_get_curr(nullptr, m_area, &m_record);
  if (st == 0 && comment) m_record.comment = stg_area_strdup(m_area, comment);
  m_record.op = op;
}

void SUM_EventInfo::update_comment(const char* comment) {
  m_record.comment = comment ? stg_area_strdup(m_area, comment) : nullptr;
}

int SUM_EventInfo::set_event_op(vob_op_t op) {
  SUM_Trace t("SUM_EventInfo::set_event_op(event_op)");
  m_record.op = op;
  return 0;
}

int SUM_EventInfo::set_event_kind(vob_evkind_t kind) {
  SUM_Trace t("SUM_EventInfo::set_event_kind(evkind)");
  m_record.kind = kind;
  return 0;
}
