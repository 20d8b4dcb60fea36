// bldr_ctl_poll.cpp - the progress step of the build control: delayed
// lookups of targets whose dependencies are all built, starts of ready
// targets within the rebuild concurrency while keeping the members of a
// parallel interference set apart, the abort, and the rebuild poll the
// walk and the top level wait in.
//
// Started rebuilds run on executors; their completions schedule a progress
// step on the run loop, which collects them and starts what became ready.
// The final poll runs the loop until the build is complete.

#include <cstdio>

#include "bldr_int.h"
#include "vob/vob_ver.h"

namespace {

const char kProg[] = "bldr_ctl";
#define CTL_CAT (_bldr_control_mmake_msg_table_adr())

bool keep_going() {
  return bldr_command_handle && bldr_command_handle->keep_going;
}

// May the ready target start while the running ones run?
bool may_start(bldr_ctl_bch_t* bch, const std::string& name) {
  list_handle_t sets = nullptr;
  if (!bldr_opts_current ||
      !bldr_opts_member_of_parallel_interference_set(bldr_opts_current, name.c_str(), &sets))
    return true;
  bool ok = true;
  for (const std::string& other : bch->np_in_progress) {
    list_handle_t osets = nullptr;
    bldr_opts_member_of_parallel_interference_set(bldr_opts_current, other.c_str(), &osets);
    if (bldr_opts_parallel_interference_sets_alias(bldr_opts_current, name.c_str(), sets,
                                                   other.c_str(), osets))
      ok = false;
    list_destroy(&osets);
    if (!ok) break;
  }
  list_destroy(&sets);
  return ok;
}

}  // namespace

void bldr_ctl_abort_builds(bldr_ctl_bch_t* bch) {
  MF_MSG(IMSG_OUTPUT, kProg, CTL_CAT, 13);
  bch->aborted = bch->all_eval = bch->all_started = true;
}

namespace {

void progress_event(void* arg) {
  auto* bch = static_cast<bldr_ctl_bch_t*>(arg);
  bch->prog_event = nullptr;
  bldr_ctl_progress(bch);
}

// A rebuild finished: the progress step runs from the loop once the build
// service has settled the executor (idle again, its host released).
void rebuild_done(void* arg) {
  auto* bch = static_cast<bldr_ctl_bch_t*>(arg);
  if (!bch->prog_event) rt_sched_rel(0, 0, progress_event, bch, &bch->prog_event);
}

void retry_event(void* arg) {
  auto* bch = static_cast<bldr_ctl_bch_t*>(arg);
  bch->retry_event = nullptr;
  bldr_ctl_progress(bch);
}

void schedule_retry(bldr_ctl_bch_t* bch) {
  PFM_ASSERT(bch->retry_event == nullptr);
  ++bch->retry_count;
  MF_MSG(IMSG_WARNING, kProg, CTL_CAT, 9, bch->retry_time);
  if (bch->retry_count % 10 == 0) bch->retry_time += 5;
  rt_sched_rel(bch->retry_time, 0, retry_event, bch, &bch->retry_event);
}

void leave_in_progress(bldr_ctl_bch_t* bch, const std::string& name) {
  PFM_ASSERT(bch->in_prog > 0);
  --bch->in_prog;
  for (auto* l : {&bch->np_in_progress, &bch->in_progress}) {
    for (auto it = l->begin(); it != l->end(); ++it)
      if (*it == name) {
        l->erase(it);
        break;
      }
  }
}

}  // namespace

