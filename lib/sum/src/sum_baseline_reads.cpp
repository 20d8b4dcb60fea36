// sum_baseline_reads.cpp - what a baseline is part of: its component and
// stream, whether it is an initial or import baseline, its version map and
// labeling status, and its change set as activities.
//
// The labeling status is kept in a process-wide table once read; the
// labeling operations overwrite it.  A baseline's component never changes,
// so "Baseline_to_component" stays on even while object caching is off.
#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_cache.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "sum_mtypes.h"
#include "sum_vermap_stubs.h"

namespace {

enum { WK_HLTYPE_VERMAP = 69 };

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

SUM_Cache<SUM_Baseline, SUM_Component>& component_cache() {
  static auto* cache = new SUM_Cache<SUM_Baseline, SUM_Component>("Baseline_to_component", 1);
  return *cache;
}

SUM_HashTab<SUM_Baseline, int>& labeling_table() {
  static auto* table = new SUM_HashTab<SUM_Baseline, int>(32);
  return *table;
}

}  // namespace

int SUM_Baseline::component(SUM_Component& out) const {
  SUM_Trace t("SUM_Baseline::component");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (component_cache().lookup(*this, out)) return 0;
  SUM_Timeline tl;
  SUM_VobObject comp;
  int st = timeline(tl);
  if (st == 0) st = tl.component_object(comp);
  if (st) return failed(t, __LINE__, st);
  out = SUM_Component::convert(comp);
  if (out.is_null()) return failed(t, __LINE__, SUM_FAILED);
  component_cache().enter(*this, out);
  return 0;
}

int SUM_Baseline::stream(SUM_Stream& out) const {
  SUM_Trace t("SUM_Baseline::stream");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_Timeline tl;
  int st = timeline(tl);
  if (st) return failed(t, __LINE__, st);
  unsigned id = 0;
  st = tl.stream_id(id);
  if (st == SUM_NOT_FOUND) return st;  // a main timeline has no stream: no trace line
  if (st) return failed(t, __LINE__, st);
  out = SUM_Stream::convert(SUM_VobObject(vob(), id));
  return out.is_null() ? failed(t, __LINE__, SUM_FAILED) : 0;
}

int SUM_Baseline::is_initial(int& answer) const {
  SUM_Trace t("SUM_Baseline::is_initial");
  SUM_Component comp;
  SUM_Baseline initial;
  int st = component(comp);
  if (st == 0) st = comp.initial_baseline(initial);
  if (st) return failed(t, __LINE__, st);
  answer = initial == *this ? 1 : 0;
  return 0;
}

int SUM_Baseline::is_import(int& answer) const {
  SUM_Trace t("SUM_Baseline::is_import");
  SUM_Timeline tl, main;
  SUM_Component comp;
  int st = timeline(tl);
  if (st == 0) st = component(comp);
  if (st == 0) st = comp.main_timeline(main);
  if (st) return failed(t, __LINE__, st);
  if (tl != main) {
    answer = 0;
    return 0;
  }
  SUM_Baseline initial;
  if ((st = comp.initial_baseline(initial)) != 0) return failed(t, __LINE__, st);
  answer = initial != *this ? 1 : 0;
  return 0;
}

