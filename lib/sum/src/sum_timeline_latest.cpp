// sum_timeline_latest.cpp - the latest baseline of a timeline at or above
// a promotion level, optionally only a labeled one.
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

// The baseline's level when its attribute names one of levels (read in the
// levels' own repository): the level list is read once for the whole walk,
// not again for every baseline.  False sends the caller to
// SUM_Baseline::plevel, which reports what is wrong.
bool known_plevel(const SUM_Baseline& b, unsigned attype, const SUM_PLevelList& levels,
                  SUM_PLevel& out) {
  if (!attype || levels.is_empty() || !(b.vob() == levels[0].vob())) return false;
  vob_attr_value_t value{};
  if (vob_obj_get_attr(b.vob().handle(), b.dbid(), attype, &value) != 0) return false;
  SUM_String text = value.s ? value.s : "";
  vob_attr_value_free(&value);
  for (unsigned i = 0; i < levels.length(); i++)
    if (levels[i].string() == text) {
      out = levels[i];
      return true;
    }
  return false;
}

}  // namespace

int SUM_Timeline::latest_baseline(const SUM_PLevel& level, int labeled_only,
                                  SUM_Baseline& out) const {
  SUM_Trace t("SUM_Timeline::latest_baseline");
  SUM_PLevelList levels;
  int st;
  if (!level.is_null() && (st = SUM_PLevel::get_plevels(level.vob(), levels)) != 0) {
    sum_trace_failure(t, __LINE__, st);
    return st;
  }
  unsigned attype = 0;
  if (!level.is_null() && level.vob().wk_obj(VOB_WKOBJ_ATTYPE_PLEVEL, attype)) attype = 0;
  SUM_TimelineEntryList ents;
  if ((st = entries(ents)) != 0) {
    sum_trace_failure(t, __LINE__, st);
    return st;
  }
  for (int i = static_cast<int>(ents.length()) - 1; i >= 0; i--) {
    if (ents[i].kind() != SUM_TimelineEntry::BASELINE) continue;
    SUM_Baseline b;
    if (ents[i].baseline(b)) return SUM_FAILED;
    if (!level.is_null()) {
      SUM_PLevel have;
      if (!known_plevel(b, attype, levels, have) && (st = b.plevel(have)) != 0) return st;
      if (SUM_PLevel::compare(have, level, levels) == -1) continue;
    }
    if (labeled_only) {
      int labeled = 0;
      if ((st = b.is_labeled(labeled, 1)) != 0) return st;
      if (!labeled) continue;
    }
    out = b;
    return 0;
  }
  return SUM_NOT_FOUND;
}

int SUM_Timeline::latest_baseline(const SUM_PLevel& level, SUM_Baseline& out) const {
  return latest_baseline(level, 0, out);
}

int SUM_Timeline::stream(SUM_Stream& out) const {
  SUM_Trace t("SUM_Timeline::stream");
  unsigned id = 0;
  int st = stream_id(id);
  if (st) return st;
  out = SUM_Stream::convert(SUM_VobObject(vob(), id));
  return out.is_null() ? SUM_FAILED : 0;
}

int SUM_Timeline::component(SUM_Component& out) const {
  SUM_Trace t("SUM_Timeline::component");
  SUM_VobObject comp;
  int st = component_object(comp);
  if (st) return st;
  out = SUM_Component::convert(comp);
  return out.is_null() ? SUM_FAILED : 0;
}

// A duplicate foundation arc is for a component without a root directory
// element only.
int sum_timeline__check_rootless(const SUM_Timeline& timeline) {
  SUM_Component comp;
  int has = 0;
  int st = timeline.component(comp);
  if (st == 0) st = comp.has_crde(has);
  if (st) return st;
  return has ? SUM_LOG_INT_ERROR() : 0;
}
