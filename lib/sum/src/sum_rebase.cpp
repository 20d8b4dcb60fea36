// sum_rebase.cpp - SUM_Rebase: its record in "WKF_REBASE" (the base's tags
// with the view's identity, "csid" and "cfg"), the in-progress queries, the
// start and resume of an operation, the view it runs in, its status texts
// and the "-status" report.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "sum/sum_cache_control.h"
#include "sum/sum_policy.h"
#include "sum/sum_context_merge.h"
#include "sum/sum_rebase.h"
#include "sum/sum_rebase_scan.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "sum_fault_point.h"
#include "sum_stream_policy.h"
#include "tbs/oid.h"
#include "view/view.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"

extern "C" const imsg_catalog_t* _sumui_rebase_sum_msg_table_adr(void);

namespace {

enum {
  MSG_INVALID_BLS = 3,
  MSG_NO_DIFFS = 0,
  MSG_CONFIG_NOT_UPDATED = 1,
  MSG_CONFIG_NOT_RESTORED = 2,
  MSG_NAME_LC = 4,
  MSG_NAME_CAP = 5,
  MSG_CSPEC_NOT_UPDATED = 6,
  MSG_STREAM_BASELINES = 7,
  MSG_NO_ACTIVITIES = 11,
  MSG_START_COMMON = 12,
  MSG_RESTART_COMMON = 13,
  MSG_RESTART = 14,
  MSG_RESTORE_PVAR = 15,
  MSG_CHECK_COMMON = 16,
  MSG_GET_INFO = 17,
  MSG_UNPACK = 18,
  MSG_CONVERT_UUID = 19,
  MSG_VIEW_FROM_UUID = 20,
  MSG_RESTORE_CONFIG = 21,
  MSG_CSID_FROM_STRING = 22,
  MSG_PREPARE_COMMON = 23,
  MSG_GET_CSID = 24,
  MSG_GET_NEW_BLS = 26,
  MSG_SAVE = 47,
  MSG_RESTORE = 48,
  MSG_PRINT_COMMON = 49,
  MSG_BL_SELECTOR = 50,
  MSG_PRINT_ACTIVITY = 51,
  MSG_WRONG_VIEW = 52,
  MSG_DELIVER_IN_PROGRESS = 55,
  MSG_PRINT_CONFIG = 56,
  MSG_CANCEL_REFUSED = 60,
  MSG_CANNOT_UNPACK = 61,
  MSG_CANNOT_PACK = 62,
  MSG_CURRENT_STATE = 63,
  MSG_CANNOT_RESET = 64,
  MSG_NO_REBASE = 65,
  MSG_GET_CHECKOUTS = 68,
  MSG_PREOP_REFUSED = 69,
  MSG_TAG_TO_ATTR = 67,
  MSG_SET_STATE = 35
};
enum { IMSG_LATER_VERSION = 41, IMSG_NO_REBASE = 127 };
enum { ID_VIEW = 4, ID_STATE = 5, ID_VER = 0, ID_CSID = 15, ID_CFG = 16 };
constexpr const char kVar[] = "WKF_REBASE";
constexpr const char kDeliverVar[] = "WKF_DELIVER";

const imsg_catalog_t* cat() {
  return _sum_rebase_sum_msg_table_adr();
}
void err(int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(IMSG_ERROR, cat(), index, a, b);
}

// The interactive driver's "Unable to obtain the stream's rebase status."
// with nothing for its placeholder.
void status_unknown() {
  imsg_print(IMSG_ERROR, _sumui_rebase_sum_msg_table_adr(), 4, "");
}

// Kill point of the crash tests: "sum.rebase.<state>", once that state is
// saved.
void fault_point(const char* state) {
  sum__fault_point("sum.rebase.", state);
}

// A stream made read-only has no branch type to merge or check in on: it
// counts as read-only as a locked one does.
int read_only(const SUM_Stream& s, int& answer) {
  int st = s.is_read_only(answer);
  if (st || answer) return st;
  SUM_BranchType bt;
  st = s.branch_type(bt);
  if (st == SUM_NOT_FOUND) {
    answer = 1;
    return 0;
  }
  return st;
}

SUM_String value_of(const SUM_AVList& l, int id) {
  return static_cast<unsigned>(id) < l.values.length() ? l.values[id] : SUM_String();
}

}  // namespace

