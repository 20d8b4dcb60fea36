// sum_deliver_steps.cpp - the state steps of a deliver from the policy
// check to completion, cancel by state, the deliver baselines, posting to
// the target's replica and back, the integration arc and the versions to
// merge.
//
// Each saved state is written before the step after it starts, so a kill
// at any point leaves a record that resume or cancel can pick up.
#include <stdlib.h>
#include <strings.h>
#include <time.h>

#include "ks/date_fmt.h"
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include "sum/sum_cache_control.h"
#include "sum/sum_context_merge.h"
#include "sum/sum_deliver.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_vob.h"
#include "vob/vob_wkf.h"
#include "sum_deliver_int.h"
#include "sum_int_error.h"
#include "sum_fault_point.h"

namespace {

const char* const kRecord = "WKF_DELIVER";

// Kill points of the crash tests, named in full.
#define TV_FAULT_POINT(name) sum__fault_point("", name)

const char* nm(const SUM_VobObject& o) {
  return o.is_null() ? "" : o.any_name();
}

// Until the merge engine installs its steps, nothing is merged or checked
// in, and there is nothing to undo.
int no_merge(SUM_Integration&, int, int& files, int& dirs) {
  files = dirs = 0;
  return 0;
}
int no_checkin(SUM_Integration&, int) {
  return 0;
}
int no_undo_checkin(SUM_Integration&) {
  return 0;
}
int no_undo_merge(SUM_Integration&, int) {
  return 0;
}

SUM_IntegrationMergeSteps& steps() {
  static SUM_IntegrationMergeSteps s = {no_merge, no_checkin, no_undo_checkin, no_undo_merge};
  return s;
}

SUM_String catalog_text(int index) {
  const char* t = imsg_get_text(_sum_deliver_sum_msg_table_adr(), index);
  return SUM_String(t ? t : "");
}

SUM_String now_text(long long when) {
  char buf[64] = "";
  date_fmt_token_short_date_time(when, sizeof buf, buf);
  return SUM_String(buf);
}

}  // namespace

void sum_set_integration_merge_steps(const SUM_IntegrationMergeSteps& s) {
  steps() = s;
}

const SUM_IntegrationMergeSteps& sum_integration_merge_steps() {
  return steps();
}

int SUM_Deliver::action(const char* text) {
  if (m_callbacks.action.invoke(text) == 1) {
    set_status(st_interrupted);
    return SUM_FAILED;
  }
  return 0;
}

// ---- do_deliver and the two halves ----

int SUM_Deliver::do_deliver() {
  SUM_Trace trace("SUM_Deliver::do_deliver", 3);
  if (is_null() || m_needs_prepare) return SUM_LOG_INT_ERROR();
  int st = do_integration(posting_state() ? stream_posted : context_merged);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_DO_INTEGRATION);
    return st;
  }
  if (op_status() == st_ok_97 || op_status() == st_ok_98) return 0;
  return set_status_ok();
}

