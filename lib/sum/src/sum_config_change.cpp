// sum_config_change.cpp - the first configuration of a new stream: the
// foundation baselines it starts from, validated before the stream is made
// and committed once it exists.
#include "sum/sum_config_change.h"

#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob.h"

int SUM_NewConfig::take(const SUM_BaselineList& foundation) {
  m_valid = 0;
  m_foundation.clear();
  for (unsigned i = 0; i < foundation.length(); ++i) {
    SUM_Component c;
    int st = foundation[i].component(c);
    if (st) return st;
    // A stream has one history per component.
    for (unsigned j = 0; j < m_foundation.length(); ++j) {
      SUM_Component other;
      if (m_foundation[j].component(other) == 0 && other == c) return SUM_FAILED;
    }
    m_foundation.append(foundation[i]);
  }
  m_initialized = m_validated = m_valid = 1;
  return 0;
}

int SUM_NewConfig::validate_new_istream_config(const SUM_BaselineList& foundation) {
  SUM_Trace t("SUM_NewConfig::validate_new_istream_config");
  m_integration = 1;
  return take(foundation);
}

int SUM_NewConfig::validate_new_dstream_config(const SUM_Stream& parent,
                                               const SUM_BaselineList& foundation, int) {
  SUM_Trace t("SUM_NewConfig::validate_new_dstream_config");
  if (parent.is_null()) return SUM_LOG_INT_ERROR();
  m_integration = 0;
  if (foundation.length()) return take(foundation);
  SUM_BaselineList from_parent;
  int some_unavailable = 0;
  int st = parent.foundation_baselines(from_parent, some_unavailable);
  if (st) return st;
  if (some_unavailable) return SUM_FAILED;
  return take(from_parent);
}

int SUM_NewConfig::new_stream_commit(const SUM_Stream& stream) {
  SUM_Trace t("SUM_NewConfig::new_stream_commit");
  if (stream.is_null() || !m_valid) return SUM_LOG_INT_ERROR();
  // Only a stream without a foundation takes its first one.
  SUM_BaselineList already;
  int unavailable = 0;
  int st = stream.foundation_baselines(already, unavailable);
  if (st) return st;
  if (unavailable || already.length()) return SUM_LOG_INT_ERROR();
  for (unsigned i = 0; i < m_foundation.length(); ++i) {
    SUM_Component c;
    st = m_foundation[i].component(c);
    SUM_Timeline made;
    if (st == 0) st = SUM_Timeline::create(c, stream, m_foundation[i], nullptr, nullptr, made);
    if (st) return st;
  }
  m_stream = stream;
  return set_uses_bl_hlink_mkstream();
}

// The new stream's uses-baseline hyperlinks to all its baselines, made in
// one call from arrays of a storage area released on return.
int SUM_NewConfig::set_uses_bl_hlink_mkstream() {
  SUM_Trace t("SUM_ConfigChange::set_uses_bl_hlink_mkstream");
  const unsigned n = m_foundation.length();
  if (n == 0) return 0;
  SUM_StgArea area;
  auto* dbids = static_cast<unsigned*>(area.alloc(n * sizeof(unsigned)));
  auto* vobs = static_cast<vob_vob_h_t_struct**>(area.alloc(n * sizeof(vob_vob_h_t_struct*)));
  if (!dbids || !vobs) return SUM_LOG_INT_ERROR();
  for (unsigned i = 0; i < n; i++) {
    if (m_foundation[i].is_null()) return SUM_LOG_INT_ERROR();
    dbids[i] = m_foundation[i].dbid();
    vobs[i] = m_foundation[i].vob().handle();
  }
  int st = m_stream.create_hyperlink_to_new(
      dbids, vobs, static_cast<int>(n), VOB_WKOBJ_HLTYPE_USE_BASELINE, nullptr, nullptr, nullptr);
  if (st) sum_trace_failure(t, __LINE__, st);
  return st;
}