SUM_Rebase::SUM_Rebase() {
  SUM_Trace t("SUM_Rebase::SUM_Rebase()");
}
SUM_Rebase::~SUM_Rebase() = default;

// ---- slots ----

int SUM_Rebase::operation_name_lc(SUM_String& out) const {
  out = imsg_get_text(cat(), MSG_NAME_LC);
  return 0;
}
int SUM_Rebase::operation_name_cap(SUM_String& out) const {
  out = imsg_get_text(cat(), MSG_NAME_CAP);
  return 0;
}

SUM_String SUM_Rebase::status_msg() const {
  int index = -1;
  switch (static_cast<int>(op_status())) {
    case st_invalid_baselines:
      index = MSG_INVALID_BLS;
      break;
    case st_no_diffs:
      index = MSG_NO_DIFFS;
      break;
    case st_config_not_updated:
      index = MSG_CONFIG_NOT_UPDATED;
      break;
    case st_cspec_not_updated:
      index = MSG_CSPEC_NOT_UPDATED;
      break;
    case st_config_not_restored:
      index = MSG_CONFIG_NOT_RESTORED;
      break;
    case st_deliver_in_progress:
      index = MSG_DELIVER_IN_PROGRESS;
      break;
    case st_cancel_refused:
      index = MSG_CANCEL_REFUSED;
      break;
    case st_preop_refused:
      index = MSG_PREOP_REFUSED;
      break;
    case st_wrong_view: {
      SUM_String sname, tag;
      op_stream().name(sname);
      if (!op_target_view().is_null()) tag = op_target_view().any_name();
      SUM_String out;
      out.Format(imsg_get_text(cat(), MSG_WRONG_VIEW), static_cast<const char*>(sname),
                 static_cast<const char*>(tag));
      return out;
    }
    default:
      return status_msg_common();
  }
  return SUM_String(imsg_get_text(cat(), index));
}

int SUM_Rebase::check_operation_pvar() {
  return check_integration_info(kVar);
}
int SUM_Rebase::initialize_format() {
  set_format(3);
  return 0;
}
int SUM_Rebase::target_stream(SUM_Stream&) {
  return SUM_FAILED;
}
SUM_Stream SUM_Rebase::target_stream() {
  return op_stream();
}
int SUM_Rebase::new_config(SUM_NewConfig*& out) {
  out = m_new_config.get();
  return 0;
}
int SUM_Rebase::cspec_id(SUM_ConfigSpecId& out) {
  out = m_cspec_id;
  return 0;
}
int SUM_Rebase::set_new_config(SUM_NewConfig*& config) {
  // The pointer is taken over: the caller's copy no longer owns it.
  (void)m_new_config.release();
  m_new_config.reset(config);
  return 0;
}
int SUM_Rebase::set_cspec_id(SUM_ConfigSpecId& id) {
  m_cspec_id = id;
  return 0;
}

// ---- the record ----

int SUM_Rebase::save_to_pvar() {
  if (op_stream().is_null()) return SUM_LOG_INT_ERROR();
  SUM_AVList list(SUM_Integration_RebaseMap());
  while (list.values.length() <= ID_CFG) list.values.append(SUM_String());
  if (!m_cspec_id.is_null()) list.values[ID_CSID] = m_cspec_id.string();
  if (m_new_config) {
    SUM_String text;
    if (m_new_config->save(text)) return record_status(st_save_failed);
    list.values[ID_CFG] = text;
  }
  int st = save_operation(kVar, list);
  if (st) {
    err(MSG_SAVE);
    return st;
  }
  // Inside a step's change the state is on disk only once the change ends.
  if (!m_step_open) fault_point(op_state_string());
  return set_status_ok();
}