int SUM_Deliver::do_integration(OpnState target) {
  SUM_Trace trace("SUM_Deliver::do_integration", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (state() == cancelled) return record_status(st_being_cancelled);
  int st = start_half(target);
  if (st) return st;
  if (op_status() != st_ok_97) {
    if (state() >= integact_set && target > context_merged &&
        (st = check_integration_activity()) != 0)
      return st;
    if ((st = completion_half(target)) != 0) return st;
  }
  if (op_status() == st_ok_97 || op_status() == st_ok_98) return 0;
  return set_status_ok();
}

SUM_TrigIntegration SUM_Deliver::trigger_parts() {
  SUM_TrigIntegration parts;
  parts.stream = m_target_stream;
  parts.source_stream = op_stream();
  parts.integration_activity = integration_activity();
  parts.baselines = m_bls;
  activities(parts.activities);
  if (!target_view().is_null()) target_view().tag(parts.view_tag, 1);
  return parts;
}

int SUM_Deliver::save_state(OpnState s) {
  int rc = set_state_and_save_to_pvar(s);
  if (rc) sum_deliver_msg(IMSG_ERROR, M_SET_STATE);
  return rc;
}

int SUM_Deliver::start_half(OpnState target) {
  SUM_Trace trace("SUM_Deliver::start_half", 3);
  // The trigger reads the parts as the steps fill them in.
  SUM_TrigIntegration parts = trigger_parts();
  SUM_TrigDeliverStart trig(parts);
  trace.info(3, "Current state: %d\nTarget state: %d\n", state(), target);
  auto save = [this](OpnState s) { return save_state(s); };
  int st = 0;
  for (int s = state() + 1; s <= target && s <= context_merged; s++) {
    trace.info(3, "Processing state %d", s);
    switch (s) {
      case nimbo_preop_done:
        set_state(nimbo_preop_done);
        break;
      case op_committed:
        if (trig.fire_preop()) return record_status(static_cast<IntegrationStatus>(67));
        if ((st = unset_activities()) != 0) return st;
        if ((st = make_baselines()) != 0) {
          sum_deliver_msg(IMSG_ERROR, M_MAKE_BLS);
          return st;
        }
        parts.baselines = m_bls;
        if ((st = save(op_committed)) != 0) return st;
        TV_FAULT_POINT("sum.deliver.committed");
        break;
      case stream_posted: {
        int all = 0;
        SUM_Component first;
        if ((st = check_comps_modifiable(all, first)) != 0) return st;
        if (!all) {
          sum_deliver_msg(IMSG_ERROR, M_NONMOD, nm(first));
          return record_err_status();
        }
        if ((st = post_stream()) != 0) {
          sum_deliver_msg(IMSG_ERROR, M_POST_STREAM);
          return st;
        }
        // A failed posting went back to "op_committed": resumed here.
        if (state() < stream_posted) return 0;
        TV_FAULT_POINT("sum.deliver.posted");
        break;
      }
      case cspec_updated:
      case view_reloaded:
        set_state(s);
        break;
      case integact_created: {
        if (action(catalog_text(M_P_CREATING_ACT))) return SUM_FAILED;
        if (m_posted) {
          SUM_TrigDeliverResume resume(parts);
          if (resume.fire_preop()) return record_status(static_cast<IntegrationStatus>(68));
        }
        SUM_Stream t = m_target_stream;
        if ((st = create_integration_activity(t)) != 0) {
          sum_deliver_msg(IMSG_ERROR, M_CREATE_ACT);
          return st;
        }
        parts.integration_activity = integration_activity();
        if ((st = save(integact_created)) != 0) return st;
        TV_FAULT_POINT("sum.deliver.integact_created");
        break;
      }
      case integact_set:
        if (action(catalog_text(M_P_SETTING_ACT))) return SUM_FAILED;
        if ((st = setact_integration_activity()) != 0) {
          sum_deliver_msg(IMSG_ERROR, M_SET_ACT);
          return st;
        }
        if ((st = save(integact_set)) != 0) return st;
        TV_FAULT_POINT("sum.deliver.integact_set");
        break;
      case merging:
        if ((st = save(merging)) != 0) return st;
        TV_FAULT_POINT("sum.deliver.merging");
        break;
      case reprocess_merging:
        set_state(reprocess_merging);
        break;
      case merged: {
        if (action(catalog_text(M_P_MERGING))) return SUM_FAILED;
        if (!version_control()) {
          set_status(st_ok_97);
          return 0;
        }
        int files = 0, dirs = 0;
        if ((st = steps().do_merge(*this, 89, files, dirs)) != 0) {
          sum_deliver_msg(IMSG_ERROR, M_MERGE);
          return st;
        }
        set_files_merged(files);
        set_dirs_merged(dirs);
        TV_FAULT_POINT("sum.deliver.merge_loop");
        if ((st = check_operation_pvar()) != 0) return st;
        set_state(merged);
        break;
      }
      case context_merged:
        if ((st = do_context_merge()) != 0) {
          imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), -1,
                     "Cannot perform in-context merge.\n");
          return st;
        }
        if ((st = check_operation_pvar()) != 0) return st;
        set_state(context_merged);
        trig.fire_postop(SUM_VobObject());
        break;
      default:
        break;
    }
  }
  return set_status_ok();
}

