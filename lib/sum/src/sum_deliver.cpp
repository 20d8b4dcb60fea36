// sum_deliver.cpp - SUM_Deliver's fields, its record in "WKF_DELIVER", the
// in-progress queries, start, restart, prepare, the target view and the
// deliver views.
//
// The record on the source stream is the only truth shared between
// processes and replicas: every saved step rewrites it whole, and each
// write is checked against the text this object last saw.
#include <string.h>
#include <sys/time.h>

#include <string>

#include "ks/fileutl.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_deliver.h"
#include "sum/sum_policy.h"
#include "sum/sum_trace.h"
#include "sum/sum_vob.h"
#include "sum_deliver_int.h"
#include "sum_int_error.h"
#include "sum_stream_policy.h"
#include "tbs/oid.h"
#include "vob/vob_wkf.h"

namespace {

const char* const kRecord = "WKF_DELIVER";
const char* const kDeliverView = "WKF_DELIVER_INTEGRATION_VIEW";
const char* const kRebaseRecord = "WKF_REBASE";
enum { TAG_STATE = 5, TAG_VIEW = 4 };

int traced(const SUM_Trace& t, int line, int st) {
  if (st) sum_trace_failure(t, line, st);
  return st;
}
#define TRACED(st) traced(trace, __LINE__, (st))

const char* nm(const SUM_VobObject& o) {
  return o.is_null() ? "" : o.any_name();
}

double now_seconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

void print_time(const SUM_Trace& trace, int index, double seconds) {
  if (!trace.is_on(3)) return;
  const int whole = static_cast<int>(seconds);
  const int micro = static_cast<int>((seconds - whole) * 1e6);
  sum_deliver_msg(IMSG_TRACE, index, whole, micro);
}

}  // namespace

SUM_Deliver::SUM_Deliver() = default;

SUM_Deliver::~SUM_Deliver() {
  if (m_have_config) m_config.clear_vbls();
  if (m_have_selact_config) m_selact_config.clear_vbls();
}

// ---- the record's slots ----

int SUM_Deliver::posted(int& out) {
  out = m_posted;
  return 0;
}
int SUM_Deliver::optype(DeliverOpType& out) {
  out = static_cast<DeliverOpType>(m_optype);
  return 0;
}
int SUM_Deliver::selectedbls(int& out) {
  out = op_selectedbls();
  return 0;
}
int SUM_Deliver::target_stream(SUM_Stream& out) {
  out = m_target_stream;
  return 0;
}
int SUM_Deliver::baselines(SUM_BaselineList& out) {
  out = m_bls;
  return 0;
}
int SUM_Deliver::bls_created(SUM_BaselineList& out) {
  out = m_bls_created;
  return 0;
}
int SUM_Deliver::fdn_bls_in_stream_bls(SUM_BaselineList& out) {
  out = m_fdn_bls_in_stream_bls;
  return 0;
}
int SUM_Deliver::orig_replica(SUM_Replica& out) {
  out = m_orig_replica;
  return 0;
}
int SUM_Deliver::integrator(SUM_String& out) {
  out = m_integrator;
  return 0;
}
int SUM_Deliver::ov_remastered_acts(SUM_ActivityList& out) {
  out = m_ov_remastered_acts;
  return 0;
}
int SUM_Deliver::set_baselines(const SUM_BaselineList& bls) {
  m_bls = bls;
  return 0;
}
int SUM_Deliver::set_target_stream(const SUM_Stream& s) {
  m_target_stream = s;
  return 0;
}
int SUM_Deliver::set_bls_created(const SUM_BaselineList& bls) {
  m_bls_created = bls;
  return 0;
}
int SUM_Deliver::set_fdn_bls_in_stream_bls(const SUM_BaselineList& bls) {
  m_fdn_bls_in_stream_bls = bls;
  return 0;
}
int SUM_Deliver::set_posted(const int& p) {
  m_posted = p ? 1 : 0;
  return 0;
}
// A kind outside the four known ones comes from a damaged record.
int SUM_Deliver::set_optype(const DeliverOpType& type) {
  const int t = static_cast<int>(type);
  if (t < optype_unset || t > optype_bls) return SUM_FAILED;
  m_optype = t;
  return 0;
}
int SUM_Deliver::set_orig_replica(const SUM_Replica& r) {
  m_orig_replica = r;
  return 0;
}
int SUM_Deliver::set_integrator(const SUM_String& name) {
  m_integrator = name;
  return 0;
}
int SUM_Deliver::set_ov_remastered_acts(const SUM_ActivityList& acts) {
  m_ov_remastered_acts = acts;
  return 0;
}