int SUM_Baseline::has_vermap(int& answer) const {
  SUM_Trace t("SUM_Baseline::has_vermap");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int st = has_hyperlink(WK_HLTYPE_VERMAP, 1, answer);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Baseline::vermap(SUM_VobObject& map, int& unavailable) const {
  SUM_Trace t("SUM_Baseline::vermap");
  if (is_null()) return SUM_LOG_INT_ERROR();
  unavailable = 0;
  SUM_VobObject far;
  int st = single_hyperlinked_object(WK_HLTYPE_VERMAP, far, 1);
  if (st) return failed(t, __LINE__, st);
  if (far.is_null()) {
    unavailable = 1;
    return 0;
  }
  map = far;
  return 0;
}

int SUM_Baseline::labeling_status(LabelingStatus& out) const {
  SUM_Trace t("SUM_Baseline::labeling_status");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (const int* hit = labeling_table().lookup(*this)) {
    out = static_cast<LabelingStatus>(*hit);
    return 0;
  }
  int has = 0;
  int st = has_vermap(has);
  if (st) return failed(t, __LINE__, st);
  LabelingStatus status;
  if (has) {
    SUM_VobObject map;
    int unavailable = 0;
    if ((st = vermap(map, unavailable)) != 0) return failed(t, __LINE__, st);
    if (unavailable) {
      SUM_String n;
      name(n);
      imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_VERMAP_UNAVAILABLE,
                 static_cast<const char*>(n));
      return failed(t, __LINE__, SUM_FAILED);
    }
    int incremental = 0;
    if ((st = sum_vermap_is_incremental(map, incremental)) != 0) return failed(t, __LINE__, st);
    status = incremental ? INCREMENTALLY_LABELED : FULLY_LABELED;
  } else {
    SUM_Component comp;
    int crde = 0, initial = 0;
    st = component(comp);
    if (st == 0) st = comp.has_crde(crde);
    if (st == 0) st = is_initial(initial);
    if (st) return failed(t, __LINE__, st);
    status = initial ? IS_INITIAL : crde ? NOT_LABELED : NO_VERSIONS_TO_LABEL;
  }
  labeling_table().enter(*this, status);
  out = status;
  return 0;
}

void SUM_Baseline::set_labeling_status(LabelingStatus status) const {
  labeling_table().enter(*this, status);
}

int SUM_Baseline::is_labeled(int& answer, int recurse) const {
  SUM_Trace t("SUM_Baseline::is_labeled");
  SUM_CacheControl caching;  // the object caches stay on while the members are walked
  LabelingStatus status;
  int st = labeling_status(status);
  if (st) return failed(t, __LINE__, st);
  answer = status != NOT_LABELED ? 1 : 0;
  if (!answer || !recurse) return 0;
  SUM_BaselineList members;
  if ((st = dependencies(members)) != 0) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < members.length(); i++) {
    if ((st = members[i].is_labeled(answer, 1)) != 0) return failed(t, __LINE__, st);
    if (!answer) return 0;
  }
  return 0;
}

int SUM_Baseline::change_sets(SUM_ActivityList& out) const {
  SUM_Trace t("SUM_Baseline::change_sets");
  out.clear();
  tbs_dbid_tList ids, counts;
  int st = change_set_pairs(ids, counts);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < ids.length(); i++) {
    SUM_Activity act(vob(), ids[i]);
    int found = 0;
    if ((st = act.exists(found)) != 0) return failed(t, __LINE__, st);
    if (!found) continue;  // removed since the baseline was made
    act.set_mod_count(counts[i]);
    out.append(act);
  }
  return 0;
}

// ---- a component's main timeline and initial baseline ----

int SUM_Component::main_timeline(SUM_Timeline& timeline) const {
  // A component is its own main timeline.
  timeline = SUM_Timeline(vob(), dbid(),
                          vob().supports_fc_objs() ? SUM_MT_COMPONENT : SUM_MT_ACTIVITY_OBJ);
  return 0;
}

int SUM_Component::initial_baseline(SUM_Baseline& baseline) const {
  SUM_Trace t("SUM_Component::initial_baseline");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_Timeline main;
  main_timeline(main);
  SUM_TimelineEntryList ents;
  int st = main.entries(ents);
  if (st) return failed(t, __LINE__, st);
  if (ents.length() < 1) {
    imsg_print(IMSG_ERROR, _sum_component_sum_msg_table_adr(), 9, any_name());
    return failed(t, __LINE__, SUM_FAILED);
  }
  if (ents[0].kind() != SUM_TimelineEntry::BASELINE) {
    imsg_print(IMSG_ERROR, _sum_component_sum_msg_table_adr(), 10, any_name());
    return failed(t, __LINE__, SUM_FAILED);
  }
  st = ents[0].baseline(baseline);
  return st ? failed(t, __LINE__, st == SUM_NOT_FOUND ? SUM_FAILED : st) : 0;
}
