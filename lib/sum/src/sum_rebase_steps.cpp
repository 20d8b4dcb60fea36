// sum_rebase_steps.cpp - the steps of a rebase: the start run up to the
// merges, the completion run that checks in and commits the new
// configuration, the record of each saved state, and the cancel that
// undoes them in the view and the stream.
#include "sum/sum_integration_merge.h"
#include "sum/sum_rebase.h"
#include "sum/sum_rebase_misc.h"
#include "sum/sum_rebase_scan.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum_fault_point.h"
#include "sum_int_error.h"
#include "sum_mtypes.h"
#include "vob/vob.h"

namespace {

enum {
  MSG_PERFORM = 34,
  MSG_SET_STATE = 35,
  MSG_UPDATE_CSPEC = 36,
  MSG_CREATE_ACT = 37,
  MSG_SET_ACT = 38,
  MSG_MERGE = 39,
  MSG_CHECKIN = 40,
  MSG_UNDO_SETACT = 41,
  MSG_UPDATE_CONFIG = 42,
  MSG_CLEAR_INFO = 43,
  MSG_UNDO_UPDATE_CONFIG = 44,
  MSG_UNDO_CHECKIN = 45,
  MSG_UNDO_MERGE = 46,
  MSG_GET_NEW_BLS = 26,
  MSG_SYNC_CSPEC = 54,
  MSG_SET_PVAR = 70,
  MSG_GET_PVAR = 71,
  MSG_MISC_CORRUPTED = 73,
  MSG_MISC_RESTORE = 74,
  MSG_RESTORE_ACT = 75,
  MSG_NEW_MERGES = 76,
  MSG_RESTART_NEEDED = 77
};
enum {
  P_CSPEC = 78,
  P_CREATE_ACT = 79,
  P_SET_ACT = 80,
  P_MERGE = 81,
  P_CHECKIN = 82,
  P_CLEAR_ACT = 83,
  P_UPDATE_CONFIG = 84,
  P_CLEAN_UP = 85,
  P_UNDO_CHECKIN = 87,
  P_UNDO_MERGE = 88,
  P_REMOVE_ACT = 89,
  P_RESTORE_CSPEC = 90,
  P_REBASE_DONE = 94,
  IMSG_SAVE_CONFIG = 56,
  IMSG_CONTEXT_MERGE = 115
};
constexpr const char kVar[] = "WKF_REBASE";
constexpr const char kMiscVar[] = "WKF_REBASE_MISC";

void err(int index, const char* a = nullptr) {
  imsg_print(IMSG_ERROR, _sum_rebase_sum_msg_table_adr(), index, a);
}
void ierr(int index) {
  imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), index);
}

}  // namespace

// ---- helpers of the steps ----

int SUM_Rebase::progress(int integration_msg) {
  if (!m_callbacks.action) return 0;
  const char* text = imsg_get_text(_sum_integration_sum_msg_table_adr(), integration_msg);
  if (m_callbacks.action(text ? text : "", m_callbacks.action_cookie) != 1) return 0;
  set_status(st_interrupted);
  return SUM_FAILED;
}

int SUM_Rebase::merge_now() {
  if (!m_callbacks.verctl) return SUM_LOG_INT_ERROR();
  SUM_ElementCB element_cb = m_callbacks.element;
  SUM_SortedVersionListCB list_cb = m_callbacks.sorted_list;
  return do_merge(*m_callbacks.verctl, element_cb, list_cb);
}

int SUM_Rebase::checkin_now() {
  if (!m_callbacks.verctl) return SUM_LOG_INT_ERROR();
  return do_checkin(*m_callbacks.verctl);
}

int SUM_Rebase::undo_merge_now() {
  if (!m_callbacks.verctl) return SUM_LOG_INT_ERROR();
  return undo_merge(*m_callbacks.verctl);
}

int SUM_Rebase::do_update_cspec() {
  if (op_stream().is_null()) return SUM_LOG_INT_ERROR();
  const bool hook_loads = m_callbacks.view_update && m_callbacks.view_update_loads;
  if (op_target_view().update_config_spec(!hook_loads)) return record_err_status();
  if (m_callbacks.view_update) {
    const int r = m_callbacks.view_update(op_target_view(), m_callbacks.view_update_cookie);
    if (r == 2 && hook_loads) return record_err_status();
    if (r == 1) {
      set_status(st_interrupted);
      return SUM_FAILED;
    }
  }
  return set_status_ok();
}

