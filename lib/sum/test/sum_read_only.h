// sum_read_only.h - turns a stream of a test into a read-only one, as if it
// had been made without a branch type (its branch-type link goes), and back.
#pragma once

#include "sum/sum_stream.h"
#include "sum/sum_vob_object.h"
#include "vob/vob_wkf.h"

// 0 or the status; *was (when given) gets the branch type taken away.
inline int sum_test_make_read_only(const SUM_Stream& s, SUM_BranchType* was = nullptr) {
  SUM_BranchType brtype;
  int st = s.branch_type(brtype);
  if (st) return st;
  if (was) *was = brtype;
  return s.remove_hyperlink_to(brtype, VOB_WKOBJ_HLTYPE_STREAM_BRTYPE, nullptr, "");
}

inline int sum_test_give_back_brtype(const SUM_Stream& s, const SUM_BranchType& brtype) {
  vob_event_info_t ev{};
  uint32_t hl = 0;
  return vob_wkf_stream_bind_brtype(s.vob().handle(), s.dbid(), brtype.vob().handle(),
                                    brtype.dbid(), &ev, &hl);
}
