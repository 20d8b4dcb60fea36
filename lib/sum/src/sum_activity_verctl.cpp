// sum_activity_verctl.cpp - an activity in views: setting it as a view's
// activity, and checking in or undoing the checkouts of its whole change
// set through the merge engine's version-control callback.  A version that
// fails does not stop the walk; the callback may.

#include <algorithm>
#include <cstring>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_verctl.h"
#include "sum_int_error.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

enum { MSG_UNABLE_CHECKIN = 43, MSG_UNABLE_UNCHECKOUT = 44 };
constexpr vob_mtype_t kDirElem = 2;
constexpr int kPathFlags = 0x700;

// No engine loaded: the record cannot be read here, so nobody is told and
// nothing asks to stop; the keys keep the change set's order.
int default_invoke(cmd_findmerge_cb*, int, int) {
  return 0;
}
int default_invokeall(cmd_findmerge_cb*, int, int, vob_vob_h_t_struct*, uint32_t, const char*,
                      uint32_t, vob_mtype_t) {
  return 0;
}
void default_sort(SUM_VerctlKey*, int) {}
// Each version alone.
int default_run(cmd_findmerge_cb*, int count, const SUM_VerctlRun* run) {
  for (int k = 0; k < count; k++)
    if (run->one(run->ctx, k, 0) == SUM_VERCTL_ONE_STOP) return 1;
  return 0;
}

constexpr SUM_VerctlSeam kDefaultSeam = {default_invoke, default_invokeall, default_sort,
                                         default_run};
// Written only while libcmd loads or unloads, never while a walk runs.
SUM_VerctlSeam g_seam = kDefaultSeam;

struct Walk {
  int kind;
  const char* tag;
  cmd_findmerge_cb& cb;
  int& stopped;
  int count_only;
  int& count;
  SUM_EventInfo& ev;
  int failed = 0;
};

// One version, its checkin or uncheckout inside the change of batch when
// one is open: a SUM_VERCTL_ONE_* word (stop: the walk is to end).
int one_version(Walk& w, const SUM_VerctlKey& k, vob_vob_h_t_struct* batch) {
  const SUM_VerctlSeam& s = g_seam;
  char path[1024] = "";
  auto stop = [&] {
    w.stopped = 1;
    s.invokeall(&w.cb, w.kind, SUM_VERCTL_DONE, k.vob, k.ver, path, k.elem, k.mtype);
    return SUM_VERCTL_ONE_STOP;
  };
  auto fail = [&](bool path_made) {
    if (path_made &&
        s.invokeall(&w.cb, w.kind, SUM_VERCTL_FAILED, k.vob, k.ver, path, k.elem, k.mtype)) {
      w.stopped = 1;
      return SUM_VERCTL_ONE_STOP;
    }
    s.invokeall(&w.cb, w.kind, SUM_VERCTL_DONE, k.vob, k.ver, path, k.elem, k.mtype);
    return SUM_VERCTL_ONE_FAILED;
  };
  auto done = [&] {
    s.invokeall(&w.cb, w.kind, SUM_VERCTL_DONE, k.vob, k.ver, path, k.elem, k.mtype);
    return SUM_VERCTL_ONE_OK;
  };

  uint32_t branch = 0;
  if (vob_ver_get_branch(k.vob, k.ver, &branch)) return fail(false);
  if (s.invokeall(&w.cb, w.kind, SUM_VERCTL_VERSION_KNOWN, k.vob, k.ver, path, k.elem, k.mtype))
    return stop();
  if (vob_obj_to_pname_flags(k.vob, k.elem, w.tag, kPathFlags, sizeof path, path))
    return fail(false);
  if (s.invokeall(&w.cb, w.kind, SUM_VERCTL_PATH_KNOWN, k.vob, k.ver, path, k.elem, k.mtype))
    return stop();
  int co = 0;
  if (vob_ver_is_checked_out(k.vob, k.ver, &co)) return fail(true);
  if (!co) return done();
  if (w.count_only) {
    w.count++;
    return done();
  }
  int st = 0;
  if (w.kind == SUM_VERCTL_CHECKIN) {
    uint32_t newver = 0;
    st = vob_utl_checkin(k.vob, path, nullptr, k.elem, branch, w.tag, 0, 0, 0, 0, 1, 0, w.ev,
                         &newver);
    // A failure that dropped the batch's work has the version done again
    // alone, after those before it, so that its steps are those of one at
    // a time.
    if (st && batch && vob_change_dropped(batch)) return SUM_VERCTL_ONE_CHANGE_FAILED;
    if (st) imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), MSG_UNABLE_CHECKIN, path);
  } else {
    st = vob_utl_uncheckout_srfm(k.vob, path, k.elem, branch, 0, 0, w.tag, w.ev);
    if (st) imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), MSG_UNABLE_UNCHECKOUT, path);
  }
  if (st) return fail(true);
  if (s.invoke(&w.cb, w.kind, SUM_VERCTL_SUCCEEDED)) return stop();
  return done();
}