int SUM_Rebase::undo_update_cspec() {
  if (op_stream().is_null()) return SUM_LOG_INT_ERROR();
  int found = 0;
  if (has_rebase_in_progress(op_stream(), found)) return record_err_status();
  if (found) return SUM_LOG_INT_ERROR();
  if (op_target_view().is_null()) return set_status_ok();
  return do_update_cspec();
}

int SUM_Rebase::do_update_config() {
  if (!m_new_config) return SUM_LOG_INT_ERROR();
  if (m_new_config->commit())
    return record_status(static_cast<IntegrationStatus>(st_config_not_updated));
  return set_status_ok();
}

int SUM_Rebase::undo_update_config() {
  if (!m_new_config) return SUM_LOG_INT_ERROR();
  if (m_new_config->undo_commit())
    return record_status(static_cast<IntegrationStatus>(st_config_not_restored));
  return set_status_ok();
}

// ---- one change a step ----

namespace {

// Any trigger type at all: its actions would run inside the change.
bool any_trigger_type(vob_vob_h_t_struct* h) {
  vob_cursor_h_t_struct* cursor = nullptr;
  uint32_t first = 0;
  int n = 0;
  const int st = vob_ob_next_objs(h, SUM_MT_TRIGGER_TYPE, &cursor, 1, &first, &n);
  vob_ob_cursor_close(h, &cursor);
  return st != 0 || n > 0;
}

}  // namespace

// A step's action and the state it saves are written together: a kill
// leaves the step whole or not begun, and one sync serves it.  Only where
// nothing outside these calls writes the repository while the change holds
// its write lock: no trigger type there (asked inside the change, so none
// is made meanwhile), and for the integration activity's steps no tracked
// view (its tracker is driven from inside them).
void SUM_Rebase::step_begin(bool activity_step) {
  m_step_open = false;
  vob_vob_h_t_struct* h = op_stream().vob().handle();
  if (!h) return;
  if (activity_step) {
    SUM_Stream s;
    int tracked = 1;
    const int st = op_target_view().stream(s);
    if (st == SUM_NOT_FOUND) {
      tracked = 0;
    } else if (st == 0 && s.is_ov_enabled(tracked) != 0) {
      tracked = 1;
    }
    if (tracked) return;
  }
  if (vob_change_begin(h) != 0) return;
  if (any_trigger_type(h)) {
    vob_change_end(h, 0);
    return;
  }
  m_step_open = true;
}

// A failed call inside the change has dropped the calls before it: a step
// that went on past such a failure is not written half.
int SUM_Rebase::step_end(int st, bool state_saved) {
  if (!m_step_open) return st;
  m_step_open = false;
  vob_vob_h_t_struct* h = op_stream().vob().handle();
  const bool whole = st == 0 && !vob_change_dropped(h);
  const int written = vob_change_end(h, whole ? 1 : 0);
  if (st) return st;
  if (!whole || written) {
    err(MSG_SET_STATE);
    return record_status(st_save_failed);
  }
  if (state_saved) sum__fault_point("sum.rebase.", op_state_string());
  return 0;
}

// ---- the misc record ----

int SUM_Rebase::set_rebase_misc_pvar() {
  if (op_stream().is_null()) return SUM_LOG_INT_ERROR();
  SUM_Activity current;
  if (!op_target_view().is_null()) op_target_view().current_activity(current);
  SUM_String sel, text;
  if (!current.is_null() && current.univ_selector(sel)) {
    err(MSG_SET_PVAR, kMiscVar);
    return SUM_FAILED;
  }
  if (sum_rebase_misc_pack(sel, text)) {
    err(MSG_SET_PVAR, kMiscVar);
    return SUM_FAILED;
  }
  int st = op_stream().set_pvar(kMiscVar, text, 0, nullptr);
  if (st && !current.is_null()) err(MSG_SET_PVAR, kMiscVar);
  return st;
}

int SUM_Rebase::restore_rebase_misc_pvar() {
  if (op_stream().is_null()) return SUM_LOG_INT_ERROR();
  SUM_String text;
  int st = op_stream().pvar(kMiscVar, text);
  if (st) {
    err(MSG_GET_PVAR, kMiscVar);
    return st;
  }
  if (text.IsEmpty()) return 0;
  SUM_String sel;
  int damaged = 0;
  if ((st = sum_rebase_misc_unpack(text, sel, &damaged)) != 0) return st;
  if (damaged || sel.IsEmpty()) return 0;
  SUM_Activity act;
  if ((st = SUM_Activity::construct_from_selector(sel, SUM_Vob(), act)) != 0 || act.is_null()) {
    err(MSG_MISC_CORRUPTED);
    return st ? st : SUM_FAILED;
  }
  if (!op_target_view().is_null() && op_target_view().set_activity(act, "", 0, 1))
    imsg_print(IMSG_WARNING, _sum_rebase_sum_msg_table_adr(), MSG_RESTORE_ACT);
  if ((st = op_stream().set_pvar(kMiscVar, SUM_String(), 0, nullptr)) != 0) {
    err(MSG_CLEAR_INFO);
    return st;
  }
  return 0;
}