// ---- the record ----

int SUM_Deliver::initialize_format() {
  SUM_Trace trace("SUM_Deliver::initialize_format", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  int level = 0, p = 0;
  if (op_stream().vob().feature_level(level) || posted(p)) return record_err_status();
  if (level == 3 || level == 4)
    set_format(p ? 2 : 3);
  else if (level >= -1 && level <= 2)
    set_format(p ? 1 : 2);
  else
    set_format(3);
  return 0;
}

int SUM_Deliver::save_to_pvar() {
  SUM_Trace trace("SUM_Deliver::save_to_pvar", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (validate_common()) return SUM_FAILED;
  SUM_AVList list(SUM_Integration_DeliverMap());
  int st = save_operation(kRecord, list);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_SAVE_FAILED);
    return TRACED(st);
  }
  return set_status_ok();
}

// What a restore leaves must name a target, a replica and a state.
static int incomplete_record(const SUM_Deliver& d, const SUM_Replica& r, const SUM_Stream& t) {
  return t.is_null() || r.is_null() || d.op_state() == SUM_Integration::no_state;
}

int SUM_Deliver::restore_from_pvar(const int& lenient) {
  SUM_Trace trace("SUM_Deliver::restore_from_pvar", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_AVList list(SUM_Integration_DeliverMap());
  int st = restore_operation(kRecord, list, lenient);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_RESTORE_FAILED);
    return TRACED(st);
  }
  if (!lenient && incomplete_record(*this, m_orig_replica, m_target_stream))
    return record_status(st_state_corrupted);
  if (set_opn_default()) return record_err_status();
  return set_status_ok();
}

int SUM_Deliver::restore_record_text(const SUM_String& text, const int& lenient) {
  SUM_AVList list(SUM_Integration_DeliverMap());
  int st = restore_text(text, list, lenient);
  if (st) return st;
  if (!lenient && incomplete_record(*this, m_orig_replica, m_target_stream))
    return record_status(st_state_corrupted);
  return 0;
}

int SUM_Deliver::check_operation_pvar() {
  return check_integration_info(kRecord);
}

int SUM_Deliver::set_opn_default() {
  SUM_Trace trace("SUM_Deliver::set_opn_default", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  int integ = 0;
  if (op_stream().is_integration_stream(integ)) return record_err_status();
  m_is_default = 0;
  if (integ) return 0;
  SUM_Stream def;
  int st = op_stream().deliver_stream(def);
  if (st && st != SUM_NOT_FOUND) return record_err_status();
  m_is_default = (st == 0 && !def.is_null() && def == m_target_stream) ? 1 : 0;
  return 0;
}

int SUM_Deliver::get_state_from_pvar(OpnState& out) {
  SUM_Trace trace("SUM_Deliver::get_state_from_pvar", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_AVList list(SUM_Integration_DeliverMap());
  int st = unpack_operation(op_stream(), kRecord, list);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_UNPACK, nm(op_stream()));
    return TRACED(st);
  }
  int id = -1;
  st = SUM_AVMapList_tag2attr(SUM_Integration_StateMap(), list.values[TAG_STATE], id);
  if (st || id < 0) {
    sum_deliver_msg(IMSG_ERROR, M_TAG2ATTR);
    return TRACED(st ? st : SUM_FAILED);
  }
  out = static_cast<OpnState>(id);
  return 0;
}

// ---- in-progress queries ----

int SUM_Deliver::has_deliver_in_progress(const SUM_Stream& stream, int& in_progress) {
  SUM_Trace trace("SUM_Deliver::has_deliver_in_progress", 4);
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_String text;
  int st = integration_info(stream, kRecord, text);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_GET_INFO);
    return TRACED(st);
  }
  in_progress = text.IsEmpty() ? 0 : 1;
  return 0;
}

int SUM_Deliver::has_deliver_in_progress(const SUM_Stream& stream, int& in_progress,
                                         OpnState& st_out, int& posted_out, SUM_View& view) {
  SUM_Deliver d;
  int st = d.get_details(stream, in_progress);
  if (st) return st;
  if (in_progress) {
    st_out = d.state();
    posted_out = d.m_posted;
    view = d.target_view();
  }
  return 0;
}