void bldr_ctl_progress(bldr_ctl_bch_t* bch) {
  bldr_command_handle_t* o = bldr_command_handle;
  if (bch->prog_event) {
    rt_unsched(bch->prog_event);
    bch->prog_event = nullptr;
  }
  for (;;) {
    // Completions.
    bool stop = false;
    while (bch->in_prog > 0) {
      std::string name;
      int failed = 0;
      if (bldr_tgt_chk_rblds(bch->tt, &name, &failed) <= 0) break;
      leave_in_progress(bch, name);
      bldr_ctl_update(bch, name, failed == 0);
      if (failed && !bch->aborted && !keep_going()) {
        bldr_ctl_abort_builds(bch);
        stop = true;
      }
    }
    if (!stop && !bch->aborted) {
      // Delayed lookups.
      for (size_t i = 0; i < bch->lookup_list.size() && !bch->aborted;) {
        std::string name = bch->lookup_list[i];
        BLDR_TRACE(kProg, 3, "Perform the delayed lookup of \"%s\"\n", name.c_str());
        int st = bldr_ctl_lookup_build(name, bch, nullptr, 1);
        if (st == BLDR_CM_TGT_ST_REUSED || st == BLDR_CM_TGT_ST_REBUILT ||
            st == BLDR_CM_TGT_ST_WINKED_IN || st == BLDR_CM_TGT_ST_BUILD_PENDING) {
          bch->lookup_list.erase(bch->lookup_list.begin() + static_cast<long>(i));
        } else if (st == BLDR_CM_TGT_ST_ERROR) {
          if (keep_going()) {
            bldr_ctl_update(bch, name, false);
            bch->lookup_list.erase(bch->lookup_list.begin() + static_cast<long>(i));
          } else {
            bldr_ctl_abort_builds(bch);
          }
        } else if (st == BLDR_CM_TGT_ST_LOOKUP_PENDING) {
          imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                            "Lookup list returned PENDING on \"%s\"\n", name.c_str());
          bldr_ctl_abort_builds(bch);
        } else {
          ++i;
        }
      }
    }
    if (!stop && !bch->aborted) {
      int remaining = static_cast<int>(o ? o->max_rbld_conc : 1) - bch->in_prog;
      if (remaining <= 0) {
        if (mf_trace_gate(kProg, 3)) MF_MSG(IMSG_WARNING, kProg, CTL_CAT, 40);
      }
      for (size_t i = 0; i < bch->ready_list.size() && remaining > 0 && !bch->aborted;) {
        std::string name = bch->ready_list[i];
        if (!may_start(bch, name)) {
          BLDR_TRACE(kProg, 2,
                     "\"%s\" is ready to build, but another target in the\nsame .NOTPARALLEL "
                     "group is building now.\n",
                     name.c_str());
          ++i;
          continue;
        }
        bldr_ctl_tgt_desc_t* d = bldr_ctl_get_tgt_desc(bch, name);
        if (!bldr_tgt_is_null_rbld_tgt(bch->tt, name.c_str())) {
          int avail = bldr_host_is_available(name.c_str(), d->eval_mac);
          if (avail != 0) {
            bch->no_hosts = true;
            if (avail < 0) break;
            bch->last_unlaunchable = name;
            ++i;
            continue;
          }
          bch->no_hosts = false;
        }
        bch->ready_list.erase(bch->ready_list.begin() + static_cast<long>(i));
        bch->retry_count = 0;
        bch->retry_time = 15;
        int failed = 0;
        list_handle_t saved = bldr_ctl_get_expansion_list();
        if (d->eval_mac) bldr_ctl_set_expansion_list(d->eval_mac);
        int r = bldr_tgt_start_rbld_tgt(bch->tt, bch->mft, name.c_str(), d->eval_mac, rebuild_done,
                                        bch, &failed);
        bldr_ctl_set_expansion_list(saved);
        BLDR_TRACE(kProg, 3, "bldr_ctl_start_readies: started tgt:%s st:%d rbld_st:%d\n",
                   name.c_str(), r, bldr_tgt_check_tgt_status(bch->tt, name.c_str()));
        if (r == 1) {
          bldr_ctl_update(bch, name, failed == 0);
          if (failed && !keep_going()) bldr_ctl_abort_builds(bch);
        } else if (r < 0) {
          bldr_ctl_update(bch, name, false);
          bldr_ctl_abort_builds(bch);
        } else {
          --remaining;
          ++bch->in_prog;
          bch->in_progress.push_back(name);
          list_handle_t sets = nullptr;
          if (bldr_opts_current &&
              bldr_opts_member_of_parallel_interference_set(bldr_opts_current, name.c_str(), &sets))
            bch->np_in_progress.push_back(name);
          list_destroy(&sets);
        }
      }
      if (!bch->ready_list.empty() && remaining <= 0 && mf_trace_gate(kProg, 2)) {
        MF_MSG(IMSG_WARNING, kProg, CTL_CAT, 40);
        bldr_host_print_statistics(bch->ready_list.front().c_str(), nullptr, 0, 0, nullptr);
      }
    }
    // End of the step.
    if (mf_trace_gate(kProg, 1) && bch->no_hosts && !bch->aborted &&
        bch->in_prog < static_cast<int>(o ? o->max_rbld_conc : 1)) {
      MF_MSG(IMSG_TRACE, kProg, CTL_CAT, 10);
      const std::string& n =
          !bch->ready_list.empty() ? bch->ready_list.front() : bch->last_unlaunchable;
      bldr_host_print_statistics(n.c_str(), nullptr, 0, 0, nullptr);
    }
    if (bch->all_eval && !bch->aborted) {
      if (!bch->all_started && bch->to_resolve == bch->built + bch->failed + bch->in_prog) {
        bch->all_started = true;
      } else if (bch->in_prog == 0) {
        if (!bch->ready_list.empty() && !bch->no_hosts) {
          MF_MSG(IMSG_ERROR, kProg, CTL_CAT, 12);
          bldr_ctl_abort_builds(bch);
          continue;
        }
        if (!bch->ready_list.empty()) {
          if (bch->retry_count % 10 == 0) {
            int usable = 0;
            bldr_host_print_statistics(bch->ready_list.front().c_str(), nullptr, 1, 0, &usable);
            if (usable == 0) {
              MF_MSG(IMSG_WARNING, kProg, CTL_CAT, 11);
              bldr_ctl_abort_builds(bch);
              continue;
            }
          }
          if (!bch->retry_event) schedule_retry(bch);
        } else if (!bch->lookup_list.empty() && !bch->retry_event) {
          BLDR_TRACE(kProg, 4,
                     "bldr_ctl_progress: all eval and no in progress builds or scheduled "
                     "callback\n");
          continue;
        }
      }
    }
    break;
  }
  if (bch->all_started || bch->aborted) {
    if (bldr_command_handle && !bldr_command_handle->single_pass) bldr_host_term_idle_hosts();
    if (bch->in_prog == 0) {
      BLDR_TRACE(kProg, 3, "Build appears completed. About to shutdown.\n");
      if (bch->retry_event) rt_unsched(bch->retry_event);
      bch->retry_event = nullptr;
      rt_shutdown();
    }
  }
}

