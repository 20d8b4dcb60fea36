// cmd_findmerge_sum.cpp - the findmerge engine's calls that an activity of
// libsum makes when it checks in or undoes its change set (sum/sum_verctl.h),
// and those of the integration merge engine (sum/sum_integration_merge.h).
// libsum cannot link this library, which links it, so they are installed
// when libcmd is loaded and taken back when it is unloaded.
#include <string.h>
#include <unistd.h>

#include <vector>

#include "cmd/cmd_findmerge.h"
#include "cmd_merge_int.h"
#include "cmd_utl_int.h"
#include "sum/sum_deliver.h"
#include "sum/sum_integration_merge.h"
#include "sum/sum_verctl.h"
#include "vob/vob_ver.h"

namespace {

// The activity's keys in the engine's change-set order: the same four fields
// as the engine's own key, sorted by the engine's one sort.
void sort_activity_keys(SUM_VerctlKey* keys, int count) {
  if (!keys || count <= 1) return;
  std::vector<fcset_key_t> k(static_cast<size_t>(count));
  for (size_t i = 0; i < k.size(); i++)
    k[i] = {keys[i].vob, keys[i].elem, keys[i].ver, keys[i].mtype};
  cmd_findmerge_sort_cset(k.data(), count);
  for (size_t i = 0; i < k.size(); i++) keys[i] = {k[i].vob, k[i].elem, k[i].ver, k[i].kind};
}

// An activity's run of checkins, at most this many a batch: each batch's
// plans and records are held until its write.
constexpr int kRunBatch = 50;

// The activity's run through the batch driver: its messages said once each
// batch is written, a batch whose change fails done again as one at a time
// would do it.  A record whose steps someone hears has every version alone,
// so that each step it is told of stands once told.
int run_activity_versions(cmd_findmerge_cb* cb, int count, const SUM_VerctlRun* run) {
  const bool heard = cb && cb->verctl_fn;
  cmd__batch_steps steps;
  steps.may_batch = [heard] { return !heard; };
  steps.begin = [run] { run->begin(run->ctx); };
  steps.one = [run](int k, bool in_batch) {
    switch (run->one(run->ctx, k, in_batch ? 1 : 0)) {
      case SUM_VERCTL_ONE_OK:
        return cmd__one_result::ok;
      case SUM_VERCTL_ONE_FAILED:
        return cmd__one_result::failed;
      case SUM_VERCTL_ONE_CHANGE_FAILED:
        return cmd__one_result::change_failed;
      case SUM_VERCTL_ONE_NOT_IN_BATCH:
        return cmd__one_result::not_in_batch;
      default:
        return cmd__one_result::aborted;
    }
  };
  steps.end = [run](bool keep) { return run->end(run->ctx, keep ? 1 : 0) != 0; };
  bool failed = false;
  return cmd__run_batches(count, kRunBatch, steps, &failed) ? 0 : 1;
}

// ---- the integration merge engine's calls ----

enum { MSG_NEVER = 1495, MERGE_STEP_NEVER = 9, kMergeTypeNever = 2 };

fcset_key_t key_of(const SUM_FcsetKey& k) {
  return {k.vob, k.elem, k.ver, k.kind};
}

int wkf(stg_area_t_struct* area, const char* tag, const tbs_uuid_t& view, const SUM_FcsetKey& key,
        int check_only, int graphical, int ok, int query, int serial, int* status,
        const cmd_findmerge_cb* cb, int* needs_co, int* needs_merge) {
  cmd_findmerge_cb copy = cb ? *cb : cmd_findmerge_cb{};
  return cmd_findmerge_wkf(area, tag, view, key_of(key), check_only, graphical, ok, query, serial,
                           status, copy, needs_co, needs_merge);
}

int needs_co_merge(stg_area_t_struct* area, const char* tag, const tbs_uuid_t& view,
                   const SUM_FcsetKey& key, const cmd_findmerge_cb* cb, int* status, int* needs_co,
                   int* needs_merge, uint32_t* from, uint32_t* base, uint32_t* base_to,
                   char* from_pname) {
  cmd_findmerge_cb copy = cb ? *cb : cmd_findmerge_cb{};
  return cmd_findmerge_wkf_needs_co_merge(area, tag, view, key_of(key), copy, status, needs_co,
                                          needs_merge, from, base, base_to, from_pname);
}

int merge(stg_area_t_struct* area, const char* tag, const tbs_uuid_t& view, const SUM_FcsetKey& key,
          uint32_t from, uint32_t base, uint32_t base_to, const char* from_pname, int graphical,
          int ok, int query, int serial, const cmd_findmerge_cb* cb, int* status) {
  cmd_findmerge_cb copy = cb ? *cb : cmd_findmerge_cb{};
  return cmd_findmerge_wkf_merge(area, tag, view, key_of(key), from, base, base_to, from_pname,
                                 graphical, ok, query, serial, copy, status);
}

// An element whose type never merges: the notice, the merge step 9 and the
// version-control steps 0, 1 and 4.
int report_never(const SUM_FcsetKey& key, const char* tag, const cmd_findmerge_cb* cb,
                 int* cancelled) {
  cmd_findmerge_cb copy = cb ? *cb : cmd_findmerge_cb{};
  if (cancelled) *cancelled = 0;
  char path[1024] = "";
  vob_obj_to_pname_flags(key.vob, key.elem, tag, 0x700, sizeof path, path);
  if (char* mark = strstr(path, "@@")) *mark = '\0';
  int stop = cmd_findmerge_invokeall_verctl_cb(&copy, 0, CMD_FM_VC_START, key.vob, key.ver, "",
                                               key.elem, key.kind);
  if (!stop)
    stop = cmd_findmerge_invokeall_verctl_cb(&copy, 0, CMD_FM_VC_PNAME, key.vob, key.ver, path,
                                             key.elem, key.kind);
  if (!stop) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_NEVER, path);
    cmd_findmerge_init_merge_cb(&copy, key.vob, key.elem, path, key.elem, 0, 0, key.kind);
    stop = cmd_findmerge_invoke_merge_cb(&copy, MERGE_STEP_NEVER, nullptr);
  }
  if (cmd_findmerge_invoke_verctl_cb(&copy, 0, CMD_FM_VC_DONE)) stop = 1;
  if (stop && cancelled) *cancelled = 1;
  return stop ? 1001 : 0;
}