int SUM_Rebase::restore_from_pvar(const int& lenient) {
  SUM_AVList list(SUM_Integration_RebaseMap());
  int st = restore_operation(kVar, list, lenient);
  if (st) {
    err(MSG_RESTORE);
    return st;
  }
  SUM_String csid = value_of(list, ID_CSID), cfg = value_of(list, ID_CFG);
  if (!csid.IsEmpty()) {
    SUM_ConfigSpecId id;
    if (SUM_ConfigSpecId::from_string(csid, id) == 0)
      m_cspec_id = id;
    else if (!lenient)
      return record_status(st_state_corrupted);
  }
  if (!cfg.IsEmpty()) {
    SUM_NewConfig* raw = nullptr;
    if (SUM_NewConfig::restore(cfg, raw) == 0)
      m_new_config.reset(raw);
    else if (!lenient)
      return record_status(st_state_corrupted);
  }
  if (!lenient &&
      (state() == no_state || (state() != cancelled && (m_cspec_id.is_null() || !m_new_config))))
    return record_status(st_state_corrupted);
  return set_status_ok();
}

int SUM_Rebase::get_state_from_pvar(OpnState& out) {
  SUM_AVList list(SUM_Integration_RebaseMap());
  SUM_String sname;
  op_stream().name(sname);
  int st = unpack_operation(op_stream(), kVar, list);
  if (st) {
    err(MSG_CANNOT_UNPACK, sname);
    return st;
  }
  int id = -1;
  if (SUM_AVMapList_tag2attr(SUM_Integration_StateMap(), value_of(list, ID_STATE), id) || id < 0) {
    err(MSG_TAG_TO_ATTR);
    return SUM_FAILED;
  }
  out = static_cast<OpnState>(id);
  return 0;
}

int SUM_Rebase::get_details(const SUM_Stream& stream, int& found) {
  if (!op_stream().is_null()) return SUM_LOG_INT_ERROR();
  set_stream(stream);
  found = 0;
  if (has_rebase_in_progress(stream, found)) return record_err_status();
  if (found) return restore_from_pvar(1);
  return set_status_ok();
}

// ---- in-progress queries ----

int SUM_Rebase::has_rebase_in_progress(const SUM_Stream& stream, int& in_progress) {
  SUM_Trace t("SUM_Rebase::has_rebase_in_progress", 4);
  in_progress = 0;
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_String text;
  int st = integration_info(stream, kVar, text);
  if (st) {
    err(MSG_GET_INFO);
    return st;
  }
  in_progress = text.IsEmpty() ? 0 : 1;
  return 0;
}

int SUM_Rebase::has_rebase_in_progress(const SUM_Stream& stream, int& in_progress, SUM_View& view,
                                       int want_config, SUM_NewConfig*& config,
                                       SUM_ConfigSpecId& csid) {
  SUM_Trace t("SUM_Rebase::has_rebase_in_progress");
  in_progress = 0;
  config = nullptr;
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_AVList list(SUM_Integration_RebaseMap());
  int st = unpack_operation(stream, kVar, list);
  if (st == SUM_NOT_FOUND) return 0;
  if (st) {
    err(MSG_UNPACK);
    return st;
  }
  in_progress = 1;
  SUM_String v = value_of(list, ID_VER);
  if (!v.IsEmpty() && strtoul(v, nullptr, 10) > 3) {
    imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), IMSG_LATER_VERSION, "rebase");
    return SUM_FAILED;
  }
  v = value_of(list, ID_VIEW);
  if (!v.IsEmpty()) {
    tbs_uuid_s id{};
    if (tbs_str_to_uuid(v, &id)) {
      err(MSG_CONVERT_UUID, v);
      return SUM_FAILED;
    }
    if ((st = SUM_View::construct_from_uuid(id, view)) != 0) {
      err(MSG_VIEW_FROM_UUID, v);
      return st;
    }
  }
  v = value_of(list, ID_CSID);
  if (!v.IsEmpty() && (st = SUM_ConfigSpecId::from_string(v, csid)) != 0) {
    err(MSG_CSID_FROM_STRING);
    return st;
  }
  v = value_of(list, ID_CFG);
  if (!v.IsEmpty() && want_config && (st = SUM_NewConfig::restore(v, config)) != 0) {
    err(MSG_RESTORE_CONFIG);
    return st;
  }
  return 0;
}