int SUM_Deliver::completion_half(OpnState target) {
  SUM_Trace trace("SUM_Deliver::completion_half", 3);
  SUM_TrigIntegration parts = trigger_parts();
  SUM_TrigDeliverComplete trig(parts);
  auto save = [this](OpnState s) { return save_state(s); };
  int st = 0;
  for (int s = state() + 1; s <= target; s++) {
    if (s <= context_merged) continue;
    trace.info(3, "Processing state %d", s);
    switch (s) {
      case checkedin:
        if ((st = check_operation_pvar()) != 0) return st;
        if ((st = trig.fire_preop()) != 0) return st;
        if (format() > 2 && (st = save(reprocess_merging)) != 0) return st;
        if (action(catalog_text(M_P_CHECKING_IN))) return SUM_FAILED;
        if (!version_control()) {
          set_status(st_ok_98);
          return 0;
        }
        if ((st = steps().do_checkin(*this, 90)) != 0) {
          sum_deliver_msg(IMSG_ERROR, M_CHECKIN);
          return st;
        }
        if ((st = save(checkedin)) != 0) return st;
        TV_FAULT_POINT("sum.deliver.checkedin");
        break;
      case nimbo_postop_done:
        if ((st = save(nimbo_postop_done)) != 0) return st;
        break;
      case integarc_drawn:
        if ((st = check_merge()) != 0) {
          sum_deliver_msg(IMSG_ERROR, M_CHECK_MERGE);
          return st;
        }
        if ((st = draw_integration_arc()) != 0) {
          sum_deliver_msg(IMSG_ERROR, M_DRAW_ARC);
          return st;
        }
        if ((st = save(integarc_drawn)) != 0) return st;
        TV_FAULT_POINT("sum.deliver.integarc_drawn");
        break;
      case integact_cleared:
        if (action(catalog_text(M_P_CLEARING))) return SUM_FAILED;
        if ((st = undo_setact_integration_activity()) != 0) {
          sum_deliver_msg(IMSG_ERROR, M_UNDO_SETACT);
          return st;
        }
        if ((st = save(integact_cleared)) != 0) return st;
        break;
      case config_updated:
        if ((st = save(config_updated)) != 0) return st;
        TV_FAULT_POINT("sum.deliver.config_updated");
        break;
      case environment_updated:
        if ((st = undo_post_stream()) != 0) {
          sum_deliver_msg(IMSG_ERROR, M_UNDO_POST);
          return st;
        }
        set_state(environment_updated);
        break;
      case completed:
        action(catalog_text(M_P_COMPLETED));
        set_state(completed);
        trig.fire_postop(SUM_VobObject());
        break;
      default:
        break;
    }
  }
  return set_status_ok();
}

// ---- merging ----

int SUM_Deliver::check_merge() {
  SUM_Trace trace("SUM_Deliver::check_merge", 3);
  if (state() >= integarc_drawn) return set_status_ok();
  int files = 0, dirs = 0;
  int st = steps().do_merge(*this, 89, files, dirs);
  const OpnState back = format() > 2 ? reprocess_merging : merging;
  if (st) {
    set_state_and_save_to_pvar(back);
    return SUM_FAILED;
  }
  if (files < 1 && dirs < 1) {
    set_state(merged);
    return set_status_ok();
  }
  set_state_and_save_to_pvar(back);
  set_status(st_new_merges);
  sum_deliver_msg(IMSG_ERROR, M_NO_MERGE_NEW1);
  sum_deliver_msg(IMSG_ERROR, M_NO_MERGE_NEW2);
  return SUM_FAILED;
}

