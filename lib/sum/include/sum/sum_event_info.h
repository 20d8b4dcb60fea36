// sum_event_info.h - SUM_EventInfo, the event record handed to every change
// of a repository: the client library's record, filled for the repository,
// with the comment copied into an area the record owns.
#pragma once

#include "sum/sum_stg_area.h"
#include "sum/sum_vob.h"
#include "vob/vob.h"

class SUM_EventInfo {
 public:
  SUM_EventInfo(const char* comment, const SUM_Vob& vob, vob_op_t op);
  ~SUM_EventInfo() = default;
  SUM_EventInfo(const SUM_EventInfo&) = delete;
  SUM_EventInfo& operator=(const SUM_EventInfo&) = delete;

  // The previous copy stays in the area until the record goes.
  void update_comment(const char* comment);
  int set_event_op(vob_op_t op);
  int set_event_kind(vob_evkind_t kind);

  vob_event_info_t* record() { return &m_record; }
  const vob_event_info_t& info() const { return m_record; }
  operator vob_event_info_t*() { return &m_record; }

 private:
  vob_event_info_t m_record{};  // first: handed to the library by address
  SUM_StgArea m_area;
};