int SUM_Rebase::rebase_in_progress(const SUM_Stream& stream, SUM_Rebase*& rebase,
                                   const int& lenient) {
  SUM_Trace t("SUM_Rebase::rebase_in_progress");
  rebase = nullptr;
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  rebase = new SUM_Rebase;
  int st = rebase->restart(stream);
  if (st) {
    if (st != SUM_NOT_FOUND) err(MSG_RESTART);
    return st;
  }
  if ((st = rebase->restore_from_pvar(lenient)) != 0) {
    delete rebase;
    rebase = nullptr;
    err(MSG_RESTORE_PVAR);
    return st;
  }
  if (!lenient && !rebase->m_stream_read_only &&
      (st = rebase->check_operation_common(stream)) != 0) {
    err(MSG_CHECK_COMMON);
    return st;
  }
  return 0;
}

// ---- starting ----

SUM_Rebase* SUM_Rebase::start_new_rebase(std::unique_ptr<SUM_NewConfig>& config) {
  SUM_Trace t("SUM_Rebase::start_new_rebase");
  if (!config) return nullptr;
  int valid = 0;
  if (config->is_valid(valid) || !valid) return nullptr;
  std::unique_ptr<SUM_Rebase> rebase(new SUM_Rebase);
  if (rebase->start(config->stream())) return nullptr;
  // From here the operation owns the configuration.
  rebase->m_new_config = std::move(config);
  rebase->set_state(prepared);
  if (rebase->initialize_format()) return nullptr;
  return rebase.release();
}

int SUM_Rebase::start(const SUM_Stream& stream) {
  SUM_Trace t("SUM_Rebase::start");
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  int st = read_only(stream, m_stream_read_only);
  if (st) return st;
  set_stream(stream);
  int found = 0;
  if (has_rebase_in_progress(stream, found)) return record_err_status();
  if (found) return record_status(st_in_progress);
  SUM_String deliver;
  if (integration_info(stream, kDeliverVar, deliver)) return record_err_status();
  if (!deliver.IsEmpty())
    return record_status(static_cast<IntegrationStatus>(st_deliver_in_progress));
  if ((st = start_common(stream)) != 0) {
    err(MSG_START_COMMON);
    return st;
  }
  return skip_if_single_stream(stream);
}

// The common end of start and restart: a single-stream project's rebase
// sets the skip flag.
int SUM_Rebase::skip_if_single_stream(const SUM_Stream& stream) {
  SUM_Project project;
  int single = 0;
  int st = stream.project(project);
  if (st == 0) st = project.is_single_stream_project(single);
  if (st) return st;
  if (single) set_skip(1);
  return set_status_ok();
}

int SUM_Rebase::restart(const SUM_Stream& stream) {
  SUM_Trace t("SUM_Rebase::restart");
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  int st = read_only(stream, m_stream_read_only);
  if (st) return st;
  set_stream(stream);
  int found = 0;
  if (has_rebase_in_progress(stream, found)) return record_err_status();
  if (!found) {
    set_status(st_no_operation);
    return SUM_NOT_FOUND;
  }
  if ((st = restart_common(stream)) != 0) {
    err(MSG_RESTART_COMMON);
    return st;
  }
  return skip_if_single_stream(stream);
}