int SUM_Deliver::versions_to_merge(SUM_VersionList& out, int& flag) const {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::versions_to_merge", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  flag = 0;
  SUM_BaselineList source;
  int st = 0;
  if (m_optype == optype_bls) {
    for (unsigned i = 0; i < m_bl_vrs.length(); i++) {
      SUM_Component c;
      if ((st = m_bl_vrs[i].component(c)) != 0) return st;
      const SUM_Baseline& b = m_bl_vrs[i].real_bl();
      SUM_Stream owner;
      st = b.stream(owner);
      if (st == 0 && owner == op_stream()) {
        SUM_Timeline tl;
        SUM_Baseline fb;
        if ((st = op_stream().component_timeline(c, tl)) != 0) return st;
        if ((st = tl.fdn_bl_at_bl(b, fb)) != 0) return st;
        source.append(fb);
      } else if (st == 0 || st == SUM_NOT_FOUND) {
        source.append(b);
      } else {
        return st;
      }
    }
  } else {
    int unavailable = 0;
    if ((st = op_stream().foundation_baselines(source, unavailable)) != 0) return st;
    if (unavailable) {
      sum_deliver_msg(IMSG_ERROR, M_FDN_BLS_OF, nm(op_stream()));
      return SUM_FAILED;
    }
  }
  trace.info(2, "Setup crde-to-baseline hash table.\n");
  SUM_HashTab<SUM_Element, SUM_Baseline> by_root(100);
  for (unsigned i = 0; i < source.length(); i++) {
    SUM_Component c;
    if ((st = source[i].component(c)) != 0) return st;
    int has = 0;
    if ((st = c.has_crde(has)) != 0) return st;
    if (!has) continue;
    SUM_Element root;
    if ((st = c.crde(root)) != 0) return st;
    if (by_root.lookup(root)) return SUM_FAILED;
    by_root.enter(root, source[i]);
  }
  const BaselineDiffList& diffs = m_selact_diffs.length() ? m_selact_diffs : m_diffs;
  trace.info(2, "Converting diffs to elements.\n");
  // Both conversions below take the differences' versions read here once.
  std::vector<SUM_VersionList> diff_versions;
  SUM_ElementList elems;
  if ((st = BaselineDiff::diffs_versions(diffs, diff_versions)) != 0 ||
      (st = BaselineDiff::diffs_to_elems(diff_versions, elems)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_DIFFS_TO_ELEMS);
    return st;
  }
  trace.info(2, "Found %d elements in diffs.\n", static_cast<int>(elems.length()));
  SUM_HashTab<SUM_Element, SUM_Version> versions(100);
  for (unsigned i = 0; i < elems.length(); i++) versions.enter(elems[i], SUM_Version());
  trace.info(2, "Converting diffs to versions in the stream.\n");
  if ((st = BaselineDiff::diffs_to_vers_in_stream(diff_versions, op_stream(), versions)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_DIFFS_TO_VERS);
    return st;
  }
  trace.info(2, "Find versions in stream or foundation.\n");
  for (unsigned i = 0; i < elems.length(); i++) {
    SUM_Version* v = versions.lookup(elems[i]);
    if (v && !v->is_null()) {
      out.append(*v);
      continue;
    }
    uint32_t root_id = 0;
    if ((st = vob_elem_get_crde(elems[i].vob().handle(), elems[i].dbid(), &root_id)) != 0)
      return st;
    SUM_Baseline* b = by_root.lookup(SUM_Element(elems[i].vob(), root_id));
    if (!b) return SUM_LOG_INT_ERROR();
    SUM_Version fv;
    st = b->selected_version(elems[i], fv);
    if (st == SUM_NOT_FOUND) continue;
    if (st) return st;
    out.append(fv);
  }
  return 0;
}

int SUM_Deliver::augment_context_merge(SUM_ContextMerge& merge) {
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_BaselineList bls;
  if (baselines(bls) || merge.enter_deliver_baselines(bls))
    return record_status(st_context_merge_failed);
  return 0;
}

int SUM_Deliver::do_context_merge() {
  const char* on = getenv("TVANE_WILL_CONTEXT_MERGE");
  if (!on || strcasecmp(on, "1") != 0) return 0;
  SUM_ContextMerge merge;
  SUM_Activity act = integration_activity();
  if (!act.is_null()) {
    SUM_VersionList cset;
    int unreadable = 0;
    if (act.change_set(cset, unreadable) || merge.enter_version(cset))
      return record_status(st_context_merge_failed);
  }
  int st = augment_context_merge(merge);
  if (st) return st;
  if (merge.invoke(target_view())) return record_status(st_context_merge_failed);
  return 0;
}

// ---- the deliver baselines ----

