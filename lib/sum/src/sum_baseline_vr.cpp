// sum_baseline_vr.cpp - SUM_BaselineVR and SUM_HistoricalVirtualBaseline.
#include "sum/sum_baseline_vr.h"

#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"

int SUM_HistoricalVirtualBaseline::component(SUM_Component& out) const {
  return m_timeline.component(out);
}

int SUM_HistoricalVirtualBaseline::stream(SUM_Stream& out) const {
  return m_timeline.stream(out);
}

int SUM_BaselineVR::operator!=(const SUM_BaselineVR& o) const {
  SUM_Trace t("SUM_BaselineVR::operator!=");
  if (is_virtual()) return m_virtual == o.m_virtual ? 0 : 1;
  if (is_real()) return m_real != o.m_real ? 1 : 0;
  if (is_historical_virtual()) return m_historical != o.m_historical;
  return o.is_null() ? 0 : 1;
}

int SUM_BaselineVR::component(SUM_Component& out) const {
  SUM_Trace t("SUM_BaselineVR::component");
  if (is_virtual()) return m_virtual.component(out);
  if (is_real()) return m_real.component(out);
  if (is_historical_virtual()) return m_historical.component(out);
  return SUM_LOG_INT_ERROR();
}

int SUM_BaselineVR::stream(SUM_Stream& out) const {
  SUM_Trace t("SUM_BaselineVR::stream");
  if (is_virtual()) return m_virtual.stream(out);
  if (is_real()) return m_real.stream(out);
  if (is_historical_virtual()) return m_historical.stream(out);
  return SUM_LOG_INT_ERROR();
}

int SUM_BaselineVR::change_sets(SUM_ActivityList& out) const {
  SUM_Trace t("SUM_BaselineVR::change_sets");
  if (is_virtual()) return m_virtual.change_sets(out);
  if (is_real()) return m_real.change_sets(out);
  if (is_historical_virtual()) {
    if (t.is_on(2)) t.info(2, "Historical virtual baselines don't have activity information\n");
    return SUM_INT_ERROR;
  }
  return SUM_LOG_INT_ERROR();
}

const char* SUM_BaselineVR::any_name() const {
  if (is_virtual()) return m_virtual.any_name();
  if (is_real()) return m_real.any_name();
  if (is_historical_virtual()) return m_historical.timeline().any_name();
  return "<null baseline reference>";
}