// ---- the view ----

int SUM_Rebase::prepare_view(const SUM_View& view) {
  SUM_Trace t("SUM_Rebase::prepare_view");
  if (op_stream().is_null()) return SUM_LOG_INT_ERROR();
  SUM_Stream of;
  if (view.stream(of)) return record_err_status();
  if (!(of == op_stream())) return SUM_LOG_INT_ERROR();
  int st = prepare_view_common(view);
  if (st) {
    err(MSG_PREPARE_COMMON);
    return st;
  }
  if (!proceed_on_verctl_error() && check_acts_wcos_policy() != 0) {
    st = record_status(st_policy_checkouts);
    unset_target_view();
    return st;
  }
  SUM_ConfigSpecId id;
  if (config_spec_id(id)) {
    err(MSG_GET_CSID);
    st = record_err_status();
    unset_target_view();
    return st;
  }
  return set_status_ok();
}

int SUM_Rebase::check_acts_wcos_policy() {
  if (op_stream().is_null() || op_target_view().is_null()) return SUM_LOG_INT_ERROR();
  int has = 0;
  int st = op_target_view().has_checkouts(has);
  if (st) {
    err(MSG_GET_CHECKOUTS, op_target_view().any_name());
    return st;
  }
  if (!has) return 0;
  SUM_String value;
  st = sum_stream_policy_in_context(op_stream(), SUM_POLICY_REBASE_CO, value);
  if (st && st != SUM_NOT_FOUND) return record_err_status();
  return st == 0 && value == SUM_String("ENABLED") ? 0 : SUM_FAILED;
}

int SUM_Rebase::config_spec_id(SUM_ConfigSpecId& out) {
  if (m_cspec_id.is_null()) {
    SUM_ConfigSpecId id;
    int st = op_stream().config_spec_id(id);
    if (st) {
      err(MSG_GET_CSID);
      return st;
    }
    id.bump_version();
    m_cspec_id = id;
  }
  out = m_cspec_id;
  return 0;
}

int SUM_Rebase::verify_view_is_rip_view(const SUM_View& view) {
  SUM_Trace t("SUM_Rebase::verify_view_is_rip_view", 4);
  if (!op_target_view().is_null() && op_target_view() == view) return 0;
  return record_status(static_cast<IntegrationStatus>(st_wrong_view));
}

// ---- the scans' lists ----

int SUM_Rebase::rebase_diffs(BaselineDiffList& out) const {
  if (!m_new_config) return SUM_LOG_INT_ERROR();
  int st = m_new_config->baseline_diffs(out);
  if (st) err(25);
  return st;
}

int SUM_Rebase::activities(SUM_ActivityList& out) const {
  if (op_stream().is_null()) return SUM_LOG_INT_ERROR();
  out.clear();
  BaselineDiffList diffs;
  int st = rebase_diffs(diffs);
  if (st) {
    err(31);
    return st;
  }
  for (unsigned i = 0; i < diffs.length(); i++) out.append(diffs[i].change_set());
  return 0;
}