int SUM_Deliver::make_baselines() {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::make_baselines", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (m_optype == optype_bls) {
    SUM_BaselineList real;
    for (unsigned i = 0; i < m_bl_vrs.length(); i++) {
      if (!m_bl_vrs[i].is_real()) return SUM_LOG_INT_ERROR();
      real.append(m_bl_vrs[i].real_bl());
    }
    m_bls = real;
    SUM_BaselineList extra;
    for (unsigned i = 0; i < m_selected_bls.length(); i++) {
      if (real.find(m_selected_bls[i]) >= 0) continue;
      SUM_Component c;
      int has = 0;
      if (m_selected_bls[i].component(c) || c.has_crde(has)) return record_err_status();
      if (has) extra.append(m_selected_bls[i]);
    }
    int st = add_mergeless_baselines(extra);
    if (st) return st;
    return set_status_ok();
  }
  char token[64] = "";
  date_fmt_token_numeric(restart_time(), 1, sizeof token, token);
  SUM_String name, comment;
  name.Format(catalog_text(M_BL_TEMPLATE), nm(op_stream()), token);
  comment.Format(catalog_text(M_BL_COMMENT), static_cast<const char*>(now_text(restart_time())));
  SUM_VirtualConfig& config = m_have_selact_config ? m_selact_config : m_config;
  const SUM_BaselineVRList& vrs = m_selact_bl_vrs.length() ? m_selact_bl_vrs : m_bl_vrs;
  SUM_ComponentList comps;
  for (unsigned i = 0; i < vrs.length(); i++) {
    SUM_Component c;
    if (vrs[i].component(c)) return record_err_status();
    comps.append(c);
  }
  SUM_ComponentList kept;
  if (m_optype == optype_stream && m_have_config) {
    SUM_VirtualBaselineList vbls;
    if (m_config.virtual_baselines(vbls)) return record_err_status();
    for (unsigned i = 0; i < vbls.length(); i++) {
      if (vbls[i].is_null()) continue;
      SUM_Component c;
      int has = 0;
      if (vbls[i].component(c) || c.has_crde(has)) return record_err_status();
      if (has && comps.find(c) < 0) kept.append(c);
    }
  }
  if (!m_have_config && !m_have_selact_config) {
    // A restarted deliver keeps the baselines it made before.
    return set_status_ok();
  }
  SUM_String tag;
  if (!target_view().is_null()) target_view().tag(tag, 1);
  MakeBaselinesCb cb;
  SUM_BaselineList made;
  int incomplete = 0;
  int st = comps.length()
               ? config.realize_subset(comps, name, 0, 0, tag, comment, cb, made, incomplete)
               : 0;
  m_bls_created = made;
  if (st || incomplete) {
    remove_baselines(0);
    return record_status(static_cast<IntegrationStatus>(48));
  }
  SUM_BaselineList delivered;
  for (unsigned i = 0; i < comps.length(); i++) {
    SUM_VirtualBaseline vb;
    SUM_Baseline latest;
    if (config.virtual_baseline(comps[i], vb) || vb.latest_real_baseline(latest)) {
      remove_baselines(0);
      return record_err_status();
    }
    delivered.append(latest);
  }
  m_bls = delivered;
  if (m_optype != optype_stream) return set_status_ok();
  SUM_BaselineList mergeless;
  for (unsigned i = 0; i < kept.length(); i++) {
    SUM_Baseline b;
    st = op_stream().latest_baseline(kept[i], b);
    if (st == SUM_NOT_FOUND) continue;
    if (st) {
      remove_baselines(0);
      return record_err_status();
    }
    mergeless.append(b);
  }
  st = add_mergeless_baselines(mergeless);
  if (st) return st;
  return set_status_ok();
}

int SUM_Deliver::unset_activities() {
  SUM_Trace trace("SUM_Deliver::unset_activities", 3);
  SUM_Project p;
  int enabled = 0;
  if (op_stream().project(p) || p.is_ov_enabled(enabled, 1)) return record_err_status();
  if (!enabled) return set_status_ok();
  SUM_ActivityList acts;
  int st = activities(acts);
  if (st == SUM_NOT_FOUND) return set_status_ok();
  if (st) return record_err_status();
  for (unsigned i = 0; i < acts.length(); i++) acts[i].unset_from_all_views(nullptr);
  return set_status_ok();
}

// ---- posting ----

int SUM_Deliver::post_stream() {
  SUM_Trace trace("SUM_Deliver::post_stream", 3);
  int st = set_state_and_save_to_pvar(stream_posted);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_SET_STATE);
    return st;
  }
  TV_FAULT_POINT("sum.deliver.before_send");
  if (send_stream() == 0) return set_status_ok();
  if ((st = set_state_and_save_to_pvar(op_committed)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_SET_STATE);
    return st;
  }
  return 0;
}

int SUM_Deliver::send_stream() {
  if (!m_posted) return set_status_ok();
  if (action(catalog_text(M_P_POSTING))) return SUM_FAILED;
  SUM_Replica tmaster;
  if (m_target_stream.master(tmaster)) return record_err_status();
  SUM_String comment;
  comment.Format(catalog_text(M_POST_COMMENT), nm(op_stream()), nm(m_orig_replica), nm(tmaster),
                 static_cast<const char*>(now_text(time(nullptr))));
  if (op_stream().chmaster(tmaster, comment, 1))
    return record_status(static_cast<IntegrationStatus>(50));
  return set_status_ok();
}

