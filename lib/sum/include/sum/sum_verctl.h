// sum_verctl.h - the merge engine's version-control callback as the
// activities drive it when they check in or undo a whole change set.  The
// merge engine (libcmd) owns the record and its calls; libsum cannot link
// it, so it reaches them through this seam, which the engine fills with
// its own cmd_findmerge_invoke_verctl_cb, cmd_findmerge_invokeall_verctl_cb
// and cmd_findmerge_sort_cset once it is linked (sum_set_verctl_seam).
// Until then a record with no callback is told nothing, and keys keep the
// change set's order.
#pragma once

#include <cstdint>

#include "vob/vob.h"

// Operation kinds and phases of the callback.
enum { SUM_VERCTL_CHECKIN = 2, SUM_VERCTL_UNCHECKOUT = 3 };
enum {
  SUM_VERCTL_VERSION_KNOWN = 0,
  SUM_VERCTL_PATH_KNOWN = 1,
  SUM_VERCTL_FAILED = 2,
  SUM_VERCTL_SUCCEEDED = 3,
  SUM_VERCTL_DONE = 4
};

// One version of a change set to act on.
struct fcset_key_t {
  vob_vob_h_t_struct* vob;
  uint32_t elem;
  uint32_t ver;
  vob_mtype_t mtype;  // the version's
};

// The callback's information block, filled before each call.
struct cmd_findmerge_verctl_info_t {
  uint32_t context;  // the record's own word, passed back unchanged
  int kind;
  int phase;
  vob_vob_h_t_struct* vob;
  uint32_t ver;
  const char* path;
  uint32_t elem;
  vob_mtype_t mtype;
};

// The caller's record; the callback's non-zero answer asks to stop.
struct cmd_findmerge_cb {
  cmd_findmerge_verctl_info_t info;
  int (*verctl)(cmd_findmerge_verctl_info_t* info, void* data);
  void* data;
};

struct SUM_VerctlSeam {
  int (*invoke)(cmd_findmerge_cb* cb, int kind, int phase);
  int (*invokeall)(cmd_findmerge_cb* cb, uint32_t context, int kind, int phase,
                   vob_vob_h_t_struct* vob, uint32_t ver, const char* path, uint32_t elem,
                   vob_mtype_t mtype);
  void (*sort)(fcset_key_t* keys, int count);
};

// Installs the engine's calls (null puts back the default ones).
void sum_set_verctl_seam(const SUM_VerctlSeam* seam);