int checkout_batch(stg_area_t_struct* area, const tbs_uuid_t&, char (*paths)[1024],
                   vob_vob_h_t_struct** vobs, const uint32_t* elems, const uint32_t* vers,
                   int count, int, int, int* results) {
  cmd_findmerge_args_t args{};
  args.revision = CMD_FINDMERGE_ARGS_REVISION;
  args.area = area;
  return cmd_findmerge_do_checkouts_with_pop(&args, vobs, elems, vers, paths, results, count, 0);
}

void sort_keys(SUM_FcsetKey* keys, int count) {
  if (!keys || count <= 1) return;
  std::vector<fcset_key_t> k(static_cast<size_t>(count));
  for (size_t i = 0; i < k.size(); i++) k[i] = key_of(keys[i]);
  cmd_findmerge_sort_cset(k.data(), count);
  for (size_t i = 0; i < k.size(); i++) keys[i] = {k[i].vob, k[i].elem, k[i].ver, k[i].kind};
}

// A batch of the integration's file merges: not when someone hears each
// merge or a merge may ask (its question would come before the held lines).
int merge_batch_begin(const cmd_findmerge_cb* cb, int graphical, int ok) {
  if ((cb && (cb->merge_fn || cb->verctl_fn)) || graphical || ok || isatty(0)) return 0;
  return cmd__merge_batch_begin(true) ? 1 : 0;
}
int merge_batch_end() {
  return cmd__merge_batch_end();
}
int unheard(const cmd_findmerge_cb* cb) {
  return cb && (cb->merge_fn || cb->verctl_fn) ? 0 : 1;
}

// Deliver's merge and checkin steps: the integration's engine with the
// findmerge record the deliver's client gave (the interactive driver's
// monitor hears each step and decides user and failed merges), else an
// empty one (every element merged as the engine decides).
cmd_findmerge_cb& record_of(SUM_Integration& op, cmd_findmerge_cb& none) {
  auto* deliver = dynamic_cast<SUM_Deliver*>(&op);
  cmd_findmerge_cb* own = deliver ? deliver->callbacks().version_control : nullptr;
  return own ? *own : none;
}
int engine_merge(SUM_Integration& op, int, int& files, int& dirs) {
  cmd_findmerge_cb none{};
  // The deliver client's element and sorted-list hooks hear the merge too.
  auto* deliver = dynamic_cast<SUM_Deliver*>(&op);
  SUM_ElementCB element_cb = deliver ? deliver->callbacks().element : SUM_ElementCB();
  SUM_SortedVersionListCB list_cb =
      deliver ? deliver->callbacks().sorted_version_list : SUM_SortedVersionListCB();
  return SUM_Integration::engine_merge_step(op, record_of(op, none), element_cb, list_cb, files,
                                            dirs);
}
int engine_checkin(SUM_Integration& op, int) {
  cmd_findmerge_cb none{};
  return SUM_Integration::engine_checkin_step(op, record_of(op, none));
}
int engine_undo_merge(SUM_Integration& op, int) {
  cmd_findmerge_cb none{};
  return SUM_Integration::engine_undo_merge_step(op, record_of(op, none));
}

struct verctl_registration {
  verctl_registration() {
    const SUM_VerctlSeam seam = {cmd_findmerge_invoke_verctl_cb, cmd_findmerge_invokeall_verctl_cb,
                                 sort_activity_keys, run_activity_versions};
    sum_set_verctl_seam(&seam);
    const SUM_MergeSeam engine = {
        wkf,       needs_co_merge,    merge,           report_never, checkout_batch,
        sort_keys, merge_batch_begin, merge_batch_end, unheard};
    sum_set_merge_seam(&engine);
    saved_steps = sum_integration_merge_steps();
    // Deliver merges and checks in through the integration's engine.
    sum_set_integration_merge_steps({engine_merge, engine_checkin,
                                     SUM_Integration::engine_undo_checkin_step, engine_undo_merge});
  }
  ~verctl_registration() {
    sum_set_verctl_seam(nullptr);
    sum_set_merge_seam(nullptr);
    sum_set_integration_merge_steps(saved_steps);
  }
  SUM_IntegrationMergeSteps saved_steps{};
} verctl_installed;

}  // namespace