int SUM_Deliver::return_stream() {
  SUM_Replica current;
  if (op_stream().master(current)) return record_err_status();
  if (m_orig_replica.is_null() || current == m_orig_replica) return set_status_ok();
  if (action(catalog_text(M_P_RETURNING))) return SUM_FAILED;
  SUM_Replica tmaster;
  if (m_target_stream.master(tmaster)) return record_err_status();
  SUM_String comment;
  comment.Format(catalog_text(M_RETURN_COMMENT), nm(op_stream()), nm(tmaster), nm(m_orig_replica),
                 static_cast<const char*>(now_text(time(nullptr))));
  if (op_stream().chmaster(m_orig_replica, comment, 1))
    return record_status(static_cast<IntegrationStatus>(51));
  return set_status_ok();
}

int SUM_Deliver::undo_post_stream() {
  SUM_Trace trace("SUM_Deliver::undo_post_stream", 3);
  SUM_String kept;
  if (integration_info(op_stream(), kRecord, kept)) return record_err_status();
  int st = 0;
  if (state() != cancelled) {
    if ((st = save_integration_config(kRecord, m_bls, SUM_BaselineList(), op_selectedbls())) != 0)
      return st;
  }
  if ((st = clear_integration_info(kRecord)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_CLEAR_INFO);
    return st;
  }
  TV_FAULT_POINT("sum.deliver.record_cleared");
  if (return_stream() == 0) return set_status_ok();
  if ((st = set_integration_info(kRecord, kept)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_SET_INFO);
    return st;
  }
  return 0;
}

int SUM_Deliver::draw_integration_arc() {
  if (m_target_stream.record_deliver(m_bls, target_view(), nullptr))
    return record_status(static_cast<IntegrationStatus>(53));
  return set_status_ok();
}

int SUM_Deliver::remove_integration_arc() {
  if (!m_bls.length() || target_view().is_null()) return set_status_ok();
  if (m_target_stream.undo_recorded_deliver(m_bls, target_view(), nullptr))
    return record_status(static_cast<IntegrationStatus>(54));
  return set_status_ok();
}

// ---- cancel ----

int SUM_Deliver::cancel() {
  SUM_Trace trace("SUM_Deliver::cancel", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_TrigIntegration parts;
  parts.stream = m_target_stream;
  parts.source_stream = op_stream();
  parts.integration_activity = integration_activity();
  parts.baselines = m_bls;
  SUM_TrigDeliverCancel trig(parts);
  int st = trig.fire_preop();
  if (st) return st;
  OpnState recorded = no_state;
  if ((st = get_state_from_pvar(recorded)) != 0) return st;
  if (recorded >= reprocess_merging && recorded <= environment_updated) {
    sum_deliver_msg(IMSG_ERROR, M_CANCEL_COMPLETING);
    return SUM_FAILED;
  }
  if ((st = steps().undo_checkin(*this)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_UNDO_CHECKIN);
    return st;
  }
  if ((st = set_state_and_save_to_pvar(cancelled)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_SET_STATE);
    return st;
  }
  TV_FAULT_POINT("sum.deliver.cancelled");
  if ((st = steps().undo_merge(*this, 91)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_UNDO_MERGE);
    return st;
  }
  if (!integration_activity().is_null()) {
    if ((st = undo_setact_integration_activity()) != 0) {
      sum_deliver_msg(IMSG_ERROR, M_UNDO_SETACT);
      return st;
    }
    remove_integration_activity();
    if (op_status() == st_cset_not_empty) return SUM_FAILED;
  }
  // A posted deliver being integrated keeps what it made at its origin.
  if (m_posted && recorded > op_committed && recorded != cancelled) {
    if (m_bls_created.length()) {
      sum_deliver_msg(IMSG_WARNING, M_NOT_REMOVING, nm(m_orig_replica));
      for (unsigned i = 0; i < m_bls_created.length(); i++) {
        SUM_String sel;
        m_bls_created[i].selector(sel);
        sum_deliver_msg(IMSG_OUTPUT, M_BL_LINE, static_cast<const char*>(sel));
      }
    }
  } else {
    remove_baselines(1);
  }
  if ((st = undo_post_stream()) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_UNDO_POST);
    return st;
  }
  trig.fire_postop(SUM_VobObject());
  return set_status_ok();
}
