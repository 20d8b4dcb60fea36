// sum_stream_timeline.cpp - the histories of components in a stream, found
// among the timelines of the stream's repository until the streams' own
// library keeps them by component.
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"

#include <memory>

int SUM_Stream::component_timeline(const SUM_Component& component, SUM_Timeline& out) const {
  SUM_Trace t("SUM_Stream::component_timeline");
  if (is_null() || component.is_null()) return SUM_LOG_INT_ERROR();
  std::unique_ptr<SUM_TimelineIter> it(SUM_Timeline::timelines_in_vob(vob()));
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Timeline tl = it->current_item();
    unsigned sid = 0;
    if (tl.stream_id(sid) || sid != dbid()) continue;
    SUM_VobObject c;
    if (tl.component_object(c) == 0 && c == component) {
      out = tl;
      return 0;
    }
  }
  int st = it->status();
  if (st && st != SUM_NOT_FOUND) {
    sum_trace_failure(t, __LINE__, st);
    return st;
  }
  return SUM_NOT_FOUND;
}

int SUM_Stream::foundation_baseline(const SUM_Component& component, SUM_Baseline& out) const {
  SUM_Trace t("SUM_Stream::foundation_baseline");
  SUM_Timeline tl;
  int st = component_timeline(component, tl);
  if (st == 0) st = tl.foundation_baseline(out);
  if (st && st != SUM_NOT_FOUND) sum_trace_failure(t, __LINE__, st);
  return st;
}
