// sum_baseline_streams.cpp - the streams founded on a baseline and the
// components a composite baseline reaches: its direct members' components,
// and the components of the closure of a foundation made of it alone.
#include "sum/sum_baseline.h"
#include "ks/imsg.h"
#include "sum/sum_baseline_dependency.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_component.h"
#include "sum/sum_foundation.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob.h"

namespace {

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

}  // namespace

BaselineStreamIter::BaselineStreamIter(const SUM_Baseline& baseline)
    : m_links(baseline.hyperlinked_objects(VOB_WKOBJ_HLTYPE_USE_BASELINE, 0)),
      m_current(new SUM_Stream) {}

BaselineStreamIter::~BaselineStreamIter() {
  delete m_links;
}

void BaselineStreamIter::first() {
  m_links->first();
}

void BaselineStreamIter::next() {
  m_links->next();
}

int BaselineStreamIter::is_done() const {
  return m_links->is_done();
}

int BaselineStreamIter::status() const {
  return m_links->status();
}

SUM_Stream& BaselineStreamIter::current_item() {
  *m_current = SUM_Stream::convert(m_links->current_item());
  return *m_current;
}

SUM_StreamIter* SUM_Baseline::used_by_streams() const {
  if (is_null()) SUM_LOG_INT_ERROR();
  return new BaselineStreamIter(*this);
}

int SUM_Baseline::is_used_by_stream(int& answer) const {
  SUM_Trace t("SUM_Baseline::is_used_by_stream");
  if (is_null()) return SUM_LOG_INT_ERROR();
  std::unique_ptr<SUM_StreamIter> it(used_by_streams());
  it->first();
  answer = it->is_done() ? 0 : 1;
  int st = it->status();
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Baseline::dependency_scope(SUM_ComponentList& out) const {
  SUM_Trace t("SUM_Baseline::dependency_scope");
  out.clear();
  SUM_BaselineDependencyList records;
  int st = dependencies(records);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < records.length(); i++) {
    SUM_VobObject obj;
    // A member component that does not resolve fails the scope.
    if (records[i].component_object(obj, 0) != SUM_BaselineDependency::RESOLVED)
      return failed(t, __LINE__, SUM_FAILED);
    out.append(SUM_Component::convert(obj));
  }
  return 0;
}

int SUM_Baseline::full_dependency_scope(SUM_ComponentList& out) const {
  SUM_Trace t("SUM_Baseline::full_dependency_scope");
  out.clear();
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_BaselineList self;
  self.append(*this);
  // A foundation takes labeled baselines only.
  int labeled = 0;
  int st = is_labeled(labeled, 0);
  if (st) return failed(t, __LINE__, st);
  if (!labeled) {
    SUM_String bl_name;
    name(bl_name);
    imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_UNLABELED_FOUNDATION,
               static_cast<const char*>(bl_name));
    return failed(t, __LINE__, SUM_FAILED);
  }
  SUM_Foundation fdn;
  int flag = 0;
  st = SUM_Foundation::construct_from_baselines(self, fdn);
  if (st == 0) st = fdn.closure_scope(out, flag);
  return st ? failed(t, __LINE__, st) : 0;
}