int SUM_Rebase::versions_to_merge(SUM_VersionList& out, int& flag) const {
  SUM_CacheControl caches;
  flag = 0;
  out.clear();
  if (!m_new_config) return SUM_LOG_INT_ERROR();
  SUM_BaselineList bls;
  SUM_ComponentList comps;
  int st = m_new_config->baselines_moving_forward(bls, comps);
  if (st) {
    err(MSG_GET_NEW_BLS);
    return st;
  }
  // The stream's modifications: the versions of its activities' change
  // sets, by component (the component whose root is the element's).
  SUM_StreamMods mods(32);
  SUM_CompBaselines news(100), currents(100);
  SUM_HashTab<SUM_Element, SUM_Component> by_root(32);
  for (unsigned i = 0; i < comps.length(); i++) {
    int has = 0;
    SUM_Element root;
    if ((st = comps[i].has_crde(has)) != 0) return st;
    if (!has) continue;
    if ((st = comps[i].crde(root)) != 0) return st;
    by_root.enter(root, comps[i]);
    news.enter(comps[i], bls[i]);
    const SUM_FoundationChangeList& changes = m_new_config->changes();
    for (unsigned j = 0; j < changes.length(); j++)
      if (changes[j]->component() == comps[i] && !changes[j]->current_baseline().is_null())
        currents.enter(comps[i], changes[j]->current_baseline());
  }
  SUM_ActivityList acts;
  if ((st = op_stream().activities(acts)) != 0) return st;
  int count = 0;
  SUM_HashTab<SUM_Element, int> seen(32);
  for (unsigned i = 0; i < acts.length(); i++) {
    if (acts[i] == op_integration_activity()) continue;
    SUM_VersionList vers;
    int unreadable = 0;
    if ((st = acts[i].change_set(vers, unreadable)) != 0) return st;
    for (unsigned j = 0; j < vers.length(); j++) {
      SUM_Element e;
      if ((st = vers[j].element(e)) != 0) return st;
      uint32_t crde = 0;
      if (seen.lookup(e) || vob_elem_get_crde(e.vob().handle(), e.dbid(), &crde) != 0) continue;
      const SUM_Component* comp = by_root.lookup(SUM_Element(e.vob(), crde));
      if (!comp) continue;
      seen.enter(e, 1);
      SUM_ElementList** list = mods.lookup(*comp);
      if (!list || !*list) {
        mods.enter(*comp, new SUM_ElementList);
        list = mods.lookup(*comp);
      }
      (*list)->append(e);
      count++;
    }
  }
  if (count == 0) return 0;
  if (count < sum_rebase_scan_lookup_limit()) {
    // A component new to the stream has no current baseline: every
    // element it selects is new.
    SUM_HashTabIter<SUM_Component, SUM_Baseline> it(news);
    for (it.first(); !it.is_done(); it.next())
      if (!currents.lookup(*it.curr_key())) currents.enter(*it.curr_key(), SUM_Baseline());
    return sum_rebase_scan_stream_mods_manual_lookup(mods, news, currents, out);
  }
  SUM_HashTab<SUM_Component, int> comp_set(32);
  for (unsigned i = 0; i < comps.length(); i++) comp_set.enter(comps[i], 1);
  SUM_ElementSet changed(32);
  int nchanged = 0;
  if ((st = m_new_config->baseline_diffs_forward(comp_set, changed, nchanged)) != 0) {
    err(31);
    return st;
  }
  if (nchanged == 0) return 0;
  return sum_rebase_scan_newconfig(count, nchanged)
             ? sum_rebase_scan_newconfig_mods(mods, changed, news, out)
             : sum_rebase_scan_stream_mods(mods, changed, news, out);
}

int SUM_Rebase::augment_context_merge(SUM_ContextMerge& merge) {
  if (op_stream().is_null()) return SUM_LOG_INT_ERROR();
  if (!m_new_config) return record_status(st_context_merge_failed);
  // Each component the rebase moves, from its current baseline to its new.
  const SUM_FoundationChangeList& changes = m_new_config->changes();
  for (unsigned i = 0; i < changes.length(); i++) {
    const SUM_FoundationChange* c = changes[i];
    if (c && merge.enter_rebase_baselines(c->component(), c->current_baseline(), c->new_baseline()))
      return record_status(st_context_merge_failed);
  }
  return 0;
}

// ---- reports ----