// The checkins of a run of versions, in batches when the engine's driver
// makes them: each batch one change of the versions' repository, and the
// records of its checkins in the view's activity one change of the
// activity's repository, written after it (as each checkin's record follows
// its own write).
struct CheckinRun {
  Walk& w;
  const std::vector<SUM_VerctlKey>& keys;  // taken from the end
  std::vector<char> failed;                // by version of the run, kept across redone batches
  vob_vob_h_t_struct* vob = nullptr;       // the open batch's repository
  uint32_t elem = 0;                       // an element of the batch

  const SUM_VerctlKey& key(int k) const { return keys[keys.size() - 1 - static_cast<size_t>(k)]; }

  // A batch holds the repository's write lock: never while a trigger (whose
  // actions write the repository) watches checkins.
  static bool can_open(vob_vob_h_t_struct* v) {
    int watched = 1;
    if (vob_trig_watched(v, VOB_TRIG_OP_CHECKIN, &watched) != 0 || watched) return false;
    return vob_change_begin(v) == 0;
  }

  static void begin(void* ctx) {
    auto* r = static_cast<CheckinRun*>(ctx);
    r->vob = nullptr;
    r->elem = 0;
  }

  static int one(void* ctx, int k, int in_batch) {
    auto* r = static_cast<CheckinRun*>(ctx);
    const SUM_VerctlKey& key = r->key(k);
    r->failed[static_cast<size_t>(k)] = 0;
    if (in_batch) {
      if (r->vob && r->vob != key.vob) return SUM_VERCTL_ONE_NOT_IN_BATCH;
      if (!r->vob) {
        if (!can_open(key.vob)) return SUM_VERCTL_ONE_NOT_IN_BATCH;
        r->vob = key.vob;
        r->elem = key.elem;
      }
    }
    const int st = one_version(r->w, key, in_batch ? r->vob : nullptr);
    if (st == SUM_VERCTL_ONE_FAILED) r->failed[static_cast<size_t>(k)] = 1;
    return st;
  }

  static int end(void* ctx, int keep) {
    auto* r = static_cast<CheckinRun*>(ctx);
    vob_vob_h_t_struct* const v = r->vob;
    r->vob = nullptr;
    if (!v) return 1;
    // The checkins' records follow the write in one change of their
    // activity's repository, its change set read and written once.  Their
    // versions' ends here were made with the checkouts' records and are
    // only read, so no change of this repository goes around them.  A
    // record left behind by a failed write is repaired at the checkin's
    // verification, as after a kill between the two writes.
    vob_vob_h_t_struct* records = nullptr;
    uint32_t act = 0;
    if (keep && vob_utl_elem_get_view_activity(v, r->elem, r->w.tag, &records, &act) != 0)
      records = nullptr;
    if (records == v || (records && vob_change_begin(records) != 0)) records = nullptr;
    if (records) vob_change_gather_csets(records);
    const bool ok = vob_change_end(v, keep) == 0 || !keep;
    if (records && vob_change_end(records, 1) != 0)
      imsg_print(IMSG_ERROR, nullptr, -1,
                 "The checkins could not be recorded in the view's activity.\n");
    return ok ? 1 : 0;
  }
};

void walk(Walk& w, std::vector<SUM_VerctlKey>& keys) {
  for (size_t i = keys.size(); i-- > 0;) {
    const int st = one_version(w, keys[i], nullptr);
    if (st == SUM_VERCTL_ONE_FAILED) w.failed = 1;
    if (st == SUM_VERCTL_ONE_STOP) return;
  }
}

// The file checkins of a change set go through the engine's batch driver;
// directories, whose checkins name the files' versions, one at a time.
void walk_files(Walk& w, std::vector<SUM_VerctlKey>& keys) {
  if (w.kind != SUM_VERCTL_CHECKIN || w.count_only || keys.size() < 2) {
    walk(w, keys);
    return;
  }
  CheckinRun r{w, keys, std::vector<char>(keys.size(), 0)};
  const SUM_VerctlRun run = {&r, CheckinRun::begin, CheckinRun::one, CheckinRun::end};
  g_seam.run(&w.cb, static_cast<int>(keys.size()), &run);
  for (char f : r.failed)
    if (f) w.failed = 1;
}

}  // namespace

