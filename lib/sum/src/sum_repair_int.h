// sum_repair_int.h - what the metadata scanners share inside libsum.
#pragma once

#include "sum/sum_repair.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"

// Hyperlink types of this repository layer that the scanners read.
enum {
  REPAIR_HLT_CHANGE = 25,
  REPAIR_HLT_GUARD = 26,
  REPAIR_HLT_FOUNDATION = 32,
  REPAIR_HLT_ROOT_DIR = 66,
  REPAIR_HLT_USE_BASELINE = 67,
  REPAIR_HLT_BL_LBTYPE = 69
};

// The hyperlinks of the type leaving (direction 1) or arriving at (0) the
// object; a repository without that type has none.
int sum_repair_hlinks(const SUM_VobObject& object, vob_wkobj_t type, int direction,
                      SUM_HyperlinkList& out);
// Traces a failed call at level 1 and returns its status.
int sum_repair_failed(const SUM_Trace& trace, int line, int status);