int SUM_Rebase::print_details(const SUM_Stream& stream, int format) {
  SUM_Trace t("SUM_Rebase::print_details");
  SUM_Rebase op;
  int found = 0;
  int st = op.get_details(stream, found);
  if (st == 0 && !found) st = SUM_NOT_FOUND;
  if (st) {
    err(MSG_RESTORE_PVAR);
    return st;
  }
  if ((st = op.print_details_common()) != 0) {
    err(MSG_PRINT_COMMON);
    return st;
  }
  imsg_print(IMSG_OUTPUT, cat(), MSG_STREAM_BASELINES);
  if (!op.m_new_config) {
    err(MSG_PRINT_CONFIG);
    return SUM_FAILED;
  }
  SUM_BaselineList bls;
  if ((st = op.m_new_config->new_config(bls)) != 0) {
    err(MSG_GET_NEW_BLS);
    return st;
  }
  for (unsigned i = 0; i < bls.length(); i++) {
    SUM_String sel;
    if ((st = bls[i].selector(sel)) != 0) {
      err(MSG_BL_SELECTOR);
      return st;
    }
    imsg_print(IMSG_OUTPUT, cat(), -1, "        %s\n", static_cast<const char*>(sel));
  }
  if (format != 1) {
    st = op.print_activities(1);
    if (st == SUM_NOT_FOUND) {
      imsg_print(IMSG_OUTPUT, cat(), MSG_NO_ACTIVITIES);
    } else if (st) {
      err(MSG_PRINT_ACTIVITY);
      return st;
    }
  }
  if (format == 2 && (st = op.print_versions()) != 0) {
    err(MSG_PRINT_ACTIVITY);
    return st;
  }
  return 0;
}

// ---- repairs ----

int SUM_Rebase::report_rebase_state(const SUM_Stream& stream, SUM_String& state_text) {
  SUM_Trace t("SUM_Rebase::report_rebase_state", 4);
  int found = 0;
  int st = has_rebase_in_progress(stream, found);
  if (st) {
    status_unknown();
    return st;
  }
  SUM_String sname;
  stream.name(sname);
  if (!found) {
    err(MSG_NO_REBASE, sname);
    return SUM_FAILED;
  }
  if ((st = print_details(stream, 2)) != 0) return st;
  SUM_AVList list(SUM_Integration_RebaseMap());
  if ((st = unpack_operation(stream, kVar, list)) != 0) {
    err(MSG_CANNOT_UNPACK, sname);
    return st;
  }
  state_text = value_of(list, ID_STATE);
  imsg_print(IMSG_OUTPUT, cat(), MSG_CURRENT_STATE, static_cast<const char*>(state_text));
  return 0;
}

int SUM_Rebase::reset_rebase_state(const SUM_Stream& stream) {
  SUM_Trace t("SUM_Rebase::reset_rebase_state", 4);
  int found = 0;
  int st = has_rebase_in_progress(stream, found);
  if (st) {
    status_unknown();
    return st;
  }
  SUM_String sname;
  stream.name(sname);
  if (!found) {
    err(MSG_NO_REBASE, sname);
    return SUM_FAILED;
  }
  SUM_AVList list(SUM_Integration_RebaseMap());
  if ((st = unpack_operation(stream, kVar, list)) != 0) {
    err(MSG_CANNOT_UNPACK, sname);
    return st;
  }
  if (!(value_of(list, ID_STATE) == SUM_String("reprocess_merging"))) {
    err(MSG_CANNOT_RESET);
    return SUM_FAILED;
  }
  list.values[ID_STATE] = "merging";
  SUM_String text;
  if (list.pack(text)) {
    err(MSG_CANNOT_PACK, sname);
    return SUM_FAILED;
  }
  if ((st = stream.set_pvar(kVar, text, 0, nullptr)) != 0) {
    err(MSG_SET_STATE);
    return st;
  }
  return 0;
}