int SUM_Deliver::has_deliver_in_progress(const SUM_Stream& stream, int& in_progress,
                                         OpnState& st_out, int& posted_out) {
  SUM_View view;
  return has_deliver_in_progress(stream, in_progress, st_out, posted_out, view);
}

int SUM_Deliver::get_details(const SUM_Stream& stream, int& in_progress) {
  SUM_Trace trace("SUM_Deliver::get_details", 4);
  if (!is_null() || stream.is_null()) return SUM_LOG_INT_ERROR();
  set_stream(stream);
  in_progress = 0;
  if (has_deliver_in_progress(stream, in_progress)) return record_err_status();
  if (in_progress) return restore_from_pvar(1);
  return set_status_ok();
}

int SUM_Deliver::reset_deliver_state(SUM_Stream& stream) {
  SUM_Trace trace("SUM_Deliver::reset_deliver_state", 4);
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  int in_progress = 0;
  int st = has_deliver_in_progress(stream, in_progress);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_STATUS_FAILED);
    return st;
  }
  if (!in_progress) {
    sum_deliver_msg(IMSG_ERROR, M_NO_DELIVER, nm(stream));
    return SUM_FAILED;
  }
  SUM_AVList list(SUM_Integration_DeliverMap());
  if ((st = unpack_operation(stream, kRecord, list)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_UNPACK, nm(stream));
    return st;
  }
  if (!(list.values[TAG_STATE] == "reprocess_merging")) {
    sum_deliver_msg(IMSG_ERROR, M_CANNOT_RESET);
    return SUM_FAILED;
  }
  list.values[TAG_STATE] = "merging";
  SUM_String text;
  if ((st = list.pack(text)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_PACK, nm(stream));
    return st;
  }
  if ((st = stream.set_pvar(kRecord, text, 0, nullptr)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_SET_STATE);
    return st;
  }
  return 0;
}

// ---- posting ----

int SUM_Deliver::must_post_deliver(const SUM_Stream& source, const SUM_Stream& target,
                                   int& must_post) {
  if (source.is_null() || target.is_null()) return SUM_LOG_INT_ERROR();
  int local = 0;
  int st = target.check_local_mastership(1, local);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_MASTER_OF, nm(target));
    return st;
  }
  if (!local && !(source.vob() == target.vob())) {
    sum_deliver_msg(IMSG_ERROR, M_POSTED_OTHER_PVOB, nm(target), nm(source));
    return SUM_FAILED;
  }
  must_post = local ? 0 : 1;
  return 0;
}

int SUM_Deliver::must_post_deliver(const SUM_Stream& source, int& must_post) {
  if (source.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Stream def;
  int st = source.deliver_stream(def);
  if (st && st != SUM_NOT_FOUND) {
    sum_deliver_msg(IMSG_ERROR, M_DELIVER_STREAM, nm(source));
    return st;
  }
  if (st == 0 && !def.is_null()) return must_post_deliver(source, def, must_post);
  int integ = 0;
  if ((st = source.is_integration_stream(integ)) != 0) return st;
  sum_deliver_msg(IMSG_ERROR, integ ? M_S65 : M_NO_DEFAULT, nm(source));
  return SUM_FAILED;
}

int SUM_Deliver::opn_at_orig_replica(int& at_orig) const {
  SUM_Replica master;
  int st = op_stream().master(master);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_MASTER_OF, nm(op_stream()));
    return st;
  }
  at_orig = (!m_orig_replica.is_null() && master == m_orig_replica) ? 1 : 0;
  return 0;
}

// ---- start ----

