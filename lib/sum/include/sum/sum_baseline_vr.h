// sum_baseline_vr.h - SUM_BaselineVR, a reference to a real baseline, to the
// baseline a stream would make now (a virtual baseline) or to a position in
// a stream's timeline where none was made (a historical virtual baseline).
#pragma once

#include "sum/sum_baseline.h"
#include "sum/sum_lists.h"
#include "sum/sum_timeline.h"
#include "sum/sum_virtual_baseline.h"

class SUM_Component;
class SUM_Stream;

class SUM_HistoricalVirtualBaseline {
 public:
  SUM_HistoricalVirtualBaseline() = default;
  SUM_HistoricalVirtualBaseline(const SUM_Timeline& timeline, int tl_index)
      : m_timeline(timeline), m_tl_index(tl_index) {}

  const SUM_Timeline& timeline() const { return m_timeline; }
  int tl_index() const { return m_tl_index; }
  int is_null() const { return m_timeline.is_null(); }
  int component(SUM_Component& out) const;
  int stream(SUM_Stream& out) const;
  int operator==(const SUM_HistoricalVirtualBaseline& o) const {
    return m_timeline == o.m_timeline && m_tl_index == o.m_tl_index;
  }
  int operator!=(const SUM_HistoricalVirtualBaseline& o) const { return *this == o ? 0 : 1; }

 private:
  SUM_Timeline m_timeline;
  int m_tl_index = -1;
};

class SUM_BaselineVR {
 public:
  SUM_BaselineVR() = default;
  SUM_BaselineVR(const SUM_Baseline& real) : m_real(real) {}
  SUM_BaselineVR(const SUM_VirtualBaseline& virt) : m_virtual(virt) {}
  SUM_BaselineVR(const SUM_HistoricalVirtualBaseline& hist) : m_historical(hist) {}
  SUM_BaselineVR(const SUM_BaselineVR&) = default;
  SUM_BaselineVR& operator=(const SUM_BaselineVR&) = default;
  virtual ~SUM_BaselineVR() = default;

  int is_real() const { return m_real.is_null() ? 0 : 1; }
  int is_virtual() const { return m_virtual.is_null() ? 0 : 1; }
  int is_historical_virtual() const { return m_historical.is_null() ? 0 : 1; }
  int is_null() const { return !is_real() && !is_virtual() && !is_historical_virtual(); }
  const SUM_Baseline& real_bl() const { return m_real; }
  const SUM_VirtualBaseline& virtual_bl() const { return m_virtual; }
  const SUM_HistoricalVirtualBaseline& historical_virtual_bl() const { return m_historical; }

  int operator==(const SUM_BaselineVR& o) const {
    return m_real == o.m_real && m_virtual == o.m_virtual && m_historical == o.m_historical;
  }
  int operator!=(const SUM_BaselineVR& o) const;

  int component(SUM_Component& out) const;
  int stream(SUM_Stream& out) const;
  // Historical references carry no activities: 1072 without a log entry.
  int change_sets(SUM_ActivityList& out) const;
  // The name of what the reference holds, for messages.
  const char* any_name() const;

 private:
  SUM_Baseline m_real;
  SUM_VirtualBaseline m_virtual;
  SUM_HistoricalVirtualBaseline m_historical;
};
