// sum_verctl.h - the merge engine's calls that an activity makes when it
// checks in or undoes a whole change set: the version-control steps told to
// the caller's callback record and the change-set sort.
//
// The record is the merge engine's own cmd_findmerge_cb (cmd/cmd_findmerge.h
// of libcmd): libsum knows it by name only, never reads or writes a word of
// it, and hands it to the engine's calls.  libcmd links libsum, so libsum
// cannot link libcmd back: libcmd installs its calls here when it is loaded
// and takes them back when it is unloaded (sum_set_verctl_seam).  Without
// libcmd no callback is told anything and keys keep the change set's order.
#pragma once

#include <cstdint>

#include "vob/vob.h"

struct cmd_findmerge_cb;  // the merge engine's callback record (libcmd)

// Operation kinds (the record's success word) and phases (its step word).
enum { SUM_VERCTL_CHECKIN = 2, SUM_VERCTL_UNCHECKOUT = 3 };
enum {
  SUM_VERCTL_VERSION_KNOWN = 0,
  SUM_VERCTL_PATH_KNOWN = 1,
  SUM_VERCTL_FAILED = 2,
  SUM_VERCTL_SUCCEEDED = 3,
  SUM_VERCTL_DONE = 4
};

// One version of a change set to act on, field for field the merge
// engine's change-set key; filled by the activity, reordered by sort.
struct SUM_VerctlKey {
  vob_vob_h_t_struct* vob;  // the version's repository
  uint32_t elem;            // its element's dbid
  uint32_t ver;             // the version's dbid
  vob_mtype_t mtype;        // the version's metatype (3 for a directory version)
};

// What became of one version of a run (SUM_VerctlRun::one): inside a batch
// a failed change call dropped the batch's work; a version the batch cannot
// take waits for the next batch; stop ends the walk.
enum {
  SUM_VERCTL_ONE_OK = 0,
  SUM_VERCTL_ONE_FAILED = 1,
  SUM_VERCTL_ONE_CHANGE_FAILED = 2,
  SUM_VERCTL_ONE_NOT_IN_BATCH = 3,
  SUM_VERCTL_ONE_STOP = 4
};

// A run of versions the activity acts on in order, which the engine's batch
// driver may take in batches, each one change of the versions' repository:
// begin makes the batch afresh, one(k, in_batch) acts on version k inside
// the open batch or alone, end writes (keep) or drops the batch, non-zero
// when it was written or there was nothing to write.
struct SUM_VerctlRun {
  void* ctx;
  void (*begin)(void* ctx);
  int (*one)(void* ctx, int k, int in_batch);
  int (*end)(void* ctx, int keep);
};

// The merge engine's calls.  The two step calls fill the record's words and
// call its version-control procedure, answering its stop word (non-zero:
// stop); invokeall fills every step word, invoke only the kind and phase.
// run takes versions 0..count-1 of a run, in batches while nobody hears the
// record's steps one by one, and answers 1 when a version asked to stop.
struct SUM_VerctlSeam {
  int (*invoke)(cmd_findmerge_cb* cb, int kind, int phase);
  int (*invokeall)(cmd_findmerge_cb* cb, int kind, int phase, vob_vob_h_t_struct* vob, uint32_t ver,
                   const char* path, uint32_t elem, vob_mtype_t mtype);
  void (*sort)(SUM_VerctlKey* keys, int count);  // in place, the engine's order
  int (*run)(cmd_findmerge_cb* cb, int count, const SUM_VerctlRun* run);
};

// Installs a copy of the engine's calls (null, or a null entry, puts back
// the answer of no engine).  Called only while a library loads or unloads.
void sum_set_verctl_seam(const SUM_VerctlSeam* seam);
// The calls installed now (the answers of no engine when none is).
const SUM_VerctlSeam& sum_verctl_seam();