int SUM_Deliver::start(const SUM_Stream& source) {
  SUM_Trace trace("SUM_Deliver::start default target", 3);
  if (source.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Stream def;
  int st = source.deliver_stream(def);
  if (st && st != SUM_NOT_FOUND) {
    set_stream(source);
    return record_err_status();
  }
  return start(source, def);
}

int SUM_Deliver::start(const SUM_Stream& source, const SUM_Stream& target_in) {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::start named target", 3);
  if (source.is_null()) return SUM_LOG_INT_ERROR();
  set_stream(source);
  int ro = 0;
  if (source.is_read_only(ro)) return record_err_status();
  if (ro) return record_status(static_cast<IntegrationStatus>(69));
  int integ = 0;
  if (source.is_integration_stream(integ)) return record_err_status();
  SUM_Stream target = target_in;
  if (integ) {
    if (target.is_null()) {
      set_stream(source);
      return record_status(static_cast<IntegrationStatus>(65));
    }
    m_is_default = 0;
  } else {
    SUM_Stream def;
    int st = source.deliver_stream(def);
    if (st && st != SUM_NOT_FOUND) return record_err_status();
    if (st == SUM_NOT_FOUND) def = SUM_Stream();
    if (target.is_null()) target = def;
    if (target.is_null()) {
      sum_deliver_msg(IMSG_ERROR, M_NO_DEFAULT, nm(source));
      return record_err_status();
    }
    m_is_default = (!def.is_null() && target == def) ? 1 : 0;
  }
  set_target_stream(target);
  if (target == source) return record_status(static_cast<IntegrationStatus>(73));
  if (target.is_read_only(ro)) return record_err_status();
  if (ro) return record_status(static_cast<IntegrationStatus>(70));
  int busy = 0;
  if (has_deliver_in_progress(source, busy)) return record_err_status();
  if (busy) return record_status(st_in_progress);
  SUM_String rebase;
  if (integration_info(source, kRebaseRecord, rebase)) return record_err_status();
  if (!rebase.IsEmpty()) return record_status(static_cast<IntegrationStatus>(55));
  int st = start_common(source);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_START_COMMON);
    return TRACED(st);
  }
  int inter = 0;
  if (is_interproject(inter)) return record_err_status();
  if (inter) {
    SUM_String value;
    st = sum_stream_policy_in_context(target, SUM_POLICY_INTERPROJECT_DELIVER, value);
    if (st && st != SUM_NOT_FOUND) return record_err_status();
    if (st == 0 && value == "DISABLED") return record_status(static_cast<IntegrationStatus>(45));
  }
  if (must_post_deliver(source, target, m_posted)) return record_err_status();
  if (initialize_format()) return record_err_status();
  if (m_posted) {
    if (integ) return record_status(static_cast<IntegrationStatus>(63));
    int level = 0;
    if (source.vob().feature_level(level)) return record_err_status();
    if (level < 3 && !m_is_default) return record_status(static_cast<IntegrationStatus>(71));
  }
  SUM_Deliver other;
  int other_busy = 0;
  if (other.get_details(target, other_busy)) return record_err_status();
  if (other_busy && other.m_posted) return record_status(static_cast<IntegrationStatus>(74));
  if (source.master(m_orig_replica)) return record_err_status();
  return set_status_ok();
}

// ---- restart ----

int SUM_Deliver::restart(const SUM_Stream& source, int cancelling) {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::restart", 3);
  if (source.is_null()) return SUM_LOG_INT_ERROR();
  int busy = 0;
  if (has_deliver_in_progress(source, busy)) {
    set_stream(source);
    return record_err_status();
  }
  if (!busy) {
    set_stream(source);
    return record_status(st_no_operation);
  }
  int st = restart_common(source);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_RESTART_COMMON);
    return TRACED(st);
  }
  const long long restarted = restart_time();
  st = restore_from_pvar(cancelling);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_RESTORE_PVAR);
    return TRACED(st);
  }
  set_restart_time(restarted);
  if (set_opn_default()) return record_err_status();
  int must_post = 0;
  if (!m_target_stream.is_null() && must_post_deliver(source, m_target_stream, must_post))
    return record_err_status();
  if (ready_to_integrate_state() && must_post) {
    int at_orig = 0;
    if (opn_at_orig_replica(at_orig)) return record_err_status();
    if (!at_orig) {
      sum_deliver_msg(IMSG_ERROR, M_MASTERED_HERE);
      return record_err_status();
    }
    set_state(decrement_state(state()));
  } else if (must_post && !posting_state() && state() != cancelled) {
    sum_deliver_msg(IMSG_ERROR, M_MASTERED_HERE);
    return record_err_status();
  }
  if (integrating_state() && m_integrator.IsEmpty()) {
    const char* me = sysutl_myloginname();
    m_integrator = me ? me : "";
  }
  if (cancelling) {
    m_needs_prepare = 0;
    return set_status_ok();
  }
  st = m_is_default ? compare_default(m_bls) : do_compare();
  if (st) return TRACED(st);
  int all = 0;
  SUM_Component first;
  if ((st = check_comps_modifiable(all, first)) != 0) return TRACED(st);
  if (!all) {
    sum_deliver_msg(IMSG_ERROR, M_NONMOD, nm(first));
    return record_err_status();
  }
  m_needs_prepare = 0;
  return set_status_ok();
}