// ---- running ----

int SUM_Rebase::do_rebase() {
  SUM_Trace t("SUM_Rebase::do_rebase");
  if (op_stream().is_null()) return SUM_LOG_INT_ERROR();
  int st = do_integration(context_merged);
  if (st) {
    err(MSG_PERFORM);
    return st;
  }
  return set_status_ok();
}

int SUM_Rebase::do_integration(OpnState target) {
  SUM_Trace t("SUM_Rebase::do_integration");
  if (op_stream().is_null()) return SUM_LOG_INT_ERROR();
  if (state() == cancelled) return record_status(st_being_cancelled);
  int st = do_integration_start(target);
  if (st) return st;
  if (op_status() == st_ok_101) return 0;
  if (!m_stream_read_only && state() >= integact_created && (st = check_integration_activity()))
    return st;
  if ((st = do_integration_complete(target)) != 0) return st;
  if (op_status() == st_ok_98) return 0;
  return set_status_ok();
}

int SUM_Rebase::do_integration_start(OpnState target) {
  SUM_TrigIntegration parts;
  parts.stream = op_stream();
  parts.view_tag = op_target_view().any_name();
  if (m_new_config) m_new_config->changed_baselines(parts.baselines);
  SUM_TrigRebaseStart trigger(parts);
  // Saved: a failed save prints its message and ends the run.
  auto saved = [&](OpnState s) {
    int r = set_state_and_save_to_pvar(s);
    if (r) err(MSG_SET_STATE);
    return r;
  };
  // A run resumed right after "op_committed" may follow one killed before
  // it wrote the misc record (the two not one change): the view still has
  // its own activity, so the record is written again before the view
  // changes.
  bool misc_written = state() != op_committed;
  for (int s = increment_state(state()); s <= target; s++) {
    if (s < nimbo_preop_done || s > context_merged) continue;
    int st = 0;
    switch (s) {
      case nimbo_preop_done:
      case stream_posted:
      case reprocess_merging:
        set_state(s);
        break;
      case op_committed:
        if (trigger.fire_preop())
          return record_status(static_cast<IntegrationStatus>(st_preop_refused));
        // The record and the misc record beside it: one change where it may
        // be (a kill leaves both or neither).
        step_begin(false);
        if ((st = saved(op_committed)) == 0) st = set_rebase_misc_pvar();
        if ((st = step_end(st, true)) != 0) return st;
        misc_written = true;
        break;
      case cspec_updated:
        if (!misc_written && (st = set_rebase_misc_pvar()) != 0) return st;
        misc_written = true;
        if ((st = progress(P_CSPEC)) != 0) return st;
        if ((st = do_update_cspec()) != 0) {
          err(MSG_UPDATE_CSPEC);
          return st;
        }
        if ((st = saved(cspec_updated)) != 0) return st;
        break;
      case view_reloaded:
        // No view here is a web view: nothing needs reloading.
        if ((st = saved(view_reloaded)) != 0) return st;
        break;
      case integact_created: {
        if (m_stream_read_only) {
          set_state(merged);
          s = merged;
          break;
        }
        if ((st = progress(P_CREATE_ACT)) != 0) return st;
        const bool make = op_integration_activity().is_null();
        step_begin(true);
        const bool one_change = m_step_open;
        if (make) {
          SUM_Stream stream = op_stream();
          if ((st = create_integration_activity(stream)) != 0) err(MSG_CREATE_ACT);
        }
        if (st == 0) st = saved(integact_created);
        if ((st = step_end(st, true)) != 0) {
          // An activity made in a dropped change is not there.
          if (make && one_change) set_integration_activity(SUM_Activity());
          return st;
        }
        parts.integration_activity = op_integration_activity();
        break;
      }
      case integact_set:
        if ((st = progress(P_SET_ACT)) != 0) return st;
        step_begin(true);
        if ((st = setact_integration_activity()) != 0) err(MSG_SET_ACT);
        if (st == 0) st = saved(integact_set);
        if ((st = step_end(st, true)) != 0) return st;
        break;
      case merging:
        if ((st = saved(merging)) != 0) return st;
        break;
      case merged:
        if ((st = progress(P_MERGE)) != 0) return st;
        if ((st = merge_now()) != 0) {
          err(MSG_MERGE);
          return st;
        }
        if (op_status() == st_ok_97) return set_status_ok();
        if ((st = check_operation_pvar()) != 0) return st;
        set_state(merged);
        break;
      case context_merged:
        if (!m_stream_read_only && (st = do_context_merge()) != 0) {
          ierr(IMSG_CONTEXT_MERGE);
          return st;
        }
        if ((st = check_operation_pvar()) != 0) return st;
        set_state(context_merged);
        trigger.fire_postop(SUM_VobObject());
        break;
    }
  }
  return set_status_ok();
}

