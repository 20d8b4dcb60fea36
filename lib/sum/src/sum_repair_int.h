// sum_repair_int.h - what the metadata scanners share inside libsum.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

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

// The facts SUM_RepairControl::memo() keeps, each by repository handle and
// dbid.  A branch type's verdict is kept only when finding it printed
// nothing, so every finding is still printed wherever it was before.
struct SUM_RepairControl::Memo {
  struct Key {
    vob_vob_h_t_struct* vob;
    uint32_t dbid;
    bool operator==(const Key& o) const { return vob == o.vob && dbid == o.dbid; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.vob) ^
             (static_cast<size_t>(k.dbid) * 0x9e3779b97f4a7c15ull);
    }
  };
  struct Verdict {
    int found = 0;
    int how = 0;  // a HowStreamBroken
    SUM_Stream owner;
  };
  std::unordered_map<Key, uint32_t, KeyHash> branch_types;  // branch -> its type
  std::unordered_map<Key, Verdict, KeyHash> verdicts;       // branch type -> owner
  std::unordered_map<Key, SUM_Project, KeyHash> projects;   // stream -> its project
  std::unordered_set<Key, KeyHash> unbound;                 // projects bound to no tracker
};