// ---- prepare ----

int SUM_Deliver::prepare(const SUM_BaselineList& selected) {
  SUM_CacheControl caches;
  SUM_Trace trace(
      selected.length() ? "SUM_Deliver::prepare baselines" : "SUM_Deliver::prepare full stream", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (op_stream().activities(m_stream_acts)) return record_err_status();
  SUM_BaselineList closure;
  int st = analyze_selected_bls(selected, closure);
  if (st) return TRACED(st);
  m_selected_bls = closure;
  double t0 = now_seconds();
  st = analyze(closure);
  print_time(trace, M_ANALYZE_TIME, now_seconds() - t0);
  if (st) return TRACED(st);
  if (state() == no_work_todo) return 0;
  t0 = now_seconds();
  st = compare_streams(closure);
  print_time(trace, M_COMPARE_TIME, now_seconds() - t0);
  if (st) return TRACED(st);
  if (state() == no_work_todo) {
    set_status(static_cast<IntegrationStatus>(42));
    return 0;
  }
  if (set_acts_wcos()) return record_err_status();
  if (m_diffs.length() == 0 && m_optype != optype_bls) {
    set_state(no_work_todo);
    set_status(static_cast<IntegrationStatus>(42));
    return 0;
  }
  set_state(prepared);
  m_needs_prepare = 0;
  if (!m_is_default) {
    SUM_Stream parent;
    st = m_target_stream.parent_stream(parent);
    if (st && st != SUM_NOT_FOUND) return record_err_status();
    if (st == 0 && parent == op_stream()) sum_deliver_msg(IMSG_WARNING, M_PARENT_TO_CHILD);
  }
  return set_status_ok();
}

int SUM_Deliver::prepare_preview(const SUM_View& view) {
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (!target_view().is_null()) return SUM_LOG_INT_ERROR();
  set_target_view(view);
  return 0;
}

int SUM_Deliver::prepare_view(const SUM_View& view) {
  SUM_Trace trace("SUM_Deliver::prepare_view", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (view.is_null()) {
    sum_deliver_msg(IMSG_ERROR, M_PREPARE_VIEW_COMMON);
    return SUM_LOG_INT_ERROR();
  }
  // A view that holds another operation's integration activity is refused.
  SUM_String tag;
  if (view.tag(tag, 1)) {
    sum_deliver_msg(IMSG_ERROR, M_PREPARE_VIEW_COMMON);
    return record_err_status();
  }
  uint32_t current = 0;
  int st = vob_wkf_view_get_activity(op_stream().vob().handle(), tag, &current);
  if (st == 0 && current && current != integration_activity().dbid()) {
    SUM_Activity held(op_stream().vob(), current);
    int is_integration = 0, in_progress = 0;
    if (held.is_integration_activity(is_integration, in_progress) == 0 && is_integration &&
        in_progress) {
      set_target_view(view);
      record_status(st_view_in_use);
      unset_target_view();
      sum_deliver_msg(IMSG_ERROR, M_PREPARE_VIEW_COMMON);
      return SUM_FAILED;
    }
  }
  set_target_view(view);
  // The target view must be free of checkouts, and a snapshot view must
  // already show the target stream's configuration: the merges go there.
  auto refuse = [&](IntegrationStatus status, int msg) {
    record_status(status);
    unset_target_view();
    if (msg >= 0) sum_deliver_msg(IMSG_ERROR, msg);
    return SUM_FAILED;
  };
  int has = 0;
  if (view.has_checkouts(has)) return refuse(st_unexpected, M_VIEW_CHECKOUTS);
  if (has) return refuse(st_view_checkouts, -1);
  int snapshot = 0;
  if (view.is_snapshot(snapshot)) return refuse(st_unexpected, M_VIEW_SNAPSHOT);
  if (snapshot) {
    int in_sync = 0;
    if (m_target_stream.config_spec_in_sync(view, in_sync))
      return refuse(st_unexpected, M_VIEW_SYNC);
    if (!in_sync) return refuse(st_cspec_stale, -1);
    sum_deliver_msg(IMSG_WARNING, M_SNAPSHOT_UP_TO_DATE, static_cast<const char*>(tag));
  } else if (view.sync_config_spec()) {
    return refuse(st_unexpected, M_UPDATE_CSPEC);
  }
  if (m_is_default) set_deliver_view(view);
  return set_status_ok();
}

int SUM_Deliver::set_deliver_view(const SUM_View& view) {
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String tag;
  if (view.tag(tag, 1) || op_stream().set_pvar(kDeliverView, tag, 0, nullptr))
    return record_err_status();
  return set_status_ok();
}

// Views are known to the method by their tag: the remembered view is its tag.
int SUM_Deliver::last_deliver_view(const SUM_Stream& stream, SUM_View& view) {
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_String tag;
  int st = stream.pvar(kDeliverView, tag);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_GET_VIEW_PVAR);
    return st;
  }
  if (tag.IsEmpty()) return SUM_NOT_FOUND;
  if (SUM_View::construct_from_tag(tag, view)) {
    sum_deliver_msg(IMSG_ERROR, M_CONVERT_UUID, static_cast<const char*>(tag));
    return SUM_FAILED;
  }
  return view.is_null() ? SUM_NOT_FOUND : 0;
}