int bldr_ctl_rebuild_poll(bldr_ctl_bch_t* bch, int final, const char* origin) {
  PFM_ASSERT(origin != nullptr);
  if (bldr_command_handle && bldr_command_handle->single_pass) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                      "called rebuild_poll in single_pass mode\nDumping bch\n");
    return MF_ST_ERROR;
  }
  if (final) {
    BLDR_TRACE(kProg, 3, "rebuild_poll: all_eval going to TRUE\n");
    bch->all_eval = true;
  }
  if (bch->built + bch->failed < bch->to_resolve || bch->in_prog > 0) {
    if (!bch->aborted && bch->all_eval && !bch->all_started && bch->in_prog == 0)
      bldr_ctl_progress(bch);
    // Running rebuilds are collected even after an abort.
    if (bch->in_prog > 0 || (bch->retry_event && !bch->aborted)) {
      // Executors store what they built in the repositories: no read of
      // this process may hold them off while it waits.
      if (bch->in_prog > 0) vob_ob_end_reads();
      const char* call = bch->all_eval ? "rt_run" : "rt_poll";
      BLDR_TRACE(kProg, 4, "bldr_ctl_rebuild_poll: About to call:%s()\n", call);
      if (bch->all_eval) {
        while (bch->in_prog > 0 || (bch->retry_event && !bch->aborted)) {
          if (rt_run() != 0) {
            imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                              "The event loop has nothing left to wait for.\n");
            bldr_ctl_abort_builds(bch);
            break;
          }
        }
      } else {
        rt_poll();
        if (bch->prog_event) bldr_ctl_progress(bch);
      }
    }
  }
  return bch->failed > 0 || bch->aborted ? MF_ST_ERROR : 0;
}