void sum_set_verctl_seam(const SUM_VerctlSeam* seam) {
  g_seam = kDefaultSeam;
  if (!seam) return;
  if (seam->invoke) g_seam.invoke = seam->invoke;
  if (seam->invokeall) g_seam.invokeall = seam->invokeall;
  if (seam->sort) g_seam.sort = seam->sort;
  if (seam->run) g_seam.run = seam->run;
}

const SUM_VerctlSeam& sum_verctl_seam() {
  return g_seam;
}

// ---- views ----

int SUM_View::construct_from_tag(const char* tag, SUM_View& out) {
  if (!tag || !*tag) return SUM_NOT_FOUND;
  out.m_tag = tag;
  return 0;
}

int SUM_View::tag(SUM_String& out, int) const {
  if (is_null()) return SUM_NOT_FOUND;
  out = m_tag;
  return 0;
}

int SUM_Activity::set_activity(const SUM_View& view, const char* comment, int flag) const {
  if (is_null() || view.is_null()) return SUM_LOG_INT_ERROR();
  return view.set_activity(*this, comment, flag, 0);
}

// ---- the change set through the callback ----

int SUM_Activity::checkin(const SUM_View& view, cmd_findmerge_cb& callbacks, int& stopped,
                          const char* comment, int count_only, int* count) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  stopped = 0;
  int n = 0;
  int st = change_set_verctl(SUM_VERCTL_CHECKIN, view, callbacks, stopped, comment, count_only, n);
  if (count) *count = n;
  return st;
}

int SUM_Activity::uncheckout(const SUM_View& view, cmd_findmerge_cb& callbacks, int& stopped,
                             const char* comment, int count_only, int* count) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  stopped = 0;
  int n = 0;
  int st =
      change_set_verctl(SUM_VERCTL_UNCHECKOUT, view, callbacks, stopped, comment, count_only, n);
  if (count) *count = n;
  return st;
}

int SUM_Activity::change_set_verctl(int kind, const SUM_View& view, cmd_findmerge_cb& callbacks,
                                    int& stopped, const char* comment, int count_only,
                                    int& count) const {
  SUM_Trace t("SUM_Activity::change_set_verctl");
  if (is_null() || view.is_null()) return SUM_LOG_INT_ERROR();
  SUM_EventInfo ev(comment, vob(), 0);
  SUM_VersionList cset;
  int unreadable = 0;
  int st = change_set(cset, unreadable);
  if (st) return st;
  // Keys split by the element's kind: directories are done last.
  std::vector<SUM_VerctlKey> dirs, others;
  for (unsigned i = 0; i < cset.length(); i++) {
    const SUM_Version& v = cset[i];
    uint32_t elem = 0;
    vob_mtype_t em = 0, vm = 0;
    if ((st = vob_ver_get_elem(v.vob().handle(), v.dbid(), &elem)) != 0 ||
        (st = vob_obj_get_mtype(v.vob().handle(), elem, &em)) != 0 ||
        (st = vob_obj_get_mtype(v.vob().handle(), v.dbid(), &vm)) != 0)
      return st;
    (em == kDirElem ? dirs : others).push_back({v.vob().handle(), elem, v.dbid(), vm});
  }
  // The engine's order within each group; the walk takes it from the end.
  if (!others.empty()) g_seam.sort(others.data(), static_cast<int>(others.size()));
  if (!dirs.empty()) g_seam.sort(dirs.data(), static_cast<int>(dirs.size()));
  SUM_String tag;
  if ((st = view.tag(tag, 0)) != 0) return st;
  // The containers the checkins replace are removed while the next batch goes on.
  vob_litter_scope litter;
  if (!count_only) {
    for (const SUM_VerctlKey& k : others) litter.add(k.vob);
    for (const SUM_VerctlKey& k : dirs) litter.add(k.vob);
  }
  Walk w{kind, tag, callbacks, stopped, count_only, count, ev};
  walk_files(w, others);
  if (stopped || (count_only && count)) return 0;
  if (w.failed) return SUM_FAILED;
  walk(w, dirs);
  if (stopped || (count_only && count)) return 0;
  return w.failed || unreadable ? SUM_FAILED : 0;
}