int SUM_Deliver::current_deliver_view(const SUM_Stream& stream, SUM_View& view) {
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_AVList list(SUM_Integration_DeliverMap());
  int st = unpack_operation(stream, kRecord, list);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_UNPACK, nm(stream));
    return st;
  }
  const SUM_String& tag = list.values[TAG_VIEW];
  if (tag.IsEmpty()) return SUM_NOT_FOUND;
  if (SUM_View::construct_from_tag(tag, view)) return SUM_FAILED;
  return view.is_null() ? SUM_NOT_FOUND : 0;
}

int SUM_Deliver::default_deliver_view(const SUM_Stream& stream, SUM_View& view) {
  int st = last_deliver_view(stream, view);
  if (st == SUM_NOT_FOUND) {
    sum_deliver_msg(IMSG_ERROR, M_LAST_VIEW);
    return SUM_NOT_FOUND;
  }
  if (st) sum_deliver_msg(IMSG_ERROR, M_GET_LAST_VIEW);
  return st;
}

// Moving the operation to another view of the target stream: the new view
// must be free of checkouts and so must the integration activity (its
// merges would stay behind), the activity leaves the old view and is set
// in the new one, and the record is written last, so that a refusal or a
// failure leaves the operation on its old view.  With remove_old the old
// view's references leave every registered repository once the new view
// has passed its checks (a failure there only warns), and its tag goes
// once the record names the new view.
int SUM_Deliver::reset_deliver_view(SUM_Stream& stream, const SUM_View& view, int remove_old) {
  SUM_Trace trace("SUM_Deliver::reset_deliver_view", 4);
  if (stream.is_null() || view.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Deliver d;
  int busy = 0;
  if (d.get_details(stream, busy)) return SUM_FAILED;
  if (!busy) {
    sum_deliver_msg(IMSG_ERROR, M_NO_DELIVER, nm(stream));
    return SUM_FAILED;
  }
  const SUM_View old = d.op_target_view();
  // An operation without a view yet (posted from another replica) takes
  // the view as it is.
  if (old.is_null()) {
    d.set_target_view(view);
    return d.save_to_pvar();
  }
  const imsg_catalog_t* cat = _sum_integration_sum_msg_table_adr();
  if (remove_old && old == view) {
    imsg_print(IMSG_ERROR, cat, -1,
               "Unable to remove view references because new target view:\"%s\" is the same as "
               "original target view.\n",
               static_cast<const char*>(view.any_name()));
    return SUM_FAILED;
  }
  if (old == view) return d.save_to_pvar();
  int attached = 0;
  int st = view.is_attached(d.op_target_stream(), attached);
  if (st) return st;
  if (!attached) {
    imsg_print(IMSG_ERROR, cat, -1,
               "The view cannot be retargeted because view \"%s\" is not attached to target "
               "stream \"%s\".\n",
               static_cast<const char*>(view.any_name()), nm(d.op_target_stream()));
    return SUM_FAILED;
  }
  int has = 0;
  if ((st = view.has_checkouts(has)) != 0) return st;
  if (has) {
    imsg_print(IMSG_ERROR, cat, -1,
               "The view cannot be retargeted because view \"%s\" has checkouts.\n",
               static_cast<const char*>(view.any_name()));
    return SUM_FAILED;
  }
  const SUM_Activity& act = d.op_integration_activity();
  const bool moves_activity = d.state() >= integact_created && !act.is_null();
  if (moves_activity) {
    if ((st = act.has_checkouts(has)) != 0) return st;
    if (has) {
      imsg_print(IMSG_ERROR, cat, -1,
                 "The view cannot be retargeted because the current integration activity "
                 "\"%s\" has checkouts.\n",
                 nm(act));
      return SUM_FAILED;
    }
  }
  tbs_uuid_s old_id{};
  const bool forget_old = remove_old && old.uuid(old_id) == 0;
  if (forget_old) {
    const SUM_String old_name = old.any_name();
    const char* name = old_name;
    imsg_print(IMSG_WARNING, cat, -1,
               "Removing references for view \"%s\" from all VOBs registered on registry "
               "server.\n This may take a very long time...\n",
               name);
    if (SUM_View::remove_viewref_all_vobs(old_id) == 0) {
      imsg_print(IMSG_OUTPUT, cat, -1,
                 "Finished removing references for view \"%s\" from all VOBs registered on "
                 "registry server.\n",
                 name);
    } else {
      char text[64] = "";
      tbs_uuid_to_str(&old_id, text, sizeof text);
      imsg_print(IMSG_WARNING, cat, -1,
                 "Unable to remove references for view \"%s\" from all VOBs registered on "
                 "registry server.\n You may run rmview -uuid %s on VOBs when accessible.",
                 name, text);
    }
  }
  if ((st = d.prepare_view(view)) != 0) return st;
  if (moves_activity) {
    SUM_View holding;
    st = act.current_view(holding);
    if (st && st != SUM_NOT_FOUND) return st;
    if (st == 0 && !holding.is_null() && (st = holding.unset_activity(1, nullptr)) != 0 &&
        st != SUM_NOT_FOUND)
      return st;
    if ((st = d.setact_integration_activity()) != 0) {
      // Back where it was: the record still names that view.
      if (!holding.is_null()) holding.set_activity(act, nullptr, 0, 0);
      return st;
    }
  }
  if ((st = d.save_to_pvar()) != 0) return st;
  if (forget_old) (void)old.untag_unregister_view();
  return 0;
}

// ---- details ----

int SUM_Deliver::print_details(const SUM_Stream& stream, const int& long_form) {
  SUM_CacheControl caches;
  SUM_Trace trace("SUM_Deliver::print_details", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String tsel;
  m_target_stream.selector(tsel);
  int st = print_details_common();
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_DETAILS_COMMON);
    return st;
  }
  SUM_Project sproj, tproj;
  if (stream.project(sproj) || m_target_stream.project(tproj)) return SUM_FAILED;
  SUM_String psel;
  tproj.selector(psel);
  sum_deliver_msg(IMSG_FRAGMENT, op_selectedbls() ? M_BLS_DELIVERED_TO : M_ACTS_DELIVERED_TO);
  if (m_is_default)
    sum_deliver_msg(IMSG_OUTPUT, M_TO_DEFAULT, static_cast<const char*>(tsel),
                    static_cast<const char*>(psel));
  else if (!(sproj == tproj))
    sum_deliver_msg(IMSG_OUTPUT, M_TO_OTHER_PROJECT, static_cast<const char*>(tsel),
                    static_cast<const char*>(psel));
  else
    sum_deliver_msg(IMSG_OUTPUT, M_TO_CURRENT_PROJECT, static_cast<const char*>(tsel),
                    static_cast<const char*>(psel));
  if (m_posted) {
    SUM_Replica tmaster;
    if ((st = m_target_stream.master(tmaster)) != 0) {
      sum_deliver_msg(IMSG_ERROR, M_MASTER_OF, nm(m_target_stream));
      return st;
    }
    if (state() < stream_posted)
      sum_deliver_msg(IMSG_OUTPUT, M_BEING_POSTED, nm(m_orig_replica));
    else if (state() == stream_posted)
      sum_deliver_msg(IMSG_OUTPUT, M_READY_TO_INTEGRATE, nm(m_orig_replica), nm(tmaster));
    else
      sum_deliver_msg(IMSG_OUTPUT, M_BEING_INTEGRATED, nm(m_orig_replica),
                      static_cast<const char*>(m_integrator), nm(tmaster));
  }
  sum_deliver_msg(IMSG_OUTPUT, M_BLS_TO_DELIVER);
  if (print_baselines(m_bls, long_form)) sum_deliver_msg(IMSG_ERROR, M_PRINT_BLS);
  if (print_foundation_baselines(1)) sum_deliver_msg(IMSG_ERROR, M_PRINT_FDN_BLS);
  if (!op_selectedbls()) {
    st = print_activities(1);
    if (st == SUM_NOT_FOUND) {
      set_status(static_cast<IntegrationStatus>(42));
      print_okmsg();
    } else if (st) {
      sum_deliver_msg(IMSG_ERROR, M_PRINT_ACTS);
      return st;
    }
  }
  return 0;
}