int SUM_Rebase::reset_rebase_view(const SUM_Stream& stream, const SUM_View& view, int remove_old) {
  SUM_Trace t("SUM_Rebase::reset_rebase_view", 4);
  if (stream.is_null() || view.is_null()) return SUM_LOG_INT_ERROR();
  int found = 0;
  int st = has_rebase_in_progress(stream, found);
  if (st) return st;
  if (!found) {
    SUM_String sname;
    stream.name(sname);
    imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), IMSG_NO_REBASE,
               static_cast<const char*>(sname));
    return SUM_FAILED;
  }
  // Moving the operation to another view: restored strictly, the new view
  // prepared, the integration activity set there, the record written.
  std::unique_ptr<SUM_Rebase> op(new SUM_Rebase);
  if ((st = op->restart(stream)) != 0 || (st = op->restore_from_pvar(0)) != 0) return st;
  const SUM_View old = op->op_target_view();
  if (remove_old && old == view) {
    imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), -1,
               "Unable to remove view references because new target view:\"%s\" is the same as "
               "original target view.\n",
               static_cast<const char*>(view.any_name()));
    return SUM_FAILED;
  }
  int attached = 0;
  if ((st = view.is_attached(stream, attached)) != 0) return st;
  if (!attached) {
    SUM_String sname;
    stream.name(sname);
    imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), -1,
               "The view cannot be retargeted because view \"%s\" is not attached to target "
               "stream \"%s\".\n",
               static_cast<const char*>(view.any_name()), static_cast<const char*>(sname));
    return SUM_FAILED;
  }
  // Merges waiting for their checkin stay in the view they were made in:
  // moving the operation would strand them.
  const SUM_Activity act = op->op_integration_activity();
  if (op->state() >= integact_created && !act.is_null()) {
    SUM_VersionList checkouts;
    if ((st = act.checkouts(checkouts)) != 0) return st;
    if (checkouts.length() > 0) {
      SUM_String name;
      act.name(name);
      imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), -1,
                 "The view cannot be retargeted because the current integration activity "
                 "\"%s\" has checkouts.\n",
                 static_cast<const char*>(name));
      return SUM_FAILED;
    }
  }
  if (!(old == view)) {
    int has = 0;
    if ((st = view.has_checkouts(has)) != 0) return st;
    if (has) {
      imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), -1,
                 "The view cannot be retargeted because view \"%s\" has checkouts.\n",
                 static_cast<const char*>(view.any_name()));
      return SUM_FAILED;
    }
    if (!op->op_integration_activity().is_null() && !old.is_null()) old.unset_activity(1, nullptr);
  }
  // -rmviewref: the old view is done with; its references leave every
  // repository (a failure only warns) and its tag goes once the operation
  // has moved.
  tbs_uuid_t old_id{};
  const bool forget_old = remove_old && !old.is_null() && old.uuid(old_id) == 0;
  const SUM_String old_name = old.is_null() ? SUM_String() : old.any_name();
  if (forget_old) {
    const char* name = old_name;
    imsg_print(IMSG_WARNING, _sum_integration_sum_msg_table_adr(), -1,
               "Removing references for view \"%s\" from all VOBs registered on registry "
               "server.\n This may take a very long time...\n",
               name);
    if (SUM_View::remove_viewref_all_vobs(old_id) == 0) {
      imsg_print(IMSG_OUTPUT, _sum_integration_sum_msg_table_adr(), -1,
                 "Finished removing references for view \"%s\" from all VOBs registered on "
                 "registry server.\n",
                 name);
    } else {
      char text[64] = "";
      tbs_uuid_to_str(&old_id, text, sizeof text);
      imsg_print(IMSG_WARNING, _sum_integration_sum_msg_table_adr(), -1,
                 "Unable to remove references for view \"%s\" from all VOBs registered on "
                 "registry server.\n You may run rmview -uuid %s on VOBs when accessible.",
                 name, text);
    }
  }
  if ((st = op->prepare_view(view)) != 0) return st;
  if (op->state() >= integact_created && !op->op_integration_activity().is_null() &&
      (st = op->setact_integration_activity()) != 0)
    return st;
  if ((st = op->save_to_pvar()) != 0) return st;
  if (forget_old) (void)old.untag_unregister_view();
  return 0;
}
