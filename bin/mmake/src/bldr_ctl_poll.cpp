// bldr_ctl_poll.cpp - the progress step of the build control: delayed
// lookups of targets whose dependencies are all built, starts of ready
// targets within the rebuild concurrency while keeping the members of a
// parallel interference set apart, the abort, and the rebuild poll the
// walk and the top level wait in.
//
// Rebuilds run in this process until executors come, so a start finishes
// at once and nothing is ever left running between two steps.

#include <cstdio>

#include "bldr_int.h"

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

void bldr_ctl_progress(bldr_ctl_bch_t* bch) {
  bldr_command_handle_t* o = bldr_command_handle;
  for (;;) {
    if (!bch->aborted) {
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
    if (!bch->aborted) {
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
        bch->ready_list.erase(bch->ready_list.begin() + static_cast<long>(i));
        bch->retry_count = 0;
        bch->retry_time = 15;
        int failed = 0;
        bldr_ctl_tgt_desc_t* d = bldr_ctl_get_tgt_desc(bch, name);
        list_handle_t saved = bldr_ctl_get_expansion_list();
        if (d->eval_mac) bldr_ctl_set_expansion_list(d->eval_mac);
        int r = bldr_tgt_start_rbld_tgt(bch->tt, bch->mft, name.c_str(), d->eval_mac, &failed);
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
    }
    if (bch->all_eval && !bch->aborted) {
      if (!bch->all_started && bch->to_resolve == bch->built + bch->failed + bch->in_prog) {
        bch->all_started = true;
      } else if (bch->in_prog == 0) {
        if (!bch->ready_list.empty()) {
          MF_MSG(IMSG_ERROR, kProg, CTL_CAT, 12);
          bldr_ctl_abort_builds(bch);
          continue;
        }
        if (!bch->lookup_list.empty()) continue;
      }
    }
    break;
  }
  if ((bch->all_started || bch->aborted) && bch->in_prog == 0)
    BLDR_TRACE(kProg, 3, "Build appears completed. About to shutdown.\n");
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
  if (bch->built + bch->failed < bch->to_resolve && !bch->aborted && bch->all_eval &&
      !bch->all_started && bch->in_prog == 0)
    bldr_ctl_progress(bch);
  return bch->failed > 0 || bch->aborted ? MF_ST_ERROR : 0;
}