int SUM_Deliver::report_deliver_state(SUM_Stream& stream, SUM_String& state_text) {
  SUM_Trace trace("SUM_Deliver::report_deliver_state", 3);
  int busy = 0;
  int st = get_details(stream, busy);
  if (st) {
    sum_deliver_msg(IMSG_ERROR, M_STATUS_FAILED);
    return st;
  }
  if (!busy) {
    sum_deliver_msg(IMSG_ERROR, M_NO_DELIVER, nm(stream));
    return SUM_FAILED;
  }
  st = m_is_default ? compare_default(m_bls) : do_compare();
  if (st) return st;
  if ((st = print_details(stream, 1)) != 0) return st;
  SUM_AVList list(SUM_Integration_DeliverMap());
  if ((st = unpack_operation(stream, kRecord, list)) != 0) {
    sum_deliver_msg(IMSG_ERROR, M_UNPACK, nm(stream));
    return st;
  }
  state_text = list.values[TAG_STATE];
  sum_deliver_msg(IMSG_OUTPUT, M_IN_STATE, static_cast<const char*>(state_text));
  return 0;
}

// ---- printing baselines ----

int SUM_Deliver::print_baselines(const SUM_BaselineList& bls, const int& long_form) {
  SUM_CacheControl caches;
  for (unsigned i = 0; i < bls.length(); i++) {
    SUM_String sel;
    int st = bls[i].selector(sel);
    if (st) {
      sum_deliver_msg(IMSG_ERROR, M_BL_SELECTOR);
      return st;
    }
    if (!long_form) {
      sum_deliver_msg(IMSG_OUTPUT, M_BL_LINE, static_cast<const char*>(sel));
      continue;
    }
    SUM_Component c;
    if ((st = bls[i].component(c)) != 0) return st;
    SUM_String csel;
    if ((st = c.selector(csel)) != 0) {
      sum_deliver_msg(IMSG_ERROR, M_COMP_SELECTOR);
      return st;
    }
    imsg_print(IMSG_OUTPUT, nullptr, -1, "    %s (%s)\n", static_cast<const char*>(sel),
               static_cast<const char*>(csel));
  }
  return 0;
}

int SUM_Deliver::print_foundation_baselines(const int& long_form) const {
  int st = 0;
  if (m_fdn_bls.length()) {
    sum_deliver_msg(IMSG_OUTPUT, M_FDN_TO_DELIVER);
    if ((st = print_baselines(m_fdn_bls, long_form)) != 0) return st;
  }
  if (m_fdn_bls_in_stream_bls.length()) {
    sum_deliver_msg(IMSG_OUTPUT, M_FDN_INCLUDED);
    if ((st = print_baselines(m_fdn_bls_in_stream_bls, long_form)) != 0) return st;
  }
  return 0;
}

int SUM_Deliver::print_real_baselines(const int& long_form) const {
  if (!op_selectedbls()) return 0;
  sum_deliver_msg(IMSG_OUTPUT, M_BLS_TO_DELIVER);
  SUM_BaselineList bls;
  int st = baselines_selected(bls);
  if (st) return st;
  print_baselines(bls, long_form);
  return 0;
}