int SUM_Rebase::do_integration_complete(OpnState target) {
  SUM_TrigIntegration parts;
  parts.stream = op_stream();
  parts.integration_activity = op_integration_activity();
  parts.view_tag = op_target_view().any_name();
  if (m_new_config) m_new_config->changed_baselines(parts.baselines);
  SUM_TrigRebaseComplete trigger(parts);
  auto saved = [&](OpnState s) {
    int r = set_state_and_save_to_pvar(s);
    if (r) err(MSG_SET_STATE);
    return r;
  };
  for (int s = increment_state(state()); s <= target; s++) {
    if (s < checkedin || s > completed) continue;
    int st = 0;
    switch (s) {
      case checkedin:
        if ((st = check_operation_pvar()) != 0) return st;
        if ((st = trigger.fire_preop()) != 0) return st;
        if ((st = saved(reprocess_merging)) != 0) return st;
        if (!m_stream_read_only) {
          if ((st = progress(P_CHECKIN)) != 0) return st;
          if ((st = checkin_now()) != 0) {
            err(MSG_CHECKIN);
            return st;
          }
          if (op_status() == st_ok_98) return 0;
        }
        if ((st = saved(checkedin)) != 0) return st;
        break;
      case nimbo_postop_done:
      case integarc_drawn:
      case environment_updated:
        set_state(s);
        break;
      case integact_cleared:
        if (!m_stream_read_only) {
          if ((st = progress(P_CLEAR_ACT)) != 0) return st;
          step_begin(true);
          if ((st = undo_setact_integration_activity()) != 0) err(MSG_UNDO_SETACT);
        }
        if (st == 0) st = saved(integact_cleared);
        if ((st = step_end(st, true)) != 0) return st;
        break;
      case config_updated: {
        if ((st = progress(P_UPDATE_CONFIG)) != 0) return st;
        // The configuration, its record on the activity, the view's own
        // activity and the cleared record: one change where it may be.
        step_begin(false);
        if ((st = update_config_step()) != 0) return step_end(st, false);
        if ((st = step_end(0, false)) != 0) return st;
        // Kill point of the crash tests: the record is gone, the clean-up
        // not yet done.
        sum__fault_point("sum.rebase.", "config_updated");
        set_state(config_updated);
        break;
      }
      case completed: {
        if ((st = progress(P_CLEAN_UP)) != 0) return st;
        set_state(completed);
        if (!op_integration_activity().is_null()) {
          int has = 0;
          if (op_integration_activity().has_change_set(has)) return record_err_status();
          if (!has) remove_integration_activity();
        }
        SUM_ConfigSpecId stream_id;
        int view_ver = -1;
        // A view whose spec carries the stream's version is in step; a
        // failing check leaves the view as it is.
        const bool out_of_step =
            !op_target_view().is_null() && op_stream().config_spec_id(stream_id) == 0 &&
            op_target_view().cspec_version(view_ver) == 0 && view_ver != stream_id.id_ver();
        if (out_of_step) {
          imsg_print(IMSG_OUTPUT, _sum_rebase_sum_msg_table_adr(), MSG_SYNC_CSPEC);
          if ((st = do_update_cspec()) != 0) {
            err(MSG_UPDATE_CSPEC);
            return st;
          }
        }
        if ((st = progress(P_REBASE_DONE)) != 0) return st;
        SUM_TrigRebaseComplete done(parts);
        done.fire_postop(SUM_VobObject());
        break;
      }
    }
  }
  return set_status_ok();
}

