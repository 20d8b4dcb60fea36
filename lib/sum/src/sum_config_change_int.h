// sum_config_change_int.h - what the units of the new-configuration code
// share: the indexes of the catalog "sum/config_change" and the helpers
// that print its messages and report failed steps.
#pragma once

#include "ks/imsg.h"
#include "sum/sum_config_change.h"
#include "sum/sum_trace.h"

// Indexes of "sum/config_change" (sum_config_change_msg.cpp).
enum {
  // SUM_ConfigChange, status_ok by kind.
  CC_OK_NOT_CHANGING = 0,
  CC_OK_ADDING,
  CC_OK_REMOVING,
  CC_OK_ADVANCING,
  CC_OK_REVERTING,
  CC_OK_SWITCHING,
  // SUM_ConfigChange refusals, statuses 1 to 11, 16 and 17.
  CC_BL_NOT_LABELED,
  CC_BL_CREATED_IN_STREAM,
  CC_DEV_STREAM_NEEDS_PARENT_BL,
  CC_INT_STREAM_NEEDS_INT_BL,
  CC_REMOVE_MAYBE_MODIFIED_IN_PROJECT,
  CC_REMOVE_MODIFIED_IN_STREAM,
  CC_REVERT_MAYBE_CHANGED_IN_PROJECT,
  CC_REVERT_CHANGED_IN_STREAM,
  CC_SWITCH_MAYBE_CHANGED_IN_PROJECT,
  CC_SWITCH_CHANGED_IN_STREAM,
  CC_BL_NOT_FROM_PARENT,
  CC_NOT_APPROPRIATE_ANCESTOR,
  CC_NOT_ANCESTOR,
  // SUM_RecommendChange, status_ok by kind, then its refusals 1 to 5.
  RC_OK_NOT_CHANGING,
  RC_OK_ADDING,
  RC_OK_REMOVING,
  RC_OK_CHANGING,
  RC_NOT_ON_STREAM,
  RC_NOT_CONTAINING_CURRENT,
  RC_NOT_FROM_FOUNDATION_OR_PROJECT,
  RC_NOT_APPROPRIATE_ANCESTOR,
  RC_NOT_ANCESTOR,
  // The configuration's own errors and warnings.
  NC_NO_CURRENT_FOUNDATION,
  NC_FOUNDATION_UNAVAILABLE,
  NC_NO_CURRENT_CLOSURE,
  NC_LOOKUP_CURRENT,
  NC_NO_NEW_CLOSURE,
  NC_BL_IN_PROGRESS,
  NC_LOOKUP_NEW,
  NC_CANT_REMOVE,
  NC_NO_CURRENT_REC,
  NC_NO_CURRENT_REC_CLOSURE,
  NC_NO_NEW_REC_CLOSURE,
  NC_CANT_RECOMMEND,
  NC_REC_REMOVING_WARNING,
  SUM_CONFIG_CHANGE_MSG_COUNT
};

extern "C" const imsg_catalog_t* _sum_config_change_sum_msg_table_adr(void);

namespace sum_cc {

// Prints a message of the catalog with kind error (or the kind given).
void error(int index, const char* a = nullptr, const char* b = nullptr);
void print(int kind, int index, const char* a = nullptr, const char* b = nullptr);

// The trace line of a failed step, then the status.
inline int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

// WKF_OVERRIDE_TIMELINE_COMPARISON is "true", in any case.
bool override_timeline_comparison();

// A name for messages: the object's name, else any name.
SUM_String name_of(const SUM_NamedObject& o);

}  // namespace sum_cc