int SUM_Rebase::update_config_step() {
  int st = do_update_config();
  if (st) {
    err(MSG_UPDATE_CONFIG);
    return st;
  }
  SUM_BaselineList current, news;
  if (m_new_config->current_config(current) || m_new_config->new_config(news)) {
    err(MSG_GET_NEW_BLS);
    return SUM_FAILED;
  }
  if ((st = save_integration_config(kVar, news, current, 0)) != 0) {
    ierr(IMSG_SAVE_CONFIG);
    return st;
  }
  // The view's own activity is set again while the record still stands: a
  // run killed once it is cleared can no longer be resumed to do it.
  if (restore_rebase_misc_pvar())
    imsg_print(IMSG_WARNING, _sum_rebase_sum_msg_table_adr(), MSG_MISC_RESTORE);
  if ((st = clear_integration_info(kVar)) != 0) {
    err(MSG_CLEAR_INFO);
    return st;
  }
  return 0;
}

int SUM_Rebase::check_merge() {
  // A read-only stream has no integration activity and nothing to merge.
  if (m_stream_read_only) return set_status_ok();
  if (merge_now()) {
    set_state_and_save_to_pvar(merging);
    return SUM_FAILED;
  }
  return set_status_ok();
}

int SUM_Rebase::check_new_merges() {
  if (state() > nimbo_postop_done) return set_status_ok();
  const OpnState back = format() > 2 ? reprocess_merging : merging;
  if (merge_now()) {
    set_state_and_save_to_pvar(back);
    return SUM_FAILED;
  }
  if (get_files_merged() > 0 || get_dirs_merged() > 0) {
    set_state_and_save_to_pvar(back);
    set_status(st_new_merges);
    err(MSG_NEW_MERGES);
    err(MSG_RESTART_NEEDED);
    return SUM_FAILED;
  }
  return set_status_ok();
}

// ---- cancel ----

int SUM_Rebase::cancel() {
  SUM_Trace t("SUM_Rebase::cancel");
  if (op_stream().is_null()) return SUM_LOG_INT_ERROR();
  SUM_TrigIntegration parts;
  parts.stream = op_stream();
  parts.integration_activity = op_integration_activity();
  parts.view_tag = op_target_view().any_name();
  SUM_TrigRebaseCancel trigger(parts);
  int st = trigger.fire_preop();
  if (st) return st;
  OpnState stored = no_state;
  if ((st = get_state_from_pvar(stored)) != 0) return st;
  if (stored >= reprocess_merging && stored <= environment_updated) {
    set_status(static_cast<IntegrationStatus>(st_cancel_refused));
    err(60);
    return SUM_FAILED;
  }
  if (!op_target_view().is_null()) {
    SUM_View view = op_target_view();
    if ((st = verify_view_access(view)) != 0) {
      SUM_String tag;
      if (view.tag(tag, 1) == 0)
        imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), 63,
                   static_cast<const char*>(tag));
      else
        ierr(68);
      return st;
    }
  }
  if (!m_stream_read_only) {
    if ((st = progress(P_UNDO_CHECKIN)) != 0) return st;
    if ((st = undo_checkin()) != 0) {
      err(MSG_UNDO_CHECKIN);
      return st;
    }
  }
  if ((st = set_state_and_save_to_pvar(cancelled)) != 0) {
    err(MSG_SET_STATE);
    return st;
  }
  if (!m_stream_read_only) {
    if ((st = progress(P_UNDO_MERGE)) != 0) return st;
    if (!op_target_view().is_null() && (st = undo_merge_now()) != 0) {
      err(MSG_UNDO_MERGE);
      return st;
    }
    if ((st = progress(P_REMOVE_ACT)) != 0) return st;
    if (!op_target_view().is_null() && (st = undo_setact_integration_activity()) != 0) {
      err(MSG_UNDO_SETACT);
      return st;
    }
    remove_integration_activity();
    if (op_status() == st_cset_not_empty) return SUM_FAILED;
  }
  if ((st = clear_integration_info(kVar)) != 0) {
    err(MSG_CLEAR_INFO);
    return st;
  }
  // The activity the view had before the rebase is set again.
  if (restore_rebase_misc_pvar() && op_stream().set_pvar(kMiscVar, SUM_String(), 0, nullptr))
    imsg_print(IMSG_WARNING, _sum_rebase_sum_msg_table_adr(), MSG_CLEAR_INFO);
  if ((st = progress(P_RESTORE_CSPEC)) != 0) return st;
  if ((st = undo_update_cspec()) != 0) {
    err(MSG_UNDO_UPDATE_CONFIG);
    return st;
  }
  trigger.fire_postop(SUM_VobObject());
  return set_status_ok();
}
